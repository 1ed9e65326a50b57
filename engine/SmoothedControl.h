// SmoothedControl and bezierBlend: a glided value that follows its last three targets along a
// uniform quadratic B-spline segment, so expensive functions of the controls are evaluated once
// per smoothing interval and each sample costs one short polynomial.
#pragma once

#include "Lanes.h"

namespace ferrovox {

// Quadratic Bezier through (oldest, middle, newest) plus the middle point once more, summed in
// exactly this order. Half of it is the B-spline segment the smoothed controls follow; the
// crossovers and the compressor envelope use it whole.
inline double bezierBlend(double oldest, double middle, double newest, double t) noexcept {
    const double u = 1.0 - t;
    return (((u * u) * oldest + middle) + middle * ((u + u) * t)) + (t * t) * newest;
}

// The three weights of bezierBlend at one t, formed once and shared by every value blended
// at that t (lanes, controls): (1 - t)^2, (2(1 - t)) t and t^2, each rounded as bezierBlend
// forms it.
struct BlendWeights {
    double oldest, middle, newest;
    explicit BlendWeights(double t) noexcept {
        const double u = 1.0 - t;
        oldest = u * u;
        middle = (u + u) * t;
        newest = t * t;
    }
};

// bezierBlend with its weights formed in advance; the same sums in the same order.
template <class V> inline V bezierBlend(V oldest, V middle, V newest, const BlendWeights& w) noexcept {
    return ((w.oldest * oldest + middle) + middle * w.middle) + w.newest * newest;
}

struct SmoothedControl {
    double newest = 0.0;
    double middle = 0.0;
    double oldest = 0.0;
    double current = 0.0;

    void shift() noexcept {
        oldest = middle;
        middle = newest;
    }
    void evaluate(double t) noexcept { current = 0.5 * bezierBlend(oldest, middle, newest, t); }
};

} // namespace ferrovox
