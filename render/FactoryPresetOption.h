// `--preset NAME` and `--list-presets`: the renderer's way to the factory presets of
// presets/FactoryPresets.h, the same states the plug-ins' preset files carry.
#pragma once

#include "ParameterSet.h"

#include <string>

namespace ferrovox::render {

// Loads the preset file at `nameOrPath` if there is one, else the factory preset of that id or
// name (any case); throws RenderError naming the argument when it is neither.
void loadPresetOrFactoryPreset(const std::string& nameOrPath, ParameterSet& params);

// One entry per factory preset: id, name, description and the controls it sets.
std::string factoryPresetListText();

} // namespace ferrovox::render
