// The processor's two-lane implementation (SSE2 on x86, NEON on 64-bit ARM) against the plain
// two-double one, operation by operation, on every pair of a table of awkward values: both
// must give the same bits in each lane. The engine built on the plain lanes is held to the
// goldens separately (ferrovox_plain_lanes_tests).
#include "Lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace {
using namespace ferrovox;

#if defined(__aarch64__) && !defined(FERROVOX_LANES_PLAIN)
// Holds the lane type chosen for the build, F64x2, to the results of PlainF64x2. The assertions
// here fix at compile time which type F64x2 names. At run time awkward() supplies the operands,
// and expectSameLanes applies one generic operation to both types for every ordered pair and
// compares each lane. The last test checks loading, storing and per-lane calls against literal
// values instead of against the other type.
static_assert(std::is_same_v<F64x2, NeonF64x2>, "64-bit ARM builds run on NEON lanes");
#elif defined(__SSE2__) && !defined(FERROVOX_LANES_PLAIN)
static_assert(std::is_same_v<F64x2, Sse2F64x2>, "x86 builds run on SSE2 lanes");
#endif

// Works on the bit pattern, so the sign of zero and the payload of a NaN both count.
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Built once, on the first call: 24 fixed values and 40 generated ones, so each operation runs on
// 64 * 64 = 4096 ordered pairs.
const std::vector<double>& awkward() {
    static const std::vector<double> v = [] {
        std::vector<double> out = {0.0,
                                   -0.0,
                                   DBL_TRUE_MIN,
                                   -DBL_TRUE_MIN,
                                   DBL_MIN,
                                   -DBL_MIN,
                                   0x1.fffffffffffffp-1023, // largest subnormal
                                   1.0,
                                   -1.0,
                                   1.27,
                                   -1.27,
                                   0.1,
                                   3.0,
                                   1e-300,
                                   1.18e-23,
                                   1e30,
                                   -1e30,
                                   DBL_MAX,
                                   -DBL_MAX,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::bit_cast<double>(0xFFF8000000000000ull),
                                   std::bit_cast<double>(0x7FF8000000000123ull)};
        std::uint64_t s = 12345;
        for (int i = 0; i < 40; ++i) { // ordinary values of every size
            // Unsigned arithmetic wraps, and the seed is fixed, so each run tests the same values.
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            // The top 53 bits become a fraction in [0, 1), s % 200 gives an exponent from -100 to
            // 99, and bit 7 of s picks the sign.
            out.push_back(
                std::ldexp(static_cast<double>(s >> 11) * 0x1p-53, static_cast<int>(s % 200) - 100) *
                ((s >> 7) % 2 ? 1.0 : -1.0));
        }
        return out;
    }();
    return v;
}

bool isNaN(double x) {
    return x != x;
}

// The operation must be generic, since it is called with both lane types.
template <class Op> void expectSameLanes(const char* what, Op op) {
    int failures = 0;
    for (double a : awkward()) {
        for (double b : awkward()) {
            // Left and right carry different operands, so a mix-up of lanes shows. Of two NaN
            // operands, either may come out.
            const F64x2 native = op(F64x2::of(a, b), F64x2::of(b, a));
            const PlainF64x2 plain = op(PlainF64x2::of(a, b), PlainF64x2::of(b, a));
            // The allowance needs two NaN operands. With a single NaN operand, or a NaN born from
            // numbers as in 0.0 / 0.0, the bits must still agree.
            const bool bothNaNs = isNaN(a) && isNaN(b);
            const bool left = sameBits(native.left(), plain.left()) || (bothNaNs && isNaN(native.left()));
            const bool right = sameBits(native.right(), plain.right()) || (bothNaNs && isNaN(native.right()));
            // The increment runs only on a mismatch, and goes on after the eighth. At most eight
            // pairs are printed per operation, while the check after the loops reports the full
            // count.
            if ((!left || !right) && failures++ < 8)
                ADD_FAILURE() << what << std::hexfloat << " on (" << a << ", " << b << "): native "
                              << native.left() << ", " << native.right() << "; plain " << plain.left() << ", "
                              << plain.right();
        }
    }
    EXPECT_EQ(failures, 0) << what;
}

TEST(Lanes, EveryOperationGivesThePlainLanesBits) {
    expectSameLanes("+", [](auto x, auto y) { return x + y; });
    expectSameLanes("-", [](auto x, auto y) { return x - y; });
    expectSameLanes("*", [](auto x, auto y) { return x * y; });
    expectSameLanes("/", [](auto x, auto y) { return x / y; });
    // One-operand forms ignore y, yet x holds a on the left and b on the right, so both lanes
    // still get varied input.
    expectSameLanes("abs", [](auto x, auto) { return absLanes(x); });
    expectSameLanes("sqrt", [](auto x, auto) { return sqrtLanes(x); });
    expectSameLanes("min", [](auto x, auto y) { return minLanes(x, y); });
    expectSameLanes("max", [](auto x, auto y) { return maxLanes(x, y); });
    expectSameLanes("whereNonZero", [](auto x, auto y) { return whereNonZero(x, y, x * y); });
    expectSameLanes("scalar forms", [](auto x, auto y) {
        using V = decltype(x);
        // Puts plain numbers on either side of the operators and into the clamp, then adds y's
        // left lane to both lanes. For a = b = 1.0 the inner sum is 0.25 / 3.0 + 0.0, the clamp
        // leaves it alone, and 1.0 is added.
        return minLanes(maxLanes((0.5 * x - 0.25) / 3.0 + (1.0 - y) * 2.0, -1.0), 1.0) + V::all(y.left());
    });
}

TEST(Lanes, LoadStoreAndLanesKeepTheirPlaces) {
    const double pair[2] = {1.5, -0.0};
    const F64x2 v = F64x2::load(pair);
    // Bits are compared because -0.0 == 0.0 would hide a lost sign.
    EXPECT_TRUE(sameBits(v.left(), 1.5) && sameBits(v.right(), -0.0));
    double back[2] = {};
    F64x2::of(-2.0, 3.0).store(back);
    EXPECT_TRUE(sameBits(back[0], -2.0) && sameBits(back[1], 3.0));
    // The two results differ, sqrt(4) + 1 = 3 and sqrt(9) + 1 = 4, so swapped lanes would fail.
    const F64x2 f = perLane(F64x2::of(4.0, 9.0), [](double x) { return std::sqrt(x) + 1.0; });
    EXPECT_EQ(f.left(), 3.0);
    EXPECT_EQ(f.right(), 4.0);
}

} // namespace
