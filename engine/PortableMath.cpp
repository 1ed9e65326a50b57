// sin and pow for the engine's control targets (see PortableMath.h): plain IEEE double
// arithmetic on double-double intermediates (about 100 significant bits), the same operations
// on every target. Results are the double nearest to the double-double value, which is the
// correctly rounded one except for arguments within about 2^-100 relative of a rounding
// boundary.
#include "PortableMath.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace ferrovox {
FERROVOX_ISA_BEGIN
namespace math {

namespace {

struct DD {
    double hi;
    double lo;
};

constexpr DD twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

constexpr DD quickTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Dekker's product without fused multiply-add: exact for operands below 2^995.
constexpr DD twoProd(double a, double b) {
    const double p = a * b;
    const double ta = 134217729.0 * a;
    const double ah = ta - (ta - a);
    const double al = a - ah;
    const double tb = 134217729.0 * b;
    const double bh = tb - (tb - b);
    const double bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

constexpr DD add(DD a, DD b) {
    DD s = twoSum(a.hi, b.hi);
    const DD t = twoSum(a.lo, b.lo);
    s = quickTwoSum(s.hi, s.lo + t.hi);
    return quickTwoSum(s.hi, s.lo + t.lo);
}

constexpr DD add(DD a, double b) {
    const DD s = twoSum(a.hi, b);
    return quickTwoSum(s.hi, s.lo + a.lo);
}

constexpr DD neg(DD a) {
    return {-a.hi, -a.lo};
}

constexpr DD mul(DD a, DD b) {
    const DD p = twoProd(a.hi, b.hi);
    return quickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

constexpr DD mul(DD a, double b) {
    const DD p = twoProd(a.hi, b);
    return quickTwoSum(p.hi, p.lo + a.lo * b);
}

constexpr DD div(DD a, DD b) {
    const double q1 = a.hi / b.hi;
    DD r = add(a, neg(mul(b, q1)));
    const double q2 = r.hi / b.hi;
    r = add(r, neg(mul(b, q2)));
    const double q3 = r.hi / b.hi;
    return add(quickTwoSum(q1, q2), q3);
}

constexpr DD div(DD a, double b) {
    return div(a, DD{b, 0.0});
}

// 2^k for k in -1022..1023, built from its bits.
double pow2(int k) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// x * 2^k, exact unless the result is subnormal.
double scale(double x, int k) {
    while (k > 1023) {
        x *= pow2(1023);
        k -= 1023;
    }
    while (k < -1022) {
        x *= pow2(-1022);
        k += 1022;
    }
    return x * pow2(k);
}

DD scale(DD x, int k) {
    return {scale(x.hi, k), scale(x.lo, k)};
}

double roundToInteger(double x) {
    // Exact for |x| < 2^52; the callers stay far below.
    const double shifted = x + (x < 0.0 ? -0.5 : 0.5);
    return static_cast<double>(static_cast<std::int64_t>(shifted));
}

constexpr DD kLn2{6.93147180559945286227e-01, 2.31904681384629955842e-17};
constexpr DD kHalfPi{1.57079632679489655800e+00, 6.12323399573676603587e-17};
constexpr double kHalfPiLo2 = -1.49738490485916983e-33; // the next part of pi/2
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 1/n as double-double, n = 0..63 (entry 0 unused).
struct Reciprocals {
    DD v[64]{};
    constexpr Reciprocals() {
        for (int n = 1; n < 64; ++n)
            v[n] = div(DD{1.0, 0.0}, static_cast<double>(n));
    }
};
constexpr Reciprocals kRecip;

bool isNaN(double x) {
    return x != x;
}

// ln(x) for a positive finite double-double: x = m * 2^e with m in [sqrt(1/2), sqrt(2)),
// ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172, so s^2 < 0.0295. `terms` of the
// series 1 + s^2/3 + s^4/5 + ...: 22 leave an error below 2^-110 of the result.
DD logDD(DD x, int terms) {
    int e = 0;
    if (x.hi < pow2(-1000)) {
        x = scale(x, 200);
        e = -200;
    }
    const auto bits = std::bit_cast<std::uint64_t>(x.hi);
    int k = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    DD m = scale(x, -k);
    if (m.hi > 1.4142135623730951) {
        m = scale(m, -1);
        ++k;
    }
    e += k;
    const DD s = div(add(m, -1.0), add(m, 1.0));
    const DD s2 = mul(s, s);
    DD sum = kRecip.v[2 * terms - 1];
    for (int n = 2 * terms - 3; n >= 1; n -= 2)
        sum = add(mul(sum, s2), kRecip.v[n]);
    const DD lnM = mul(mul(s, sum), 2.0);
    return add(mul(kLn2, static_cast<double>(e)), lnM);
}

// e^x - 1 and the power of two it was scaled by: returns s with e^x = 2^k (1 + s).
DD expm1DD(DD x, int& k) {
    k = static_cast<int>(roundToInteger(x.hi * 1.4426950408889634));
    DD r = add(x, neg(mul(kLn2, static_cast<double>(k))));
    r = scale(r, -6); // |r| < 5.5e-3
    // r (1 + r/2 (1 + r/3 (1 + ... r/13))): the first omitted term is below 2^-110 r.
    DD p{1.0, 0.0};
    for (int n = 13; n >= 2; --n)
        p = add(mul(mul(r, kRecip.v[n]), p), 1.0);
    DD s = mul(r, p);
    for (int i = 0; i < 6; ++i) // e^{2r} - 1 = s (s + 2)
        s = mul(s, add(s, 2.0));
    return s;
}

// sin and cos of |r| <= pi/4 (plus a little), as double-double Taylor series.
DD sinKernel(DD r) {
    const DD r2 = mul(r, r);
    // r (1 - r2/(2*3) (1 - r2/(4*5) (1 - ...))) up to r^27.
    DD p{1.0, 0.0};
    for (int n = 26; n >= 2; n -= 2)
        p = add(neg(mul(mul(r2, mul(kRecip.v[n], kRecip.v[n + 1])), p)), 1.0);
    return mul(r, p);
}

DD cosKernel(DD r) {
    const DD r2 = mul(r, r);
    DD p{1.0, 0.0};
    for (int n = 26; n >= 2; n -= 2)
        p = add(neg(mul(mul(r2, mul(kRecip.v[n - 1], kRecip.v[n])), p)), 1.0);
    return p;
}

} // namespace

double sin(double x) noexcept {
    if (isNaN(x) || x == kInf || x == -kInf)
        return kNaN;
    const double ax = x < 0.0 ? -x : x;
    if (ax < 0x1p-30)
        return x; // sin x = x - x^3/6 rounds to x
    // x = n pi/2 + r. With pi/2 in three parts the reduction keeps about 100 bits for
    // |x| up to 2^30; beyond that the result is still deterministic but less accurate, and
    // from 2^50 on x is first brought below 2 pi by the exact remainder.
    if (ax > 0x1p50)
        x = std::fmod(x, 6.2831853071795862);
    const double n = roundToInteger(x * 0.63661977236758138);
    DD r = add(DD{x, 0.0}, neg(mul(kHalfPi, n)));
    r = add(r, -n * kHalfPiLo2);
    const auto quadrant = static_cast<int>(static_cast<std::int64_t>(n) & 3);
    DD v;
    switch (quadrant) {
    case 0:
        v = sinKernel(r);
        break;
    case 1:
        v = cosKernel(r);
        break;
    case 2:
        v = neg(sinKernel(r));
        break;
    default:
        v = neg(cosKernel(r));
        break;
    }
    return v.hi + v.lo;
}

double pow(double x, double y) noexcept {
    if (y == 0.0 || x == 1.0)
        return 1.0;
    if (isNaN(x) || isNaN(y))
        return kNaN;
    const double ay = y < 0.0 ? -y : y;
    // Is y an integer, and an odd one? (every double from 2^53 on is an even integer)
    const bool yInteger = ay >= 0x1p52 || static_cast<double>(static_cast<std::int64_t>(y)) == y;
    const bool yOdd = yInteger && ay < 0x1p53 && (static_cast<std::int64_t>(y) & 1) != 0;
    double sign = 1.0;
    if (x < 0.0 || (x == 0.0 && std::bit_cast<std::uint64_t>(x) >> 63)) {
        if (x != 0.0 && x != -kInf && !yInteger)
            return kNaN;
        if (yOdd)
            sign = -1.0;
        x = -x;
    }
    if (x == 0.0)
        return y < 0.0 ? sign * kInf : sign * 0.0;
    if (x == kInf)
        return y < 0.0 ? sign * 0.0 : sign * kInf;
    if (x == 1.0) // (-1)^y for an integer y, including the infinities
        return sign;
    // |y ln x| is far beyond the range of double for such y (x is not 1): 0 or infinity.
    if (ay > 0x1p900)
        return (x < 1.0) == (y < 0.0) ? sign * kInf : sign * 0.0;
    const DD t = mul(logDD(DD{x, 0.0}, 22), y);
    if (t.hi > 709.8)
        return sign * kInf;
    if (t.hi < -745.2)
        return sign * 0.0;
    int k = 0;
    const DD s = expm1DD(t, k);
    const DD v = add(s, 1.0);
    // Round once, at the final scale: a subnormal result is scaled from the rounded sum.
    return sign * scale(v.hi + v.lo, k);
}

} // namespace math
FERROVOX_ISA_END
} // namespace ferrovox
