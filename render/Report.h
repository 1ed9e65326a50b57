// The report after a render: duration, format, peak and RMS in and out per channel (dBFS),
// clipped samples for integer output, loudness in and out, notes, and the real-time factor.
#pragma once

#include "AudioRender.h"

#include <string>

namespace ferrovox::render {

std::string formatReport(const RenderSummary& s);

// The loudness lines of a report: integrated loudness, range and true peak of input and output.
std::string loudnessLines(const LoudnessFigures& in, const LoudnessFigures& out);

// A channel's RMS level (linear) from its sums.
double rmsOf(const ChannelLevels& l, std::int64_t frames);

// A level in dBFS with two decimals: "-inf" for silence, "+inf" for infinite samples, "NaN"
// for samples that are not numbers.
std::string levelText(double linear, const ChannelLevels& levels);

} // namespace ferrovox::render
