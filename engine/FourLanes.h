// Four-lane vectors: four doubles side by side, for the stages where four independent
// computations exist (two frames of both sides, two cascade stages of both sides, four glided
// controls). As with the two-lane types (Lanes.h), every operation is the same correctly rounded
// IEEE operation on each lane, in the order written, so code on F64x4 gives the bits of the same
// code run lane by lane.
//
//   Avx2F64x4   __m256d, in the files compiled as a whole for AVX2 (-mavx2 -mno-fma, the
//               ferrovox::avx2 namespace, InstructionSetNamespace.h): the engine's AVX2 chain
//               on x86-64 and i686, Linux and Windows. That chain runs only after the processor
//               was found to have AVX2 (InstructionSet.h). AVX2 brings no fused multiply-add:
//               that is a separate extension, never enabled.
//   PlainF64x4  four doubles, everywhere: the reference the tests hold Avx2F64x4 to, and a
//               way to run the four-lane forms of the stages on any processor in the tests.
//
// Beside the arithmetic, the four-lane types carry what the lane forms of log1p and expm1 need:
// masks (a lane of all ones or all zeros), selection, and 64-bit integer operations on the bits
// of each lane (I64x4). On Windows GCC cannot align its stack beyond 16 bytes, so a spill of a
// 32-byte register may land on an address that is not a multiple of 32: the Windows AVX2 files
// are assembled with every aligned vector move as an unaligned one (the assembler's
// -muse-unaligned-vector-move, engine/CMakeLists.txt), which never faults and costs nothing
// where the address is aligned.
//
// ChainForms, at the end, is what the chain of this file takes: the four-lane forms on
// Avx2F64x4 in the AVX2 file, the two-lane forms in the baseline one.
#pragma once

#include "InstructionSetNamespace.h"
#include "Lanes.h"

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__AVX2__) && defined(FERROVOX_HAS_SSE2_LANES) && !defined(FERROVOX_LANES_PLAIN)
#include <immintrin.h>
#define FERROVOX_HAS_AVX2_LANES 1
#endif

namespace ferrovox {
FERROVOX_ISA_BEGIN

template <class V> inline constexpr bool kIsFourLanes = false;

// ---- four doubles, and four 64-bit integers (the bits of each lane)
struct PlainI64x4 {
    std::int64_t i[4];
    static PlainI64x4 all(std::int64_t a) noexcept { return {{a, a, a, a}}; }
};

struct PlainF64x4 {
    double l[4];
    using Bits = PlainI64x4;
    static constexpr int kLanes = 4;

