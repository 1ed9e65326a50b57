// Preset files: the 88-byte state chunk of StateChunk.h (what the plug-ins save in host
// projects) and plain text with one `Name=value` line per control.
#pragma once

#include "ParameterSet.h"

#include <string>
#include <string_view>

namespace ferrovox::render {

// All 22 controls, one per line, with enough digits that loading gives back the same floats.
std::string makeTextPreset(const ParameterSet& params);
// Sets the controls the text names; the others keep their values. Blank lines and lines
// starting with '#' are skipped. Throws RenderError naming `source` and the line.
void loadTextPreset(std::string_view text, const std::string& source, ParameterSet& params);

// Loads either kind: an 88-byte file that is not plain text is a chunk, anything else text.
void loadPresetFile(const std::string& path, ParameterSet& params);
// Writes the chunk when the name ends in ".chunk" or ".bin", text otherwise, through a
// temporary file renamed into place.
void savePresetFile(const std::string& path, const ParameterSet& params);
bool isChunkFileName(const std::string& path);

} // namespace ferrovox::render
