/*
 * Derives a whole-sample period, then its step and threshold, from a fraction.
 */
#include "IntervalTiming.h"

namespace ferrovox {
FERROVOX_ISA_BEGIN

IntervalTiming intervalTiming(double x) noexcept {
    std::int32_t n = 999999;
    // NaN, zero and negatives fail this test and keep 999999.
    if (x > 1e-6) {
        n = static_cast<std::int32_t>(1.0 / x);
        if (n < 1)
            n = 1;
    }
    IntervalTiming t;
    t.period = n;
    t.step = 0.99999999 / n;
    t.threshold = 1.0 - (static_cast<double>(n) / static_cast<double>(n + 1)) * t.step;
    return t;
}

FERROVOX_ISA_END
} // namespace ferrovox
