/*
 * Turns a --preset argument into control values and builds the factory preset listing. An existing
 * path wins over a factory preset; an argument that matches neither still goes to loadPresetFile,
 * whose error becomes the report.
 */
#include "FactoryPresetOption.h"

#include "Errors.h"
#include "FactoryPresets.h"
#include "Presets.h"

#include <cstdio>
#include <filesystem>

namespace ferrovox::render {

void loadPresetOrFactoryPreset(const std::string& nameOrPath, ParameterSet& params) {
    std::error_code ec;
    const presets::FactoryPreset* preset =
        std::filesystem::exists(nameOrPath, ec) ? nullptr : presets::findFactoryPreset(nameOrPath);
    if (!preset) {
        try {
            loadPresetFile(nameOrPath, params);
        } catch (const RenderError& e) {
            // Only a bare name with no file behind it gets the factory preset hint; a slash, an
            // existing file or an error about another subject keeps its own message.
            if (nameOrPath.find('/') != std::string::npos || e.subject() != nameOrPath ||
                std::filesystem::exists(nameOrPath, ec))
                throw;
            // For "foo", what() starts with "foo: ", so skipping 3 + 2 characters keeps the new
            // error from naming its subject twice.
            throw RenderError(nameOrPath,
                              std::string(e.what()).substr(nameOrPath.size() + 2) +
                                  "; nor is it a factory preset (see --list-presets)",
                              e.exitCode());
        }
        return;
    }
    const ParameterValues values = presets::presetValues(*preset);
    for (const auto& p : kParameters)
        params.set(p.id, values[static_cast<std::size_t>(index(p.id))]);
}

std::string factoryPresetListText() {
    std::string out;
    for (const auto& preset : presets::factoryPresets()) {
        char line[160];
        std::snprintf(line, sizeof line, "%-16s %-20s %s\n", std::string(preset.id).c_str(),
                      std::string(preset.name).c_str(), std::string(preset.description).c_str());
        out += line;
        std::string settings;
        for (const auto& s : preset.settings) {
            char value[32];
            std::snprintf(value, sizeof value, "%g", static_cast<double>(s.value));
            settings.append(settings.empty() ? "" : " ").append(s.control).append("=").append(value);
        }
        // The 17 spaces are the 16-wide id column plus its gap, so the settings start under the
        // preset's name.
        out += std::string(17, ' ') + (settings.empty() ? "(every control at its default)" : settings) + "\n";
    }
    out += "Load one with --preset ID or --preset \"NAME\" (any case); the other controls keep their "
           "defaults.\n";
    return out;
}

} // namespace ferrovox::render
