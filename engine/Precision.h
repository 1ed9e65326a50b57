// Compile-time arithmetic policies. The stereo strip (StripEngine) computes everything in IEEE
// double (DoubleMath). The Audio Units and the mono strip form the tape polynomial and the dither
// noise in an extended type (ExtendedMath), which is a named choice per target, never
// whatever long double happens to be:
//
//   target                               ExtendedMath  the extended computations give
//   x86-64 and i686 (GCC, Clang, MinGW)  X87Math       the x87 unit's 80-bit results (long double)
//   64-bit ARM Linux, and any other      X87Math       the same bits, from SoftX87 in software
//     GCC or Clang target
//   Apple arm64                          DoubleMath    plain double: exactly the plain engine
//   a compiler with neither type         DoubleMath    plain double
//
// Apple arm64 has no wider hardware type (its long double is double). On ARM Linux long double
// is IEEE quad, whose results match neither: it is not used. FERROVOX_EXTENDED_AS_DOUBLE selects
// the Apple arm64 choice on any target; the 64-bit ARM Linux build compiles the Audio Units with
// it, so their tests there check what the Apple arm64 build computes.
#pragma once

#include "SoftX87.h"

#include <cfloat>

namespace ferrovox {

struct DoubleMath {
    using Extended = double;
};

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
using X87Extended = long double; // the hardware type
#define FERROVOX_HAS_X87_EXTENDED 1
#elif defined(FERROVOX_HAS_SOFT_X87)
using X87Extended = SoftX87;
#define FERROVOX_HAS_X87_EXTENDED 1
#endif

#if defined(FERROVOX_HAS_X87_EXTENDED)
struct X87Math {
    using Extended = X87Extended;
};
#endif

#if defined(FERROVOX_EXTENDED_AS_DOUBLE) || (defined(__APPLE__) && defined(__aarch64__)) ||                  \
    !defined(FERROVOX_HAS_X87_EXTENDED)
using ExtendedMath = DoubleMath;
#else
using ExtendedMath = X87Math;
#endif

} // namespace ferrovox
