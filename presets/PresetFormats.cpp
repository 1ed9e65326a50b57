/*
 * Wraps a factory preset's 88-byte state in the VST preset layouts, handing .fxp and .fxb to the
 * writer of FxpFile and laying out the little-endian .vstpreset itself.
 */
#include "PresetFormats.h"

#include "FxpFile.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace ferrovox::presets {

namespace {

// bytes is at most 8, the width of v.
void appendLittleEndian(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

std::string fxpProgram(const FactoryPreset& preset) {
    return fxpChunkProgram(presetChunk(preset), preset.name);
}

std::string fxbBank(std::span<const FactoryPreset> presets) {
    // The names are views into presets, which outlives this list.
    std::vector<FxbProgram> programs;
    programs.reserve(presets.size());
    for (const auto& preset : presets)
        programs.push_back({preset.name, presetChunk(preset)});
    return fxbValueBank(programs);
}

// Zero padding keeps each word at eight digits, so 0x1F gives 0000001F; the 33rd byte is the
// terminator.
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
    // The list starts at byte 136 (48 + 88), and its one entry points back to the state at byte
    // 48.
    out += "List";
    appendLittleEndian(out, 1, 4);
    out += "Comp";
    appendLittleEndian(out, kHeaderBytes, 8);
    appendLittleEndian(out, chunk.size(), 8);
    return out;
}

} // namespace ferrovox::presets
