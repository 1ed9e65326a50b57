// Noise states and the output dither. Each side keeps a 32-bit xorshift state; it feeds the
// near-zero input guard and adds floating-point noise a few 64-bit ulps in size before the
// sample is rounded to 32 bits, so it only decides results that sit on a rounding boundary.
#pragma once

#include "InstructionSetNamespace.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ferrovox {
FERROVOX_ISA_BEGIN

inline std::uint32_t xorshift32(std::uint32_t s) noexcept {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A fresh noise state drawn from the platform's rand(): 2^32 - r, drawn again while below
// 16386 (only when r is 0). The generator is never seeded here.
std::uint32_t drawNoiseSeed() noexcept;

// One fresh state per side, the left drawn first.
template <int Sides> std::array<std::uint32_t, Sides> drawNoiseSeeds() noexcept {
    std::array<std::uint32_t, Sides> seeds{};
    for (auto& s : seeds)
        s = drawNoiseSeed();
    return seeds;
}

// The stereo right state takes a second step when it lands within 2^30 of the left state,
// in either direction around the 32-bit circle.
inline bool noiseStatesClose(std::uint32_t left, std::uint32_t right) noexcept {
    return static_cast<std::uint32_t>(left - right) < 1073741824u ||
           static_cast<std::uint32_t>(right - left) < 1073741824u;
}

// The noise states over a run of frames. They do not depend on the signal, so a whole run is
// stepped at once: guard[f] receives the states as frame f - 1 left them (what frame f's
// near-zero guard reads), dither[f] those after frame f's steps (what its dither adds). Per
// frame the left state takes one step, the right one and, when it lands close to the left
// state, a second.
template <int Sides>
void stepNoiseStates(std::array<std::uint32_t, Sides>& states, std::array<std::uint32_t, Sides>* guard,
                     std::array<std::uint32_t, Sides>* dither, int frames) noexcept {
    std::array<std::uint32_t, Sides> st = states;
    for (int f = 0; f < frames; ++f) {
        guard[f] = st;
        st[0] = xorshift32(st[0]);
        if constexpr (Sides == 2) {
            st[1] = xorshift32(st[1]);
            if (noiseStatesClose(st[0], st[1]))
                st[1] = xorshift32(st[1]);
        }
        dither[f] = st;
    }
    states = st;
}

// Base-2 exponent of v rounded to a 32-bit float, frexp convention (0 for zero). A value
// that does not fit a float (it is written as an infinity) counts as exponent 0. Read from the
// float's exponent field (subnormals from the position of their leading bit); the result is
// frexp's for every float.
inline int ditherExponent(double v) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
    const std::uint32_t field = (bits >> 23) & 0xFFu;
    if (field == 0xFFu)
        return 0;
    if (field != 0u)
        return static_cast<int>(field) - 126;
    const std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (mantissa == 0u)
        return 0;
    return (32 - std::countl_zero(mantissa)) - 149;
}

// 2^n as a double, built from its bits; n must lie in the normal range -1022..1023.
inline double powerOfTwo(int n) noexcept {
    return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
}

// v + 2^(e+62) * ((s - 2147483647) * 3.553e-44), with the noise scaled and added in E.
// e + 62 lies in -86..190 and the scaled noise is zero or at least 3.553e-44 in magnitude, so
// the product with the power of two is normal and exact: it is what ldexp returns.
template <class E> inline double addDither(double v, std::uint32_t s) noexcept {
    const int e = ditherExponent(v);
    const double centred = static_cast<double>(s) - 2147483647.0;
    if constexpr (sizeof(E) == sizeof(double)) {
        return v + (centred * 3.553e-44) * powerOfTwo(e + 62);
    } else {
        constexpr E amplitude = 3.553e-44L;
        const E noise = (static_cast<E>(centred) * amplitude) * static_cast<E>(powerOfTwo(e + 62));
        return static_cast<double>(static_cast<E>(v) + noise);
    }
}

// How an input sample enters the chain. A NaN or infinity would poison every stage's state for
// good, so it is read as silence. Finite samples beyond +-1e4 (+80 dBFS, far above any audio) are
// held there. Larger values leave energy that the slowest states give back for many seconds: a
// crossover with a period of 999999 samples (22.7 s at 44.1 kHz) sums its input and releases it
// over three periods, with the rounding residue of bands that cancel in proportion; at the
// largest, a gain could overflow the output.
inline constexpr double kInputLimit = 1e4;
inline double readableInput(double v) noexcept {
    if (!(std::fabs(v) <= kInputLimit))
        v = std::isfinite(v) ? std::copysign(kInputLimit, v) : 0.0;
    return v;
}

// The 1.18e-23 guard: values that small are replaced by the side's noise state * 1.18e-17,
// so no stage ever sees zeros or denormals from the input.
inline double guardNearZero(double v, std::uint32_t state) noexcept {
    return std::fabs(v) < 1.18e-23 ? static_cast<double>(state) * 1.18e-17 : v;
}

FERROVOX_ISA_END
} // namespace ferrovox