    static PlainF64x4 all(double a) noexcept { return {{a, a, a, a}}; }
    static PlainF64x4 of(double a, double b, double c, double d) noexcept { return {{a, b, c, d}}; }
    static PlainF64x4 load(const double* p) noexcept { return {{p[0], p[1], p[2], p[3]}}; }
    void store(double* p) const noexcept {
        for (int k = 0; k < 4; ++k)
            p[k] = l[k];
    }
    double lane(int k) const noexcept { return l[k]; }
    // Two frames of a stereo chunk (left and right of frame f, then of frame f + 1), and one
    // frame with two more lanes of `pad`; storeFrames and storeFrame write them back.
    static PlainF64x4 loadFrames(const F64x2* x) noexcept {
        return of(x[0].left(), x[0].right(), x[1].left(), x[1].right());
    }
    static PlainF64x4 loadFrame(const F64x2* x, double pad) noexcept {
        return of(x[0].left(), x[0].right(), pad, pad);
    }
    // Two frames from their lane pairs; lowFrame and highFrame take them apart again.
    static PlainF64x4 ofFrames(F64x2 low, F64x2 high) noexcept {
        return of(low.left(), low.right(), high.left(), high.right());
    }
    // A per-frame value of two frames, each in its frame's two lanes: (s[0], s[0], s[1], s[1]).
    static PlainF64x4 framesOf(const double* s) noexcept { return of(s[0], s[0], s[1], s[1]); }
    static PlainF64x4 frameOf(const double* s, double pad) noexcept { return of(s[0], s[0], pad, pad); }
};
template <> inline constexpr bool kIsFourLanes<PlainF64x4> = true;

namespace plain4 {
template <class F> inline PlainF64x4 map(PlainF64x4 a, PlainF64x4 b, F f) noexcept {
    return {{f(a.l[0], b.l[0]), f(a.l[1], b.l[1]), f(a.l[2], b.l[2]), f(a.l[3], b.l[3])}};
}
template <class F> inline PlainI64x4 mapBits(PlainI64x4 a, PlainI64x4 b, F f) noexcept {
    return {{f(a.i[0], b.i[0]), f(a.i[1], b.i[1]), f(a.i[2], b.i[2]), f(a.i[3], b.i[3])}};
}
inline double mask(bool m) noexcept {
    return std::bit_cast<double>(m ? ~std::uint64_t{0} : std::uint64_t{0});
}
inline bool isSet(double m) noexcept {
    return std::bit_cast<std::uint64_t>(m) != 0;
}
} // namespace plain4

inline PlainF64x4 operator+(PlainF64x4 a, PlainF64x4 b) noexcept {
    return plain4::map(a, b, [](double x, double y) { return x + y; });
}
inline PlainF64x4 operator-(PlainF64x4 a, PlainF64x4 b) noexcept {
    return plain4::map(a, b, [](double x, double y) { return x - y; });
}
inline PlainF64x4 operator*(PlainF64x4 a, PlainF64x4 b) noexcept {
    return plain4::map(a, b, [](double x, double y) { return x * y; });
}
inline PlainF64x4 operator/(PlainF64x4 a, PlainF64x4 b) noexcept {
    return plain4::map(a, b, [](double x, double y) { return x / y; });
}
inline PlainF64x4 absLanes(PlainF64x4 a) noexcept {
    return plain4::map(a, a, [](double x, double) { return std::fabs(x); });
}
inline PlainF64x4 sqrtLanes(PlainF64x4 a) noexcept {
    return plain4::map(a, a, [](double x, double) { return std::sqrt(x); });
}
// The sign bit flipped (unary minus, not 0 - x).
inline PlainF64x4 negateLanes(PlainF64x4 a) noexcept {
    return plain4::map(a, a, [](double x, double) { return -x; });
}
inline PlainF64x4 truncLanes(PlainF64x4 a) noexcept {
    return plain4::map(a, a, [](double x, double) { return std::trunc(x); });
}
inline PlainF64x4 minLanes(PlainF64x4 a, PlainF64x4 b) noexcept {
    return plain4::map(a, b, [](double x, double y) { return x < y ? x : y; });
}
inline PlainF64x4 maxLanes(PlainF64x4 a, PlainF64x4 b) noexcept {
    return plain4::map(a, b, [](double x, double y) { return x > y ? x : y; });
}
// Masks: all ones where the comparison holds (false for NaNs, as the IEEE comparison).
inline PlainF64x4 lessMask(PlainF64x4 a, PlainF64x4 b) noexcept {
    return plain4::map(a, b, [](double x, double y) { return plain4::mask(x < y); });
}
inline PlainF64x4 lessEqualMask(PlainF64x4 a, PlainF64x4 b) noexcept {
    return plain4::map(a, b, [](double x, double y) { return plain4::mask(x <= y); });
}
inline PlainF64x4 equalMask(PlainF64x4 a, PlainF64x4 b) noexcept {
    return plain4::map(a, b, [](double x, double y) { return plain4::mask(x == y); });
}
// Per lane: whenTrue where the mask is set, else whenFalse.
inline PlainF64x4 select(PlainF64x4 mask, PlainF64x4 whenTrue, PlainF64x4 whenFalse) noexcept {
    PlainF64x4 r;
    for (int k = 0; k < 4; ++k)
        r.l[k] = plain4::isSet(mask.l[k]) ? whenTrue.l[k] : whenFalse.l[k];
    return r;
}
inline PlainF64x4 maskOr(PlainF64x4 a, PlainF64x4 b) noexcept {
    PlainF64x4 r;
    for (int k = 0; k < 4; ++k)
        r.l[k] = plain4::mask(plain4::isSet(a.l[k]) || plain4::isSet(b.l[k]));
    return r;
}
inline PlainF64x4 maskAnd(PlainF64x4 a, PlainF64x4 b) noexcept {
    PlainF64x4 r;
    for (int k = 0; k < 4; ++k)
        r.l[k] = plain4::mask(plain4::isSet(a.l[k]) && plain4::isSet(b.l[k]));
    return r;
}
inline PlainF64x4 maskAndNot(PlainF64x4 a, PlainF64x4 notB) noexcept {
    PlainF64x4 r;
    for (int k = 0; k < 4; ++k)
        r.l[k] = plain4::mask(plain4::isSet(a.l[k]) && !plain4::isSet(notB.l[k]));
    return r;
}
inline bool anyLane(PlainF64x4 mask) noexcept {
    return plain4::isSet(mask.l[0]) || plain4::isSet(mask.l[1]) || plain4::isSet(mask.l[2]) ||
           plain4::isSet(mask.l[3]);
}
inline PlainF64x4 whereNonZero(PlainF64x4 a, PlainF64x4 whenNonZero, PlainF64x4 whenZero) noexcept {
    PlainF64x4 r;
    for (int k = 0; k < 4; ++k)
        r.l[k] = a.l[k] != 0.0 ? whenNonZero.l[k] : whenZero.l[k];
    return r;
}
// The same frames' lanes one frame later: (a2, a3, b0, b1) from a = (a0, a1, a2, a3) and b,
// the frame before b's first frame followed by b's first frame (two lanes per frame).
inline PlainF64x4 frameBefore(PlainF64x4 previous, PlainF64x4 current) noexcept {
    return {{previous.l[2], previous.l[3], current.l[0], current.l[1]}};
}
// The lanes moved up by one, the last lane of `previous` entering lane 0.
inline PlainF64x4 shiftInLanes(PlainF64x4 previous, PlainF64x4 current) noexcept {
    return {{previous.l[3], current.l[0], current.l[1], current.l[2]}};
}

inline void storeFrames(F64x2* x, PlainF64x4 v) noexcept {
    x[0] = F64x2::of(v.l[0], v.l[1]);
    x[1] = F64x2::of(v.l[2], v.l[3]);
}
inline void storeFrame(F64x2* x, PlainF64x4 v) noexcept {
    x[0] = F64x2::of(v.l[0], v.l[1]);
}
inline F64x2 lowFrame(PlainF64x4 v) noexcept {
    return F64x2::of(v.l[0], v.l[1]);
}
inline F64x2 highFrame(PlainF64x4 v) noexcept {
    return F64x2::of(v.l[2], v.l[3]);
}

inline PlainI64x4 bitsOf(PlainF64x4 a) noexcept {
    PlainI64x4 r;
    for (int k = 0; k < 4; ++k)
        r.i[k] = std::bit_cast<std::int64_t>(a.l[k]);
    return r;
}
inline PlainF64x4 fromBits(PlainI64x4 a) noexcept {
    PlainF64x4 r;
    for (int k = 0; k < 4; ++k)
        r.l[k] = std::bit_cast<double>(a.i[k]);
    return r;
}
inline PlainI64x4 operator+(PlainI64x4 a, PlainI64x4 b) noexcept {
    return plain4::mapBits(a, b, [](std::int64_t x, std::int64_t y) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(y));
    });
}
inline PlainI64x4 operator-(PlainI64x4 a, PlainI64x4 b) noexcept {
    return plain4::mapBits(a, b, [](std::int64_t x, std::int64_t y) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y));
    });
}
inline PlainI64x4 operator&(PlainI64x4 a, PlainI64x4 b) noexcept {
    return plain4::mapBits(a, b, [](std::int64_t x, std::int64_t y) { return x & y; });
}
inline PlainI64x4 operator|(PlainI64x4 a, PlainI64x4 b) noexcept {
    return plain4::mapBits(a, b, [](std::int64_t x, std::int64_t y) { return x | y; });
}
// Logical shifts of each lane's 64 bits.
template <int N> inline PlainI64x4 shiftRight(PlainI64x4 a) noexcept {
    return plain4::mapBits(a, a, [](std::int64_t x, std::int64_t) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) >> N);
    });
}
template <int N> inline PlainI64x4 shiftLeft(PlainI64x4 a) noexcept {
    return plain4::mapBits(a, a, [](std::int64_t x, std::int64_t) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << N);
    });
}
// Masks from signed 64-bit comparisons, as double lanes.
inline PlainF64x4 greaterMask(PlainI64x4 a, PlainI64x4 b) noexcept {
    PlainF64x4 r;
    for (int k = 0; k < 4; ++k)
        r.l[k] = plain4::mask(a.i[k] > b.i[k]);
    return r;
}
inline PlainF64x4 equalMask(PlainI64x4 a, PlainI64x4 b) noexcept {
    PlainF64x4 r;
    for (int k = 0; k < 4; ++k)
        r.l[k] = plain4::mask(a.i[k] == b.i[k]);
    return r;
}
inline PlainI64x4 select(PlainF64x4 mask, PlainI64x4 whenTrue, PlainI64x4 whenFalse) noexcept {
    PlainI64x4 r;
    for (int k = 0; k < 4; ++k)
        r.i[k] = plain4::isSet(mask.l[k]) ? whenTrue.i[k] : whenFalse.i[k];
    return r;
}

