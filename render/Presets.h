// Preset files: plain text with one `Name=value` line per control, the 88-byte state chunk of
// StateChunk.h (what the plug-ins save in host projects), and VST .fxp files (FxpPreset.h).
//
// Which kind a file is follows a rule that cannot confuse them: a file that starts with "CcnK"
// is an .fxp; a file that is valid UTF-8 text (no NUL or other control bytes but tab, line
// feed and carriage return) is a text preset, and its faults are reported as text faults; any
// other file is a chunk if it has exactly 88 bytes holding 22 finite values from 0 to 1. A
// saved chunk is never text (a value of 0, 0.5 or 1 alone holds zero bytes), and text never
// has the zero bytes and the bytes above 0x7F of most values. Anything else is refused.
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

// Loads any kind by the rule above; throws RenderError naming the file.
void loadPresetBytes(std::string_view bytes, const std::string& source, ParameterSet& params);
void loadPresetFile(const std::string& path, ParameterSet& params);

// The bytes a preset file of this name holds: an .fxp for ".fxp", the chunk for ".chunk" or
// ".bin", text otherwise.
std::string presetFileBytes(const std::string& path, const ParameterSet& params);
// Writes it through a temporary file renamed into place; throws RenderError.
void savePresetFile(const std::string& path, const ParameterSet& params);

} // namespace ferrovox::render
