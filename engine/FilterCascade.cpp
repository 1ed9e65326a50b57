#include "FilterCascade.h"

#include "PortableMath.h"

#include <cmath>

namespace ferrovox {
FERROVOX_ISA_BEGIN

std::int32_t cascadeStageCount(double q) noexcept {
    const double n = math::pow(q * 3.0, 3.0) + 1.0;
    // Q arrives clamped to 0..1 from every shell; anything else (or NaN) is held to the slots.
    if (!(n >= 1.0))
        return 1;
    if (n >= static_cast<double>(kMaxCascadeStages))
        return kMaxCascadeStages;
    return static_cast<std::int32_t>(n);
}

FERROVOX_ISA_END
} // namespace ferrovox