#if defined(FERROVOX_HAS_AVX2_LANES)
// ---- AVX2
struct Avx2I64x4 {
    __m256i v;
    static Avx2I64x4 all(std::int64_t a) noexcept { return {_mm256_set1_epi64x(a)}; }
};

struct Avx2F64x4 {
    __m256d v;
    using Bits = Avx2I64x4;
    static constexpr int kLanes = 4;

    static Avx2F64x4 all(double a) noexcept { return {_mm256_set1_pd(a)}; }
    static Avx2F64x4 of(double a, double b, double c, double d) noexcept {
        return {_mm256_set_pd(d, c, b, a)};
    }
    static Avx2F64x4 load(const double* p) noexcept { return {_mm256_loadu_pd(p)}; }
    void store(double* p) const noexcept { _mm256_storeu_pd(p, v); }
    double lane(int k) const noexcept {
        alignas(32) double d[4];
        _mm256_store_pd(d, v);
        return d[k];
    }
    static Avx2F64x4 loadFrames(const Sse2F64x2* x) noexcept {
        return {_mm256_loadu_pd(reinterpret_cast<const double*>(x))};
    }
    static Avx2F64x4 loadFrame(const Sse2F64x2* x, double pad) noexcept {
        return {_mm256_insertf128_pd(_mm256_set1_pd(pad), x[0].v, 0)};
    }
    static Avx2F64x4 ofFrames(Sse2F64x2 low, Sse2F64x2 high) noexcept {
        return {_mm256_insertf128_pd(_mm256_castpd128_pd256(low.v), high.v, 1)};
    }
    static Avx2F64x4 framesOf(const double* s) noexcept {
        return {_mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(s)), 0x50)};
    }
    static Avx2F64x4 frameOf(const double* s, double pad) noexcept {
        return {_mm256_insertf128_pd(_mm256_set1_pd(pad), _mm_set1_pd(s[0]), 0)};
    }
};
template <> inline constexpr bool kIsFourLanes<Avx2F64x4> = true;

