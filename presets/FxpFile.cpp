/*
 * Builds and parses VST 2.4 program and bank bytes wholly in memory. The writers share one path:
 * header() lays down 28 bytes with a zero size, the name and payload are appended, and finished()
 * patches the size last, once for each program and once more for a bank around them.
 * readFxpProgram() runs the other way and tests each length before it reads that far, since
 * readU32() checks no bounds itself.
 */
#include "FxpFile.h"

#include "ProductIdentity.h"

#include <cstdint>
#include <cstring>

namespace ferrovox::presets {

namespace {
constexpr std::size_t kNameBytes = 28;
constexpr std::size_t kHeaderBytes = 28 + kNameBytes;       // up to the values (FxCk) or the chunk size
// 56 + 4 = 60 bytes come before an FPCh program's chunk.
constexpr std::size_t kChunkHeaderBytes = kHeaderBytes + 4; // FPCh: the chunk's size, then the chunk
constexpr std::uint32_t kPluginId = identity::fourCharCode(identity::kVstUniqueId);

// The caller makes sure that at + 4 lies within b. Going through unsigned char keeps a byte such
// as 0xFF from sign-extending over the higher bytes.
std::uint32_t readU32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

void appendU32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

std::string fourCharText(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

// The array of five holds four letters and the terminator, which is left out of the comparison.
// substr() throws when at lies past the end, so callers check the length first.
bool is(std::string_view b, std::size_t at, const char (&code)[5]) {
    return b.substr(at, 4) == std::string_view(code, 4);
}

// The fields every .fxp and .fxb starts with; the size after the first eight bytes is set by
// finished() once the file is complete.
std::string header(const char (&kind)[5], std::uint32_t version, std::uint32_t count) {
    std::string out = "CcnK";
    appendU32(out, 0);
    out.append(kind, 4);
    appendU32(out, version);
    appendU32(out, kPluginId);
    appendU32(out, static_cast<std::uint32_t>(identity::kVstVendorVersion));
    appendU32(out, count);
    return out;
}

// Needs at least the eight bytes it leaves out of the count. A chunk program of 28 + 28 + 4 + 88 =
// 148 bytes stores 140.
std::string finished(std::string out) {
    const auto size = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(4 + i)] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
    return out;
}

void appendName(std::string& out, std::string_view programName) {
    std::string name(kNameBytes, '\0');
    // Stopping at 27 keeps the last byte zero, so the name stays terminated; a two-byte UTF-8
    // character becomes two underscores.
    for (std::size_t i = 0; i < programName.size() && i + 1 < kNameBytes; ++i) {
        const auto c = static_cast<unsigned char>(programName[i]);
        name[i] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '_';
    }
    out += name;
}
} // namespace

bool looksLikeFxp(std::string_view bytes) noexcept {
    return bytes.size() >= 4 && is(bytes, 0, "CcnK");
}

std::string fxpChunkProgram(const StateChunk& chunk, std::string_view programName) {
    std::string out = header("FPCh", 1, static_cast<std::uint32_t>(kNumParams));
    appendName(out, programName);
    appendU32(out, static_cast<std::uint32_t>(chunk.size()));
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return finished(std::move(out));
}

std::string fxbValueBank(std::span<const FxbProgram> programs) {
    std::string out = header("FxBk", 2, static_cast<std::uint32_t>(programs.size()));
    appendU32(out, 0);     // the current program
    out.append(124, '\0'); // reserved
    // Each program is finished by itself, at 28 + 28 + 88 = 144 bytes, so it carries its own size
    // field inside the bank's.
    for (const auto& p : programs) {
        std::string program = header("FxCk", 1, static_cast<std::uint32_t>(kNumParams));
        appendName(program, p.name);
        // At i = 4 the bytes go out in the order 7, 6, 5, 4.
        for (std::size_t i = 0; i < p.chunk.size(); i += 4) // little-endian floats to big-endian
            for (std::size_t k = 0; k < 4; ++k)
                program += static_cast<char>(p.chunk[i + 3 - k]);
        out += finished(std::move(program));
    }
    return finished(std::move(out));
}

FxpReading readFxpProgram(std::string_view b) {
    FxpReading r;
    // Every failure comes before the first write to r.chunk, so a reading with a problem has an
    // all-zero chunk.
    const auto fail = [&r](std::string problem) {
        r.problem = std::move(problem);
        return r;
    };
    if (b.size() < kHeaderBytes)
        return fail("it ends after " + std::to_string(b.size()) + " bytes, inside its " +
                    std::to_string(kHeaderBytes) + "-byte header");
    if (is(b, 8, "FxBk") || is(b, 8, "FBCh"))
        return fail("it is a bank of programs (.fxb); export one program as .fxp");
    const bool chunk = is(b, 8, "FPCh");
    if (!chunk && !is(b, 8, "FxCk"))
        return fail("unknown kind \"" + fourCharText(readU32(b, 8)) + "\" (expected FPCh or FxCk)");
    // Added in 64 bits, as a stored size near 2^32 would otherwise wrap to a small number; a file
    // longer than stated passes.
    const std::uint64_t declared = std::uint64_t{readU32(b, 4)} + 8;
    if (declared > b.size())
        return fail("its header says " + std::to_string(declared) + " bytes, but the file has " +
                    std::to_string(b.size()));
    if (readU32(b, 16) != kPluginId)
        return fail("it is for another plug-in (ID \"" + fourCharText(readU32(b, 16)) + "\", Ferrovox is \"" +
                    std::string(identity::kVstUniqueId) + "\")");

    if (chunk) {
        // This check also keeps the subtraction below from wrapping under zero.
        if (b.size() < kChunkHeaderBytes)
            return fail("it ends before the size of its chunk");
        const std::uint32_t size = readU32(b, kHeaderBytes);
        if (std::uint64_t{size} > b.size() - kChunkHeaderBytes)
            return fail("its chunk of " + std::to_string(size) + " bytes runs past the end of the file");
        if (size < kStateChunkBytes)
            return fail("its chunk has " + std::to_string(size) + " bytes; Ferrovox's has " +
                        std::to_string(kStateChunkBytes));
        std::memcpy(r.chunk.data(), b.data() + kChunkHeaderBytes, kStateChunkBytes);
        return r;
    }
    // The values carry no names and are matched by position alone, so the count has to be exact.
    const std::uint32_t count = readU32(b, 24);
    if (count != static_cast<std::uint32_t>(kNumParams))
        return fail("it holds " + std::to_string(count) + " parameters; Ferrovox has " +
                    std::to_string(kNumParams));
    if (b.size() < kHeaderBytes + kStateChunkBytes)
        return fail("it ends inside its parameter values");
    for (std::size_t i = 0; i < kStateChunkBytes;
         i += 4) // big-endian floats to the chunk's little-endian ones
        for (std::size_t k = 0; k < 4; ++k)
            r.chunk[i + k] = static_cast<std::uint8_t>(b[kHeaderBytes + i + 3 - k]);
    return r;
}

} // namespace ferrovox::presets
