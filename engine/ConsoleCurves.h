// The console stage: busCurve on the input (Cha/Bus above 0.5) or channelCurve on the output
// (0.5 and below), each followed by a ResidualCorrector, blended with the unshaped signal by
// Cha/Bus. The bus and channel curves of one side share that side's corrector.
//
// Both curves are 1 - (1 - x)^a for 0 < x <= 1 and -(1 - (1 + x)^a) for -1 <= x < 0, formed
// with expm1 and log1p; values beyond +-1 become +-1, zero and NaN pass unchanged.
#pragma once

#include "FourLanes.h"
#include "InstructionSetNamespace.h"
#include "Lanes.h"
#include "PortableMath.h"
#include "PortableMathLanes.h"
#include "ResidualCorrector.h"

namespace ferrovox {
FERROVOX_ISA_BEGIN

inline constexpr double kBusCurveExponent = 0.6180339887498949;
inline constexpr double kChannelCurveExponent = 1.618033988749895;

// The curve of one value, as the sweeps below evaluate it.
inline double consoleCurveValue(double v, double a) noexcept {
    if (v > 1.0)
        return 1.0;
    if (v < -1.0)
        return -1.0;
    if (v > 0.0)
        return -math::expm1(math::log1p(-v) * a);
    if (v < 0.0)
        return math::expm1(math::log1p(v) * a);
    return v;
}

// The curve on four lanes, each lane the bits of consoleCurveValue, in two sweeps over a run of
// vectors as the two-lane form does: first every log1p, then every expm1, so that the long
// dependency chains of neighbouring vectors overlap. Values with 0 < |v| < 1 go through the lane
// forms of log1p(-|v|) and expm1; the others are +-1 beyond +-1 and themselves otherwise (0, NaN,
// and +-1, whose curve is +-1). Where the lane form of log1p leaves a value to the scalar
// function (about one in a million), the whole run is evaluated value by value.
template <class V4, int MaxValues>
FERROVOX_LANES_INLINE void curveLanes(const double* in, double* out, int values, double a) noexcept {
    constexpr int W = V4::kLanes;
    const int vectors = (values + W - 1) / W;
    double logs[MaxValues + W];
    V4 scalar = V4::all(0.0);
    for (int i = 0; i < vectors; ++i) {
        const V4 v = V4::load(in + W * i);
        const V4 ax = absLanes(v);
        const V4 inside = maskAnd(lessMask(V4::all(0.0), ax), lessMask(ax, V4::all(1.0)));
        V4 needsScalar;
        math::log1pOfNegative(select(inside, negateLanes(ax), V4::all(-0.5)), needsScalar)
            .store(logs + W * i);
        scalar = maskOr(scalar, maskAnd(needsScalar, inside));
    }
    if (anyLane(scalar)) [[unlikely]] {
        for (int i = 0; i < values; ++i)
            out[i] = consoleCurveValue(in[i], a);
        return;
    }
    for (int i = 0; i < vectors; ++i) {
        const V4 v = V4::load(in + W * i);
        const V4 ax = absLanes(v);
        const V4 inside = maskAnd(lessMask(V4::all(0.0), ax), lessMask(ax, V4::all(1.0)));
        const V4 e = math::expm1OfNegative(V4::load(logs + W * i) * a);
        const V4 curved = select(lessMask(V4::all(0.0), v), negateLanes(e), e);
        const V4 beyond = select(lessMask(V4::all(1.0), v), V4::all(1.0),
                                 select(lessMask(v, V4::all(-1.0)), V4::all(-1.0), v));
        select(inside, curved, beyond).store(out + W * i);
    }
}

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

    // The input step over a run of frames, in a call where Cha/Bus > 0.5, and the output step,
    // in a call where Cha/Bus <= 0.5. The curves are pure functions of the frames' values, so all
    // of them are evaluated first; the correctors, which chain from frame to frame, follow on a
    // local copy of the histories.
    template <int MaxFrames> void busChunk(V* x, int frames, double chaBus) noexcept {
        curveChunk<true, MaxFrames>(x, frames, chaBus);
    }
    template <int MaxFrames> void channelChunk(V* x, int frames, double chaBus) noexcept {
        curveChunk<false, MaxFrames>(x, frames, chaBus);
    }

