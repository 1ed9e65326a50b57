// The four-lane forms: the AVX2 vectors against four plain doubles, operation by operation, and
// the lane forms of log1p and expm1 against the scalar functions, value by value, on the plain
// four lanes everywhere and on AVX2 where the processor has it. Each lane must give the bits of
// the same operation on one double.
#include "FourLaneProbes.h"
#include "FourLanes.h"
#include "InstructionSet.h"
#include "PortableMath.h"
#include "PortableMathLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {
using namespace ferrovox;

// Runs the shared probe templates on four plain doubles and on AVX2 and compares the stored lanes
// as bit patterns, so 0.0 and -0.0 count as different. The plain lanes are held against ordinary
// double arithmetic and also serve as the reference for AVX2, while log1p and expm1 are held
// against the scalar functions on both. Arguments come from tables with fixed seeds and reach the
// lanes through fill or a sliding window of four. The log1p and expm1 checks take a function
// pointer, so one loop serves either vector type.
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Lane k of operation n lands in out[4 * n + k], so out needs room for 4 * 34 = 136 doubles.
void plainOperations(const double* a, const double* b, double* out) {
    probes::allOperations<PlainF64x4>(a, b, out);
}
// Called only in the AVX2 comparison; the attribute keeps a build without those probes from
// warning about an unused function. It writes 16 doubles: eight lanes of the mixed expression,
// then eight of the integer sum of the bits.
[[maybe_unused]] void plainTwiceOperations(const double* a, const double* b, double* out) {
    probes::twiceOperations<PlainF64x4>(a, b, out);
}
using probes::kOperations;

std::vector<double> awkward() {
    std::vector<double> v = {0.0,
                             -0.0,
                             DBL_TRUE_MIN,
                             -DBL_TRUE_MIN,
                             DBL_MIN,
                             -DBL_MIN,
                             1.0,
                             -1.0,
                             1.27,
                             -0.5,
                             0.1,
                             3.0,
                             1e-300,
                             1.18e-23,
                             1e30,
                             -1e30,
                             DBL_MAX,
                             -2.5,
                             2.5,
                             -1e-3,
                             0.75,
                             -0.2929,
                             1234.56,
                             -98.76,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             std::bit_cast<double>(0x7FF8000000000123ull)};
    // The fixed start value gives the same table on every run, so a failing pair can be found
    // again.
    std::uint64_t s = 12345;
    for (int i = 0; i < 36; ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits of s make a fraction in [0, 1), the remainder modulo 120 an exponent
        // from -60 to 59, and bit 7 the sign.
        v.push_back(std::ldexp(static_cast<double>(s >> 11) * 0x1p-53, static_cast<int>(s % 120) - 60) *
                    ((s >> 7) % 2 ? 1.0 : -1.0));
    }
    return v;
}

// Four lanes from the table, each lane a different entry.
void fill(const std::vector<double>& v, std::size_t i, std::size_t j, double* a, double* b) {
    for (std::size_t k = 0; k < 4; ++k) {
        // The strides 7 and 11 put different entries side by side: with 64 entries, i = 60 gives
        // entries 60, 3, 10 and 17. As i and j each run through the whole table, every lane meets
        // every ordered pair, so an error confined to one lane or one pair still shows.
        a[k] = v[(i + 7 * k) % v.size()];
        b[k] = v[(j + 11 * k) % v.size()];
    }
}

// Only a NaN differs from itself; this needs a build that keeps IEEE comparisons.
bool isNaN(double x) {
    return x != x;
}

TEST(FourLanes, PlainLanesAreTheScalarOperations) {
    const auto v = awkward();
    for (std::size_t i = 0; i < v.size(); ++i) {
        for (std::size_t j = 0; j < v.size(); ++j) {
            double a[4], b[4], out[4 * kOperations];
            fill(v, i, j, a, b);
            plainOperations(a, b, out);
            for (int k = 0; k < 4; ++k) {
                // A NaN result is not compared, since which operand's payload survives is not
                // fixed. Negation and maximum below have no such exemption.
                ASSERT_TRUE(sameBits(out[k], a[k] + b[k]) || isNaN(a[k] + b[k]));
                ASSERT_TRUE(sameBits(out[8 + k], a[k] * b[k]) || isNaN(a[k] * b[k]));
                ASSERT_TRUE(sameBits(out[28 + k], -a[k]));
                // Only a strictly greater a is taken, so b comes out for equal operands and when
                // either one is NaN: 0.0 against -0.0 gives -0.0. Swapping the operands in the
                // lane form would break this.
                ASSERT_TRUE(sameBits(out[36 + k], a[k] > b[k] ? a[k] : b[k]));
            }
            // frameBefore: the second frame of x, then the first frame of y.
            ASSERT_TRUE(sameBits(out[76], a[2]) && sameBits(out[77], a[3]) && sameBits(out[78], b[0]) &&
                        sameBits(out[79], b[1]));
        }
    }
    // Whole numbers to and from their bits.
    const PlainF64x4 w = PlainF64x4::of(-1074.0, -1.0, 0.0, 2047.0);
    // Negative whole numbers must arrive as signed 64-bit integers, not as the bits of the double.
    const PlainI64x4 k = integerLanes(w);
    EXPECT_EQ(k.i[0], -1074);
    EXPECT_EQ(k.i[1], -1);
    EXPECT_EQ(k.i[3], 2047);
    // The way back also covers lane 2, which has no check of its own above.
    const PlainF64x4 back = doubleLanes<PlainF64x4>(k);
    for (int n = 0; n < 4; ++n)
        EXPECT_TRUE(sameBits(back.l[n], w.l[n]));
}