inline Avx2F64x4 operator+(Avx2F64x4 a, Avx2F64x4 b) noexcept {
    return {_mm256_add_pd(a.v, b.v)};
}
inline Avx2F64x4 operator-(Avx2F64x4 a, Avx2F64x4 b) noexcept {
    return {_mm256_sub_pd(a.v, b.v)};
}
inline Avx2F64x4 operator*(Avx2F64x4 a, Avx2F64x4 b) noexcept {
    return {_mm256_mul_pd(a.v, b.v)};
}
inline Avx2F64x4 operator/(Avx2F64x4 a, Avx2F64x4 b) noexcept {
    return {_mm256_div_pd(a.v, b.v)};
}
inline Avx2F64x4 absLanes(Avx2F64x4 a) noexcept {
    return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)};
}
inline Avx2F64x4 sqrtLanes(Avx2F64x4 a) noexcept {
    return {_mm256_sqrt_pd(a.v)};
}
inline Avx2F64x4 negateLanes(Avx2F64x4 a) noexcept {
    return {_mm256_xor_pd(_mm256_set1_pd(-0.0), a.v)};
}
inline Avx2F64x4 truncLanes(Avx2F64x4 a) noexcept {
    return {_mm256_round_pd(a.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)};
}
// vminpd and vmaxpd are exactly a < b ? a : b and a > b ? a : b.
inline Avx2F64x4 minLanes(Avx2F64x4 a, Avx2F64x4 b) noexcept {
    return {_mm256_min_pd(a.v, b.v)};
}
inline Avx2F64x4 maxLanes(Avx2F64x4 a, Avx2F64x4 b) noexcept {
    return {_mm256_max_pd(a.v, b.v)};
}
inline Avx2F64x4 lessMask(Avx2F64x4 a, Avx2F64x4 b) noexcept {
    return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)};
}
inline Avx2F64x4 lessEqualMask(Avx2F64x4 a, Avx2F64x4 b) noexcept {
    return {_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)};
}
inline Avx2F64x4 equalMask(Avx2F64x4 a, Avx2F64x4 b) noexcept {
    return {_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)};
}
inline Avx2F64x4 select(Avx2F64x4 mask, Avx2F64x4 whenTrue, Avx2F64x4 whenFalse) noexcept {
    return {_mm256_blendv_pd(whenFalse.v, whenTrue.v, mask.v)};
}
inline Avx2F64x4 maskOr(Avx2F64x4 a, Avx2F64x4 b) noexcept {
    return {_mm256_or_pd(a.v, b.v)};
}
inline Avx2F64x4 maskAnd(Avx2F64x4 a, Avx2F64x4 b) noexcept {
    return {_mm256_and_pd(a.v, b.v)};
}
inline Avx2F64x4 maskAndNot(Avx2F64x4 a, Avx2F64x4 notB) noexcept {
    return {_mm256_andnot_pd(notB.v, a.v)};
}
inline bool anyLane(Avx2F64x4 mask) noexcept {
    return _mm256_movemask_pd(mask.v) != 0;
}
inline Avx2F64x4 whereNonZero(Avx2F64x4 a, Avx2F64x4 whenNonZero, Avx2F64x4 whenZero) noexcept {
    const __m256d m = _mm256_cmp_pd(a.v, _mm256_setzero_pd(), _CMP_NEQ_UQ);
    return {_mm256_blendv_pd(whenZero.v, whenNonZero.v, m)};
}
inline Avx2F64x4 frameBefore(Avx2F64x4 previous, Avx2F64x4 current) noexcept {
    return {_mm256_permute2f128_pd(previous.v, current.v, 0x21)};
}
// (p2, p3, c0, c1), then lanes 1 and 3 of it beside lanes 0 and 2 of current: (p3, c0, c1, c2).
inline Avx2F64x4 shiftInLanes(Avx2F64x4 previous, Avx2F64x4 current) noexcept {
    return {_mm256_shuffle_pd(_mm256_permute2f128_pd(previous.v, current.v, 0x21), current.v, 0x5)};
}

