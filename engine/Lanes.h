// Lanes: the left and right working values of the stereo strip carried side by side in one
// SSE2 register (left in lane 0, right in lane 1). Every operation here is the same correctly
// rounded IEEE operation on each lane, in the order the expression is written, so a stage
// written once on Lane<Sides> gives exactly the bits of that stage run once per side. The mono
// strip uses Lane<1> = double and the same code.
#pragma once

#include <cmath>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define FERROVOX_LANES_SSE2 1
#endif

namespace ferrovox {

#if defined(FERROVOX_LANES_SSE2)
struct F64x2 {
    __m128d v;

    static F64x2 of(double left, double right) noexcept { return {_mm_set_pd(right, left)}; }
    static F64x2 all(double a) noexcept { return {_mm_set1_pd(a)}; }
    static F64x2 load(const double* p) noexcept { return {_mm_loadu_pd(p)}; }
    void store(double* p) const noexcept { _mm_storeu_pd(p, v); }
    double left() const noexcept { return _mm_cvtsd_f64(v); }
    double right() const noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};

inline F64x2 operator+(F64x2 a, F64x2 b) noexcept {
    return {_mm_add_pd(a.v, b.v)};
}
inline F64x2 operator-(F64x2 a, F64x2 b) noexcept {
    return {_mm_sub_pd(a.v, b.v)};
}
inline F64x2 operator*(F64x2 a, F64x2 b) noexcept {
    return {_mm_mul_pd(a.v, b.v)};
}
inline F64x2 operator/(F64x2 a, F64x2 b) noexcept {
    return {_mm_div_pd(a.v, b.v)};
}
inline F64x2 absLanes(F64x2 a) noexcept {
    return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)};
}
inline F64x2 sqrtLanes(F64x2 a) noexcept {
    return {_mm_sqrt_pd(a.v)};
}
// a < b ? a : b per lane: std::fmin(a, b) whenever b is a number other than zero (the strip
// only clamps against such constants).
inline F64x2 minLanes(F64x2 a, F64x2 b) noexcept {
    return {_mm_min_pd(a.v, b.v)};
}
// a > b ? a : b per lane: std::fmax(a, b) whenever b is a number other than zero and a no NaN.
inline F64x2 maxLanes(F64x2 a, F64x2 b) noexcept {
    return {_mm_max_pd(a.v, b.v)};
}
// Per lane: a where a != 0 (NaN included), else b.
inline F64x2 whereNonZero(F64x2 a, F64x2 whenNonZero, F64x2 whenZero) noexcept {
    const __m128d m = _mm_cmpneq_pd(a.v, _mm_setzero_pd());
    return {_mm_or_pd(_mm_and_pd(m, whenNonZero.v), _mm_andnot_pd(m, whenZero.v))};
}
#else
struct F64x2 {
    double l, r;

    static F64x2 of(double left, double right) noexcept { return {left, right}; }
    static F64x2 all(double a) noexcept { return {a, a}; }
    static F64x2 load(const double* p) noexcept { return {p[0], p[1]}; }
    void store(double* p) const noexcept {
        p[0] = l;
        p[1] = r;
    }
    double left() const noexcept { return l; }
    double right() const noexcept { return r; }
};

