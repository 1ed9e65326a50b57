// Lanes: the left and right working values of the stereo strip carried side by side in one
// two-lane register (left in lane 0, right in lane 1). Every operation here is the same correctly
// rounded IEEE operation on each lane, in the order the expression is written, so a stage
// written once on Lane<Sides> gives exactly the bits of that stage run once per side. The mono
// strip uses Lane<1> = double and the same code.
//
// F64x2 is one of three implementations of the same operations, chosen at compile time:
//   Sse2F64x2   __m128d on x86 (every x86-64 processor, and the i686 builds with -msse2);
//   NeonF64x2   float64x2_t on 64-bit ARM (AArch64 always has the double-precision lanes);
//   PlainF64x2  two doubles, for any other processor, or anywhere with FERROVOX_LANES_PLAIN.
// PlainF64x2 is always defined, so the tests can hold the processor's lanes against it. Nothing
// outside this file depends on the instruction set.
#pragma once

#include "InstructionSetNamespace.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define FERROVOX_HAS_SSE2_LANES 1
#elif defined(__aarch64__) || defined(_M_ARM64)
#include <arm_neon.h>
#define FERROVOX_HAS_NEON_LANES 1
#endif

// Stage arithmetic written once for any lane type is always inlined into the stages' loops: a
// call per lane operation would cost more than the operation (build.avx2-objects checks the
// four-lane forms).
#if defined(__GNUC__)
#define FERROVOX_LANES_INLINE [[gnu::always_inline]] inline
#define FERROVOX_LANES_LAMBDA __attribute__((always_inline))
#else
#define FERROVOX_LANES_INLINE inline
#define FERROVOX_LANES_LAMBDA
#endif

namespace ferrovox {
FERROVOX_ISA_BEGIN

template <class V> inline constexpr bool kIsLanePair = false;

// ---- two doubles: the reference every other implementation matches bit for bit
struct PlainF64x2 {
    double l, r;

    static PlainF64x2 of(double left, double right) noexcept { return {left, right}; }
    static PlainF64x2 all(double a) noexcept { return {a, a}; }
    static PlainF64x2 load(const double* p) noexcept { return {p[0], p[1]}; }
    void store(double* p) const noexcept {
        p[0] = l;
        p[1] = r;
    }
    double left() const noexcept { return l; }
    double right() const noexcept { return r; }
};
template <> inline constexpr bool kIsLanePair<PlainF64x2> = true;

inline PlainF64x2 operator+(PlainF64x2 a, PlainF64x2 b) noexcept {
    return {a.l + b.l, a.r + b.r};
}
inline PlainF64x2 operator-(PlainF64x2 a, PlainF64x2 b) noexcept {
    return {a.l - b.l, a.r - b.r};
}
inline PlainF64x2 operator*(PlainF64x2 a, PlainF64x2 b) noexcept {
    return {a.l * b.l, a.r * b.r};
}
inline PlainF64x2 operator/(PlainF64x2 a, PlainF64x2 b) noexcept {
    return {a.l / b.l, a.r / b.r};
}
inline PlainF64x2 absLanes(PlainF64x2 a) noexcept {
    return {std::fabs(a.l), std::fabs(a.r)};
}
inline PlainF64x2 sqrtLanes(PlainF64x2 a) noexcept {
    return {std::sqrt(a.l), std::sqrt(a.r)};
}
// a < b ? a : b per lane: std::fmin(a, b) whenever b is a number other than zero (the strip
// only clamps against such constants).
inline PlainF64x2 minLanes(PlainF64x2 a, PlainF64x2 b) noexcept {
    return {a.l < b.l ? a.l : b.l, a.r < b.r ? a.r : b.r};
}
// a > b ? a : b per lane: std::fmax(a, b) whenever b is a number other than zero and a no NaN.
inline PlainF64x2 maxLanes(PlainF64x2 a, PlainF64x2 b) noexcept {
    return {a.l > b.l ? a.l : b.l, a.r > b.r ? a.r : b.r};
}
// Per lane: whenNonZero where a != 0 (NaN included), else whenZero.
inline PlainF64x2 whereNonZero(PlainF64x2 a, PlainF64x2 whenNonZero, PlainF64x2 whenZero) noexcept {
    return {a.l != 0.0 ? whenNonZero.l : whenZero.l, a.r != 0.0 ? whenNonZero.r : whenZero.r};
}
// Per lane: whenTrue where the mask lane is set (all ones), else whenFalse (mask lanes are all
// ones or all zeros).
inline PlainF64x2 select(PlainF64x2 mask, PlainF64x2 whenTrue, PlainF64x2 whenFalse) noexcept {
    auto set = [](double m) { return std::bit_cast<std::uint64_t>(m) != 0; };
    return {set(mask.l) ? whenTrue.l : whenFalse.l, set(mask.r) ? whenTrue.r : whenFalse.r};
}
// The lanes moved up by one, the last lane of `previous` entering lane 0: (previous.r, current.l).
inline PlainF64x2 shiftInLanes(PlainF64x2 previous, PlainF64x2 current) noexcept {
    return {previous.r, current.l};
}

#if defined(FERROVOX_HAS_SSE2_LANES)
// ---- SSE2
struct Sse2F64x2 {
    __m128d v;

