// BezierLowpass: the undersampling crossover element. It sums its input over one period,
// keeps the last three completed sums (scaled) as control points and rebuilds a smooth output
// between them with bezierBlend. Both sides share one phase, so they complete periods together.
#pragma once

#include "IntervalTiming.h"
#include "SmoothedControl.h"

#include <array>

namespace ferrovox {

template <int Sides>
struct BezierLowpass {
    double phase = 0.0;
    std::array<double, Sides> accumulator{};
    std::array<double, Sides> newest{};
    std::array<double, Sides> middle{};
    std::array<double, Sides> oldest{};

    void process(const IntervalTiming& timing, double trim, const double (&in)[Sides],
                 double (&out)[Sides]) noexcept {
        phase = phase + timing.step;
        for (int s = 0; s < Sides; ++s)
            accumulator[s] = accumulator[s] + in[s] * timing.step;
        if (phase > timing.threshold) {
            const double k = 0.5 - timing.step * 0.082;
            for (int s = 0; s < Sides; ++s) {
                oldest[s] = middle[s];
                middle[s] = newest[s];
                newest[s] = k * accumulator[s];
                accumulator[s] = 0.0;
            }
            phase = 0.0;
        }
        const double t = phase;
        for (int s = 0; s < Sides; ++s)
            out[s] = trim * bezierBlend(oldest[s], middle[s], newest[s], t);
    }
};

} // namespace ferrovox
