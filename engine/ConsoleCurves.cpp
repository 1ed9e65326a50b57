/*
 * Shapes one value with an odd-symmetric power curve that saturates at +-1.
 */
#include "ConsoleCurves.h"

#include <cmath>

namespace ferrovox {

double consoleCurve(double x, double a) noexcept {
    if (x > 1.0)
        return 1.0;
    double y = x > 0.0 ? -math::expm1(math::log1p(-x) * a) : x;
    // With a > 0, positive x gives y >= 0, so only negative x is shaped here.
    if (y < -1.0)
        y = -1.0;
    else if (y < 0.0)
        y = math::expm1(math::log1p(y) * a);
    return y;
}

} // namespace ferrovox
