#include "PresetFormats.h"

#include <cstdint>
#include <cstdio>

namespace ferrovox::presets {

namespace {

constexpr std::size_t kProgramNameBytes = 28;
constexpr std::uint32_t kPluginId = identity::fourCharCode(identity::kVstUniqueId);

void appendBigEndian(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void appendLittleEndian(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The fields every .fxp and .fxb starts with; the size after the first eight bytes is patched in
// once the file is complete.
std::string vstHeader(const char (&kind)[5], std::uint32_t version, std::uint32_t count) {
    std::string out = "CcnK";
    appendBigEndian(out, 0);
    out.append(kind, 4);
    appendBigEndian(out, version);
    appendBigEndian(out, kPluginId);
    appendBigEndian(out, static_cast<std::uint32_t>(identity::kVstVendorVersion));
    appendBigEndian(out, count);
    return out;
}

std::string finished(std::string out) {
    const auto size = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(4 + i)] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
    return out;
}

void appendProgramName(std::string& out, std::string_view name) {
    std::string field(kProgramNameBytes, '\0');
    field.replace(0, name.size(), name); // names have at most 24 characters
    out += field;
}

} // namespace

std::string fxpProgram(const FactoryPreset& preset) {
    const StateChunk chunk = presetChunk(preset);
    std::string out = vstHeader("FPCh", 1, static_cast<std::uint32_t>(kNumParams));
    appendProgramName(out, preset.name);
    appendBigEndian(out, static_cast<std::uint32_t>(chunk.size()));
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return finished(std::move(out));
}

std::string fxbBank(std::span<const FactoryPreset> presets) {
    std::string out = vstHeader("FxBk", 2, static_cast<std::uint32_t>(presets.size()));
    appendBigEndian(out, 0); // the current program
    out.append(124, '\0');   // reserved
    for (const auto& preset : presets) {
        std::string program = vstHeader("FxCk", 1, static_cast<std::uint32_t>(kNumParams));
        appendProgramName(program, preset.name);
        const StateChunk chunk = presetChunk(preset);
        for (std::size_t i = 0; i < chunk.size(); i += 4) // little-endian floats to big-endian
            for (std::size_t k = 0; k < 4; ++k)
                program += static_cast<char>(chunk[i + 3 - k]);
        out += finished(std::move(program));
    }
    return finished(std::move(out));
}

std::string classIdText(const identity::Vst3ClassId& id) {
    char text[33];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", static_cast<unsigned>(id[0]),
                  static_cast<unsigned>(id[1]), static_cast<unsigned>(id[2]), static_cast<unsigned>(id[3]));
    return std::string(text, 32);
}

std::string vstPreset(const FactoryPreset& preset, const identity::Vst3ClassId& processor) {
    constexpr std::uint64_t kHeaderBytes = 4 + 4 + 32 + 8;
    const StateChunk chunk = presetChunk(preset);
    std::string out = "VST3";
    appendLittleEndian(out, 1, 4); // format version
    out += classIdText(processor);
    appendLittleEndian(out, kHeaderBytes + chunk.size(), 8); // where the chunk list starts
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    out += "List";
    appendLittleEndian(out, 1, 4);
    out += "Comp";
    appendLittleEndian(out, kHeaderBytes, 8);
    appendLittleEndian(out, chunk.size(), 8);
    return out;
}

} // namespace ferrovox::presets
