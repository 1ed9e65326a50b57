// The console stage: busCurve on the input (Cha/Bus above 0.5) or channelCurve on the output
// (0.5 and below), each followed by a ResidualCorrector, blended with the unshaped signal by
// Cha/Bus. The bus and channel curves of one side share that side's corrector.
#pragma once

#include "Lanes.h"
#include "PortableMath.h"
#include "ResidualCorrector.h"

namespace ferrovox {

// 1 - (1 - x)^a for 0 < x <= 1 and -(1 - (1 + x)^a) for -1 <= x < 0, via expm1/log1p;
// values beyond +-1 become +-1, zero and NaN pass unchanged.
double consoleCurve(double x, double a) noexcept;
inline double busCurve(double x) noexcept {
    return consoleCurve(x, 0.6180339887498949);
}
inline double channelCurve(double x) noexcept {
    return consoleCurve(x, 1.618033988749895);
}

template <int Sides> struct ConsoleStage {
    using V = Lane<Sides>;
    BasicResidualCorrector<V> corrector{}; // one history per side, in lanes

    void reset() noexcept { *this = {}; }

    // The input and output steps over a run of frames. The curves are pure functions of the
    // frames' values, so all of them are evaluated first, as independent calls the
    // processor can overlap; the correctors, which chain from frame to frame, follow.
    // consoleCurve over a run of values in two sweeps: first every log1p, then every expm1,
    // so neither waits on the other within a value. Per value the same calls on the same
    // arguments as consoleCurve: for 0 < x <= 1, -expm1(log1p(-x) * a); for -1 <= x < 0,
    // expm1(log1p(x) * a); otherwise 1, -1, or x itself (zero, NaN).
    template <int MaxFrames> static void curveFrames(const V* x, V* shaped, int frames, double a) noexcept {
        double in[MaxFrames * Sides];
        double out[MaxFrames * Sides];
        for (int f = 0; f < frames; ++f) {
            if constexpr (Sides == 2)
                x[f].store(&in[2 * f]);
            else
                in[f] = x[f];
        }
        const int n = frames * Sides;
        for (int i = 0; i < n; ++i) {
            const double v = in[i];
            out[i] = v > 1.0    ? 1.0
                     : v > 0.0  ? math::log1p(-v)
                     : v < -1.0 ? -1.0
                     : v < 0.0  ? math::log1p(v)
                                : v;
        }
        for (int i = 0; i < n; ++i) {
            const double v = in[i];
            if ((v > 0.0 && v <= 1.0) || (v < 0.0 && v >= -1.0)) {
                const double e = math::expm1(out[i] * a);
                out[i] = v > 0.0 ? -e : e;
            }
        }
        for (int f = 0; f < frames; ++f) {
            if constexpr (Sides == 2)
                shaped[f] = F64x2::load(&out[2 * f]);
            else
                shaped[f] = out[f];
        }
    }
    template <int MaxFrames> void applyBusFrames(V* x, V* shaped, int frames, double chaBus) noexcept {
        curveFrames<MaxFrames>(x, shaped, frames, 0.6180339887498949);
        for (int f = 0; f < frames; ++f)
            x[f] = finishBus(x[f], shaped[f], chaBus);
    }
    template <int MaxFrames> void applyChannelFrames(V* x, V* shaped, int frames, double chaBus) noexcept {
        curveFrames<MaxFrames>(x, shaped, frames, 1.618033988749895);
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
