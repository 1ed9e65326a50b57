/*
 * Loads and saves the values of the controls as Name=value text, as a bare state chunk or as an
 * .fxp file. On loading, loadPresetFile reads the whole file and loadPresetBytes picks the loader,
 * first by the name's extension and otherwise by content. The text and chunk loaders check
 * everything before they touch the caller's ParameterSet, so a refused preset leaves it as it was.
 * On saving, the name alone decides the form, in presetFileBytes, and savePresetFile writes the
 * result.
 */
#include "Presets.h"

#include "Errors.h"
#include "FxpPreset.h"
#include "OutputFile.h"
#include "ParameterText.h"
#include "StateChunk.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace ferrovox::render {

namespace {
// 1 MiB. It bounds the memory used when the path names something that is no preset, such as a long
// recording or an endless device.
constexpr std::size_t kMaxPresetBytes = 1 << 20;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Valid UTF-8 without NUL or control bytes other than tab, line feed and carriage return.
bool isText(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            if (c == 0x7F)
                return false;
            ++i;
            continue;
        }
        // The length of the sequence and the smallest code point it may carry (no overlong forms).
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        // Length 0 means a stray continuation byte (0x80 to 0xBF). The size test also keeps the
        // loop below from reading past the end of a cut-off sequence.
        if (length == 0 || c > 0xF4 || i + length > bytes.size())
            return false;
        // The mask keeps the lead byte's payload bits: for C3 A9, C3 & 1F is 3, and 3 << 6 | 29
        // gives E9 (hex).
        std::uint32_t code = c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The first control whose value in a state chunk is not a number from 0 to 1, with that value.
struct BadValue {
    std::size_t index;
    float value;
};
// Reads kStateChunkBytes from `chunk` and uses the result unchecked, so callers must have tested
// the size first. The negated range test also catches NaN, for which both comparisons are false.
std::optional<BadValue> firstBadValue(const std::uint8_t* chunk) {
    const ParameterValues values = *readStateChunkValues(chunk, kStateChunkBytes);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!(values[i] >= 0.0f && values[i] <= 1.0f))
            return BadValue{i, values[i]};
    return std::nullopt;
}

// A plug-in's state: the 88 bytes alone, or followed by the trailer a VST3 host keeps (its bypass
// means nothing to the renderer and is not read).
bool hasStateSize(std::string_view bytes) {
    return bytes.size() == kStateChunkBytes || hasStateTrailer(bytes.data(), bytes.size());
}

