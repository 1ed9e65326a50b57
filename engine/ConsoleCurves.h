// The console stage: busCurve on the input (Cha/Bus above 0.5) or channelCurve on the output
// (0.5 and below), each followed by a ResidualCorrector, blended with the unshaped signal by
// Cha/Bus. The bus and channel curves of one side share that side's corrector.
//
// Both curves are 1 - (1 - x)^a for 0 < x <= 1 and -(1 - (1 + x)^a) for -1 <= x < 0, formed
// with expm1 and log1p; values beyond +-1 become +-1, zero and NaN pass unchanged.
#pragma once

#include "Lanes.h"
#include "PortableMath.h"
#include "ResidualCorrector.h"

namespace ferrovox {

inline constexpr double kBusCurveExponent = 0.6180339887498949;
inline constexpr double kChannelCurveExponent = 1.618033988749895;

template <int Sides> struct ConsoleStage {
    using V = Lane<Sides>;
    ResidualCorrector<V> corrector{}; // one history per side, in lanes

    // The curve with exponent a over a run of frames, in two sweeps: first every log1p, then
    // every expm1, so that no library call waits on the one before it. Per value these are the
    // same calls on the same arguments as the curve's definition: for 0 < x <= 1,
    // -expm1(log1p(-x) * a); for -1 <= x < 0, expm1(log1p(x) * a); otherwise 1, -1 or x itself.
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

    // The input step over a run of frames, in a call where Cha/Bus > 0.5. The curves are pure
    // functions of the frames' values, so all of them are evaluated first; the correctors,
    // which chain from frame to frame, follow on a local copy of the histories.
    template <int MaxFrames> void busChunk(V* x, int frames, double chaBus) noexcept {
        V shaped[MaxFrames];
        curveFrames<MaxFrames>(x, shaped, frames, kBusCurveExponent);
        ConsoleStage stage = *this;
        for (int f = 0; f < frames; ++f)
            x[f] = stage.finishBus(x[f], shaped[f], chaBus);
        *this = stage;
    }

    // The output step over a run of frames, in a call where Cha/Bus <= 0.5.
    template <int MaxFrames> void channelChunk(V* x, int frames, double chaBus) noexcept {
        V shaped[MaxFrames];
        curveFrames<MaxFrames>(x, shaped, frames, kChannelCurveExponent);
        ConsoleStage stage = *this;
        for (int f = 0; f < frames; ++f)
            x[f] = stage.finishChannel(x[f], shaped[f], chaBus);
        *this = stage;
    }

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
