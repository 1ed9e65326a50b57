// BezierLowpass: the undersampling crossover element. It sums its input over one period,
// keeps the last three completed sums (scaled) as control points and rebuilds a smooth output
// between them with bezierBlend. Both sides share one phase, so they complete periods together;
// their values travel in the two lanes of one register.
#pragma once

#include "BezierBlend.h"
#include "IntervalTiming.h"
#include "Lanes.h"

namespace ferrovox {

template <int Sides> struct BezierLowpass {
    using V = Lane<Sides>;
    double phase = 0.0;
    V accumulator{};
    V newest{};
    V middle{};
    V oldest{};

    V process(const IntervalTiming& timing, double trim, V in) noexcept {
        phase = phase + timing.step;
        accumulator = accumulator + in * timing.step;
        if (phase > timing.threshold) {
            const double k = 0.5 - timing.step * 0.082;
            oldest = middle;
            middle = newest;
            newest = k * accumulator;
            accumulator = V{};
            phase = 0.0;
        }
        return trim * bezierBlend(oldest, middle, newest, BlendWeights(phase));
    }
};

} // namespace ferrovox
