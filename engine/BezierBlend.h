// bezierBlend: the quadratic Bezier through three points plus the middle point once more. Half
// of it is the uniform quadratic B-spline segment the glided controls follow between their
// last three targets; the crossovers and the compressor envelope use it whole.
#pragma once

#include "InstructionSetNamespace.h"
#include "Lanes.h"

namespace ferrovox {
FERROVOX_ISA_BEGIN

// The sums in exactly this order.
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
template <class V>
FERROVOX_LANES_INLINE V bezierBlend(V oldest, V middle, V newest, const BlendWeights& w) noexcept {
    return ((w.oldest * oldest + middle) + middle * w.middle) + w.newest * newest;
}

FERROVOX_ISA_END
} // namespace ferrovox