inline void storeFrames(Sse2F64x2* x, Avx2F64x4 v) noexcept {
    _mm256_storeu_pd(reinterpret_cast<double*>(x), v.v);
}
inline void storeFrame(Sse2F64x2* x, Avx2F64x4 v) noexcept {
    x[0].v = _mm256_castpd256_pd128(v.v);
}
inline Sse2F64x2 lowFrame(Avx2F64x4 v) noexcept {
    return {_mm256_castpd256_pd128(v.v)};
}
inline Sse2F64x2 highFrame(Avx2F64x4 v) noexcept {
    return {_mm256_extractf128_pd(v.v, 1)};
}

inline Avx2I64x4 bitsOf(Avx2F64x4 a) noexcept {
    return {_mm256_castpd_si256(a.v)};
}
inline Avx2F64x4 fromBits(Avx2I64x4 a) noexcept {
    return {_mm256_castsi256_pd(a.v)};
}
inline Avx2I64x4 operator+(Avx2I64x4 a, Avx2I64x4 b) noexcept {
    return {_mm256_add_epi64(a.v, b.v)};
}
inline Avx2I64x4 operator-(Avx2I64x4 a, Avx2I64x4 b) noexcept {
    return {_mm256_sub_epi64(a.v, b.v)};
}
inline Avx2I64x4 operator&(Avx2I64x4 a, Avx2I64x4 b) noexcept {
    return {_mm256_and_si256(a.v, b.v)};
}
inline Avx2I64x4 operator|(Avx2I64x4 a, Avx2I64x4 b) noexcept {
    return {_mm256_or_si256(a.v, b.v)};
}
template <int N> inline Avx2I64x4 shiftRight(Avx2I64x4 a) noexcept {
    return {_mm256_srli_epi64(a.v, N)};
}
template <int N> inline Avx2I64x4 shiftLeft(Avx2I64x4 a) noexcept {
    return {_mm256_slli_epi64(a.v, N)};
}
inline Avx2F64x4 greaterMask(Avx2I64x4 a, Avx2I64x4 b) noexcept {
    return {_mm256_castsi256_pd(_mm256_cmpgt_epi64(a.v, b.v))};
}
inline Avx2F64x4 equalMask(Avx2I64x4 a, Avx2I64x4 b) noexcept {
    return {_mm256_castsi256_pd(_mm256_cmpeq_epi64(a.v, b.v))};
}
inline Avx2I64x4 select(Avx2F64x4 mask, Avx2I64x4 whenTrue, Avx2I64x4 whenFalse) noexcept {
    return {_mm256_castpd_si256(
        _mm256_blendv_pd(_mm256_castsi256_pd(whenFalse.v), _mm256_castsi256_pd(whenTrue.v), mask.v))};
}
#endif

