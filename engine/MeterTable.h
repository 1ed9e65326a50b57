// The strip's meters, read-only outputs for hosts' generic editors where the format has them
// (LV2 output control ports, VST3 read-only parameters): what each shows, its name, symbol,
// range in dB and VST3 parameter ID, written down once for every shell. A shell computes them
// once per call after processing: the gain reduction from the compressor's state
// (StripEngine::gainReductionDb), the output peak from the block it just wrote.
#pragma once

#include "ParameterTable.h"
#include "ProductIdentity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace ferrovox {

enum class Meter { GainReduction, OutputPeak };

struct MeterInfo {
    Meter meter;
    std::string_view symbol; // LV2 port symbol
    std::string_view name;
    float minimum, maximum; // dB; a reading is held to this range
    std::uint32_t vst3Id;
};

inline constexpr std::array<MeterInfo, 2> kMeters{{
    {Meter::GainReduction, "gain_reduction", "Gain Reduction", 0.0f, 40.0f, identity::fourCharCode("FvGR")},
    {Meter::OutputPeak, "output_peak", "Output Peak", -70.0f, 6.0f, identity::fourCharCode("FvPk")},
}};

static_assert(!findStableId(kMeters[0].vst3Id) && !findStableId(kMeters[1].vst3Id) &&
                  kMeters[0].vst3Id != identity::kVst3BypassParamId &&
                  kMeters[1].vst3Id != identity::kVst3BypassParamId && kMeters[0].vst3Id < 0x80000000u &&
                  kMeters[1].vst3Id < 0x80000000u,
              "the meters' IDs are their own");

// A reading held to the meter's range (silence, -inf dB, reads as the bottom).
constexpr float meterReading(const MeterInfo& m, double db) noexcept {
    return static_cast<float>(
        std::clamp(db == db ? db : 0.0, static_cast<double>(m.minimum), static_cast<double>(m.maximum)));
}

// A reading as a normalised value over the range (VST3), and back.
constexpr double meterNormalised(const MeterInfo& m, double db) noexcept {
    return (static_cast<double>(meterReading(m, db)) - static_cast<double>(m.minimum)) /
           (static_cast<double>(m.maximum) - static_cast<double>(m.minimum));
}
constexpr double meterDb(const MeterInfo& m, double normalised) noexcept {
    return static_cast<double>(m.minimum) +
           std::clamp(normalised, 0.0, 1.0) *
               (static_cast<double>(m.maximum) - static_cast<double>(m.minimum));
}

// The largest sample's size of the channels' first `frames` samples, in dBFS (missing channels
// count as silence).
template <class Sample>
double peakDb(const Sample* const* channels, int count, std::uint32_t frames) noexcept {
    Sample peak = Sample(0);
    for (int c = 0; channels && c < count; ++c)
        if (const Sample* p = channels[c])
            for (std::uint32_t i = 0; i < frames; ++i) {
                // A compare rather than fmax: no library call per sample, and NaN is passed over.
                const Sample a = std::fabs(p[i]);
                peak = a > peak ? a : peak;
            }
    return peak > Sample(0) ? 20.0 * std::log10(static_cast<double>(peak)) : -HUGE_VAL;
}

} // namespace ferrovox