// A state whose 22 little-endian floats are all from 0 to 1.
bool isStateChunk(std::string_view bytes) {
    return hasStateSize(bytes) && !firstBadValue(reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

// Only the path's letters are folded, so `suffix` must be given in lower case.
bool endsWith(const std::string& path, std::string_view suffix) {
    if (path.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = path[path.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// Quotes a piece of a file for a message: short, and without control bytes.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size() && i < 40; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return out + (s.size() > 40 ? "...\"" : "\"");
}

// to_chars writes a '.' whatever the locale, and no terminating NUL, so the length comes from the
// returned pointer.
std::string formatValue(float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v); // shortest text that reads back exactly
    return std::string(buf, r.ptr);
}

// Keeps the dot (".fxp"), unlike the function of the same name in OutputFormat.h. Including that
// header here would make the call in loadPresetBytes ambiguous.
std::string lowerExtension(const std::string& source) {
    std::string ext = std::filesystem::path(source).extension().string();
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Size first, then values, then the load: each step relies on the one before it. Only the first
// kStateChunkBytes are used, so a trailer is ignored.
void loadChunk(std::string_view bytes, const std::string& source, ParameterSet& params) {
    if (!hasStateSize(bytes))
        throw RenderError(source, "not a state chunk: it has " + std::to_string(bytes.size()) +
                                      " bytes; a Ferrovox chunk has " + std::to_string(kStateChunkBytes));
    const auto* chunk = reinterpret_cast<const std::uint8_t*>(bytes.data());
    checkChunkValues(chunk, source);
    loadStateChunk(chunk, kStateChunkBytes, params);
}
} // namespace

// The position in the chunk also indexes kParameters, so the two must keep the same order.
void checkChunkValues(const std::uint8_t* chunk, const std::string& source) {
    if (const auto bad = firstBadValue(chunk))
        throw RenderError(source, std::string(kParameters[bad->index].name) + " is " +
                                      formatValue(bad->value) +
                                      ", not a number from 0 to 1; the preset is damaged or not Ferrovox's");
}

std::string makeTextPreset(const ParameterSet& params) {
    std::string out = "# Ferrovox preset: one control per line, Name=value, values from 0 to 1\n";
    for (const auto& p : kParameters)
        out += std::string(p.name) + "=" + formatValue(params.get(p.id)) + "\n";
    return out;
}

void loadTextPreset(std::string_view text, const std::string& source, ParameterSet& params) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // Lines are parsed into a copy that starts from the current values: controls the text doesn't
    // name keep theirs, and an error on a late line leaves `params` unchanged.
    ParameterSet loaded;
    for (const auto& p : kParameters)
        loaded.set(p.id, params.get(p.id));
    int lineNumber = 0;
    int controls = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view raw = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Counted before blank and comment lines are skipped, so messages give the number an
        // editor shows.
        ++lineNumber;
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const auto eq = line.find('=');
        if (eq == std::string_view::npos)
            throw RenderError(source, where + "expected Name=value, found " + quoted(line));
        const std::string_view name = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        const auto param = findParameter(name);
        if (!param)
            throw RenderError(source, where + "unknown control " + quoted(name) + " (see --list)");
        const auto v = parseValueText(value);
        if (!v)
            throw RenderError(source, where + std::string(info(*param).name) +
                                          " must be a number from 0 to 1, not " + quoted(value));
        // A control named twice takes the value of its later line.
        loaded.set(*param, *v);
        ++controls;
    }
    // Refuses empty text or text of comments alone, which would otherwise count as loaded while
    // changing nothing.
    if (controls == 0)
        throw RenderError(source, "not a preset: no Name=value lines");
    for (const auto& p : kParameters)
        params.set(p.id, loaded.get(p.id));
}

void loadPresetBytes(std::string_view bytes, const std::string& source, ParameterSet& params) {
    // The name decides where it says what the file is.
    const std::string ext = lowerExtension(source);
    if (ext == ".fxp" || ext == ".fxb") {
        if (!looksLikeFxp(bytes))
            throw RenderError(source, "not an .fxp preset: it does not start with \"CcnK\"");
        loadFxpPreset(bytes, source, params);
        return;
    }
    if (ext == ".chunk" || ext == ".bin") {
        loadChunk(bytes, source, params);
        return;
    }
    // Otherwise by content. A chunk can be valid UTF-8 by chance (0.7549 is "AAA?"), but text
    // without a single "=" is no preset: a valid chunk wins over it.
    const bool text = isText(bytes);
    // The order settles files that fit several forms. Text of 88 characters with a "=" goes to the
    // text loader even if its bytes also decode to 22 values in range.
    if (looksLikeFxp(bytes))
        loadFxpPreset(bytes, source, params);
    else if (isStateChunk(bytes) && (!text || bytes.find('=') == std::string_view::npos))
        loadChunk(bytes, source, params);
    else if (text)
        loadTextPreset(bytes, source, params);
    else if (hasStateSize(bytes))
        loadChunk(bytes, source, params); // binary of a chunk's size: named by its first bad value
    else
        throw RenderError(source,
                          "not a preset: neither Name=value text, a plug-in's state (the 88-byte chunk) "
                          "nor an .fxp file");
}

void loadPresetFile(const std::string& path, ParameterSet& params) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw RenderError(path, "cannot open the preset: " + std::string(std::strerror(errno)));
    std::string bytes;
    char buf[4096];
    // The last, partial block makes read fail but still leaves a count, hence the second
    // condition: 5000 bytes arrive as 4096, then 904, and the third read gets 0 and ends the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.append(buf, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > kMaxPresetBytes)
            throw RenderError(path, "not a preset: far too large");
    }
    // Tells a read error from the normal end of the file, so that a partly read preset is not
    // loaded.
    if (in.bad())
        throw RenderError(path, "cannot read the preset");
    loadPresetBytes(bytes, path, params);
}

// Any name without one of these endings gets text. The .fxp form is also given the file's name
// without its extension. Chunk bytes may include NULs, so callers must go by the string's size.
std::string presetFileBytes(const std::string& path, const ParameterSet& params) {
    if (endsWith(path, ".fxp"))
        return makeFxpPreset(params, std::filesystem::path(path).stem().string());
    if (endsWith(path, ".chunk") || endsWith(path, ".bin")) {
        const StateChunk chunk = encodeStateChunk(params);
        return std::string(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    }
    return makeTextPreset(params);
}

// commit comes last, so it is not reached if building or writing the bytes throws.
void savePresetFile(const std::string& path, const ParameterSet& params) {
    if (path.empty())
        throw RenderError("--save-preset", "the file name is empty");
    OutputFile file(checkOutputTarget(path, {}));
    const std::string bytes = presetFileBytes(path, params);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

} // namespace ferrovox::render