TEST(FourLanes, Avx2GivesThePlainLanesBits) {
#if defined(FERROVOX_HAS_AVX2_PROBES)
    // This comes before the first probe call, because an AVX2 instruction on a processor without
    // it would end the whole test program.
    if (!fourLanesUsable())
        GTEST_SKIP() << "this processor has no AVX2";
    const auto v = awkward();
    int failures = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        for (std::size_t j = 0; j < v.size(); ++j) {
            double a[4], b[4], plain[4 * kOperations], avx2[4 * kOperations];
            fill(v, i, j, a, b);
            plainOperations(a, b, plain);
            avx2probes::operations(a, b, avx2);
            for (int n = 0; n < 4 * kOperations; ++n) {
                // Of two NaN operands either may come out.
                const bool nan = isNaN(plain[n]) && isNaN(avx2[n]);
                // The increment stands behind the other conditions, so it counts only real
                // differences; the first eight are printed and the rest just counted. For n = 77
                // the message names operation 19, lane 1, which belongs to frameBefore.
                if (!sameBits(plain[n], avx2[n]) && !nan && failures++ < 8)
                    ADD_FAILURE() << "operation " << n / 4 << ", lane " << n % 4 << std::hexfloat << ": "
                                  << avx2[n] << " against " << plain[n];
            }
            // These results add to the same failure count, so the limit of eight messages covers
            // both loops together.
            double plainTwice[16], avx2Twice[16];
            plainTwiceOperations(a, b, plainTwice);
            avx2probes::twiceOperations(a, b, avx2Twice);
            for (int n = 0; n < 16; ++n)
                if (!sameBits(plainTwice[n], avx2Twice[n]) &&
                    !(isNaN(plainTwice[n]) && isNaN(avx2Twice[n])) && failures++ < 8)
                    ADD_FAILURE() << "Twice, lane " << n;
        }
    }
    EXPECT_EQ(failures, 0);
#else
    GTEST_SKIP() << "no AVX2 forms in this build";
#endif
}

// ---- log1p and expm1 on four lanes

// Arguments for log1p(-|x|): every branch and the edges between them.
std::vector<double> log1pArguments() {
    // Neighbouring doubles put one argument on each side of an edge: 0xbfd2bec3ffffffff and
    // 0xbfd2bec400000000 are consecutive, and the upper 32 bits change between them.
    std::vector<double> v = {-0x1p-29,
                             std::nextafter(-0x1p-29, 0.0),
                             -0x1p-54,
                             std::nextafter(-0x1p-54, 0.0),
                             -1e-300,
                             -DBL_TRUE_MIN,
                             std::bit_cast<double>(0xbfd2bec3ffffffffull),
                             std::bit_cast<double>(0xbfd2bec400000000ull),
                             -0.5,
                             -0.75,
                             std::nextafter(-1.0, 0.0),
                             -0.9999999,
                             -0.29289321881345254};
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> e(-1074, 0);
    for (int i = 0; i < 200000; ++i) {
        v.push_back(-u(rng));
        // Uniform draws are hardly ever tiny. Drawing the binary exponent evenly as well covers
        // small magnitudes, down to the subnormals, as densely as large ones.
        v.push_back(-std::ldexp(u(rng), e(rng)));
    }
    // 1 + x within 2^-20 of a power of two: left to the scalar function.
    for (double p : {0.5, 0.25, 0.125, 0.015625})
        for (int k = 1; k < 40; ++k) {
            // For p = 0.5 and k = 1, 1 + x is 0.5 + 2^-46. Four powers, 39 steps and two signs
            // give 312 arguments, all between -1 and 0, so the filter below keeps them.
            v.push_back(p - 1.0 + k * 0x1p-46);
            v.push_back(p - 1.0 - k * 0x1p-46);
        }
    // Some draws round to -0.0, such as 0.25 scaled by 2^-1074; they are dropped, as the lane form
    // is probed only strictly between -1 and 0.
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !(x < 0.0 && x > -1.0); }), v.end());
    return v;
}

