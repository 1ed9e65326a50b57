// ResidualCorrector: a gain correction driven by the second and third differences of what a
// shaper removed from the signal (the residue). The console curves and the tape stage each
// own one per side; the stereo stages keep both sides' histories in lanes.
#pragma once

#include "Lanes.h"

#include <type_traits>

namespace ferrovox {

template <class V> struct BasicResidualCorrector {
    V h0{}; // previous residue
    V h1{}; // previous first difference
    V h2{}; // previous second difference
    V h3{}; // previous third difference

    // Returns `shaped` times the correction factor and advances the histories.
    V apply(V before, V shaped) noexcept {
        const V r = before - shaped;
        const V d1 = h0 - r;
        const V d2 = h1 - d1;
        const V d3 = h2 - d2;
        const V factor =
            ((0.0618 * absLanes(d2) + 1.0) - 0.05982 * absLanes(d3)) + 0.0206 * absLanes(h3 - d3);
        h0 = r;
        h1 = d1;
        h2 = d2;
        h3 = d3;
        return shaped * factor;
    }

    // One side's histories, read out of the lanes (stereo).
    BasicResidualCorrector<double> operator[](int side) const noexcept requires(std::is_same_v<V, F64x2>) {
        auto pick = [side](F64x2 v) { return side == 0 ? v.left() : v.right(); };
        return {pick(h0), pick(h1), pick(h2), pick(h3)};
    }
};

using ResidualCorrector = BasicResidualCorrector<double>;

} // namespace ferrovox
