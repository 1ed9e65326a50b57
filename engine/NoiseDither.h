// Noise states and the output dither. Each side keeps a 32-bit xorshift state; it feeds the
// near-zero input guard and adds floating-point noise a few 64-bit ulps in size before the
// sample is rounded to 32 bits, so it only decides results that sit on a rounding boundary.
#pragma once

#include <cmath>
#include <cstdint>

namespace ferrovox {

inline std::uint32_t xorshift32(std::uint32_t s) noexcept {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A fresh noise state drawn from the platform's rand(): 2^32 - r, drawn again while below
// 16386 (only when r is 0). The generator is never seeded here.
std::uint32_t drawNoiseSeed() noexcept;

// The stereo right state takes a second step when it lands within 2^30 of the left state,
// in either direction around the 32-bit circle.
inline bool noiseStatesClose(std::uint32_t left, std::uint32_t right) noexcept {
    return static_cast<std::uint32_t>(left - right) < 1073741824u ||
           static_cast<std::uint32_t>(right - left) < 1073741824u;
}

// Base-2 exponent of v rounded to a 32-bit float, frexp convention (0 for zero). A value
// that does not fit a float (it is written as an infinity) counts as exponent 0.
inline int ditherExponent(double v) noexcept {
    const float f = static_cast<float>(v);
    if (!std::isfinite(f))
        return 0;
    int e = 0;
    std::frexp(f, &e);
    return e;
}

// v + 2^(e+62) * ((s - 2147483647) * 3.553e-44), with the noise scaled and added in E.
template <class E>
inline double addDither(double v, std::uint32_t s) noexcept {
    const int e = ditherExponent(v);
    const double centred = static_cast<double>(s) - 2147483647.0;
    if constexpr (sizeof(E) == sizeof(double)) {
        return v + std::ldexp(centred * 3.553e-44, e + 62);
    } else {
        constexpr E amplitude = 3.553e-44L;
        const E noise = std::ldexp(static_cast<E>(centred) * amplitude, e + 62);
        return static_cast<double>(static_cast<E>(v) + noise);
    }
}

// The 1.18e-23 guard: values that small are replaced by the side's noise state * 1.18e-17,
// so no stage ever sees zeros or denormals from the input.
inline double guardNearZero(double v, std::uint32_t state) noexcept {
    return std::fabs(v) < 1.18e-23 ? static_cast<double>(state) * 1.18e-17 : v;
}

} // namespace ferrovox