std::vector<double> expm1Arguments() {
    // The large arguments reach the range where the result rounds to -1: at -38, e^x is about
    // 3e-17, less than half the spacing of doubles just below 1.
    std::vector<double> v = {-0x1p-54,
                             std::nextafter(-0x1p-54, 0.0),
                             -1e-300,
                             -DBL_TRUE_MIN,
                             -0.34657359027997264,
                             std::bit_cast<double>(0xbfd62e42ffffffffull),
                             std::bit_cast<double>(0xbfd62e4300000000ull),
                             std::bit_cast<double>(0xbff0a2b1ffffffffull),
                             std::bit_cast<double>(0xbff0a2b200000000ull),
                             -1.0397207708399179,
                             std::bit_cast<double>(0xc043687a00000000ull),
                             std::bit_cast<double>(0xc0436879ffffffffull),
                             -38.0,
                             -700.0,
                             -745.2,
                             -1206.0,
                             -1e300};
    std::mt19937_64 rng(6);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> e(-1074, 11);
    for (int i = 0; i < 200000; ++i) {
        v.push_back(-45.0 * u(rng));
        v.push_back(-std::ldexp(u(rng), e(rng)));
    }
    // Only zeros go here; there is no lower bound, so -1e300 stays in the list.
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !(x < 0.0); }), v.end());
    return v;
}

void plainLog1p(const double* x, double* out, double* needsScalar) {
    probes::lanesLog1p<PlainF64x4>(x, out, needsScalar);
}
void plainExpm1(const double* x, double* out) {
    probes::lanesExpm1<PlainF64x4>(x, out);
}
using Log1pForm = void (*)(const double*, double*, double*);
using Expm1Form = void (*)(const double*, double*);

// Each argument in every lane position, beside other arguments of the list.
void expectLog1pLanesAreScalar(Log1pForm form) {
    const auto v = log1pArguments();
    std::size_t scalar = 0, failures = 0;
    // The window moves by one, so an argument inside the list passes through lanes 3, 2, 1 and 0
    // in turn.
    for (std::size_t i = 0; i + 4 <= v.size(); ++i) {
        double out[4], needs[4];
        form(&v[i], out, needs);
        for (int k = 0; k < 4; ++k) {
            const double x = v[i + static_cast<std::size_t>(k)];
            // The mask is read by its bits, because a pattern such as the sign bit alone would
            // compare equal to zero as a double. A marked lane's output is not compared.
            if (std::bit_cast<std::uint64_t>(needs[k]) != 0) {
                ++scalar;
                continue;
            }
            if (!sameBits(out[k], math::log1p(x)) && failures++ < 8)
                ADD_FAILURE() << std::hexfloat << "log1p(" << x << "): " << out[k] << " against "
                              << math::log1p(x);
        }
    }
    EXPECT_EQ(failures, 0u);
    // Only the arguments next to a power of two are left to the scalar function: the 312 put in
    // the list, each seen in four lane positions, and the odd random one.
    EXPECT_GE(scalar, 4u * 100u);
    // The upper bound of 1,280 leaves room for eight arguments beyond the 312. Without it, a lane
    // form that handed over too much would pass, since marked lanes skip the comparison.
    EXPECT_LE(scalar, 4u * 320u);
}

// Unlike log1p, this form has no mask for handing a lane over, so every lane must match by itself.
void expectExpm1LanesAreScalar(Expm1Form form) {
    const auto v = expm1Arguments();
    std::size_t failures = 0;
    for (std::size_t i = 0; i + 4 <= v.size(); ++i) {
        double out[4];
        form(&v[i], out);
        for (int k = 0; k < 4; ++k) {
            const double x = v[i + static_cast<std::size_t>(k)];
            if (!sameBits(out[k], math::expm1(x)) && failures++ < 8)
                ADD_FAILURE() << std::hexfloat << "expm1(" << x << "): " << out[k] << " against "
                              << math::expm1(x);
        }
    }
    EXPECT_EQ(failures, 0u);
}

TEST(FourLanes, Log1pAndExpm1OnPlainLanesAreTheScalarFunctions) {
    expectLog1pLanesAreScalar(plainLog1p);
    expectExpm1LanesAreScalar(plainExpm1);
}

TEST(FourLanes, Log1pAndExpm1OnAvx2AreTheScalarFunctions) {
#if defined(FERROVOX_HAS_AVX2_PROBES)
    if (!fourLanesUsable())
        GTEST_SKIP() << "this processor has no AVX2";
    expectLog1pLanesAreScalar(avx2probes::log1p);
    expectExpm1LanesAreScalar(avx2probes::expm1);
#else
    GTEST_SKIP() << "no AVX2 forms in this build";
#endif
}

} // namespace
