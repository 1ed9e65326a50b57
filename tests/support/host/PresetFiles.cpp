/*
 * Unwraps the plug-in state held in preset files and uses it to match presets with golden renders.
 * readPresetState chooses a reader by the leading tag and recognises a bare state by its size
 * alone, while readFxbPrograms walks a bank by calling readFxp once per program.
 * pairPresetsWithGoldens rebuilds a state from each golden's control values, then looks up every
 * preset's state among them. On failure the output may already be partly filled, so it is
 * meaningful only after a true result.
 */
#include "PresetFiles.h"

#include "GoldenRender.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace pluginhost {

namespace {

// Builds the value from its most significant byte down, walking the field backwards when it is
// little-endian: the bytes 01 02 give 258 big-endian and 513 little-endian. Nothing is
// bounds-checked here, so the caller must know that the field lies inside the buffer; beyond 8
// bytes the top ones would be shifted out.
std::uint64_t number(const Bytes& b, std::size_t at, int bytes, bool bigEndian) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const std::size_t k =
            bigEndian ? at + static_cast<std::size_t>(i) : at + static_cast<std::size_t>(bytes - 1 - i);
        v = (v << 8) | b[k];
    }
    return v;
}

// Too few bytes for a tag count as no match, so a tag can be probed before the file's length has
// been checked.
bool is(const Bytes& b, std::size_t at, const char* code) {
    if (b.size() < at + 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (b[at + i] != static_cast<std::uint8_t>(code[i]))
            return false;
    return true;
}

// One .fxp program starting at `at`; `used` is its whole size.
bool readFxp(const Bytes& b, std::size_t at, PresetState& out, std::size_t& used, std::string& error) {
    // 28 bytes of fixed fields and a 28-byte name; the chunk's size or the first value follows at
    // offset 56.
    constexpr std::size_t kHeader = 28 + 28;
    if (b.size() < at + kHeader || !is(b, at, "CcnK")) {
        error = "not an .fxp program";
        return false;
    }
    // The stored size leaves out the tag and the size field itself, hence the 8: a program of 22
    // values stores 136 and takes 56 + 88 = 144 bytes.
    used = static_cast<std::size_t>(number(b, at + 4, 4, true)) + 8;
    if (at + used > b.size()) {
        error = "the program's size runs past the end of the file";
        return false;
    }
    if (!is(b, at + 16, "fvq8")) {
        error = "the program is for another plug-in";
        return false;
    }
    const auto* name = reinterpret_cast<const char*>(b.data() + at + 28);
    std::size_t length = 0;
    // A name that fills the whole field has no terminator, so the scan also stops at 28.
    while (length < 28 && name[length] != '\0')
        ++length;
    out.name.assign(name, length);
    out.classId.clear();
    if (is(b, at + 8, "FPCh")) {
        const auto size = static_cast<std::size_t>(number(b, at + kHeader, 4, true));
        // The chunk must end within this program, not merely within the file: in a bank, the bytes
        // after it belong to the next program.
        if (at + kHeader + 4 + size > at + used) {
            error = "the chunk runs past the program";
            return false;
        }
        out.state.assign(b.begin() + static_cast<std::ptrdiff_t>(at + kHeader + 4),
                         b.begin() + static_cast<std::ptrdiff_t>(at + kHeader + 4 + size));
        return true;
    }
    if (is(b, at + 8, "FxCk")) {
        const auto count = static_cast<std::size_t>(number(b, at + 24, 4, true));
        if (kHeader + 4 * count > used) {
            error = "the values run past the program";
            return false;
        }
        out.state.clear();
        // Each big-endian float is copied last byte first to get the chunk's order: 1.0, stored as
        // 3F 80 00 00, becomes 00 00 80 3F.
        for (std::size_t i = 0; i < count; ++i)
            for (int k = 3; k >= 0; --k)
                out.state.push_back(b[at + kHeader + 4 * i + static_cast<std::size_t>(k)]);
        return true;
    }
    error = "neither a chunk program nor a program of values";
    return false;
}

bool readVstPreset(const Bytes& b, PresetState& out, std::string& error) {
    // Tag 4, version 4, class ID 32 and the chunk list's offset 8 make 48 bytes; the integers here
    // are little-endian, unlike those of an .fxp.
    constexpr std::size_t kHeader = 48;
    if (b.size() < kHeader || number(b, 4, 4, false) != 1) {
        error = "not a version 1 .vstpreset";
        return false;
    }
    out.classId.assign(reinterpret_cast<const char*>(b.data() + 8), 32);
    out.name.clear();
    const std::uint64_t list = number(b, 40, 8, false);
    // The offset is compared with the size first, because the unsigned subtraction would wrap for
    // an offset past the end.
    if (list > b.size() || b.size() - list < 8 || !is(b, static_cast<std::size_t>(list), "List")) {
        error = "no chunk list where the header says";
        return false;
    }
    const auto at = static_cast<std::size_t>(list);
    const std::uint64_t count = number(b, at + 4, 4, false);
    // The list's tag and count take 8 bytes and each entry 20 (ID 4, offset 8, size 8), so 48
    // bytes from the list to the end of the file allow (48 - 8) / 20 = 2 entries.
    if (count > (b.size() - at - 8) / 20) {
        error = "the chunk list runs past the end of the file";
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = at + 8 + 20 * i;
        const std::uint64_t offset = number(b, entry + 4, 8, false), size = number(b, entry + 12, 8, false);
        if (!is(b, entry, "Comp"))
            continue;
        // Offset plus size could wrap in 64 bits, so the size is compared with what is left after
        // the offset. The first "Comp" entry settles the result.
        if (offset > b.size() || size > b.size() - offset) {
            error = "the component state runs past the end of the file";
            return false;
        }
        out.state.assign(b.begin() + static_cast<std::ptrdiff_t>(offset),
                         b.begin() + static_cast<std::ptrdiff_t>(offset + size));
        return true;
    }
    error = "no component state in the chunk list";
    return false;
}

} // namespace

