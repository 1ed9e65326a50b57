// Reading the preset files the build ships, as a host reads them, without the engine: a VST3
// .vstpreset (its component state), a VST 2.4 .fxp (a chunk program's chunk, or a program's 22
// big-endian values) and .fxb bank (its programs), and a bare 88-byte state.
#pragma once

#include "PluginHost.h"

#include <string>
#include <utility>
#include <vector>

namespace pluginhost {

struct PresetState {
    Bytes state;         // the component state, or the values as a little-endian chunk
    std::string name;    // the program name (VST 2.4), empty otherwise
    std::string classId; // the 32-character class ID (VST3), empty otherwise
};

// The state a preset file carries; false with `error` saying why for anything else.
bool readPresetState(const Bytes& file, PresetState& out, std::string& error);
// Every program of an .fxb bank of programs ("FxBk").
bool readFxbPrograms(const Bytes& file, std::vector<PresetState>& out, std::string& error);

// Every preset file of a folder (all but .fxb banks, by name), each paired with the golden of
// `goldenDir` named <anything>-<strip>.fvg whose control values its state holds; false with
// `error` when a file matches no golden, or a golden no file.
bool pairPresetsWithGoldens(const std::string& presetDir, const std::string& goldenDir,
                            const std::string& strip, std::vector<std::pair<std::string, std::string>>& out,
                            std::string& error);

} // namespace pluginhost
