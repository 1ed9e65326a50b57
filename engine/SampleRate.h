// The sample rates the engine runs at, as every shell checks them.
#pragma once

#include <cmath>

namespace ferrovox {

inline constexpr double kDefaultSampleRate = 44100.0;

// Whether the engine can run at a rate: positive and finite. Shells refuse other rates.
inline bool isUsableSampleRate(double sampleRate) noexcept {
    return sampleRate > 0.0 && std::isfinite(sampleRate);
}

// A sample rate that is zero, negative or not finite runs as 44100 Hz.
inline double usableSampleRate(double sampleRate) noexcept {
    return isUsableSampleRate(sampleRate) ? sampleRate : kDefaultSampleRate;
}

} // namespace ferrovox
