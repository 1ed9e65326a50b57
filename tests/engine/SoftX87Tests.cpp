// SoftX87 against the x87 unit itself: on x86, where long double is the hardware type, every
// operation, conversion and extended computation of the strip must give the hardware's bits.
// (On other processors the stored x86 results in tests/golden/x86-results.txt do this job.)
#include "EngineRender.h"
#include "GoldenRender.h"
#include "NoiseDither.h"
#include "SoftX87.h"
#include "StripChain.h"
#include "TapeStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
using ferrovox::SoftX87;

#if LDBL_MANT_DIG == 64 && defined(FERROVOX_HAS_SOFT_X87)
constexpr bool kHardwareX87 = true;

SoftX87::Bits hardwareBits(long double v) {
    unsigned char raw[sizeof v];
    std::memcpy(raw, &v, sizeof v);
    SoftX87::Bits b;
    std::memcpy(&b.significand, raw, 8);
    std::memcpy(&b.signExponent, raw + 8, 2);
    return b;
}

long double fromBits(std::uint16_t signExponent, std::uint64_t significand) {
    long double v = 0.0L;
    unsigned char raw[sizeof v] = {};
    std::memcpy(raw, &significand, 8);
    std::memcpy(raw + 8, &signExponent, 2);
    std::memcpy(&v, raw, sizeof v);
    return v;
}
#else
constexpr bool kHardwareX87 = false;
#endif

