// ResidualCorrector: a gain correction driven by the second and third differences of what a
// shaper removed from the signal (the residue). The console curves and the tape stage each
// own one per side.
#pragma once

#include <cmath>

namespace ferrovox {

struct ResidualCorrector {
    double h0 = 0.0; // previous residue
    double h1 = 0.0; // previous first difference
    double h2 = 0.0; // previous second difference
    double h3 = 0.0; // previous third difference

    // Returns `shaped` times the correction factor and advances the histories.
    double apply(double before, double shaped) noexcept {
        const double r = before - shaped;
        const double d1 = h0 - r;
        const double d2 = h1 - d1;
        const double d3 = h2 - d2;
        const double factor =
            ((0.0618 * std::fabs(d2) + 1.0) - 0.05982 * std::fabs(d3)) + 0.0206 * std::fabs(h3 - d3);
        h0 = r;
        h1 = d1;
        h2 = d2;
        h3 = d3;
        return shaped * factor;
    }
};

} // namespace ferrovox
