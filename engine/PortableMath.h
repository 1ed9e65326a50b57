// The four maths functions the strip needs beyond the exact IEEE operations, computed by the
// engine itself so that every build and every processor gives the same bits. The C
// libraries do not: glibc picks an FMA-contracted variant of log1p, expm1, sin and pow at
// run time on processors that have FMA (about one result in 1,500 then differs in its last
// bit), and the MinGW-w64 run time computes some of them on the x87 unit in one Windows
// build and with SSE2 in the other.
//
// log1p and expm1 run for every sample, so they are inline: the classic reductions and
// minimax polynomials, evaluated in the order of glibc's plain (non-FMA) build, whose results
// they reproduce bit for bit. sin and pow run only when a glided control's target is
// recomputed; they use double-double intermediates and give the double nearest to the
// double-double value, within one ulp.
//
// log1p and expm1 follow the reductions, coefficients and constants of the classic fdlibm
// routines, whose notice is kept with them:
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//   Developed at SunSoft, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this software is freely granted,
//   provided that this notice is preserved.
#pragma once

#include "InstructionSetNamespace.h"

#include <bit>
#include <cstdint>

namespace ferrovox {
FERROVOX_ISA_BEGIN
namespace math {

namespace detail {

inline std::int32_t highWord(double x) noexcept {
    return static_cast<std::int32_t>(std::bit_cast<std::uint64_t>(x) >> 32);
}
inline std::uint32_t lowWord(double x) noexcept {
    return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x));
}
inline double withHighWord(double x, std::uint32_t high) noexcept {
    return std::bit_cast<double>((static_cast<std::uint64_t>(high) << 32) | lowWord(x));
}
inline double fromHighWord(std::uint32_t high) noexcept {
    return std::bit_cast<double>(static_cast<std::uint64_t>(high) << 32);
}

constexpr double kLn2Hi = 6.93147180369123816490e-01; // 32 significant bits: k * kLn2Hi is exact
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kTwo54 = 1.80143985094819840000e+16;

} // namespace detail

// ln(1 + x). 1 + x = 2^k (1 + f) with sqrt(2)/2 < 1 + f < sqrt(2) and c the rounding error
// of 1 + x; ln(1 + f) = f - (hfsq - s (hfsq + R)) with s = f / (2 + f), hfsq = f^2 / 2 and R
// a minimax polynomial in s^2.
inline double log1p(double x) noexcept {
    using namespace detail;
    constexpr double Lp1 = 6.666666666666735130e-01, Lp2 = 3.999999999940941908e-01,
                     Lp3 = 2.857142874366239149e-01, Lp4 = 2.222219843214978396e-01,
                     Lp5 = 1.818357216161805012e-01, Lp6 = 1.531383769920937332e-01,
                     Lp7 = 1.479819860511658591e-01;
    const std::int32_t hx = highWord(x);
    const std::int32_t ax = hx & 0x7fffffff;
    int k = 1;
    double f = 0.0;
    double c = 0.0;
    std::int32_t hu = 0;
    if (hx < 0x3fda827a) {      // 1 + x < sqrt(2), or x negative
        if (ax >= 0x3ff00000) { // x <= -1
            if (x == -1.0)
                return -kTwo54 / 0.0;
            return (x - x) / (x - x);
        }
        if (ax < 0x3e200000) { // |x| < 2^-29
            if (kTwo54 + x > 0.0 && ax < 0x3c900000)
                return x;
            return x - x * x * 0.5;
        }
        if (hx > 0 || hx <= static_cast<std::int32_t>(0xbfd2bec3)) { // -0.2929 < x < 0.41422
            k = 0;
            f = x;
            hu = 1;
        }
    }
    if (hx >= 0x7ff00000) // +inf, NaN
        return x + x;
    if (k != 0) {
        double u;
        if (hx < 0x43400000) {
            u = 1.0 + x;
            hu = highWord(u);
            k = (hu >> 20) - 1023;
            c = k > 0 ? 1.0 - (u - x) : x - (u - 1.0);
            c /= u;
        } else {
            u = x;
            hu = highWord(u);
            k = (hu >> 20) - 1023;
            c = 0.0;
        }
        hu &= 0x000fffff;
        if (hu < 0x6a09e) {
            u = withHighWord(u, static_cast<std::uint32_t>(hu | 0x3ff00000));
        } else {
            k += 1;
            u = withHighWord(u, static_cast<std::uint32_t>(hu | 0x3fe00000));
            hu = (0x00100000 - hu) >> 2;
        }
        f = u - 1.0;
    }
    const double hfsq = 0.5 * f * f;
    const double dk = k;
    if (hu == 0) { // |f| < 2^-20
        if (f == 0.0) {
            if (k == 0)
                return 0.0;
            c += dk * kLn2Lo;
            return dk * kLn2Hi + c;
        }
        const double R = hfsq * (1.0 - 0.66666666666666666 * f);
        if (k == 0)
            return f - R;
        return dk * kLn2Hi - ((R - (dk * kLn2Lo + c)) - f);
    }
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double R1 = z * Lp1;
    const double z2 = z * z;
    const double R2 = Lp2 + z * Lp3;
    const double z4 = z2 * z2;
    const double R3 = Lp4 + z * Lp5;
    const double z6 = z4 * z2;
    const double R4 = Lp6 + z * Lp7;
    const double R = R1 + z2 * R2 + z4 * R3 + z6 * R4;
    if (k == 0)
        return f - (hfsq - s * (hfsq + R));
    return dk * kLn2Hi - ((hfsq - (s * (hfsq + R) + (dk * kLn2Lo + c))) - f);
}