// Same bits; a NaN matches any NaN (the strip never computes one, and the conversion from long
// double does not carry a NaN's payload).
::testing::AssertionResult same(SoftX87 got, long double want) {
#if LDBL_MANT_DIG == 64 && defined(FERROVOX_HAS_SOFT_X87)
    const SoftX87::Bits g = got.bits(), w = hardwareBits(want);
    const auto isNaN = [](SoftX87::Bits b) {
        return (b.signExponent & 0x7FFF) == 0x7FFF && b.significand != (1ull << 63);
    };
    if (g == w || (isNaN(g) && isNaN(w)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << "got " << g.signExponent << ":" << g.significand
                                         << ", hardware " << w.signExponent << ":" << w.significand;
#else
    (void)got;
    (void)want;
    return ::testing::AssertionFailure() << "no x87 unit";
#endif
}

bool sameDouble(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a != a && b != b);
}

struct Random {
    std::uint64_t s;
    std::uint64_t next() { // splitmix64
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

#if LDBL_MANT_DIG == 64 && defined(FERROVOX_HAS_SOFT_X87)
// A valid x87 value: mostly near 1 or near another operand's exponent, sometimes at the ends
// of the range (denormals, overflow), with significands that often end in runs of zeros (exact
// results and ties are common) or hold only a few low bits (what alignment shifts out decides).
long double randomX87(Random& r, int nearExponent) {
    const std::uint16_t sign = r.below(2) ? 0x8000 : 0;
    std::uint64_t sig = r.next();
    if (r.below(3) == 0)
        sig &= ~0ull << r.below(64);
    else if (r.below(3) == 0)
        sig = (1ull << 63) | (sig >> (55 + r.below(9))); // a few low bits: sticky-only alignments
    int field;
    switch (r.below(8)) {
    case 0:
        field = r.below(0x7FFF); // anywhere, denormals included
        break;
    case 1:
        field = r.below(2) ? r.below(80) : 0x7FFE - r.below(80); // near the ends
        break;
    case 2:
        return r.below(4) ? fromBits(sign, 0) : fromBits(sign | 0x7FFF, 1ull << 63); // zero, infinity
    default:
        field = nearExponent + r.below(140) - 70;
        break;
    }
    field = std::clamp(field, 0, 0x7FFE);
    if (field == 0)
        sig &= ~(1ull << 63);
    else
        sig |= 1ull << 63;
    return fromBits(static_cast<std::uint16_t>(sign | field), sig);
}

int fieldOf(long double v) {
    return hardwareBits(v).signExponent & 0x7FFF;
}
#endif

TEST(SoftX87, ArithmeticIsTheX87UnitsBitForBit) {
    if (!kHardwareX87)
        GTEST_SKIP() << "needs an x87 long double to compare with";
#if LDBL_MANT_DIG == 64 && defined(FERROVOX_HAS_SOFT_X87)
    Random r{1};
    int failures = 0;
    for (int i = 0; i < 2000000 && failures < 10; ++i) {
        const long double a = randomX87(r, 16383);
        // b near a's exponent, one to a few bits apart (cancellation, ties), or anywhere.
        const long double b = randomX87(r, r.below(4) ? fieldOf(a) : 16383);
        const SoftX87 sa(a), sb(b);
        const struct {
            const char* op;
            SoftX87 got;
            long double want;
        } checks[] = {
            {"+", sa + sb, a + b}, {"-", sa - sb, a - b}, {"*", sa * sb, a * b}, {"/", sa / sb, a / b}};
        for (const auto& c : checks) {
            const auto result = same(c.got, c.want);
            if (!result && failures++ < 10)
                ADD_FAILURE() << std::hexfloat << a << " " << c.op << " " << b << ": " << result.message();
        }
        if (!same(sa, a) && failures++ < 10)
            ADD_FAILURE() << std::hexfloat << "from long double " << a;
        if (!sameDouble(static_cast<double>(sa), static_cast<double>(a)) && failures++ < 10)
            ADD_FAILURE() << std::hexfloat << "to double " << a << ": " << static_cast<double>(sa)
                          << " against " << static_cast<double>(a);
    }
    EXPECT_EQ(failures, 0);
#endif
}

TEST(SoftX87, ConversionsOfEveryKindOfDouble) {
    if (!kHardwareX87)
        GTEST_SKIP() << "needs an x87 long double to compare with";
    Random r{2};
    std::vector<double> values = {0.0,           -0.0,      DBL_MIN,  -DBL_MIN,     DBL_TRUE_MIN,
                                  -DBL_TRUE_MIN, DBL_MAX,   -DBL_MAX, HUGE_VAL,     -HUGE_VAL,
                                  1.0,           3.553e-44, 1.27,     2147483647.0, 4294967295.0};
    for (int i = 0; i < 200000; ++i)
        values.push_back(std::bit_cast<double>(r.next())); // NaNs, subnormals, everything
    for (double d : values) {
        ASSERT_TRUE(same(SoftX87(d), static_cast<long double>(d))) << std::hexfloat << d;
        ASSERT_TRUE(sameDouble(static_cast<double>(SoftX87(d)), d)) << std::hexfloat << d;
    }
}

// The two extended computations of the strip, and the constants they are formed with.
TEST(SoftX87, TapeCurveAndDitherAreTheHardwaresBitForBit) {
    if (!kHardwareX87)
        GTEST_SKIP() << "needs an x87 long double to compare with";
    ASSERT_TRUE(same(SoftX87(3.553e-44L), 3.553e-44L));
    Random r{3};
    for (int i = 0; i < 400000; ++i) {
        const double u = static_cast<double>(r.next() >> 11) * 0x1p-53;
        // The shaper's input range, and magnitudes down to where its series underflows.
        double x = r.below(2) ? 2.54 * u - 1.27 : std::ldexp(1.0 + u, -r.below(1100));
        if (x == 0.0)
            x = 1.0;
        ASSERT_TRUE(sameDouble(ferrovox::tapeShape<SoftX87>(x), ferrovox::tapeShape<long double>(x)))
            << std::hexfloat << x;
        const double v = r.below(2) ? 4.0 * u - 2.0 : std::ldexp(u, 40 - r.below(200));
        const auto s = static_cast<std::uint32_t>(r.next());
        ASSERT_TRUE(sameDouble(ferrovox::addDither<SoftX87>(v, s), ferrovox::addDither<long double>(v, s)))
            << std::hexfloat << v << " " << s;
    }
}

// The whole mono strip on SoftX87 renders the mono goldens, which the x87 unit made, bit for bit.
struct SoftMath {
    using Extended = SoftX87;
};

TEST(SoftX87, MonoStripRendersTheMonoGoldens) {
    using namespace ferrovox::golden;
    int checked = 0;
    for (const auto& d : definitions()) {
        if (d.engine != Engine::Mono)
            continue;
        Scenario s;
        ASSERT_TRUE(read(std::string(FERROVOX_GOLDEN_DIR) + "/" + d.name + ".fvg", s));
        ferrovox::StripEngineT<ferrovox::StripChain<ferrovox::MonoLayout, SoftMath>> engine;
        engine.resetWithSeeds({s.seeds[0]});
        PlainParams params;
        for (std::size_t i = 0; i < s.params.size() && i < params.v.size(); ++i)
            params.v[i] = s.params[i];
        const std::size_t frames = s.frames();
        std::vector<float> inF(frames), outF(frames);
        std::vector<double> inD(frames), outD(frames);
        for (std::size_t i = 0; i < frames; ++i)
            inD[i] = static_cast<double>(inF[i] = static_cast<float>(s.input[0][i]));
        std::size_t at = 0;
        for (std::uint32_t call = 0; call < s.callSizes.size(); ++call) {
            for (const auto& ch : s.changes)
                if (ch.beforeCall == call && ch.index < params.v.size())
                    params.v[ch.index] = ch.value;
            if (s.entryBits == 32) {
                const float* in[1] = {inF.data() + at};
                float* out[1] = {outF.data() + at};
                engine.processReplacing(params, s.sampleRate, in, out, s.callSizes[call]);
            } else {
                const double* in[1] = {inD.data() + at};
                double* out[1] = {outD.data() + at};
                engine.processDoubleReplacing(params, s.sampleRate, in, out, s.callSizes[call]);
            }
            at += s.callSizes[call];
        }
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double got = s.entryBits == 32 ? static_cast<double>(outF[i]) : outD[i];
            mismatches += std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(s.output[0][i]);
        }
        EXPECT_EQ(mismatches, 0u) << s.name;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

} // namespace
