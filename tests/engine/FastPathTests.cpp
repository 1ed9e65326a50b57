// The optimised engine against the plain one (the oracle): long randomised runs with
// controls, call sizes, sample rates, entries and input levels changing from call to call must
// give bit-identical output and identical state, for the stereo, extended and mono engines.
#include "FourLaneProbes.h"
#include "InstructionSet.h"
#include "PlainStripEngine.h"
#include "StripChain.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {
using namespace ferrovox;

// A parameter source that can change its answers from one read to the next, like a host
// writing controls during a call. Both engines see the same answers only if they read the
// same controls in the same order, so this also pins the read order of the fast paths.
struct ScriptedParams {
    std::array<float, kNumParams> v{};
    bool drifting = false;
    mutable std::uint32_t reads = 0;
    ScriptedParams() {
        for (const auto& p : kParameters)
            v[static_cast<std::size_t>(p.id)] = p.defaultValue;
    }
    float get(Param p) const noexcept {
        const float base = v[static_cast<std::size_t>(p)];
        if (!drifting)
            return base;
        ++reads;
        // A small, read-dependent wobble that stays within 0..1.
        const float wobble = static_cast<float>(reads % 7u) * 0.001f;
        return base > 0.5f ? base - wobble : base + wobble;
    }
};

// Control values that sit on the stages' decision edges, plus anything in between.
float pickControl(std::mt19937& rng) {
    static const float edges[] = {0.0f, 1.0f, 0.5f, 0.9999f, 0.499999f, 0.0001f, 0.25f, 0.75f, 0.002f, 0.3f};
    std::uniform_int_distribution<int> kind(0, 3);
    if (kind(rng) == 0)
        return edges[std::uniform_int_distribution<std::size_t>(0, std::size(edges) - 1)(rng)];
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
}

// Everything engaged: bus curve, compressor, tape, both cascades at many stages.
void engageEverything(ScriptedParams& p, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    p.v[static_cast<std::size_t>(Param::ChaBus)] = 0.5f + 0.5f * u(rng);
    p.v[static_cast<std::size_t>(Param::Thresh)] = 0.9f * u(rng);
    p.v[static_cast<std::size_t>(Param::InvWet)] = u(rng) < 0.5f ? 0.0f : 1.0f;
    p.v[static_cast<std::size_t>(Param::More)] = u(rng);
    p.v[static_cast<std::size_t>(Param::Hipass)] = 0.5f * u(rng);
    p.v[static_cast<std::size_t>(Param::HipassQ)] = u(rng);
    p.v[static_cast<std::size_t>(Param::Lowpass)] = u(rng);
    p.v[static_cast<std::size_t>(Param::LowpasQ)] = u(rng);
}

template <class Sample> void fillInput(std::vector<Sample>& v, std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 9);
    const int k = kind(rng);
    const double level = k == 0 ? 0.0 : k == 1 ? 1e-30 : k == 2 ? 4.0 : k == 3 ? 1e-3 : 0.7;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto& x : v) {
        x = static_cast<Sample>(u(rng) * level);
        const int odd = std::uniform_int_distribution<int>(0, 4000)(rng);
        if (odd == 0)
            x = std::numeric_limits<Sample>::quiet_NaN();
        else if (odd == 1)
            x = std::numeric_limits<Sample>::infinity();
        else if (odd == 2)
            x = std::numeric_limits<Sample>::denorm_min();
        else if (odd == 3)
            x = static_cast<Sample>(1.18e-23);
        else if (odd == 4)
            x = -0.0;
    }
}