// e^x - 1. x = k ln2 + r with |r| <= ln2/2 (r carried as hi - lo with correction c); e^r - 1
// from a rational form with a minimax polynomial in r^2/2, then scaled by 2^k.
inline double expm1(double x) noexcept {
    using namespace detail;
    constexpr double kOverflow = 7.09782712893383973096e+02, kInvLn2 = 1.44269504088896338700e+00;
    constexpr double Q1 = -3.33333333333331316428e-02, Q2 = 1.58730158725481460165e-03,
                     Q3 = -7.93650757867487942473e-05, Q4 = 4.00821782732936239552e-06,
                     Q5 = -2.01099218183624371326e-07;
    constexpr double kHuge = 1.0e+300, kTiny = 1.0e-300;
    std::uint32_t hx = static_cast<std::uint32_t>(highWord(x));
    const bool negative = (hx & 0x80000000u) != 0;
    hx &= 0x7fffffffu;
    if (hx >= 0x4043687a) {     // |x| >= 56 ln2
        if (hx >= 0x40862e42) { // |x| >= 709.78
            if (hx >= 0x7ff00000) {
                if (((hx & 0xfffff) | lowWord(x)) != 0)
                    return x + x; // NaN
                return negative ? -1.0 : x;
            }
            if (x > kOverflow)
                return kHuge * kHuge;
        }
        if (negative && x + kTiny < 0.0)
            return kTiny - 1.0; // -1 to within the last bit
    }
    int k;
    double c = 0.0;
    if (hx > 0x3fd62e42) { // |x| > ln2/2
        double hi;
        double lo;
        if (hx < 0x3ff0a2b2) { // and |x| < 1.5 ln2
            if (!negative) {
                hi = x - kLn2Hi;
                lo = kLn2Lo;
                k = 1;
            } else {
                hi = x + kLn2Hi;
                lo = -kLn2Lo;
                k = -1;
            }
        } else {
            k = static_cast<int>(kInvLn2 * x + (negative ? -0.5 : 0.5));
            const double t = k;
            hi = x - t * kLn2Hi;
            lo = t * kLn2Lo;
        }
        x = hi - lo;
        c = (hi - x) - lo;
    } else if (hx < 0x3c900000) { // |x| < 2^-54: x itself, inexact
        const double t = kHuge + x;
        return x - (t - (kHuge + x));
    } else {
        k = 0;
    }
    const double hfx = 0.5 * x;
    const double hxs = x * hfx;
    const double R1 = 1.0 + hxs * Q1;
    const double h2 = hxs * hxs;
    const double R2 = Q2 + hxs * Q3;
    const double h4 = h2 * h2;
    const double R3 = Q4 + hxs * Q5;
    const double r1 = R1 + h2 * R2 + h4 * R3;
    double t = 3.0 - r1 * hfx;
    double e = hxs * ((r1 - t) / (6.0 - x * t));
    if (k == 0)
        return x - (x * e - hxs);
    e = x * (e - c) - c;
    e -= hxs;
    if (k == -1)
        return 0.5 * (x - e) - 0.5;
    if (k == 1) {
        if (x < -0.25)
            return -2.0 * (e - (x + 0.5));
        return 1.0 + 2.0 * (x - e);
    }
    const auto addExponent = [](double y, int n) {
        return withHighWord(y,
                            static_cast<std::uint32_t>(highWord(y)) + (static_cast<std::uint32_t>(n) << 20));
    };
    if (k <= -2 || k > 56) { // 2^k (1 + e) - 1 rounds as 2^k (1 + e), then minus 1
        double y = 1.0 - (e - x);
        if (k == 1024)
            y = y * 2.0 * 0x1p1023;
        else
            y = addExponent(y, k);
        return y - 1.0;
    }
    double y;
    if (k < 20) {
        t = fromHighWord(0x3ff00000u - (0x200000u >> k)); // 1 - 2^-k
        y = t - (e - x);
        y = addExponent(y, k);
    } else {
        t = fromHighWord(static_cast<std::uint32_t>(0x3ff - k) << 20); // 2^-k
        y = x - (e + t);
        y += 1.0;
        y = addExponent(y, k);
    }
    return y;
}

double sin(double x) noexcept;
double pow(double x, double y) noexcept;

} // namespace math
FERROVOX_ISA_END
} // namespace ferrovox