// Two four-lane vectors worked on together, operation by operation: the instructions of two
// independent computations alternate, so that long dependency chains (log1p, expm1) overlap
// within the processor's scheduling window.
template <class V> struct Twice;
template <class B> struct TwiceBits {
    B a, b;
    FERROVOX_LANES_INLINE static TwiceBits all(std::int64_t x) noexcept { return {B::all(x), B::all(x)}; }
};
template <class V> struct Twice {
    V a, b;
    using Bits = TwiceBits<typename V::Bits>;
    static constexpr int kLanes = 2 * V::kLanes;
    FERROVOX_LANES_INLINE static Twice all(double x) noexcept { return {V::all(x), V::all(x)}; }
    FERROVOX_LANES_INLINE static Twice load(const double* p) noexcept {
        return {V::load(p), V::load(p + V::kLanes)};
    }
    FERROVOX_LANES_INLINE void store(double* p) const noexcept {
        a.store(p);
        b.store(p + V::kLanes);
    }
};
template <class V> inline constexpr bool kIsFourLanes<Twice<V>> = true;

#define FERROVOX_TWICE_BINARY(R, op, T)                                                                      \
    template <class V> FERROVOX_LANES_INLINE R op(T x, T y) noexcept {                                       \
        return {op(x.a, y.a), op(x.b, y.b)};                                                                 \
    }
#define FERROVOX_TWICE_OPERATOR(R, op, T)                                                                    \
    template <class V> FERROVOX_LANES_INLINE R operator op(T x, T y) noexcept {                              \
        return {x.a op y.a, x.b op y.b};                                                                     \
    }
#define FERROVOX_TWICE_UNARY(R, op, T)                                                                       \
    template <class V> FERROVOX_LANES_INLINE R op(T x) noexcept {                                            \
        return {op(x.a), op(x.b)};                                                                           \
    }
