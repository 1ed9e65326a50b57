// The frequency response of a set of controls, measured the way a test bench would: an impulse
// through a fresh strip instance (64-bit entry, every glide settled, the compressor held at
// unity), its response taken at log-spaced frequencies. The corners of the hipass and lowpass
// and the three crossovers of the equaliser are measured too, each on a strip with only that
// part active.
#pragma once

#include "ParameterSet.h"

#include <vector>

namespace ferrovox::render {

struct ResponsePoint {
    double hz = 0.0;
    double db = 0.0;      // magnitude
    double degrees = 0.0; // phase, -180 to 180
};

struct FrequencyMark {
    double hz = 0.0;
    const char* name = ""; // "hipass", "lowpass", "high split", ...
};

struct FrequencyResponse {
    std::vector<ResponsePoint> points;
    std::vector<FrequencyMark> marks;
};

// Through the stereo strip's left side, or (mono) one mono strip.
FrequencyResponse measureResponse(const ParameterSet& params, double sampleRate, bool mono);

} // namespace ferrovox::render
