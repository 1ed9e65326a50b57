// ResidualCorrector: a gain correction driven by the second and third differences of what a
// shaper removed from the signal (the residue). The console curves and the tape stage each
// own one per side; the stereo stages keep both sides' histories in lanes.
#pragma once

#include "Lanes.h"

namespace ferrovox {

template <class V> struct ResidualCorrector {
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
};

} // namespace ferrovox
