// StripCompressor: a stereo-linked peak detector (instant rise, linear fall at the release
// rate), an undersampled envelope of it paced by Attack, a gain of 1 - envelope (at least
// 1 - 0.9999), and a wet path through the polyClip soft clipper mixed with a dry share.
// Inv/Wet above 0.499999 compresses; at or below it the wet path divides by the gain instead.
#pragma once

#include "BezierBlend.h"
#include "FourLanes.h"
#include "InstructionSetNamespace.h"
#include "IntervalTiming.h"
#include "Lanes.h"

#include <cmath>

namespace ferrovox {
FERROVOX_ISA_BEGIN

// Odd polynomial soft clipper with the strip's own divisors (not the factorials).
template <class V> FERROVOX_LANES_INLINE V polyClip(V a) noexcept {
    const V a2 = a * a;
    const V a3 = a * a2;
    const V a5 = a3 * a2;
    const V a7 = a5 * a2;
    const V a9 = a7 * a2;
    const V a11 = a9 * a2;
    return ((((a - a3 / 6.0) + a5 / 69.0) - a7 / 2530.08) + a9 / 224985.6) - a11 / 9979200.0;
}

inline constexpr double kWetLimit = 2.305929007734908;

// Values fixed for one processing call.
struct CompressorSettings {
    IntervalTiming attackTiming;
    double releaseStep = 0.0;
    double threshold = 0.0; // T: compThreshold as the previous call's last sample left it
    double dryMix = 0.0;    // m: compDryMix, taken the same way
    bool wetSide = true;    // Inv/Wet > 0.499999
    bool bypass = true;     // Thresh > 0.9999, or T == 0 (no reference level yet); returns it to rest
};

double compressorRateCurve(double rateScale) noexcept;
IntervalTiming compressorAttackTiming(double attack, double rateScale) noexcept;
double compressorReleaseStep(double release, double rateScale) noexcept;

struct StripCompressor {
    double peak = 0.0;
    double envSum = 0.0;
    double envPhase = 0.0;
    double envNewest = 0.0;
    double envMiddle = 0.0;
    double envOldest = 0.0;
    // Unity before anything was detected: the first frame the stage runs reads it as the previous
    // gain, and 0 there would zero that frame's detector signal and wet value (a dropout).
    double compGain = 1.0;

    template <int Sides>
    FERROVOX_LANES_INLINE Lane<Sides> process(const CompressorSettings& cs, double thresholdRoot,
                                              Lane<Sides> x) noexcept {
        const Lane<Sides> d = detect<Sides>(cs, thresholdRoot, x);
        return wetAndMix(cs, x, d, laneAll<Sides>(compGain));
    }

    // One frame's detector signal, level, peak, envelope and gain (renewed in compGain, which
    // held the previous frame's); returns the detector signal.
    template <int Sides>
    FERROVOX_LANES_INLINE Lane<Sides> detect(const CompressorSettings& cs, double thresholdRoot,
                                             Lane<Sides> x) noexcept {
        using V = Lane<Sides>;
        const double T = cs.threshold;
        const double gPrev = compGain;

        const V d = cs.wetSide ? x * (gPrev / T) : x / T;
        double level;
        if constexpr (Sides == 2)
            level = maxNum(std::fabs(d.left()), std::fabs(d.right()));
        else
            level = std::fabs(d);
        level = minNum(level, thresholdRoot * gPrev * 0.6180339887498949);

        peak = maxNum(peak - cs.releaseStep, level);
        envSum = envSum + peak * cs.attackTiming.step;
        envPhase = envPhase + cs.attackTiming.step;
        if (envPhase > cs.attackTiming.threshold) {
            envPhase = 0.0;
            envOldest = envMiddle;
            envMiddle = envNewest;
            envNewest = envSum;
            envSum = 0.0;
        }
        const double env = bezierBlend(envOldest, envMiddle, envNewest, envPhase);
        compGain = 1.0 - minNum(env, 0.9999);
        return d;
    }

