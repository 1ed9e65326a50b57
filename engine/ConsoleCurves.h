// The console stage: busCurve on the input (Cha/Bus above 0.5) or channelCurve on the output
// (0.5 and below), each followed by a ResidualCorrector, blended with the unshaped signal by
// Cha/Bus. The bus and channel curves of one side share that side's corrector.
#pragma once

#include "Lanes.h"
#include "ResidualCorrector.h"

namespace ferrovox {

// 1 - (1 - x)^a for 0 < x <= 1 and -(1 - (1 + x)^a) for -1 <= x < 0, via expm1/log1p;
// values beyond +-1 become +-1, zero and NaN pass unchanged.
double consoleCurve(double x, double a) noexcept;
inline double busCurve(double x) noexcept { return consoleCurve(x, 0.6180339887498949); }
inline double channelCurve(double x) noexcept { return consoleCurve(x, 1.618033988749895); }

template <int Sides>
struct ConsoleStage {
    using V = Lane<Sides>;
    BasicResidualCorrector<V> corrector{}; // one history per side, in lanes

    void reset() noexcept { *this = {}; }

    // Input step, in a call where Cha/Bus > 0.5.
    V applyBus(V x, double chaBus) noexcept {
        const V y = corrector.apply(x, perLane(x, busCurve));
        if (chaBus < 1.0) {
            const double g = (chaBus - 0.5) * 2.0;
            return (1.0 - g) * x + g * y;
        }
        return y;
    }

    // Output step, in a call where Cha/Bus <= 0.5.
    V applyChannel(V x, double chaBus) noexcept {
        const V y = corrector.apply(x, perLane(x, channelCurve));
        if (chaBus > 0.0) {
            const double w = 2.0 * chaBus;
            return w * x + (1.0 - w) * y;
        }
        return y;
    }
};

} // namespace ferrovox
