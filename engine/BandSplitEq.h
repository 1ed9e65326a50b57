// BandSplitEq: the four-band equaliser pass. Three BezierLowpass elements in a chain split the
// signal into high, high-mid, low-mid and bass bands, which are weighted by the band gains and
// summed. The bands are complementary, so equal gains return the input times that gain.
#pragma once

#include "BezierLowpass.h"

namespace ferrovox {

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

    // A run of frames in place, c[f] the controls of frame f; the state is worked on in a
    // local copy and stored back once.
    void processChunk(const SplitTimings& splits, const EqControls* c, V* x, int frames) noexcept {
        BandSplitEq eq = *this;
        for (int f = 0; f < frames; ++f)
            x[f] = eq.process(splits, c[f], x[f]);
        *this = eq;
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
    // A run of frames in place on the splits' schedules: the same steps as processChunk.
    template <int MaxFrames>
    FERROVOX_LANES_INLINE void processScheduled(const SplitSchedules<Sides, MaxFrames>& s,
                                                const EqControlFrames<Sides>& c, V* x, int frames) noexcept {
        BandSplitEq eq = *this;
        for (int f = 0; f < frames; ++f) {
            const V in = x[f];
            const V lp1 = eq.highLowpass.processScheduled(in, c.highSplitTrim[f], s.high.step, s.high.k,
                                                          s.high.completes[f], s.high.weights[f]);
            const V lp2 = eq.midLowpass.processScheduled(lp1, c.midSplitTrim[f], s.mid.step, s.mid.k,
                                                         s.mid.completes[f], s.mid.weights[f]);
            const V lp3 = eq.bassLowpass.processScheduled(lp2, c.bassSplitTrim[f], s.bass.step, s.bass.k,
                                                          s.bass.completes[f], s.bass.weights[f]);
            const V high = in - lp1;
            const V hmid = lp1 - lp2;
            const V lmid = lp2 - lp3;
            const V bass = lp3;
            x[f] =
                ((c.hmidGain[f] * hmid + c.highGain[f] * high) + c.lmidGain[f] * lmid) + c.bassGain[f] * bass;
        }
        if (frames > 0) {
            eq.highLowpass.phase = s.high.endPhase;
            eq.midLowpass.phase = s.mid.endPhase;
            eq.bassLowpass.phase = s.bass.endPhase;
        }
        *this = eq;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

} // namespace ferrovox