template <class T> bool sameBits(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// One side's value of a state held in lanes (fast) or per side (plain).
double side(F64x2 v, int s) {
    return s == 0 ? v.left() : v.right();
}
double side(double v, int) {
    return v;
}
template <std::size_t N> double side(const std::array<double, N>& v, int s) {
    return v[static_cast<std::size_t>(s)];
}

// The whole state of both engines, bit for bit: noise states, every glided control's points and
// phase, the nine crossovers of the three equaliser passes, the compressor, the tape and console
// correctors and both cascades.
template <class Fast, class Plain>
void expectSameState(const Fast& fastEngine, const Plain& plainEngine, int sides, int call) {
    const auto& fast = fastEngine.state();
    const auto& plain = plainEngine.state();
    auto same = [&](double f, double p, const char* what, int k = 0) {
        EXPECT_TRUE(sameBits(f, p)) << what << " " << k << ", call " << call << ": " << f << " vs " << p;
    };
    for (int s = 0; s < sides; ++s)
        ASSERT_EQ(fastEngine.noiseState(s), plainEngine.noiseState(s)) << "call " << call;

    same(fast.smoothing.phase, plain.smoothing.phase, "smoothing phase");
    for (int k = 0; k < (sides == 2 ? 14 : 13); ++k) {
        const auto i = static_cast<std::size_t>(k);
        const auto& c = plain.smoothing.controls[i];
        same(fast.smoothing.newest[i], c.newest, "newest target of control", k);
        same(fast.smoothing.middle[i], c.middle, "middle target of control", k);
        same(fast.smoothing.oldest[i], c.oldest, "oldest target of control", k);
        same(fast.smoothing.current[i], c.current, "current value of control", k);
    }

    auto sameEq = [&](const auto& f, const auto& p, int pass) {
        auto sameLowpass = [&](const auto& fl, const auto& pl, int which) {
            const int k = 10 * pass + which;
            same(fl.phase, pl.phase, "crossover phase (pass * 10 + crossover)", k);
            for (int s = 0; s < sides; ++s) {
                same(side(fl.accumulator, s), side(pl.accumulator, s), "crossover accumulator", k);
                same(side(fl.newest, s), side(pl.newest, s), "crossover newest point", k);
                same(side(fl.middle, s), side(pl.middle, s), "crossover middle point", k);
                same(side(fl.oldest, s), side(pl.oldest, s), "crossover oldest point", k);
            }
        };
        sameLowpass(f.highLowpass, p.highLowpass, 0);
        sameLowpass(f.midLowpass, p.midLowpass, 1);
        sameLowpass(f.bassLowpass, p.bassLowpass, 2);
    };
    sameEq(fast.eqPreComp, plain.eqPreComp, 0);
    sameEq(fast.eqPostComp, plain.eqPostComp, 1);
    sameEq(fast.eqPostTape, plain.eqPostTape, 2);

    const auto& fc = fast.compressor;
    const auto& pc = plain.compressor;
    const double fv[] = {fc.peak,      fc.envSum,    fc.envPhase, fc.envNewest,
                         fc.envMiddle, fc.envOldest, fc.compGain};
    const double pv[] = {pc.peak,      pc.envSum,    pc.envPhase, pc.envNewest,
                         pc.envMiddle, pc.envOldest, pc.compGain};
    for (int k = 0; k < 7; ++k)
        same(fv[k], pv[k], "compressor value", k);

    auto sameCorrector = [&](const auto& f, const auto& p, const char* what) {
        for (int s = 0; s < sides; ++s) {
            const auto& ps = p[static_cast<std::size_t>(s)];
            same(side(f.h0, s), ps.h0, what, s);
            same(side(f.h1, s), ps.h1, what, s);
            same(side(f.h2, s), ps.h2, what, s);
            same(side(f.h3, s), ps.h3, what, s);
        }
    };
    sameCorrector(fast.tape.corrector, plain.tape.corrector, "tape corrector of side");
    sameCorrector(fast.console.corrector, plain.console.corrector, "console corrector of side");

    ASSERT_EQ(fast.hipassCascade.cleared, plain.hipassCascade.cleared) << "call " << call;
    ASSERT_EQ(fast.lowpassCascade.cleared, plain.lowpassCascade.cleared) << "call " << call;
    for (int s = 0; s < sides; ++s) {
        const auto ss = static_cast<std::size_t>(s);
        ASSERT_TRUE(sameBits(fast.hipassCascade.level[ss], plain.hipassCascade.level[ss])) << "call " << call;
        ASSERT_TRUE(sameBits(fast.hipassCascade.slope[ss], plain.hipassCascade.slope[ss])) << "call " << call;
        ASSERT_TRUE(sameBits(fast.lowpassCascade.level[ss], plain.lowpassCascade.level[ss]))
            << "call " << call;
        ASSERT_TRUE(sameBits(fast.lowpassCascade.slope[ss], plain.lowpassCascade.slope[ss]))
            << "call " << call;
    }
}

// Runs `calls` random calls through both engines from the same seeds and compares after each.
template <class Fast, class Plain> void compareRuns(std::uint32_t seed, int calls) {
    constexpr int kSides = Fast::kSides;
    std::mt19937 rng(seed);
    Fast fast;
    Plain plain;
    std::array<std::uint32_t, kSides> seeds{};
    for (auto& s : seeds)
        s = static_cast<std::uint32_t>(rng()) | 16386u;
    fast.resetWithSeeds(seeds);
    plain.resetWithSeeds(seeds);

    ScriptedParams pf, pp;
    const double rates[] = {44100.0, 48000.0, 96000.0, 88200.0, 22050.0, 11025.0, 192000.0, 0.0};
    std::uniform_int_distribution<int> percent(0, 99);
    for (int call = 0; call < calls; ++call) {
        // Controls: sometimes a few changes, sometimes everything engaged, sometimes defaults.
        const int what = percent(rng);
        if (what < 5) {
            pf = ScriptedParams{};
        } else if (what < 25) {
            engageEverything(pf, rng);
        } else if (what < 60) {
            const int changes = std::uniform_int_distribution<int>(1, 4)(rng);
            for (int c = 0; c < changes; ++c)
                pf.v[std::uniform_int_distribution<std::size_t>(0, kNumParams - 1)(rng)] = pickControl(rng);
        }
        pf.drifting = percent(rng) < 10;
        pf.reads = 0;
        pp = pf;

        const double rate = rates[std::uniform_int_distribution<std::size_t>(0, std::size(rates) - 1)(rng)];
        const int sizeKind = percent(rng);
        const std::int64_t frames = sizeKind < 3 ? -1 - sizeKind
                                    : sizeKind < 30
                                        ? std::uniform_int_distribution<std::int64_t>(1, 8)(rng)
                                        : std::uniform_int_distribution<std::int64_t>(0, 1100)(rng);
        const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 1;
        const bool inPlace = percent(rng) < 30;
        const bool wide = kSides == 2 && percent(rng) < 25;

        if (wide) {
            std::vector<double> in[2], outF[2], outP[2];
            for (int s = 0; s < 2; ++s) {
                in[s].resize(n);
                fillInput(in[s], rng);
                outF[s] = inPlace ? in[s] : std::vector<double>(n, 0.0);
                outP[s] = inPlace ? in[s] : std::vector<double>(n, 0.0);
            }
            const double* srcF[2] = {inPlace ? outF[0].data() : in[0].data(),
                                     inPlace ? outF[1].data() : in[1].data()};
            const double* srcP[2] = {inPlace ? outP[0].data() : in[0].data(),
                                     inPlace ? outP[1].data() : in[1].data()};
            double* dstF[2] = {outF[0].data(), outF[1].data()};
            double* dstP[2] = {outP[0].data(), outP[1].data()};
            if constexpr (kSides == 2) {
                fast.processDoubleReplacing(pf, rate, srcF, dstF, frames);
                plain.processDoubleReplacing(pp, rate, srcP, dstP, frames);
            }
            for (int s = 0; s < 2; ++s)
                ASSERT_EQ(std::memcmp(outF[s].data(), outP[s].data(), n * sizeof(double)), 0)
                    << "call " << call;
        } else {
            std::vector<float> in[kSides], outF[kSides], outP[kSides];
            const float* srcF[kSides];
            const float* srcP[kSides];
            float* dstF[kSides];
            float* dstP[kSides];
            for (int s = 0; s < kSides; ++s) {
                in[s].resize(n);
                fillInput(in[s], rng);
                outF[s] = inPlace ? in[s] : std::vector<float>(n, 0.0f);
                outP[s] = inPlace ? in[s] : std::vector<float>(n, 0.0f);
                srcF[s] = inPlace ? outF[s].data() : in[s].data();
                srcP[s] = inPlace ? outP[s].data() : in[s].data();
                dstF[s] = outF[s].data();
                dstP[s] = outP[s].data();
            }
            fast.processReplacing(pf, rate, srcF, dstF, frames);
            plain.processReplacing(pp, rate, srcP, dstP, frames);
            for (int s = 0; s < kSides; ++s)
                ASSERT_EQ(std::memcmp(outF[s].data(), outP[s].data(), n * sizeof(float)), 0)
                    << "call " << call;
        }
        ASSERT_EQ(pf.reads, pp.reads) << "call " << call;
        expectSameState(fast, plain, kSides, call);
        if (::testing::Test::HasFailure())
            return;
    }
}

class FastPath : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(FastPath, StereoMatchesThePlainEngineBitForBit) {
    compareRuns<StripEngine, oracle::PlainStripEngine>(GetParam(), 400);
}

TEST_P(FastPath, ExtendedStereoMatchesThePlainEngineBitForBit) {
    compareRuns<StripEngineExtended, oracle::PlainStripEngineExtended>(GetParam() + 1000u, 400);
}

TEST_P(FastPath, MonoMatchesThePlainEngineBitForBit) {
    compareRuns<MonoStripEngine, oracle::PlainMonoStripEngine>(GetParam() + 2000u, 400);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FastPath, ::testing::Values(1u, 2u, 3u, 4u));

// Cascades that switch on and off within a call (short glides, long calls), so active and
// inactive frames alternate inside the engine's chunks, at every stage count.
TEST(FastPath, CascadesSwitchingWithinACallMatchThePlainEngine) {
    std::mt19937 rng(99);
    StripEngine fast;
    oracle::PlainStripEngine plain;
    fast.resetWithSeeds({0x1234567u, 0x89ABCDEu});
    plain.resetWithSeeds({0x1234567u, 0x89ABCDEu});
    ScriptedParams p;
    p.v[static_cast<std::size_t>(Param::Smooth)] = 0.0f; // updates every 64 frames
    std::vector<float> l(3000), r(3000);
    for (int call = 0; call < 60; ++call) {
        const float q = static_cast<float>(call % 12) / 11.0f;
        p.v[static_cast<std::size_t>(Param::HipassQ)] = q;
        p.v[static_cast<std::size_t>(Param::LowpasQ)] = 1.0f - q;
        p.v[static_cast<std::size_t>(Param::Hipass)] = call % 3 == 0 ? 0.0f : 0.3f;
        p.v[static_cast<std::size_t>(Param::Lowpass)] = call % 4 == 0 ? 1.0f : 0.6f;
        fillInput(l, rng);
        fillInput(r, rng);
        std::vector<float> outF[2] = {l, r}, outP[2] = {l, r};
        float* f[2] = {outF[0].data(), outF[1].data()};
        float* q2[2] = {outP[0].data(), outP[1].data()};
        const std::int64_t frames = 700 + call * 37;
        fast.processReplacing(p, 44100.0, f, f, frames);
        plain.processReplacing(p, 44100.0, q2, q2, frames);
        for (int s = 0; s < 2; ++s)
            ASSERT_EQ(std::memcmp(outF[s].data(), outP[s].data(), outF[s].size() * sizeof(float)), 0) << call;
        expectSameState(fast, plain, 2, call);
        if (::testing::Test::HasFailure())
            return;
    }
}

// Values that exercise every branch of the curves, the dither exponent and the noise scaling.
std::vector<double> probeValues(std::uint32_t seed, std::size_t n) {
    std::mt19937_64 rng(seed);
    std::vector<double> v = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             1.5,
                             -1.5,
                             0.5,
                             -0.5,
                             1e-300,
                             -1e-300,
                             4.9e-324,
                             -4.9e-324,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             std::nextafter(1.0, 2.0),
                             std::nextafter(-1.0, -2.0),
                             std::nextafter(1.0, 0.0),
                             1e-45,
                             1.4e-45,
                             3.4e38,
                             3.5e38,
                             1.17549435e-38,
                             1.1754942e-38};
    std::uniform_real_distribution<double> u(-1.6, 1.6);
    std::uniform_int_distribution<int> ex(-160, 140);
    while (v.size() < n) {
        v.push_back(u(rng));
        v.push_back(std::ldexp(u(rng), ex(rng)));  // every float exponent, subnormals included
        v.push_back(std::bit_cast<double>(rng())); // any bit pattern
    }
    return v;
}

