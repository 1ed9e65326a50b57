// Compile-time arithmetic policies. The VST build computes everything in IEEE double; the
// Audio Unit builds form the tape polynomial and the dither noise in the x87 80-bit type.
#pragma once

namespace ferrovox {

struct DoubleMath {
    using Extended = double;
};

struct ExtendedMath {
    using Extended = long double;
};

} // namespace ferrovox
