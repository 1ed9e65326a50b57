/*
 * Fills the control values from the table and guards host access by index.
 */
#include "ParameterSet.h"

namespace ferrovox {

void ParameterSet::resetToDefaults() noexcept {
    for (const auto& p : kParameters)
        set(p.id, p.defaultValue);
}

bool ParameterSet::setFromHost(int index, float v) noexcept {
    // The unsigned cast turns a negative index into a huge one, so one comparison rejects both
    // ends.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNumParams))
        return false;
    const auto p = static_cast<Param>(index);
    set(p, sanitizeHostValue(get(p), v));
    return true;
}

float ParameterSet::getFromHost(int index) const noexcept {
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(kNumParams))
        return 0.0f;
    return get(static_cast<Param>(index));
}

} // namespace ferrovox