    // The wet value and the mix of one frame's sides, the frame's gain g in every lane (any lane
    // type, so two frames may go at once).
    template <class W>
    FERROVOX_LANES_INLINE static W wetAndMix(const CompressorSettings& cs, W x, W d, W g) noexcept {
        const double T = cs.threshold;
        const double m = cs.dryMix;
        W a = cs.wetSide ? (1.0 - m) * d * g * T : d / (T + 0.1) * (1.0 - m) / g;
        a = minLanes(a, kWetLimit);
        a = maxLanes(a, -kWetLimit);
        const W wet = polyClip(a);
        return wet + (1.0 - g * (1.0 - m)) * (x * m);
    }

    // A run of frames in place, thresholdRoot[f] that of frame f; the state is worked on in a
    // local copy and stored back once. One side's wet path goes two frames per vector.
    template <int Sides>
    void processChunk(const CompressorSettings& cs, const double* thresholdRoot, Lane<Sides>* x,
                      int frames) noexcept {
        if constexpr (Sides == 1) {
            processFramesInLanes<F64x2>(cs, thresholdRoot, x, frames);
        } else {
            StripCompressor comp = *this;
            for (int f = 0; f < frames; ++f)
                x[f] = comp.process<Sides>(cs, thresholdRoot[f], x[f]);
            *this = comp;
        }
    }

    // One side: the detector and gain frame by frame, then the wet values and mixes W's lanes
    // of frames per vector (W a lane type of two or four doubles).
    template <class W>
    FERROVOX_LANES_INLINE void processFramesInLanes(const CompressorSettings& cs, const double* thresholdRoot,
                                                    double* x, int frames) noexcept {
        constexpr int L = static_cast<int>(sizeof(W) / sizeof(double));
        constexpr int kRun = 64;
        StripCompressor comp = *this;
        for (int start = 0; start < frames; start += kRun) {
            const int n = frames - start < kRun ? frames - start : kRun;
            double* xs = x + start;
            // Whole vectors may run over the last frame: those lanes are silent, at unity gain.
            double in[kRun + L] = {}, d[kRun + L] = {}, g[kRun + L], y[kRun + L];
            for (int f = 0; f < n; ++f) {
                in[f] = xs[f];
                d[f] = comp.detect<1>(cs, thresholdRoot[start + f], xs[f]);
                g[f] = comp.compGain;
            }
            for (int f = n; f < kRun + L; ++f)
                g[f] = 1.0;
            for (int f = 0; f < n; f += L)
                wetAndMix(cs, W::load(in + f), W::load(d + f), W::load(g + f)).store(y + f);
            for (int f = 0; f < n; ++f)
                xs[f] = y[f];
        }
        *this = comp;
    }

    // The same on four lanes (one side).
    template <class V4, int MaxFrames>
    FERROVOX_LANES_INLINE void processChunkFourLanes(const CompressorSettings& cs,
                                                     const double* thresholdRoot, double* x,
                                                     int frames) noexcept {
        processFramesInLanes<V4>(cs, thresholdRoot, x, frames);
    }

    // The same run with the wet path on four lanes (stereo): the detector and gain go frame by
    // frame, as they must, then the wet values and mixes two frames per vector.
    template <class V4, int MaxFrames>
    FERROVOX_LANES_INLINE void processChunkFourLanes(const CompressorSettings& cs,
                                                     const double* thresholdRoot, F64x2* x,
                                                     int frames) noexcept {
        StripCompressor comp = *this;
        F64x2 d[MaxFrames];
        double g[MaxFrames];
        for (int f = 0; f < frames; ++f) {
            d[f] = comp.detect<2>(cs, thresholdRoot[f], x[f]);
            g[f] = comp.compGain;
        }
        *this = comp;
        int f = 0;
        for (; f + 2 <= frames; f += 2)
            storeFrames(x + f,
                        wetAndMix(cs, V4::loadFrames(x + f), V4::loadFrames(d + f), V4::framesOf(g + f)));
        if (f < frames)
            storeFrame(x + f, wetAndMix(cs, V4::loadFrame(x + f, 0.0), V4::loadFrame(d + f, 0.0),
                                        V4::frameOf(g + f, 1.0)));
    }
};

FERROVOX_ISA_END
} // namespace ferrovox