FERROVOX_TWICE_OPERATOR(Twice<V>, +, Twice<V>)
FERROVOX_TWICE_OPERATOR(Twice<V>, -, Twice<V>)
FERROVOX_TWICE_OPERATOR(Twice<V>, *, Twice<V>)
FERROVOX_TWICE_OPERATOR(Twice<V>, /, Twice<V>)
FERROVOX_TWICE_OPERATOR(TwiceBits<V>, +, TwiceBits<V>)
FERROVOX_TWICE_OPERATOR(TwiceBits<V>, -, TwiceBits<V>)
FERROVOX_TWICE_OPERATOR(TwiceBits<V>, &, TwiceBits<V>)
FERROVOX_TWICE_OPERATOR(TwiceBits<V>, |, TwiceBits<V>)
FERROVOX_TWICE_UNARY(Twice<V>, absLanes, Twice<V>)
FERROVOX_TWICE_UNARY(Twice<V>, sqrtLanes, Twice<V>)
FERROVOX_TWICE_UNARY(Twice<V>, truncLanes, Twice<V>)
FERROVOX_TWICE_UNARY(Twice<V>, negateLanes, Twice<V>)
FERROVOX_TWICE_BINARY(Twice<V>, minLanes, Twice<V>)
FERROVOX_TWICE_BINARY(Twice<V>, maxLanes, Twice<V>)
FERROVOX_TWICE_BINARY(Twice<V>, lessMask, Twice<V>)
FERROVOX_TWICE_BINARY(Twice<V>, lessEqualMask, Twice<V>)
FERROVOX_TWICE_BINARY(Twice<V>, equalMask, Twice<V>)
FERROVOX_TWICE_BINARY(Twice<V>, maskOr, Twice<V>)
FERROVOX_TWICE_BINARY(Twice<V>, maskAnd, Twice<V>)
FERROVOX_TWICE_BINARY(Twice<V>, maskAndNot, Twice<V>)
template <class V> FERROVOX_LANES_INLINE Twice<V> whereNonZero(Twice<V> x, Twice<V> y, Twice<V> z) noexcept {
    return {whereNonZero(x.a, y.a, z.a), whereNonZero(x.b, y.b, z.b)};
}
#undef FERROVOX_TWICE_BINARY
#undef FERROVOX_TWICE_OPERATOR
#undef FERROVOX_TWICE_UNARY
template <class V> FERROVOX_LANES_INLINE Twice<V> select(Twice<V> m, Twice<V> x, Twice<V> y) noexcept {
    return {select(m.a, x.a, y.a), select(m.b, x.b, y.b)};
}
template <class V> FERROVOX_LANES_INLINE bool anyLane(Twice<V> m) noexcept {
    return anyLane(maskOr(m.a, m.b));
}
template <class V> FERROVOX_LANES_INLINE TwiceBits<typename V::Bits> bitsOf(Twice<V> x) noexcept {
    return {bitsOf(x.a), bitsOf(x.b)};
}
template <class B> FERROVOX_LANES_INLINE auto fromBits(TwiceBits<B> x) noexcept {
    using V = decltype(fromBits(x.a));
    return Twice<V>{fromBits(x.a), fromBits(x.b)};
}
template <int N, class B> FERROVOX_LANES_INLINE TwiceBits<B> shiftRight(TwiceBits<B> x) noexcept {
    return {shiftRight<N>(x.a), shiftRight<N>(x.b)};
}
template <int N, class B> FERROVOX_LANES_INLINE TwiceBits<B> shiftLeft(TwiceBits<B> x) noexcept {
    return {shiftLeft<N>(x.a), shiftLeft<N>(x.b)};
}
template <class B> FERROVOX_LANES_INLINE auto greaterMask(TwiceBits<B> x, TwiceBits<B> y) noexcept {
    using V = decltype(greaterMask(x.a, y.a));
    return Twice<V>{greaterMask(x.a, y.a), greaterMask(x.b, y.b)};
}
template <class B> FERROVOX_LANES_INLINE auto equalMask(TwiceBits<B> x, TwiceBits<B> y) noexcept {
    using V = decltype(equalMask(x.a, y.a));
    return Twice<V>{equalMask(x.a, y.a), equalMask(x.b, y.b)};
}
template <class V, class B>
FERROVOX_LANES_INLINE TwiceBits<B> select(Twice<V> m, TwiceBits<B> x, TwiceBits<B> y) noexcept {
    return {select(m.a, x.a, y.a), select(m.b, x.b, y.b)};
}

