// The engine's log1p and expm1 against the C library's plain build, bit for bit. On glibc for
// x86-64 the test runs with GLIBC_TUNABLES masking FMA and AVX2 (CTest sets it), so glibc
// uses its plain variants whatever this processor has; its FMA variants round differently in
// about one result in 1,500, which is why the engine does not call the library at all.
#include "PortableMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Bits {
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    std::uint64_t next() { // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
};

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a != a && b != b);
}

TEST(PortableMath, MatchesTheCLibrarysPlainBuildBitForBit) {
#if !(defined(__GLIBC__) && defined(__x86_64__))
    GTEST_SKIP() << "the reference is glibc's plain build on x86-64";
#else
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables == nullptr || std::strstr(tunables, "-FMA") == nullptr)
        GTEST_SKIP() << "needs GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA (set by CTest)";
    Bits r;
    long log1pDiffs = 0;
    long expm1Diffs = 0;
    for (int i = 0; i < 3000000; ++i) {
        double x = 0.0;
        switch (i % 4) {
        case 0: // any bit pattern: every range, subnormals, infinities, NaNs
            x = std::bit_cast<double>(r.next());
            break;
        case 1: // the console curves' arguments, (-1, 0), spread over 60 octaves
            x = -std::ldexp(r.unit(), -static_cast<int>(r.next() % 60));
            break;
        case 2:
            x = 2.0 * r.unit() - 1.0;
            break;
        default: // expm1's argument in the curves, and a little beyond
            x = 45.0 * r.unit() - 40.0;
            break;
        }
        const double l = ferrovox::math::log1p(x);
        const double e = ferrovox::math::expm1(x);
        if (!sameBits(l, std::log1p(x)) && log1pDiffs++ < 5)
            ADD_FAILURE() << std::hexfloat << "log1p(" << x << ") = " << l << ", library " << std::log1p(x);
        if (!sameBits(e, std::expm1(x)) && expm1Diffs++ < 5)
            ADD_FAILURE() << std::hexfloat << "expm1(" << x << ") = " << e << ", library " << std::expm1(x);
    }
    EXPECT_EQ(log1pDiffs, 0);
    EXPECT_EQ(expm1Diffs, 0);
#endif
}

} // namespace
