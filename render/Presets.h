// Preset files: the 88-byte state chunk (22 little-endian floats in index order, the layout
// the VST build saves in host projects) and plain text with one `Name=value` line per control.
#pragma once

#include "ParameterSet.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovox::render {

inline constexpr std::size_t kChunkBytes = 4 * kNumParams;

using Chunk = std::array<unsigned char, kChunkBytes>;

Chunk makeChunk(const ParameterSet& params);
// NaN loads that control's default; other values are clamped to 0..1.
void loadChunk(const Chunk& chunk, ParameterSet& params);

// All 22 controls, one per line, with enough digits that loading gives back the same floats.
std::string makeTextPreset(const ParameterSet& params);
// Sets the controls the text names; the others keep their values. Blank lines and lines
// starting with '#' are skipped. Throws RenderError naming `source` and the line.
void loadTextPreset(std::string_view text, const std::string& source, ParameterSet& params);

// Parses a control value: a plain decimal number from 0 to 1. Returns false otherwise.
bool parseControlValue(std::string_view text, float& value);

// Loads either kind: an 88-byte file that is not plain text is a chunk, anything else text.
void loadPresetFile(const std::string& path, ParameterSet& params);
// Writes the chunk when the name ends in ".chunk" or ".bin", text otherwise, through a
// temporary file renamed into place.
void savePresetFile(const std::string& path, const ParameterSet& params);
bool isChunkFileName(const std::string& path);

} // namespace ferrovox::render
