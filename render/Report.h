// The report after a render: duration, format, peak and RMS in and out per channel (dBFS),
// clipped samples for integer output, notes, and the real-time factor.
#pragma once

#include "AudioRender.h"

#include <string>

namespace ferrovox::render {

std::string formatReport(const RenderSummary& s);

// A level in dBFS with two decimals: "-inf" for silence, "+inf" for infinite samples, "NaN"
// for samples that are not numbers.
std::string levelText(double linear, const ChannelLevels& levels);

} // namespace ferrovox::render
