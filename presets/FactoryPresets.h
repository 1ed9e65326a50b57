// The factory presets: a few starting points a mixing engineer looks for, written once as data
// (control names and values) in FactoryPresets.cpp. The build turns them into every format's own
// preset form (presets/MakePresets.cpp, lv2/TurtleGenerator.cpp) and the renderer finds them by
// name, so each preset is the same 88-byte state everywhere.
#pragma once

#include "StateChunk.h"

#include <span>
#include <string_view>

namespace ferrovox::presets {

struct PresetSetting {
    std::string_view control; // a name of the parameter table ("Cha/Bus")
    float value;              // 0 to 1
};

struct FactoryPreset {
    std::string_view id;                     // lower-case, digits and '-': file names, LV2 URIs, --preset
    std::string_view name;                   // what hosts show, at most 24 characters (a VST program name)
    std::string_view description;            // one line for lists
    std::span<const PresetSetting> settings; // every other control keeps its default
};

std::span<const FactoryPreset> factoryPresets() noexcept;

// The preset whose id or name this is, ignoring ASCII case; null for none.
const FactoryPreset* findFactoryPreset(std::string_view idOrName) noexcept;

// Every control's value: the defaults, then the preset's settings.
ParameterValues presetValues(const FactoryPreset& preset) noexcept;
StateChunk presetChunk(const FactoryPreset& preset) noexcept;

} // namespace ferrovox::presets