inline F64x2 operator+(F64x2 a, F64x2 b) noexcept {
    return {a.l + b.l, a.r + b.r};
}
inline F64x2 operator-(F64x2 a, F64x2 b) noexcept {
    return {a.l - b.l, a.r - b.r};
}
inline F64x2 operator*(F64x2 a, F64x2 b) noexcept {
    return {a.l * b.l, a.r * b.r};
}
inline F64x2 operator/(F64x2 a, F64x2 b) noexcept {
    return {a.l / b.l, a.r / b.r};
}
inline F64x2 absLanes(F64x2 a) noexcept {
    return {std::fabs(a.l), std::fabs(a.r)};
}
inline F64x2 sqrtLanes(F64x2 a) noexcept {
    return {std::sqrt(a.l), std::sqrt(a.r)};
}
inline F64x2 minLanes(F64x2 a, F64x2 b) noexcept {
    return {a.l < b.l ? a.l : b.l, a.r < b.r ? a.r : b.r};
}
inline F64x2 maxLanes(F64x2 a, F64x2 b) noexcept {
    return {a.l > b.l ? a.l : b.l, a.r > b.r ? a.r : b.r};
}
inline F64x2 whereNonZero(F64x2 a, F64x2 whenNonZero, F64x2 whenZero) noexcept {
    return {a.l != 0.0 ? whenNonZero.l : whenZero.l, a.r != 0.0 ? whenNonZero.r : whenZero.r};
}
#endif

// A scalar on the other side of an operator is used in both lanes.
inline F64x2 operator+(double a, F64x2 b) noexcept {
    return F64x2::all(a) + b;
}
inline F64x2 operator+(F64x2 a, double b) noexcept {
    return a + F64x2::all(b);
}
inline F64x2 operator-(double a, F64x2 b) noexcept {
    return F64x2::all(a) - b;
}
inline F64x2 operator-(F64x2 a, double b) noexcept {
    return a - F64x2::all(b);
}
inline F64x2 operator*(double a, F64x2 b) noexcept {
    return F64x2::all(a) * b;
}
inline F64x2 operator*(F64x2 a, double b) noexcept {
    return a * F64x2::all(b);
}
inline F64x2 operator/(F64x2 a, double b) noexcept {
    return a / F64x2::all(b);
}
inline F64x2 minLanes(F64x2 a, double b) noexcept {
    return minLanes(a, F64x2::all(b));
}
inline F64x2 maxLanes(F64x2 a, double b) noexcept {
    return maxLanes(a, F64x2::all(b));
}

// std::fmin and std::fmax without the library call, with the C library's answers (its SSE2
// minsd/maxsd code): a NaN operand yields the other one, two NaNs the first, and otherwise the
// smaller (larger) value, the second operand on a tie (so +0 against -0 gives the second).
inline double minNum(double a, double b) noexcept {
    return a < b ? a : (b == b ? b : a);
}
inline double maxNum(double a, double b) noexcept {
    return a > b ? a : (b == b ? b : a);
}

// The single-lane forms, for the mono strip.
inline double absLanes(double a) noexcept {
    return std::fabs(a);
}
inline double sqrtLanes(double a) noexcept {
    return std::sqrt(a);
}
inline double minLanes(double a, double b) noexcept {
    return minNum(a, b);
}
inline double maxLanes(double a, double b) noexcept {
    return maxNum(a, b);
}
inline double whereNonZero(double a, double whenNonZero, double whenZero) noexcept {
    return a != 0.0 ? whenNonZero : whenZero;
}

template <int Sides> using Lane = std::conditional_t<Sides == 2, F64x2, double>;

// The same value in every lane.
template <int Sides> inline Lane<Sides> laneAll(double a) noexcept {
    if constexpr (Sides == 2)
        return F64x2::all(a);
    else
        return a;
}

// Array form <-> lanes, for the stages' per-side interfaces.
template <int Sides> inline Lane<Sides> toLane(const double (&x)[Sides]) noexcept {
    if constexpr (Sides == 2)
        return F64x2::of(x[0], x[1]);
    else
        return x[0];
}

template <int Sides> inline void fromLane(Lane<Sides> v, double (&x)[Sides]) noexcept {
    if constexpr (Sides == 2) {
        x[0] = v.left();
        x[1] = v.right();
    } else {
        x[0] = v;
    }
}

// Applies a scalar function to each lane (library functions that have no lane form).
template <class F> inline F64x2 perLane(F64x2 v, F f) noexcept {
    return F64x2::of(f(v.left()), f(v.right()));
}
template <class F> inline double perLane(double v, F f) noexcept {
    return f(v);
}

} // namespace ferrovox
