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

    // The input and output steps over a run of frames. The curves are pure functions of the
    // frames' values, so all of them are evaluated first, as independent library calls the
    // processor can overlap; the correctors, which chain from frame to frame, follow.
    template <class Curve>
    static void curveFrames(const V* x, V* shaped, int frames, Curve curve) noexcept {
        for (int f = 0; f < frames; ++f)
            shaped[f] = perLane(x[f], curve);
    }
    void applyBusFrames(V* x, V* shaped, int frames, double chaBus) noexcept {
        curveFrames(x, shaped, frames, busCurve);
        for (int f = 0; f < frames; ++f)
            x[f] = finishBus(x[f], shaped[f], chaBus);
    }
    void applyChannelFrames(V* x, V* shaped, int frames, double chaBus) noexcept {
        curveFrames(x, shaped, frames, channelCurve);
        for (int f = 0; f < frames; ++f)
            x[f] = finishChannel(x[f], shaped[f], chaBus);
    }

    // Input step, in a call where Cha/Bus > 0.5.
    V applyBus(V x, double chaBus) noexcept { return finishBus(x, perLane(x, busCurve), chaBus); }

    // Output step, in a call where Cha/Bus <= 0.5.
    V applyChannel(V x, double chaBus) noexcept { return finishChannel(x, perLane(x, channelCurve), chaBus); }

private:
    V finishBus(V x, V shaped, double chaBus) noexcept {
        const V y = corrector.apply(x, shaped);
        if (chaBus < 1.0) {
            const double g = (chaBus - 0.5) * 2.0;
            return (1.0 - g) * x + g * y;
        }
        return y;
    }

    V finishChannel(V x, V shaped, double chaBus) noexcept {
        const V y = corrector.apply(x, shaped);
        if (chaBus > 0.0) {
            const double w = 2.0 * chaBus;
            return w * x + (1.0 - w) * y;
        }
        return y;
    }
};

} // namespace ferrovox