    // The same steps with the curves on four lanes, two vectors at a time: two frames per vector
    // (stereo) or four (one side).
    template <class V4, int MaxFrames>
    FERROVOX_LANES_INLINE static void curveFramesFourLanes(const V* x, V* shaped, int frames,
                                                           double a) noexcept {
        using V8 = Twice<V4>;
        constexpr int W = V8::kLanes;
        double in[Sides * MaxFrames + W];
        double out[Sides * MaxFrames + W];
        for (int f = 0; f < frames; ++f) {
            if constexpr (Sides == 2)
                x[f].store(&in[2 * f]);
            else
                in[f] = x[f];
        }
        for (int i = Sides * frames; i < Sides * frames + W;
             ++i) // the last vector's rest: zeros, which the curve keeps
            in[i] = 0.0;
        curveLanes<V8, Sides * MaxFrames>(in, out, Sides * frames, a);
        for (int f = 0; f < frames; ++f) {
            if constexpr (Sides == 2)
                shaped[f] = F64x2::load(&out[2 * f]);
            else
                shaped[f] = out[f];
        }
    }

    // Stereo: the correctors and the blends too go two frames per vector. One side: they go frame
    // by frame, as in busChunk.
    template <class V4, int MaxFrames>
    FERROVOX_LANES_INLINE void busChunkFourLanes(V* x, int frames, double chaBus) noexcept {
        curveChunkFourLanes<true, V4, MaxFrames>(x, frames, chaBus);
    }
    template <class V4, int MaxFrames>
    FERROVOX_LANES_INLINE void channelChunkFourLanes(V* x, int frames, double chaBus) noexcept {
        curveChunkFourLanes<false, V4, MaxFrames>(x, frames, chaBus);
    }

  private:
    template <bool Bus, int MaxFrames> void curveChunk(V* x, int frames, double chaBus) noexcept {
        V shaped[MaxFrames];
        curveFrames<MaxFrames>(x, shaped, frames, Bus ? kBusCurveExponent : kChannelCurveExponent);
        ConsoleStage stage = *this;
        for (int f = 0; f < frames; ++f)
            x[f] = finish<Bus>(stage.corrector, x[f], shaped[f], chaBus);
        *this = stage;
    }

    template <bool Bus, class V4, int MaxFrames>
    FERROVOX_LANES_INLINE void curveChunkFourLanes(V* x, int frames, double chaBus) noexcept {
        V shaped[MaxFrames];
        curveFramesFourLanes<V4, MaxFrames>(x, shaped, frames,
                                            Bus ? kBusCurveExponent : kChannelCurveExponent);
        if constexpr (Sides == 1) {
            ResidualCorrector<V> c = corrector;
            for (int f = 0; f < frames; ++f)
                x[f] = finish<Bus>(c, x[f], shaped[f], chaBus);
            corrector = c;
        } else {
            CorrectorFrames<V4> c(corrector);
            int f = 0;
            for (; f + 2 <= frames; f += 2)
                storeFrames(x + f, finish<Bus>(c, V4::loadFrames(x + f), V4::loadFrames(shaped + f), chaBus));
            const bool single = f < frames;
            if (single)
                storeFrame(x + f,
                           finish<Bus>(c, V4::loadFrame(x + f, 0.0), V4::loadFrame(shaped + f, 0.0), chaBus));
            if (frames > 0)
                c.storeInto(corrector, single);
        }
    }

    template <bool Bus, class C, class W>
    FERROVOX_LANES_INLINE static W finish(C& corrector, W x, W shaped, double chaBus) noexcept {
        if constexpr (Bus)
            return finishBus(corrector, x, shaped, chaBus);
        else
            return finishChannel(corrector, x, shaped, chaBus);
    }

    // The corrector's factor on the shaped value, blended with the unshaped one by Cha/Bus.
    template <class C, class W>
    FERROVOX_LANES_INLINE static W finishBus(C& corrector, W x, W shaped, double chaBus) noexcept {
        const W y = corrector.apply(x, shaped);
        if (chaBus < 1.0) {
            const double g = (chaBus - 0.5) * 2.0;
            return (1.0 - g) * x + g * y;
        }
        return y;
    }

    template <class C, class W>
    FERROVOX_LANES_INLINE static W finishChannel(C& corrector, W x, W shaped, double chaBus) noexcept {
        const W y = corrector.apply(x, shaped);
        if (chaBus > 0.0) {
            const double w = 2.0 * chaBus;
            return w * x + (1.0 - w) * y;
        }
        return y;
    }
};

FERROVOX_ISA_END
} // namespace ferrovox
