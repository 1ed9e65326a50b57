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

template <int Sides>
struct BandSplitEq {
    BezierLowpass<Sides> highLowpass;
    BezierLowpass<Sides> midLowpass;
    BezierLowpass<Sides> bassLowpass;

    void reset() noexcept { *this = {}; }

    void process(const SplitTimings& splits, const EqControls& c, double (&x)[Sides]) noexcept {
        double lp1[Sides], lp2[Sides], lp3[Sides];
        highLowpass.process(splits.high, c.highSplitTrim, x, lp1);
        midLowpass.process(splits.mid, c.midSplitTrim, lp1, lp2);
        bassLowpass.process(splits.bass, c.bassSplitTrim, lp2, lp3);
        for (int s = 0; s < Sides; ++s) {
            const double high = x[s] - lp1[s];
            const double hmid = lp1[s] - lp2[s];
            const double lmid = lp2[s] - lp3[s];
            const double bass = lp3[s];
            x[s] = ((c.hmidGain * hmid + c.highGain * high) + c.lmidGain * lmid) + c.bassGain * bass;
        }
    }
};

} // namespace ferrovox
