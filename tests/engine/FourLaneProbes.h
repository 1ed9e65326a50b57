// The four-lane forms as the tests probe them, written once on a four-lane type: on the plain
// four lanes in the tests themselves, and on AVX2 in Avx2Probes.cpp, which is compiled for AVX2
// as the engine's AVX2 chain is (its entries below; call them only where fourLanesUsable()).
#pragma once

#include "ConsoleCurves.h"
#include "FourLanes.h"
#include "InstructionSetNamespace.h"
#include "Lanes.h"
#include "PortableMathLanes.h"
#include "TapeStage.h"

namespace ferrovox {
FERROVOX_ISA_BEGIN
namespace probes {

// Every operation of the four-lane types, on the lanes of a and b; out receives 4 lanes per
// operation, in the order of this list.
constexpr int kOperations = 34;
template <class V>
FERROVOX_LANES_INLINE void allOperations(const double* a, const double* b, double* out) noexcept {
    using Bits = typename V::Bits;
    const V x = V::load(a), y = V::load(b);
    const V m = lessMask(x, y);
    const Bits bx = bitsOf(x), by = bitsOf(y);
    const V results[kOperations] = {
        x + y,
        x - y,
        x * y,
        x / y,
        absLanes(x),
        sqrtLanes(x),
        truncLanes(x),
        negateLanes(x),
        minLanes(x, y),
        maxLanes(x, y),
        m,
        lessEqualMask(x, y),
        equalMask(x, y),
        select(m, x, y),
        maskOr(m, equalMask(x, y)),
        maskAnd(m, lessMask(x, V::all(0.0))),
        maskAndNot(lessEqualMask(x, y), m),
        V::all(anyLane(m) ? 1.0 : 0.0),
        whereNonZero(x, y, x * 2.0),
        frameBefore(x, y),
        fromBits(bx + by),
        fromBits(bx - by),
        fromBits(bx & by),
        fromBits(bx | by),
        fromBits(shiftRight<32>(bx)),
        fromBits(shiftLeft<52>(by)),
        greaterMask(bx, by),
        equalMask(bx & Bits::all(0xff), by & Bits::all(0xff)),
        fromBits(select(m, bx, by)),
        doubleLanes<V>(shiftRight<60>(bx)),
        fromBits(integerLanes(truncLanes(x * 1e3))),
        (0.5 * x - 0.25) / 3.0 + (1.0 - y) * 2.0,
        minLanes(maxLanes(x, -1.0), 1.0),
        V::load(b) + 0.0,
    };
    for (int k = 0; k < kOperations; ++k)
        results[k].store(out + 4 * k);
}

// Twice: the same operations on two vectors at once, here on (a, b) and (b, a).
template <class V>
FERROVOX_LANES_INLINE void twiceOperations(const double* a, const double* b, double* out) noexcept {
    using T = Twice<V>;
    double ab[8], ba[8];
    for (int k = 0; k < 4; ++k) {
        ab[k] = ba[k + 4] = a[k];
        ab[k + 4] = ba[k] = b[k];
    }
    const T x = T::load(ab), y = T::load(ba);
    const T r = select(lessMask(x, y), sqrtLanes(absLanes(x)) / y, negateLanes(x - y) * 3.0);
    r.store(out);
    fromBits(bitsOf(x) + bitsOf(y)).store(out + 8);
}
template <class V>
FERROVOX_LANES_INLINE void lanesLog1p(const double* x, double* out, double* needsScalar) noexcept {
    V scalar;
    math::log1pOfNegative(V::load(x), scalar).store(out);
    scalar.store(needsScalar);
}
template <class V> FERROVOX_LANES_INLINE void lanesExpm1(const double* x, double* out) noexcept {
    math::expm1OfNegative(V::load(x)).store(out);
}
// The four-lane curve sweeps (two frames per vector, two vectors at a time).
template <class V4>
FERROVOX_LANES_INLINE void fourLaneCurves(const F64x2* x, F64x2* shaped, int frames, double a) {
    ConsoleStage<2>::curveFramesFourLanes<V4, 64>(x, shaped, frames, a);
}
// The tape curve on four lanes.
template <class V4> FERROVOX_LANES_INLINE void tapeFourLanes(const double* x, double* out) {
    tapeShapeFourLanes(V4::load(x)).store(out);
}
} // namespace probes
FERROVOX_ISA_END

// The probes on the AVX2 vectors.
namespace avx2probes {
void operations(const double* a, const double* b, double* out);
void twiceOperations(const double* a, const double* b, double* out);
void log1p(const double* x, double* out, double* needsScalar);
void expm1(const double* x, double* out);
// x and shaped hold frames (left, right) pairs, at most 64.
void fourLaneCurves(const double* x, double* shaped, int frames, double a);
void tapeFourLanes(const double* x, double* out);
} // namespace avx2probes

} // namespace ferrovox