// The two-sweep curve evaluation against the plain curve, value by value, in both layouts.
TEST(FastPath, CurveSweepsAreThePlainCurves) {
    const std::vector<double> v = probeValues(8, 300000);
    for (double a : {0.6180339887498949, 1.618033988749895}) {
        for (std::size_t at = 0; at + 128 <= v.size(); at += 128) {
            F64x2 x[64], shaped[64];
            double mono[128], monoShaped[128];
            for (int f = 0; f < 64; ++f)
                x[f] = F64x2::of(v[at + 2 * static_cast<std::size_t>(f)],
                                 v[at + 2 * static_cast<std::size_t>(f) + 1]);
            for (int f = 0; f < 128; ++f)
                mono[f] = v[at + static_cast<std::size_t>(f)];
            ConsoleStage<2>::curveFrames<64>(x, shaped, 64, a);
            ConsoleStage<1>::curveFrames<128>(mono, monoShaped, 128, a);
            for (int f = 0; f < 64; ++f) {
                ASSERT_TRUE(sameBits(shaped[f].left(), oracle::consoleCurve(x[f].left(), a))) << x[f].left();
                ASSERT_TRUE(sameBits(shaped[f].right(), oracle::consoleCurve(x[f].right(), a)))
                    << x[f].right();
            }
            for (int f = 0; f < 128; ++f)
                ASSERT_TRUE(sameBits(monoShaped[f], oracle::consoleCurve(mono[f], a))) << mono[f];
        }
    }
}