    static Sse2F64x2 of(double left, double right) noexcept { return {_mm_set_pd(right, left)}; }
    static Sse2F64x2 all(double a) noexcept { return {_mm_set1_pd(a)}; }
    static Sse2F64x2 load(const double* p) noexcept { return {_mm_loadu_pd(p)}; }
    void store(double* p) const noexcept { _mm_storeu_pd(p, v); }
    double left() const noexcept { return _mm_cvtsd_f64(v); }
    double right() const noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};
template <> inline constexpr bool kIsLanePair<Sse2F64x2> = true;

inline Sse2F64x2 operator+(Sse2F64x2 a, Sse2F64x2 b) noexcept {
    return {_mm_add_pd(a.v, b.v)};
}
inline Sse2F64x2 operator-(Sse2F64x2 a, Sse2F64x2 b) noexcept {
    return {_mm_sub_pd(a.v, b.v)};
}
inline Sse2F64x2 operator*(Sse2F64x2 a, Sse2F64x2 b) noexcept {
    return {_mm_mul_pd(a.v, b.v)};
}
inline Sse2F64x2 operator/(Sse2F64x2 a, Sse2F64x2 b) noexcept {
    return {_mm_div_pd(a.v, b.v)};
}
inline Sse2F64x2 absLanes(Sse2F64x2 a) noexcept {
    return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)};
}
inline Sse2F64x2 sqrtLanes(Sse2F64x2 a) noexcept {
    return {_mm_sqrt_pd(a.v)};
}
// minpd and maxpd are exactly a < b ? a : b and a > b ? a : b.
inline Sse2F64x2 minLanes(Sse2F64x2 a, Sse2F64x2 b) noexcept {
    return {_mm_min_pd(a.v, b.v)};
}
inline Sse2F64x2 maxLanes(Sse2F64x2 a, Sse2F64x2 b) noexcept {
    return {_mm_max_pd(a.v, b.v)};
}
inline Sse2F64x2 whereNonZero(Sse2F64x2 a, Sse2F64x2 whenNonZero, Sse2F64x2 whenZero) noexcept {
    const __m128d m = _mm_cmpneq_pd(a.v, _mm_setzero_pd());
    return {_mm_or_pd(_mm_and_pd(m, whenNonZero.v), _mm_andnot_pd(m, whenZero.v))};
}
inline Sse2F64x2 select(Sse2F64x2 mask, Sse2F64x2 whenTrue, Sse2F64x2 whenFalse) noexcept {
    return {_mm_or_pd(_mm_and_pd(mask.v, whenTrue.v), _mm_andnot_pd(mask.v, whenFalse.v))};
}
inline Sse2F64x2 shiftInLanes(Sse2F64x2 previous, Sse2F64x2 current) noexcept {
    return {_mm_shuffle_pd(previous.v, current.v, 1)};
}
#endif

#if defined(FERROVOX_HAS_NEON_LANES)
// ---- NEON
struct NeonF64x2 {
    float64x2_t v;

    static NeonF64x2 of(double left, double right) noexcept {
        return {vcombine_f64(vdup_n_f64(left), vdup_n_f64(right))};
    }
    static NeonF64x2 all(double a) noexcept { return {vdupq_n_f64(a)}; }
    static NeonF64x2 load(const double* p) noexcept { return {vld1q_f64(p)}; }
    void store(double* p) const noexcept { vst1q_f64(p, v); }
    double left() const noexcept { return vgetq_lane_f64(v, 0); }
    double right() const noexcept { return vgetq_lane_f64(v, 1); }
};
template <> inline constexpr bool kIsLanePair<NeonF64x2> = true;

