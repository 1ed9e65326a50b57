#include "BandSplitEq.h"

#include <cmath>

namespace ferrovox {
FERROVOX_ISA_BEGIN

SplitTerms splitTerms(double highF, double hmidF, double lmidF, double bassF) noexcept {
    return {highF - 0.3, hmidF - 0.5, lmidF - 0.7, bassF - 0.9};
}

SplitTimings splitTimings(const SplitTerms& terms, double rateScale) noexcept {
    const double highScaled = terms.high * 0.25 + 0.75;
    const double bassScaled = terms.bass * 0.25 + 0.25;
    // Fractions above 1 would ask for a period of 0; every split is held at period 1 instead
    // (only below about 22 kHz for the middle split and 12 kHz for the bass split).
    const double high = std::fmin(1.0, highScaled / rateScale);
    const double mid =
        std::fmin(1.0, ((((bassScaled + highScaled) + terms.hmid) + terms.lmid) * 0.25) / rateScale);
    const double bass = std::fmin(1.0, bassScaled / rateScale);
    return {intervalTiming(high), intervalTiming(mid), intervalTiming(bass)};
}

FERROVOX_ISA_END
} // namespace ferrovox
