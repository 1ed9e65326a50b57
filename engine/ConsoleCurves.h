// The console stage: busCurve on the input (Cha/Bus above 0.5) or channelCurve on the output
// (0.5 and below), each followed by a ResidualCorrector, blended with the unshaped signal by
// Cha/Bus. The bus and channel curves of one side share that side's corrector.
#pragma once

#include "ResidualCorrector.h"

#include <array>

namespace ferrovox {

// 1 - (1 - x)^a for 0 < x <= 1 and -(1 - (1 + x)^a) for -1 <= x < 0, via expm1/log1p;
// values beyond +-1 become +-1, zero and NaN pass unchanged.
double consoleCurve(double x, double a) noexcept;
inline double busCurve(double x) noexcept { return consoleCurve(x, 0.6180339887498949); }
inline double channelCurve(double x) noexcept { return consoleCurve(x, 1.618033988749895); }

template <int Sides>
struct ConsoleStage {
    std::array<ResidualCorrector, Sides> corrector{};

    void reset() noexcept { *this = {}; }

    // Input step, in a call where Cha/Bus > 0.5.
    void applyBus(double (&x)[Sides], double chaBus) noexcept {
        double y[Sides];
        for (int s = 0; s < Sides; ++s)
            y[s] = corrector[s].apply(x[s], busCurve(x[s]));
        if (chaBus < 1.0) {
            const double g = (chaBus - 0.5) * 2.0;
            for (int s = 0; s < Sides; ++s)
                x[s] = (1.0 - g) * x[s] + g * y[s];
        } else {
            for (int s = 0; s < Sides; ++s)
                x[s] = y[s];
        }
    }

    // Output step, in a call where Cha/Bus <= 0.5.
    void applyChannel(double (&x)[Sides], double chaBus) noexcept {
        double y[Sides];
        for (int s = 0; s < Sides; ++s)
            y[s] = corrector[s].apply(x[s], channelCurve(x[s]));
        if (chaBus > 0.0) {
            const double w = 2.0 * chaBus;
            for (int s = 0; s < Sides; ++s)
                x[s] = w * x[s] + (1.0 - w) * y[s];
        } else {
            for (int s = 0; s < Sides; ++s)
                x[s] = y[s];
        }
    }
};

} // namespace ferrovox