bool readPresetState(const Bytes& file, PresetState& out, std::string& error) {
    if (is(file, 0, "VST3"))
        return readVstPreset(file, out, error);
    if (is(file, 0, "CcnK")) {
        if (is(file, 8, "FxBk") || is(file, 8, "FBCh")) {
            error = "a bank, not a program";
            return false;
        }
        std::size_t used = 0;
        return readFxp(file, 0, out, used, error);
    }
    // Tried last, so 88 bytes that begin with a known tag still go to that format's reader.
    if (file.size() == kStateBytes) {
        out = PresetState{file, "", ""};
        return true;
    }
    error = "not a preset file";
    return false;
}

bool readFxbPrograms(const Bytes& file, std::vector<PresetState>& out, std::string& error) {
    constexpr std::size_t kHeader = 28 + 128;
    if (file.size() < kHeader || !is(file, 0, "CcnK") || !is(file, 8, "FxBk") || !is(file, 16, "fvq8")) {
        error = "not a Ferrovox bank of programs";
        return false;
    }
    if (number(file, 4, 4, true) + 8 != file.size()) {
        error = "the bank's size is not the file's";
        return false;
    }
    const auto count = static_cast<std::size_t>(number(file, 24, 4, true));
    out.clear();
    std::size_t at = kHeader;
    // Each program's own size gives the start of the next. A count larger than the programs
    // present ends in readFxp's error once too few bytes remain for a header.
    for (std::size_t i = 0; i < count; ++i) {
        PresetState program;
        std::size_t used = 0;
        if (!readFxp(file, at, program, used, error))
            return false;
        out.push_back(std::move(program));
        at += used;
    }
    if (at != file.size()) {
        error = "bytes after the last program";
        return false;
    }
    return true;
}

bool pairPresetsWithGoldens(const std::string& presetDir, const std::string& goldenDir,
                            const std::string& strip, std::vector<std::pair<std::string, std::string>>& out,
                            std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> files, goldens;
    // With an error code passed, a folder that cannot be opened gives an empty range instead of an
    // exception, and the count check below reports it.
    for (const auto& e : fs::directory_iterator(presetDir, ec))
        if (e.is_regular_file() && e.path().extension() != ".fxb")
            files.push_back(e.path().string());
    const std::string suffix = "-" + strip + ".fvg";
    for (const auto& e : fs::directory_iterator(goldenDir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            goldens.push_back(e.path().string());
    }
    // Only the presets are sorted, which fixes the order of the pairs; goldens are found by
    // content, so theirs does not matter.
    std::sort(files.begin(), files.end());
    if (files.empty() || files.size() != goldens.size()) {
        error = std::to_string(files.size()) + " preset files in " + presetDir + " but " +
                std::to_string(goldens.size()) + " " + strip + " goldens in " + goldenDir;
        return false;
    }
    std::vector<Bytes> goldenStates;
    for (const auto& g : goldens) {
        ferrovox::golden::Scenario s;
        // A golden must carry all 22 values, Pan included, even for the mono strip.
        if (!ferrovox::golden::read(g, s, &error) ||
            s.params.size() != static_cast<std::size_t>(kStereoControls))
            return false;
        Bytes state(kStateBytes);
        for (int i = 0; i < kStereoControls; ++i)
            putChunkValue(state, i, s.params[static_cast<std::size_t>(i)]);
        goldenStates.push_back(state);
    }
    out.clear();
    std::vector<bool> used(goldens.size(), false);
    for (const auto& f : files) {
        Bytes bytes;
        PresetState preset;
        if (!readFile(f, bytes) || !readPresetState(bytes, preset, error)) {
            error = f + ": " + error;
            return false;
        }
        const auto at = std::find(goldenStates.begin(), goldenStates.end(), preset.state);
        const auto k = static_cast<std::size_t>(at - goldenStates.begin());
        // The end test comes first because k is then out of range for `used`. Since no golden is
        // taken twice and the counts are equal, success means a one-to-one pairing; two presets
        // with identical states therefore fail, as the search finds the same golden for both.
        if (at == goldenStates.end() || used[k]) {
            error = f + " holds the values of no golden in " + goldenDir;
            return false;
        }
        used[k] = true;
        out.emplace_back(f, goldens[k]);
    }
    return true;
}

} // namespace pluginhost
