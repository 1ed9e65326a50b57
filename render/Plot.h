// A picture of one render on one page (cairo): input and output level over time (short-term
// loudness and 100 ms peaks), the compressor's gain reduction over time, and the frequency
// response of the controls (magnitude and phase) with the filters' and crossovers' frequencies
// marked. PNG or SVG, by the file's extension.
#pragma once

#include "Loudness.h"
#include "Response.h"

#include <string>
#include <vector>

namespace ferrovox::render {

struct PlotData {
    std::string title;
    std::vector<LevelPoint> in, out;
    std::vector<double> gainReduction; // dB, one per point of `out`
    FrequencyResponse response;
};

inline constexpr int kPlotWidth = 1200;
inline constexpr int kPlotHeight = 1000;

// Whether the name ends in .png or .svg (any case).
bool isPlotName(const std::string& name);

// Writes through a temporary file that replaces `path` when complete; throws RenderError.
void writePlot(const std::string& path, const PlotData& data, const std::vector<std::string>& keep);

} // namespace ferrovox::render
