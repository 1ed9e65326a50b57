#include "Presets.h"

#include "Errors.h"
#include "OutputFile.h"
#include "ParameterText.h"
#include "StateChunk.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

namespace ferrovox::render {

namespace {
constexpr std::size_t kMaxPresetBytes = 1 << 20;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool isPlainText(const std::string& bytes) {
    for (unsigned char c : bytes)
        if (!(c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F)))
            return false;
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

std::string formatValue(float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v); // shortest text that reads back exactly
    return std::string(buf, r.ptr);
}
} // namespace

std::string makeTextPreset(const ParameterSet& params) {
    std::string out = "# Ferrovox preset: one control per line, Name=value, values from 0 to 1\n";
    for (const auto& p : kParameters)
        out += std::string(p.name) + "=" + formatValue(params.get(p.id)) + "\n";
    return out;
}

void loadTextPreset(std::string_view text, const std::string& source, ParameterSet& params) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    ParameterSet loaded;
    for (const auto& p : kParameters)
        loaded.set(p.id, params.get(p.id));
    int lineNumber = 0;
    int controls = 0;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view raw = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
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
        loaded.set(*param, *v);
        ++controls;
    }
    if (controls == 0)
        throw RenderError(source, "not a preset: no Name=value lines");
    for (const auto& p : kParameters)
        params.set(p.id, loaded.get(p.id));
}

void loadPresetFile(const std::string& path, ParameterSet& params) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw RenderError(path, "cannot open the preset: " + std::string(std::strerror(errno)));
    std::string bytes;
    char buf[4096];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.append(buf, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > kMaxPresetBytes)
            throw RenderError(path, "not a preset: far too large");
    }
    if (in.bad())
        throw RenderError(path, "cannot read the preset");
    // A saved chunk practically always holds bytes that are not text (0.0, 0.5 and 1.0 are
    // stored with zero bytes); anything else is read as text, which reports its own errors.
    if (bytes.size() != kStateChunkBytes || isPlainText(bytes))
        loadTextPreset(bytes, path, params);
    else
        loadStateChunk(bytes.data(), bytes.size(), params);
}

bool isChunkFileName(const std::string& path) {
    auto endsWith = [&](std::string_view suffix) {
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
    };
    return endsWith(".chunk") || endsWith(".bin");
}

void savePresetFile(const std::string& path, const ParameterSet& params) {
    checkOutputTarget(path, {});
    TempFile file(path);
    if (isChunkFileName(path)) {
        const StateChunk chunk = encodeStateChunk(params);
        file.write(chunk.data(), chunk.size());
    } else {
        const std::string text = makeTextPreset(params);
        file.write(text.data(), text.size());
    }
    file.commit();
}

} // namespace ferrovox::render
