// Preset files: plain text with one `Name=value` line per control, the 88-byte state chunk of
// StateChunk.h (what the plug-ins save in host projects), and VST .fxp files (FxpPreset.h).
//
// Which kind a file is: its name says so where it ends in .fxp (or .fxb), .chunk or .bin, and
// a file that is not what its name says is refused. For any other name, a file that starts
// with "CcnK" is an .fxp; 88 bytes holding 22 values from 0 to 1 are a chunk unless they are
// text with a "=" in it (a chunk can be valid UTF-8 by chance: 0.7549 is "AAA?"); other valid
// UTF-8 text (no NUL or other control bytes but tab, line feed and carriage return) is a text
// preset, and its faults are reported as text faults; other binary of 88 bytes is a damaged
// chunk. Anything else is refused.
//
// Every kind follows one rule for its values: a NaN, an infinity or a value outside 0..1 in a
// chunk or an .fxp refuses the whole preset, naming the control, as text does.
#pragma once

#include "ParameterSet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ferrovox::render {

// All 22 controls, one per line, with enough digits that loading gives back the same floats.
std::string makeTextPreset(const ParameterSet& params);
// Sets the controls the text names; the others keep their values. Blank lines and lines
// starting with '#' are skipped. Throws RenderError naming `source` and the line.
void loadTextPreset(std::string_view text, const std::string& source, ParameterSet& params);

// Throws RenderError naming `source` and the first control of the 88 chunk bytes whose value
// is not a number from 0 to 1.
void checkChunkValues(const std::uint8_t* chunk, const std::string& source);

// Loads any kind by the rule above (`source` is the file's name); throws RenderError naming the file.
void loadPresetBytes(std::string_view bytes, const std::string& source, ParameterSet& params);
void loadPresetFile(const std::string& path, ParameterSet& params);

// The bytes a preset file of this name holds: an .fxp for ".fxp", the chunk for ".chunk" or
// ".bin", text otherwise.
std::string presetFileBytes(const std::string& path, const ParameterSet& params);
// Writes it through a temporary file renamed into place; throws RenderError.
void savePresetFile(const std::string& path, const ParameterSet& params);

} // namespace ferrovox::render