// The four-lane curve sweeps (two frames per vector, two vectors at a time) against the plain
// curve, value by value, runs of odd and even length: on the plain four lanes everywhere, on
// AVX2 where the processor has it.
void plainFourLaneCurves(const F64x2* x, F64x2* shaped, int frames, double a) {
    probes::fourLaneCurves<PlainF64x4>(x, shaped, frames, a);
}
void expectFourLaneCurvesArePlain(void (*curves)(const F64x2*, F64x2*, int, double)) {
    std::vector<double> v = probeValues(10, 300000);
    // Values the lane form of log1p leaves to the scalar function, now and then.
    for (std::size_t i = 1000; i < v.size(); i += 7919)
        v[i] = 0.5 + 0x1p-40;
    for (double a : {0.6180339887498949, 1.618033988749895}) {
        int frames = 64;
        for (std::size_t at = 0; at + 128 <= v.size(); at += 128) {
            F64x2 x[64], shaped[64];
            for (int f = 0; f < 64; ++f)
                x[f] = F64x2::of(v[at + 2 * static_cast<std::size_t>(f)],
                                 v[at + 2 * static_cast<std::size_t>(f) + 1]);
            frames = frames == 64 ? 1 + static_cast<int>(at % 63) : 64;
            curves(x, shaped, frames, a);
            for (int f = 0; f < frames; ++f) {
                ASSERT_TRUE(sameBits(shaped[f].left(), oracle::consoleCurve(x[f].left(), a))) << x[f].left();
                ASSERT_TRUE(sameBits(shaped[f].right(), oracle::consoleCurve(x[f].right(), a)))
                    << x[f].right();
            }
        }
    }
}