// Values of consecutive frames, one per lane, put in every side's lane of their frames.
template <int Sides> FERROVOX_LANES_INLINE void storeSideLanes(PlainF64x4 v, Lane<Sides>* out) noexcept {
    for (int k = 0; k < 4; ++k)
        out[k] = laneAll<Sides>(v.l[k]);
}
#if defined(FERROVOX_HAS_AVX2_LANES)
template <int Sides> inline void storeSideLanes(Avx2F64x4 v, Lane<Sides>* out) noexcept {
    if constexpr (Sides == 2) {
        storeFrames(out, Avx2F64x4{_mm256_permute4x64_pd(v.v, 0x50)});
        storeFrames(out + 2, Avx2F64x4{_mm256_permute4x64_pd(v.v, 0xFA)});
    } else {
        v.store(out);
    }
}
#endif

// A scalar on the other side of an operator is used in every lane.
template <class V> using FourLanes = std::enable_if_t<kIsFourLanes<V>, V>;

template <class V> FERROVOX_LANES_INLINE FourLanes<V> operator+(double a, V b) noexcept {
    return V::all(a) + b;
}
template <class V> FERROVOX_LANES_INLINE FourLanes<V> operator+(V a, double b) noexcept {
    return a + V::all(b);
}
template <class V> FERROVOX_LANES_INLINE FourLanes<V> operator-(double a, V b) noexcept {
    return V::all(a) - b;
}
template <class V> FERROVOX_LANES_INLINE FourLanes<V> operator-(V a, double b) noexcept {
    return a - V::all(b);
}
template <class V> FERROVOX_LANES_INLINE FourLanes<V> operator*(double a, V b) noexcept {
    return V::all(a) * b;
}
template <class V> FERROVOX_LANES_INLINE FourLanes<V> operator*(V a, double b) noexcept {
    return a * V::all(b);
}
template <class V> FERROVOX_LANES_INLINE FourLanes<V> operator/(V a, double b) noexcept {
    return a / V::all(b);
}
template <class V> FERROVOX_LANES_INLINE FourLanes<V> minLanes(V a, double b) noexcept {
    return minLanes(a, V::all(b));
}
template <class V> FERROVOX_LANES_INLINE FourLanes<V> maxLanes(V a, double b) noexcept {
    return maxLanes(a, V::all(b));
}

// Consecutive stereo frames per vector of a wide lane type W: one on F64x2, two on the
// four-lane types, so that a stage written once on W runs on either.
template <class W> inline constexpr int kStereoFramesPer = static_cast<int>(sizeof(W) / sizeof(F64x2));

// Small integers (|k| < 2^51) between lanes of doubles and their 64-bit bits, exactly: the
// value is placed in the last bits of 1.5 * 2^52, whose ulp is 1.
inline constexpr double kIntegerShift = 0x1.8p52;
template <class V> FERROVOX_LANES_INLINE typename V::Bits integerLanes(V wholeNumbers) noexcept {
    return bitsOf(wholeNumbers + kIntegerShift) - bitsOf(V::all(kIntegerShift));
}
template <class V> FERROVOX_LANES_INLINE V doubleLanes(typename V::Bits integers) noexcept {
    return fromBits(bitsOf(V::all(kIntegerShift)) + integers) - kIntegerShift;
}

// The forms the chain compiled in this file runs (StripChain.h): on AVX2, the stereo strip's
// memoryless stages, the equaliser, the smoothing and the cascades on four lanes; elsewhere
// every stage on its two-lane form. V4 is the four-lane type either way, used only where
// kFourLanes holds.
#if defined(FERROVOX_HAS_AVX2_LANES)
struct ChainForms {
    static constexpr bool kBaseline = false;
    static constexpr bool kFourLanes = true;
    using V4 = Avx2F64x4;
};
#else
struct ChainForms {
    static constexpr bool kBaseline = true;
    static constexpr bool kFourLanes = false;
    using V4 = PlainF64x4;
};
#endif

FERROVOX_ISA_END
} // namespace ferrovox
