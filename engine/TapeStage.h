// The tape stage: each side is driven by tapeDrive, hard-limited to +-1, scaled by 1.27 and
// bent by tapeShape (a sine of x*sqrt|x|, divided by sqrt|x|); what the limit and the curve
// removed drives the side's ResidualCorrector.
#pragma once

#include "FourLanes.h"
#include "InstructionSetNamespace.h"
#include "Lanes.h"
#include "ResidualCorrector.h"

#include <cfloat>
#include <cmath>
#include <type_traits>

namespace ferrovox {
FERROVOX_ISA_BEGIN

// When G^2 < 2^-56 and G is a normal number, every term of the series lies below a sixteenth of
// half an ulp of G, so each addition leaves the sum at G and the series is G itself; its higher
// powers, which would reach subnormal numbers on quiet signals (about |x| below 1e-6), are then
// not formed. (The bound holds with the rounding of every product: |G^3 c3| < |G| 2^-58.5.)
inline bool seriesIsG(double absG) noexcept {
    return absG < 0x1p-28 && absG >= DBL_MIN;
}

// The series of tapeShape: G - G^3 c3 + ... + G^21 c21, term by term from the lowest power up,
// the odd powers by repeated multiplication with G^2. W is the type the terms are formed in (a
// lane type, or the extended scalar), C that of the coefficients: the 64-bit values, widened.
template <class W, class C = double> FERROVOX_LANES_INLINE W tapeSeries(W G) noexcept {
    constexpr C c3 = static_cast<C>(0.16666666666666666);
    constexpr C c5 = static_cast<C>(0.008333333333333333);
    constexpr C c7 = static_cast<C>(0.0001984126984126984);
    constexpr C c9 = static_cast<C>(2.7557319223985893e-06);
    constexpr C c11 = static_cast<C>(2.505210838544172e-08);
    constexpr C c13 = static_cast<C>(1.6059043836821613e-10);
    constexpr C c15 = static_cast<C>(7.647163731819816e-13);
    constexpr C c17 = static_cast<C>(2.8114572543455206e-15);
    constexpr C c19 = static_cast<C>(8.22063524662433e-18);
    constexpr C c21 = static_cast<C>(1.957294106339126e-20);
    const W G2 = G * G;
    const W G3 = G * G2;
    const W G5 = G3 * G2;
    const W G7 = G5 * G2;
    const W G9 = G7 * G2;
    const W G11 = G9 * G2;
    const W G13 = G11 * G2;
    const W G15 = G13 * G2;
    const W G17 = G15 * G2;
    const W G19 = G17 * G2;
    const W G21 = G19 * G2;
    W s = G - G3 * c3;
    s = s + G5 * c5;
    s = s - G7 * c7;
    s = s + G9 * c9;
    s = s - G11 * c11;
    s = s + G13 * c13;
    s = s - G15 * c15;
    s = s + G17 * c17;
    s = s - G19 * c19;
    s = s + G21 * c21;
    return s;
}

// sin(x * r) / r with r = sqrt|x|, the sine summed from its Taylor series to the 21st power.
// E is the type the series is formed in: double, or long double for the extended builds.
template <class E> inline double tapeShape(double x) noexcept {
    const double r = std::sqrt(std::fabs(x));
    if constexpr (sizeof(E) == sizeof(double)) {
        const double G = x * r;
        return (seriesIsG(std::fabs(G)) ? G : tapeSeries(G)) / r;
    } else {
        const E G = static_cast<E>(x) * static_cast<E>(r);
        return static_cast<double>(tapeSeries<E, E>(G) / static_cast<E>(r));
    }
}

// tapeShape on both lanes at once, for the IEEE double builds: the same series, term by term.
// A lane holding zero gives NaN here; the caller keeps such lanes unshaped. Where a lane's series
// is G itself (seriesIsG) the lanes go one by one, unless both are.
inline F64x2 tapeShapeLanes(F64x2 x) noexcept {
    const F64x2 r = sqrtLanes(absLanes(x));
    const F64x2 G = x * r;
    const bool left = seriesIsG(std::fabs(G.left())), right = seriesIsG(std::fabs(G.right()));
    if (left && right)
        return G / r;
    if (left || right) [[unlikely]]
        return F64x2::of(tapeShape<double>(x.left()), tapeShape<double>(x.right()));
    return tapeSeries(G) / r;
}

// The same on four lanes, lane by lane: where the series is G, it is formed on a stand-in.
template <class V4> FERROVOX_LANES_INLINE V4 tapeShapeFourLanes(V4 x) noexcept {
    const V4 r = sqrtLanes(absLanes(x));
    const V4 G = x * r;
    const V4 aG = absLanes(G);
    const V4 isG = maskAnd(lessMask(aG, V4::all(0x1p-28)), lessEqualMask(V4::all(DBL_MIN), aG));
    return select(isG, G, tapeSeries(select(isG, V4::all(0.5), G))) / r;
}

template <int Sides, class E> struct TapeStage {
    using V = Lane<Sides>;
    ResidualCorrector<V> corrector{}; // one history per side, in lanes

    V process(double drive, V x) noexcept {
        const V driven = x * drive;
        V shaped;
        if constexpr (Sides == 2 && sizeof(E) == sizeof(double)) {
            const F64x2 limited = maxLanes(minLanes(driven, 1.0), -1.0);
            shaped = whereNonZero(driven, tapeShapeLanes(limited * 1.27), driven);
        } else {
            shaped = perLane(driven, [](double v) {
                if (v == 0.0)
                    return v;
                return tapeShape<E>(maxNum(minNum(v, 1.0), -1.0) * 1.27);
            });
        }
        return corrector.apply(driven, shaped);
    }

    // A run of frames in place, drive[f] the tapeDrive of frame f, on the baseline lanes; the
    // state is worked on in a local copy and stored back once.
    void processChunk(const double* drive, V* x, int frames) noexcept {
        if constexpr (sizeof(E) != sizeof(double)) {
            processSweeps(drive, x, frames);
        } else if constexpr (Sides == 2) {
            for (int start = 0; start < frames; start += kStereoRun)
                processStereoFrames<F64x2, kStereoRun>(
                    drive + start, x + start, frames - start < kStereoRun ? frames - start : kStereoRun);
        } else {
            TapeStage tape = *this;
            for (int f = 0; f < frames; ++f)
                x[f] = tape.process(drive[f], x[f]);
            *this = tape;
        }
    }

    // The same run on four lanes (IEEE double): one side four frames per vector, both sides two.
    template <class V4, int MaxFrames>
    FERROVOX_LANES_INLINE void processChunkFourLanes(const double* drive, V* x, int frames) noexcept {
        static_assert(sizeof(E) == sizeof(double));
        if constexpr (Sides == 1)
            processFramesInLanes<V4>(drive, x, frames);
        else
            processStereoFrames<V4, MaxFrames>(drive, x, frames);
    }

    // One side (IEEE double): the shaping four frames per vector, then the corrector frame by
    // frame. W a lane type of two or four doubles.
    template <class W>
    FERROVOX_LANES_INLINE void processFramesInLanes(const double* drive, double* x, int frames) noexcept {
        static_assert(Sides == 1 && sizeof(E) == sizeof(double));
        constexpr int L = static_cast<int>(sizeof(W) / sizeof(double));
        constexpr int kRun = 64;
        ResidualCorrector<V> c = corrector;
        for (int start = 0; start < frames; start += kRun) {
            const int n = frames - start < kRun ? frames - start : kRun;
            double driven[kRun + L] = {}, shaped[kRun + L];
            for (int f = 0; f < n; ++f)
                driven[f] = x[start + f] * drive[start + f];
            for (int f = 0; f < n; f += L) {
                const W v = W::load(driven + f);
                const W limited = maxLanes(minLanes(v, 1.0), -1.0);
                whereNonZero(v, tapeShapeFourLanes(limited * 1.27), v).store(shaped + f);
            }
            for (int f = 0; f < n; ++f)
                x[start + f] = c.apply(driven[f], shaped[f]);
        }
        corrector = c;
    }

    // With the extended type, in three sweeps over the run: the drive and the limit in lanes,
    // then the series of every value (independent of each other, so that the long chains of
    // neighbouring values overlap instead of waiting on the corrector), then the corrector.
    void processSweeps(const double* drive, V* x, int frames) noexcept {
        constexpr int kRun = 64;
        ResidualCorrector<V> c = corrector;
        for (int start = 0; start < frames; start += kRun) {
            const int n = frames - start < kRun ? frames - start : kRun;
            V driven[kRun];
            double d[Sides * kRun], limited[Sides * kRun], shaped[Sides * kRun];
            for (int f = 0; f < n; ++f) {
                const V v = x[start + f] * drive[start + f];
                const V l = maxLanes(minLanes(v, 1.0), -1.0) * 1.27;
                driven[f] = v;
                if constexpr (Sides == 2) {
                    v.store(d + 2 * f);
                    l.store(limited + 2 * f);
                } else {
                    d[f] = v;
                    limited[f] = l;
                }
            }
            for (int i = 0; i < Sides * n; ++i)
                shaped[i] = d[i] == 0.0 ? d[i] : tapeShape<E>(limited[i]);
            for (int f = 0; f < n; ++f) {
                if constexpr (Sides == 2)
                    x[start + f] = c.apply(driven[f], F64x2::load(shaped + 2 * f));
                else
                    x[start + f] = c.apply(driven[f], shaped[f]);
            }
        }
        corrector = c;
    }

    // Both sides (IEEE double), at most MaxFrames frames, on W (F64x2: one frame per vector;
    // four lanes: two). First the shaping, a function of each value alone: on F64x2 a frame at a
    // time, on four lanes four frames at a time (two vectors whose long chains overlap). Then the
    // corrector, its differences reaching back to the frame before.
    template <class W, int MaxFrames>
    FERROVOX_LANES_INLINE void processStereoFrames(const double* drive, F64x2* x, int frames) noexcept {
        static_assert(Sides == 2 && sizeof(E) == sizeof(double));
        constexpr bool kOneFrame = std::is_same_v<W, F64x2>;
        using S = std::conditional_t<kOneFrame, F64x2, Twice<W>>; // the shaping's vectors
        constexpr int kPer = kStereoFramesPer<W>;
        constexpr int kPad = kOneFrame ? 0 : 4; // frames of padding, so the last group of four may run over
        double driven[2 * (MaxFrames + kPad)], shaped[2 * (MaxFrames + kPad)], drives[MaxFrames + kPad];
        for (int f = 0; f < frames; ++f) {
            x[f].store(&driven[2 * f]);
            drives[f] = drive[f];
        }
        for (int f = frames; f < frames + kPad; ++f) {
            driven[2 * f] = driven[2 * f + 1] = 0.0;
            drives[f] = 0.0;
        }
        constexpr int kShapeFrames = kOneFrame ? 1 : 4;
        for (int f = 0; f < frames; f += kShapeFrames) {
            S d;
            if constexpr (kOneFrame)
                d = F64x2::all(drives[f]);
            else
                d = S{W::framesOf(drives + f), W::framesOf(drives + f + 2)};
            const S v = S::load(driven + 2 * f) * d;
            const S limited = maxLanes(minLanes(v, 1.0), -1.0);
            v.store(driven + 2 * f);
            if constexpr (kOneFrame)
                whereNonZero(v, tapeShapeLanes(limited * 1.27), v).store(shaped + 2 * f);
            else
                whereNonZero(v, tapeShapeFourLanes(limited * 1.27), v).store(shaped + 2 * f);
        }
        if constexpr (kPer == 1) {
            ResidualCorrector<V> c = corrector;
            for (int f = 0; f < frames; ++f)
                x[f] = c.apply(F64x2::load(driven + 2 * f), F64x2::load(shaped + 2 * f));
            corrector = c;
        } else {
            CorrectorFrames<W> c(corrector);
            int f = 0;
            for (; f + 2 <= frames; f += 2)
                storeFrames(x + f, c.apply(W::load(driven + 2 * f), W::load(shaped + 2 * f)));
            const bool single = f < frames;
            if (single)
                storeFrame(x + f, c.apply(W::load(driven + 2 * f), W::load(shaped + 2 * f)));
            if (frames > 0)
                c.storeInto(corrector, single);
        }
    }

  private:
    static constexpr int kStereoRun = 64; // frames per stereo pass of processChunk
};

FERROVOX_ISA_END
} // namespace ferrovox
