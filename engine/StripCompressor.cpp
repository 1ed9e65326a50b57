/*
 * Turns the Attack and Release controls and the rate scale into the steps by which detect() paces
 * its envelope and lowers its peak.
 */
#include "StripCompressor.h"

#include "PortableMath.h"

#include <cmath>

namespace ferrovox {
FERROVOX_ISA_BEGIN

double compressorRateCurve(double rateScale) noexcept {
    return 2.0 / math::pow(rateScale, 0.5 - (rateScale - 1.0) * 0.0375);
}

IntervalTiming compressorAttackTiming(double attack, double rateScale) noexcept {
    const double fraction =
        std::fmax(math::pow((1.0 - attack) * 0.4, 4.0) / rateScale, 1e-4) / compressorRateCurve(rateScale);
    return intervalTiming(fraction);
}

double compressorReleaseStep(double release, double rateScale) noexcept {
    // The 1e-5 floor keeps the step above zero at release 1, so the peak still falls.
    return std::fmax(math::pow((1.0 - release) * 0.4, 4.0) / rateScale, 1e-5) /
           compressorRateCurve(rateScale);
}

FERROVOX_ISA_END
} // namespace ferrovox