TEST(FastPath, FourLaneCurveSweepsAreThePlainCurves) {
    expectFourLaneCurvesArePlain(plainFourLaneCurves);
#if defined(FERROVOX_HAS_AVX2_PROBES)
    if (fourLanesUsable())
        expectFourLaneCurvesArePlain([](const F64x2* x, F64x2* shaped, int frames, double a) {
            double in[128] = {}, out[128] = {};
            for (int f = 0; f < frames; ++f)
                x[f].store(in + 2 * f);
            avx2probes::fourLaneCurves(in, out, frames, a);
            for (int f = 0; f < frames; ++f)
                shaped[f] = F64x2::load(out + 2 * f);
        });
#endif
}

// The tape curve where the engine takes the series' sum as G (its terms too small to change it):
// around the bound on G, down to the smallest normal G and below, against the full series.
void plainTapeFourLanes(const double* x, double* out) {
    probes::tapeFourLanes<PlainF64x4>(x, out);
}
TEST(FastPath, TapeSeriesEndsWhereItsTermsCannotChangeTheSum) {
    // G = x^1.5 in size: G = 2^-28 at x = 2^(-56/3); the smallest normal G at x = 2^(-2044/3).
    std::vector<double> x;
    std::mt19937_64 rng(12);
    for (double e : {-56.0 / 3.0, -2044.0 / 3.0, -10.0, -30.0, -200.0, -700.0, -1.0})
        for (int k = -300; k <= 300; ++k) {
            const double v = std::exp2(e) * (1.0 + k * 1e-4);
            x.push_back(v);
            x.push_back(-v);
            x.push_back(std::nextafter(v, 0.0));
        }
    for (int i = 0; i < 20000; ++i)
        x.push_back(std::ldexp(std::uniform_real_distribution<double>(-1.27, 1.27)(rng),
                               -std::uniform_int_distribution<int>(0, 700)(rng)));
    while (x.size() % 4 != 0)
        x.push_back(0.5);
    std::vector<double> out4(x.size());
    for (std::size_t i = 0; i < x.size(); i += 4) {
        plainTapeFourLanes(&x[i], &out4[i]);
        for (std::size_t k = i; k < i + 4; ++k) {
            const double want = oracle::tapeShape<double>(x[k]);
            ASSERT_TRUE(sameBits(tapeShape<double>(x[k]), want)) << x[k];
            ASSERT_TRUE(sameBits(out4[k], want)) << x[k];
        }
        for (std::size_t k = i; k < i + 4; k += 2) {
            const F64x2 two = tapeShapeLanes(F64x2::of(x[k], x[k + 1]));
            ASSERT_TRUE(sameBits(two.left(), oracle::tapeShape<double>(x[k]))) << x[k];
            ASSERT_TRUE(sameBits(two.right(), oracle::tapeShape<double>(x[k + 1]))) << x[k + 1];
        }
#if defined(FERROVOX_HAS_AVX2_PROBES)
        if (fourLanesUsable()) {
            double avx2[4];
            avx2probes::tapeFourLanes(&x[i], avx2);
            for (std::size_t k = 0; k < 4; ++k)
                ASSERT_TRUE(sameBits(avx2[k], out4[i + k])) << x[i + k];
        }
#endif
    }
}

