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
};

} // namespace ferrovox
