// BandSplitEq: the four-band equaliser pass. Three BezierLowpass elements in a chain split the
// signal into high, high-mid, low-mid and bass bands, which are weighted by the band gains and
// summed. The bands are complementary, so equal gains return the input times that gain.
#pragma once

#include "BezierLowpass.h"
#include "FourLanes.h"
#include "InstructionSetNamespace.h"

#include <type_traits>

namespace ferrovox {
FERROVOX_ISA_BEGIN

// The crossover controls offset to their centres; fixed for a processing call.
struct SplitTerms {
    double high = 0.0; // HighF - 0.3
    double hmid = 0.0; // HMidF - 0.5
    double lmid = 0.0; // LMidF - 0.7
    double bass = 0.0; // BassF - 0.9
};

struct SplitTimings {
    IntervalTiming high;
    IntervalTiming mid;
    IntervalTiming bass;
};

SplitTerms splitTerms(double highF, double hmidF, double lmidF, double bassF) noexcept;
SplitTimings splitTimings(const SplitTerms& terms, double rateScale) noexcept;

// The per-sample control values every pass reads (current values of the glided controls).
struct EqControls {
    double highGain, hmidGain, lmidGain, bassGain;
    double highSplitTrim, midSplitTrim, bassSplitTrim;
};

// The controls' values over a run of frames, one row per control (the glided values recorded
// by the smoothing), in every lane of the sides.
template <int Sides> struct EqControlFrames {
    using V = Lane<Sides>;
    const V* highGain;
    const V* hmidGain;
    const V* lmidGain;
    const V* bassGain;
    const V* highSplitTrim;
    const V* midSplitTrim;
    const V* bassSplitTrim;
};

// The three splits' schedules over a run of frames (see CrossoverSchedule).
template <int Sides, int MaxFrames> struct SplitSchedules {
    CrossoverSchedule<Sides, MaxFrames> high, mid, bass;
};

template <int Sides> struct BandSplitEq {
    BezierLowpass<Sides> highLowpass;
    BezierLowpass<Sides> midLowpass;
    BezierLowpass<Sides> bassLowpass;

    using V = Lane<Sides>;

    V process(const SplitTimings& splits, const EqControls& c, V in) noexcept {
        const V lp1 = highLowpass.process(splits.high, c.highSplitTrim, in);
        const V lp2 = midLowpass.process(splits.mid, c.midSplitTrim, lp1);
        const V lp3 = bassLowpass.process(splits.bass, c.bassSplitTrim, lp2);
        const V high = in - lp1;
        const V hmid = lp1 - lp2;
        const V lmid = lp2 - lp3;
        const V bass = lp3;
        return ((c.hmidGain * hmid + c.highGain * high) + c.lmidGain * lmid) + c.bassGain * bass;
    }

    // The schedules of the splits from this pass's phases (the same in every pass).
    template <int MaxFrames>
    void schedule(const SplitTimings& splits, SplitSchedules<Sides, MaxFrames>& s,
                  int frames) const noexcept {
        s.high.compute(splits.high, highLowpass.phase, frames);
        s.mid.compute(splits.mid, midLowpass.phase, frames);
        s.bass.compute(splits.bass, bassLowpass.phase, frames);
    }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// Inlined into the chain, GCC cannot see that only the frames the chain has written are read.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    // A run of frames in place on the splits' schedules (the same steps as process frame after
    // frame), element by element: each crossover runs over the whole run, its state held in
    // registers, then the bands are weighted and summed, W::kLanes / Sides frames per register.
    template <class W, int MaxFrames>
    FERROVOX_LANES_INLINE void processSweeps(const SplitSchedules<Sides, MaxFrames>& s,
                                             const EqControlFrames<Sides>& c, V* x, int frames) noexcept {
        V lp1[MaxFrames + 2], lp2[MaxFrames + 2], lp3[MaxFrames + 2];
        highLowpass.sweepScheduled(s.high, c.highSplitTrim, x, lp1, frames);
        midLowpass.sweepScheduled(s.mid, c.midSplitTrim, lp1, lp2, frames);
        bassLowpass.sweepScheduled(s.bass, c.bassSplitTrim, lp2, lp3, frames);
        auto bandsOf =
            [&](auto in, auto a, auto b, auto d, auto hi, auto hm, auto lm, auto bs)
                FERROVOX_LANES_LAMBDA { return ((hm * (a - b) + hi * (in - a)) + lm * (b - d)) + bs * d; };
        if constexpr (Sides == 1) {
            // One side: the sums go two (with W four) frames per vector, the rest frame by frame.
            using U = std::conditional_t<std::is_same_v<W, V>, F64x2, W>;
            constexpr int L = static_cast<int>(sizeof(U) / sizeof(double));
            int f = 0;
            for (; f + L <= frames; f += L)
                bandsOf(U::load(x + f), U::load(lp1 + f), U::load(lp2 + f), U::load(lp3 + f),
                        U::load(c.highGain + f), U::load(c.hmidGain + f), U::load(c.lmidGain + f),
                        U::load(c.bassGain + f))
                    .store(x + f);
            for (; f < frames; ++f)
                x[f] = bandsOf(x[f], lp1[f], lp2[f], lp3[f], c.highGain[f], c.hmidGain[f], c.lmidGain[f],
                               c.bassGain[f]);
        } else if constexpr (std::is_same_v<W, V>) {
            for (int f = 0; f < frames; ++f) {
                const V in = x[f];
                x[f] = ((c.hmidGain[f] * (lp1[f] - lp2[f]) + c.highGain[f] * (in - lp1[f])) +
                        c.lmidGain[f] * (lp2[f] - lp3[f])) +
                       c.bassGain[f] * lp3[f];
            }
        } else {
            static_assert(Sides == 2);
            int f = 0;
            auto bands = [&](W in, W a, W b, W d, int k) FERROVOX_LANES_LAMBDA {
                return ((W::loadFrames(c.hmidGain + k) * (a - b) + W::loadFrames(c.highGain + k) * (in - a)) +
                        W::loadFrames(c.lmidGain + k) * (b - d)) +
                       W::loadFrames(c.bassGain + k) * d;
            };
            for (; f + 2 <= frames; f += 2)
                storeFrames(x + f, bands(W::loadFrames(x + f), W::loadFrames(lp1 + f), W::loadFrames(lp2 + f),
                                         W::loadFrames(lp3 + f), f));
            if (f < frames)
                storeFrame(x + f, bands(W::loadFrame(x + f, 0.0), W::loadFrame(lp1 + f, 0.0),
                                        W::loadFrame(lp2 + f, 0.0), W::loadFrame(lp3 + f, 0.0), f));
        }
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

FERROVOX_ISA_END
} // namespace ferrovox
