#include "FxpPreset.h"

#include "Errors.h"
#include "Presets.h"
#include "ProductIdentity.h"
#include "StateChunk.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace ferrovox::render {

namespace {
constexpr std::size_t kNameBytes = 28;
constexpr std::size_t kHeaderBytes = 28 + kNameBytes;       // up to the values (FxCk) or the chunk size
constexpr std::size_t kChunkHeaderBytes = kHeaderBytes + 4; // FPCh: the chunk's size, then the chunk
constexpr std::uint32_t kPluginId = identity::fourCharCode(identity::kVstUniqueId);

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

bool is(std::string_view b, std::size_t at, const char (&code)[5]) {
    return b.substr(at, 4) == std::string_view(code, 4);
}
} // namespace

bool looksLikeFxp(std::string_view bytes) noexcept {
    return bytes.size() >= 4 && is(bytes, 0, "CcnK");
}

void loadFxpPreset(std::string_view b, const std::string& source, ParameterSet& params) {
    auto fail = [&](const std::string& problem) {
        throw RenderError(source, "not a usable .fxp preset: " + problem);
    };
    if (b.size() < kHeaderBytes)
        fail("it ends after " + std::to_string(b.size()) + " bytes, inside its " +
             std::to_string(kHeaderBytes) + "-byte header");
    if (is(b, 8, "FxBk") || is(b, 8, "FBCh"))
        fail("it is a bank of programs (.fxb); export one program as .fxp");
    const bool chunk = is(b, 8, "FPCh");
    if (!chunk && !is(b, 8, "FxCk"))
        fail("unknown kind \"" + fourCharText(readU32(b, 8)) + "\" (expected FPCh or FxCk)");
    const std::uint64_t declared = std::uint64_t{readU32(b, 4)} + 8;
    if (declared > b.size())
        fail("its header says " + std::to_string(declared) + " bytes, but the file has " +
             std::to_string(b.size()));
    if (readU32(b, 16) != kPluginId)
        fail("it is for another plug-in (ID \"" + fourCharText(readU32(b, 16)) + "\", Ferrovox is \"" +
             std::string(identity::kVstUniqueId) + "\")");

    std::array<std::uint8_t, kStateChunkBytes> values{};
    if (chunk) {
        if (b.size() < kChunkHeaderBytes)
            fail("it ends before the size of its chunk");
        const std::uint32_t size = readU32(b, kHeaderBytes);
        if (std::uint64_t{size} > b.size() - kChunkHeaderBytes)
            fail("its chunk of " + std::to_string(size) + " bytes runs past the end of the file");
        if (size < kStateChunkBytes)
            fail("its chunk has " + std::to_string(size) + " bytes; Ferrovox's has " +
                 std::to_string(kStateChunkBytes));
        std::memcpy(values.data(), b.data() + kChunkHeaderBytes, kStateChunkBytes);
    } else {
        const std::uint32_t count = readU32(b, 24);
        if (count != static_cast<std::uint32_t>(kNumParams))
            fail("it holds " + std::to_string(count) + " parameters; Ferrovox has " +
                 std::to_string(kNumParams));
        if (b.size() < kHeaderBytes + kStateChunkBytes)
            fail("it ends inside its parameter values");
        // Big-endian floats to the chunk's little-endian ones.
        for (std::size_t i = 0; i < kStateChunkBytes; i += 4)
            for (std::size_t k = 0; k < 4; ++k)
                values[i + k] = static_cast<std::uint8_t>(b[kHeaderBytes + i + 3 - k]);
    }
    checkChunkValues(values.data(), source);
    if (!loadStateChunk(values.data(), values.size(), params))
        fail("its values cannot be read");
}

std::string makeFxpPreset(const ParameterSet& params, std::string_view programName) {
    const StateChunk chunk = encodeStateChunk(params);
    std::string out = "CcnK";
    appendU32(out, static_cast<std::uint32_t>(kChunkHeaderBytes + chunk.size() - 8));
    out += "FPCh";
    appendU32(out, 1); // format version
    appendU32(out, kPluginId);
    appendU32(out, static_cast<std::uint32_t>(identity::kVstVendorVersion));
    appendU32(out, static_cast<std::uint32_t>(kNumParams));
    std::string name(kNameBytes, '\0');
    for (std::size_t i = 0; i < programName.size() && i + 1 < kNameBytes; ++i) {
        const auto c = static_cast<unsigned char>(programName[i]);
        name[i] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '_';
    }
    out += name;
    appendU32(out, static_cast<std::uint32_t>(chunk.size()));
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return out;
}

} // namespace ferrovox::render
