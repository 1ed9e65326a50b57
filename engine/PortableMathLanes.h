// log1p and expm1 of PortableMath.h on four lanes, for the arguments the console curves give
// them: log1p of -|x| for 0 < |x| < 1, and expm1 of what that returns times the curve's exponent
// (always negative). Each lane gives the bits of the scalar function. The scalar functions
// branch on the size of the argument; here every branch they can take for these arguments is
// computed for all lanes and each lane takes the result of its own branch. Lanes that do not
// take a branch enter it with a harmless stand-in argument, so that no branch raises a
// floating-point exception (an underflow, say) that the scalar function would not raise. One
// case is left to the scalar function: log1p of an argument whose 1 + x lies within 2^-20 of a
// power of two (about one argument in a million), reported in `needsScalar`.
#pragma once

#include "FourLanes.h"
#include "InstructionSetNamespace.h"

#include <bit>
#include <cstdint>

namespace ferrovox {
FERROVOX_ISA_BEGIN
namespace math {

namespace lanes {
inline constexpr double fromHigh(std::uint32_t high) noexcept {
    return std::bit_cast<double>(static_cast<std::uint64_t>(high) << 32);
}
} // namespace lanes

// log1p(x) for -1 < x < 0 in every lane (any other lane content gives an unspecified value).
// Lanes where the scalar function must be called instead are set in needsScalar.
template <class V> FERROVOX_LANES_INLINE V log1pOfNegative(V x, V& needsScalar) noexcept {
    using Bits = typename V::Bits;
    constexpr double Lp1 = 6.666666666666735130e-01, Lp2 = 3.999999999940941908e-01,
                     Lp3 = 2.857142874366239149e-01, Lp4 = 2.222219843214978396e-01,
                     Lp5 = 1.818357216161805012e-01, Lp6 = 1.531383769920937332e-01,
                     Lp7 = 1.479819860511658591e-01;
    constexpr double kLn2Hi = 6.93147180369123816490e-01, kLn2Lo = 1.90821492927058770002e-10;

    const V ax = absLanes(x);
    // |x| < 2^-29: x, or x - x^2/2 from 2^-54 on.
    const V tiny = lessMask(ax, V::all(0x1p-29));
    const V tiniest = lessMask(ax, V::all(0x1p-54));
    const V xt = select(tiniest, V::all(-0x1p-40), x);
    const V tinyResult = select(tiniest, x, xt - xt * xt * 0.5);
    // -0.2929 < x: no reduction (k = 0, f = x); beyond it, 1 + x = 2^k (1 + f) with correction c.
    const V unreduced = maskOr(lessMask(ax, V::all(lanes::fromHigh(0x3fd2bec4u))), tiny);
    const V xm = select(tiny, V::all(-0.125), x);
    const V xr = select(unreduced, V::all(-0.5), x);
    const V u = 1.0 + xr;
    const Bits ub = bitsOf(u);
    const Bits exponent = (shiftRight<52>(ub) & Bits::all(0x7ff)) - Bits::all(1023);
    V c = (xr - (u - 1.0)) / u; // u < 1: k < 0
    const Bits hu = shiftRight<32>(ub) & Bits::all(0xfffff);
    const V lowMantissa = greaterMask(Bits::all(0x6a09e), hu);
    const Bits mantissa = ub & Bits::all(0x000fffffffffffff);
    const V normalised = fromBits(
        mantissa | select(lowMantissa, Bits::all(0x3ff0000000000000), Bits::all(0x3fe0000000000000)));
    const Bits k = select(lowMantissa, exponent, exponent + Bits::all(1));
    // |f| < 2^-20 on the reduced path (hu of 0 in the scalar function): its own formula there.
    const V fTooSmall = maskOr(equalMask(hu, Bits::all(0)), greaterMask(hu, Bits::all(0xffffc)));
    needsScalar = maskAndNot(fTooSmall, unreduced);

    const V f = select(unreduced, xm, normalised - 1.0);
    const V dk = select(unreduced, V::all(0.0), doubleLanes<V>(k));
    c = select(unreduced, V::all(0.0), c);
    const V hfsq = 0.5 * f * f;
    const V s = f / (2.0 + f);
    const V z = s * s;
    const V R1 = z * Lp1;
    const V z2 = z * z;
    const V R2 = Lp2 + z * Lp3;
    const V z4 = z2 * z2;
    const V R3 = Lp4 + z * Lp5;
    const V z6 = z4 * z2;
    const V R4 = Lp6 + z * Lp7;
    const V R = R1 + z2 * R2 + z4 * R3 + z6 * R4;
    const V whenK0 = f - (hfsq - s * (hfsq + R));
    const V whenK = dk * kLn2Hi - ((hfsq - (s * (hfsq + R) + (dk * kLn2Lo + c))) - f);
    return select(tiny, tinyResult, select(equalMask(dk, V::all(0.0)), whenK0, whenK));
}

// expm1(x) for x < 0 in every lane, NaN excluded.
template <class V> FERROVOX_LANES_INLINE V expm1OfNegative(V x) noexcept {
    constexpr double kInvLn2 = 1.44269504088896338700e+00;
    constexpr double kLn2Hi = 6.93147180369123816490e-01, kLn2Lo = 1.90821492927058770002e-10;
    constexpr double Q1 = -3.33333333333331316428e-02, Q2 = 1.58730158725481460165e-03,
                     Q3 = -7.93650757867487942473e-05, Q4 = 4.00821782732936239552e-06,
                     Q5 = -2.01099218183624371326e-07;
    constexpr double kTiny = 1.0e-300;

    const V ax = absLanes(x);
    // |x| >= 56 ln2: -1 to within the last bit. |x| < 2^-54: x itself.
    const V huge = lessEqualMask(V::all(lanes::fromHigh(0x4043687au)), ax);
    const V tiny = lessMask(ax, V::all(0x1p-54));
    const V xs = select(maskOr(huge, tiny), V::all(-0.25), x);
    // |x| > ln2/2: x = k ln2 + r, k = -1 up to 1.5 ln2 (the general rule with t = -1 gives the
    // same hi and lo there), otherwise trunc(x / ln2 - 0.5). Below, k = 0 and c = 0, which the
    // same formulas give with t = 0.
    const V reduced = lessEqualMask(V::all(lanes::fromHigh(0x3fd62e43u)), ax);
    const V nearOne = lessMask(ax, V::all(lanes::fromHigh(0x3ff0a2b2u)));
    const V t = select(reduced, select(nearOne, V::all(-1.0), truncLanes(kInvLn2 * xs + -0.5)), V::all(0.0));
    const V hi = xs - t * kLn2Hi;
    const V lo = t * kLn2Lo;
    const V r = hi - lo;
    const V c = (hi - r) - lo;

    const V hfx = 0.5 * r;
    const V hxs = r * hfx;
    const V R1 = 1.0 + hxs * Q1;
    const V h2 = hxs * hxs;
    const V R2 = Q2 + hxs * Q3;
    const V h4 = h2 * h2;
    const V R3 = Q4 + hxs * Q5;
    const V r1 = R1 + h2 * R2 + h4 * R3;
    const V tt = 3.0 - r1 * hfx;
    V e = hxs * ((r1 - tt) / (6.0 - r * tt));
    const V whenK0 = r - (r * e - hxs);
    e = r * (e - c) - c;
    e = e - hxs;
    const V whenKMinus1 = 0.5 * (r - e) - 0.5;
    // k <= -2: (1 - (e - r)) * 2^k - 1, the power of two added to the exponent field.
    const V scaled = fromBits(bitsOf(1.0 - (e - r)) + shiftLeft<52>(integerLanes(t)));
    const V whenKBelow = scaled - 1.0;
    const V result = select(equalMask(t, V::all(0.0)), whenK0,
                            select(equalMask(t, V::all(-1.0)), whenKMinus1, whenKBelow));
    return select(huge, V::all(kTiny - 1.0), select(tiny, x, result));
}

} // namespace math
FERROVOX_ISA_END
} // namespace ferrovox