// The inline minimum and maximum against the C library's fmin and fmax, zeros and NaNs included.
// Which zero fmin and fmax return for +0 against -0, and which NaN for two NaNs, is left open by C
// (an inlined builtin and the library call differ, as they do in the sanitizer build); the engine
// never compares zeros of opposite sign or two NaNs, so there any zero or NaN is accepted.
TEST(FastPath, InlineMinAndMaxAreTheLibraryFunctions) {
    std::vector<double> v = probeValues(9, 3000);
    v.push_back(std::bit_cast<double>(0x7FF8000000000123ull)); // a quiet NaN with a payload
    v.push_back(std::bit_cast<double>(0xFFF8000000000000ull));
    for (double a : v) {
        for (double b : v) {
            if (a == 0.0 && b == 0.0 && std::signbit(a) != std::signbit(b)) {
                ASSERT_EQ(minNum(a, b), 0.0);
                ASSERT_EQ(maxNum(a, b), 0.0);
                continue;
            }
            if (std::isnan(a) && std::isnan(b)) {
                ASSERT_TRUE(std::isnan(minNum(a, b)) && std::isnan(maxNum(a, b)));
                continue;
            }
            ASSERT_TRUE(sameBits(minNum(a, b), std::fmin(a, b))) << a << " " << b;
            ASSERT_TRUE(sameBits(maxNum(a, b), std::fmax(a, b))) << a << " " << b;
        }
    }
}

TEST(FastPath, DitherFromTheFloatsBitsIsFrexpAndLdexp) {
    std::mt19937 rng(6);
    for (double v : probeValues(7, 600000)) {
        const std::uint32_t s = static_cast<std::uint32_t>(rng());
        ASSERT_EQ(ditherExponent(v), oracle::ditherExponent(v)) << v;
        ASSERT_TRUE(sameBits(addDither<double>(v, s), oracle::addDither<double>(v, s))) << v;
        ASSERT_TRUE(sameBits(addDither<long double>(v, s), oracle::addDither<long double>(v, s))) << v;
    }
    // Noise states at both ends, and the one that centres to exactly zero.
    for (std::uint32_t s : {0u, 1u, 2147483647u, 2147483648u, 4294967295u})
        for (double v : {0.0, 1e-40, 0.25, -3.0e38})
            ASSERT_TRUE(sameBits(addDither<double>(v, s), oracle::addDither<double>(v, s))) << v;
}

// The mono kernel's strided entry against the plain engine, interleaved channels.
TEST(FastPath, MonoStridedMatchesThePlainEngine) {
    std::mt19937 rng(77);
    MonoStripEngine fast;
    oracle::PlainMonoStripEngine plain;
    fast.resetWithSeeds({0xC0FFEEu});
    plain.resetWithSeeds({0xC0FFEEu});
    ScriptedParams p;
    engageEverything(p, rng);
    std::vector<float> inter(3 * 2048);
    fillInput(inter, rng);
    std::vector<float> outF(inter.size()), outP(inter.size());
    for (int call = 0; call < 8; ++call) {
        fast.processStrided(p, 48000.0, inter.data() + 1, outF.data() + 1, 2048, 3);
        plain.processStrided(p, 48000.0, inter.data() + 1, outP.data() + 1, 2048, 3);
        ASSERT_EQ(std::memcmp(outF.data(), outP.data(), outF.size() * sizeof(float)), 0) << "call " << call;
        expectSameState(fast, plain, 1, call);
    }
}

} // namespace