inline NeonF64x2 operator+(NeonF64x2 a, NeonF64x2 b) noexcept {
    return {vaddq_f64(a.v, b.v)};
}
inline NeonF64x2 operator-(NeonF64x2 a, NeonF64x2 b) noexcept {
    return {vsubq_f64(a.v, b.v)};
}
inline NeonF64x2 operator*(NeonF64x2 a, NeonF64x2 b) noexcept {
    return {vmulq_f64(a.v, b.v)};
}
inline NeonF64x2 operator/(NeonF64x2 a, NeonF64x2 b) noexcept {
    return {vdivq_f64(a.v, b.v)};
}
inline NeonF64x2 absLanes(NeonF64x2 a) noexcept {
    return {vabsq_f64(a.v)};
}
inline NeonF64x2 sqrtLanes(NeonF64x2 a) noexcept {
    return {vsqrtq_f64(a.v)};
}
// fmin/fmax (and fminnm/fmaxnm) treat NaNs and signed zeros their own way; a compare and a
// bit select give exactly a < b ? a : b and a > b ? a : b.
inline NeonF64x2 minLanes(NeonF64x2 a, NeonF64x2 b) noexcept {
    return {vbslq_f64(vcltq_f64(a.v, b.v), a.v, b.v)};
}
inline NeonF64x2 maxLanes(NeonF64x2 a, NeonF64x2 b) noexcept {
    return {vbslq_f64(vcgtq_f64(a.v, b.v), a.v, b.v)};
}
inline NeonF64x2 whereNonZero(NeonF64x2 a, NeonF64x2 whenNonZero, NeonF64x2 whenZero) noexcept {
    return {vbslq_f64(vceqzq_f64(a.v), whenZero.v, whenNonZero.v)};
}
inline NeonF64x2 select(NeonF64x2 mask, NeonF64x2 whenTrue, NeonF64x2 whenFalse) noexcept {
    return {vbslq_f64(vreinterpretq_u64_f64(mask.v), whenTrue.v, whenFalse.v)};
}
inline NeonF64x2 shiftInLanes(NeonF64x2 previous, NeonF64x2 current) noexcept {
    return {vextq_f64(previous.v, current.v, 1)};
}
#endif

#if defined(FERROVOX_HAS_SSE2_LANES) && !defined(FERROVOX_LANES_PLAIN)
using F64x2 = Sse2F64x2;
#elif defined(FERROVOX_HAS_NEON_LANES) && !defined(FERROVOX_LANES_PLAIN)
using F64x2 = NeonF64x2;
#else
using F64x2 = PlainF64x2;
#endif

// V, for the two-lane types only. (A return type rather than a requires-clause: Clang 14
// rejects a constrained operator template once it has deduced V = double.)
template <class V> using LanePair = std::enable_if_t<kIsLanePair<V>, V>;

// A scalar on the other side of an operator is used in both lanes.
template <class V> inline LanePair<V> operator+(double a, V b) noexcept {
    return V::all(a) + b;
}
template <class V> inline LanePair<V> operator+(V a, double b) noexcept {
    return a + V::all(b);
}
template <class V> inline LanePair<V> operator-(double a, V b) noexcept {
    return V::all(a) - b;
}
template <class V> inline LanePair<V> operator-(V a, double b) noexcept {
    return a - V::all(b);
}
template <class V> inline LanePair<V> operator*(double a, V b) noexcept {
    return V::all(a) * b;
}
template <class V> inline LanePair<V> operator*(V a, double b) noexcept {
    return a * V::all(b);
}
template <class V> inline LanePair<V> operator/(V a, double b) noexcept {
    return a / V::all(b);
}
template <class V> inline LanePair<V> minLanes(V a, double b) noexcept {
    return minLanes(a, V::all(b));
}
template <class V> inline LanePair<V> maxLanes(V a, double b) noexcept {
    return maxLanes(a, V::all(b));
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

// Values of two consecutive frames (a two-lane vector) put in every side's lane of their frames.
template <int Sides> inline void storeSideLanes(F64x2 v, Lane<Sides>* out) noexcept {
    if constexpr (Sides == 2) {
#if defined(FERROVOX_HAS_SSE2_LANES) && !defined(FERROVOX_LANES_PLAIN)
        out[0] = {_mm_unpacklo_pd(v.v, v.v)};
        out[1] = {_mm_unpackhi_pd(v.v, v.v)};
#else
        out[0] = F64x2::all(v.left());
        out[1] = F64x2::all(v.right());
#endif
    } else {
        out[0] = v.left();
        out[1] = v.right();
    }
}

// Applies a scalar function to each lane (library functions that have no lane form).
template <class V, class F> inline LanePair<V> perLane(V v, F f) noexcept {
    return V::of(f(v.left()), f(v.right()));
}
template <class F> inline double perLane(double v, F f) noexcept {
    return f(v);
}

FERROVOX_ISA_END
} // namespace ferrovox
