// Engine under host stress: many instances at once, every supported sample rate with mixed
// block sizes, ten minutes of audio at parameter extremes, and recovery from non-finite, huge
// and absurd input.
#include "EngineDriver.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace ferrovox;
using namespace ferrovox::reliability;

// Every stage engaged except the compressor, whose call-start threshold copy is the one
// per-call value that depends on where blocks begin while a control glides.
const std::vector<std::pair<Param, float>> kAllButCompressor = {
    {Param::ChaBus, 1.0f},  {Param::Input, 0.8f},  {Param::High, 0.9f},    {Param::Bass, 0.1f},
    {Param::More, 0.8f},    {Param::Hipass, 0.2f}, {Param::HipassQ, 0.6f}, {Param::Lowpass, 0.7f},
    {Param::LowpasQ, 1.0f}, {Param::Pan, 0.3f}};

const std::vector<std::pair<Param, float>> kEverything = {
    {Param::ChaBus, 1.0f},  {Param::Input, 1.0f},   {Param::High, 1.0f},   {Param::Bass, 1.0f},
    {Param::Thresh, 0.0f},  {Param::InvWet, 1.0f},  {Param::More, 1.0f},   {Param::Hipass, 0.2f},
    {Param::HipassQ, 1.0f}, {Param::Lowpass, 0.5f}, {Param::LowpasQ, 1.0f}};

template <class Sample> struct StereoBuffers {
    std::vector<Sample> l, r;
    explicit StereoBuffers(std::size_t n) : l(n), r(n) {}
};

// Renders `n` frames of noise (seeded by `signal`) in blocks whose sizes cycle through `sizes`.
template <class Engine>
std::vector<float> render(const std::vector<std::pair<Param, float>>& settings, double rate, std::size_t n,
                          const std::vector<std::int64_t>& sizes, std::uint32_t signal = 5) {
    ParameterSet params;
    for (auto [p, v] : settings)
        params.set(p, v);
    Engine engine;
    engine.resetWithSeeds({0x1234567u, 0x89ABCDEu});
    std::vector<float> l(n), r(n);
    fillNoise(l.data(), n, signal, 0.7f);
    fillNoise(r.data(), n, signal, 0.7f);
    std::size_t at = 0;
    for (std::size_t k = 0; at < n; ++k) {
        const auto frames = std::min<std::size_t>(static_cast<std::size_t>(sizes[k % sizes.size()]), n - at);
        float* io[2] = {l.data() + at, r.data() + at};
        engine.processReplacing(params, rate, io, io, static_cast<std::int64_t>(frames));
        at += frames;
    }
    l.insert(l.end(), r.begin(), r.end());
    return l;
}

bool allFinite(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

class EveryRate : public ::testing::TestWithParam<double> {};

// Blocks of any size from 1 to 8192, mixed, give the very samples of one long block: no state
// depends on where a call begins.
TEST_P(EveryRate, MixedBlockSizesMatchOneLongBlock) {
    const double rate = GetParam();
    const std::size_t n = 3 * 8192 + 4321;
    const auto whole = render<StripEngine>(kAllButCompressor, rate, n, {static_cast<std::int64_t>(n)});
    const auto mixed =
        render<StripEngine>(kAllButCompressor, rate, n, {1, 8192, 3, 512, 1000, 2, 4096, 7, 8191});
    ASSERT_TRUE(allFinite(whole));
    EXPECT_EQ(whole, mixed);
}

TEST_P(EveryRate, EverythingEngagedStaysFiniteAndAlive) {
    const double rate = GetParam();
    const auto out = render<StripEngine>(kEverything, rate, 40000, {1, 8192, 64, 5000, 333});
    ASSERT_TRUE(allFinite(out));
    double energy = 0.0;
    for (std::size_t i = out.size() / 4; i < out.size() / 2; ++i)
        energy += static_cast<double>(out[i]) * static_cast<double>(out[i]);
    EXPECT_GT(energy, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, EveryRate,
                         ::testing::Values(8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0,
                                           96000.0, 176400.0, 192000.0, 352800.0, 384000.0));

// 64 instances processing at once on eight threads, each with its own audio and noise seeds,
// produce exactly what each produces alone: no instance shares state with another.
TEST(EngineStress, SixtyFourConcurrentInstancesKeepIndependentState) {
    constexpr int kInstances = 64, kThreads = 8, kBlocks = 24;
    constexpr std::int64_t kFrames = 512;
    auto configure = [](ParameterSet& p, int i) {
        p.set(Param::Thresh, static_cast<float>(i % 8) / 8.0f);
        p.set(Param::More, static_cast<float>(i % 5) / 4.0f);
        p.set(Param::Hipass, static_cast<float>(i % 3) / 6.0f);
        p.set(Param::LowpasQ, static_cast<float>(i % 4) / 3.0f);
        p.set(Param::Lowpass, 0.5f + static_cast<float>(i % 2) / 4.0f);
    };
    struct Instance {
        ParameterSet params;
        StripEngine engine;
        std::vector<float> l, r;
    };
    auto make = [&](int i) {
        auto inst = std::make_unique<Instance>();
        configure(inst->params, i);
        inst->engine.resetWithSeeds(
            {17u + 31u * static_cast<std::uint32_t>(i), 1000003u * (1u + static_cast<std::uint32_t>(i))});
        std::uint32_t seed = 100u + static_cast<std::uint32_t>(i);
        inst->l.resize(kBlocks * kFrames);
        inst->r.resize(kBlocks * kFrames);
        fillNoise(inst->l.data(), inst->l.size(), seed, 0.5f);
        fillNoise(inst->r.data(), inst->r.size(), seed, 0.5f);
        return inst;
    };
    auto step = [&](Instance& inst, int block) {
        float* io[2] = {inst.l.data() + block * kFrames, inst.r.data() + block * kFrames};
        inst.engine.processReplacing(inst.params, 48000.0, io, io, kFrames);
    };

    std::vector<std::unique_ptr<Instance>> alone, together;
    for (int i = 0; i < kInstances; ++i) {
        alone.push_back(make(i));
        for (int b = 0; b < kBlocks; ++b)
            step(*alone.back(), b);
        together.push_back(make(i));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int b = 0; b < kBlocks; ++b)
                for (int i = t; i < kInstances; i += kThreads)
                    step(*together[static_cast<std::size_t>(i)], b);
        });
    for (auto& th : threads)
        th.join();
    for (int i = 0; i < kInstances; ++i) {
        EXPECT_EQ(together[static_cast<std::size_t>(i)]->l, alone[static_cast<std::size_t>(i)]->l)
            << "instance " << i;
        EXPECT_EQ(together[static_cast<std::size_t>(i)]->r, alone[static_cast<std::size_t>(i)]->r)
            << "instance " << i;
    }
}

// Ten minutes of audio at 44100 Hz through one instance while the controls jump between
// extreme corners every five seconds, both sample widths, with stretches of silence and of
// clipping-level input: every output sample stays finite.
TEST(EngineStress, TenMinutesAtParameterExtremesStayFinite) {
    constexpr double kRate = 44100.0;
    constexpr std::int64_t kTotal = 10 * 60 * 44100;
    constexpr std::int64_t kCorner = 5 * 44100;
    EngineDriver<StripEngine> d(11);
    std::uint32_t bits = 0xC0FFEEu;
    const std::int64_t sizes[] = {1, 8192, 17, 512, 4096, 333, 8192, 64};
    std::int64_t done = 0, nextCorner = 0;
    int corner = 0;
    for (std::size_t k = 0; done < kTotal; ++k) {
        if (done >= nextCorner) {
            // Corner 0 is every control at 0, corner 1 every control at 1; the rest mix 0 and 1.
            for (int p = 0; p < kNumParams; ++p) {
                bits = bits * 1664525u + 1013904223u;
                const float v = corner == 0 ? 0.0f : corner == 1 ? 1.0f : static_cast<float>(bits >> 31);
                d.set(static_cast<Param>(p), v);
            }
            // Input level per corner: silence, normal, or the loudest finite float.
            const int level = corner % 3;
            for (int s = 0; s < 2; ++s)
                for (std::int64_t i = 0; i < kMaxBlock; ++i) {
                    const float base =
                        (i % 2 ? 1.0f : -1.0f) * static_cast<float>((i * 7919) % 1000) / 1000.0f;
                    d.inputF(s)[i] = level == 0 ? 0.0f : level == 1 ? base : (i % 97 == 0 ? FLT_MAX : base);
                    d.inputD(s)[i] = static_cast<double>(d.inputF(s)[i]);
                }
            nextCorner += kCorner;
            ++corner;
        }
        const std::int64_t frames = std::min(sizes[k % 8], kTotal - done);
        d.process(frames, kRate, (k / 8) % 2 == 1);
        done += frames;
        if (!d.allFinite)
            FAIL() << "non-finite output in corner " << corner - 1 << " at frame " << done;
    }
    EXPECT_TRUE(d.allFinite);
}

// Bad input samples, in a burst of 300 frames in two blocks of 4096, with every stage engaged.
// NaN, infinities and values below the near-zero guard are read exactly as silence: the output
// is bit for bit that of an instance given zeros there. Huge finite values leave every output
// finite, and three seconds later the strip passes audio at about the level of an instance that
// never saw them.
struct BadInput {
    const char* name;
    double value;
    bool readAsSilence;
    bool wideOnly; // not a 32-bit float
};

const BadInput kBadInputs[] = {
    {"nan", std::numeric_limits<double>::quiet_NaN(), true, false},
    {"inf", std::numeric_limits<double>::infinity(), true, false},
    {"minus_inf", -std::numeric_limits<double>::infinity(), true, false},
    {"smallest_subnormal", static_cast<double>(std::numeric_limits<float>::denorm_min()), true, false},
    {"flt_max", static_cast<double>(FLT_MAX), false, false},
    {"minus_flt_max", -static_cast<double>(FLT_MAX), false, false},
    {"1e30", 1e30, false, false},
    {"1e300", 1e300, false, true},
    {"minus_1e300", -1e300, false, true},
};

enum class Strip { Stereo32, Stereo64, Mono32 };

struct RecoveryCase {
    BadInput bad;
    Strip strip;
    bool bothChannels;
};

std::string caseName(const RecoveryCase& c) {
    const char* strip = c.strip == Strip::Stereo32   ? "stereo32"
                        : c.strip == Strip::Stereo64 ? "stereo64"
                                                     : "mono";
    return std::string(c.bad.name) + "_" + strip + (c.bothChannels ? "_both" : "");
}

void PrintTo(const RecoveryCase& c, std::ostream* os) {
    *os << caseName(c);
}

std::vector<RecoveryCase> recoveryCases() {
    std::vector<RecoveryCase> cases;
    for (const auto& bad : kBadInputs)
        for (Strip strip : {Strip::Stereo32, Strip::Stereo64, Strip::Mono32}) {
            if (bad.wideOnly && strip != Strip::Stereo64)
                continue;
            cases.push_back({bad, strip, false});
            if (strip != Strip::Mono32)
                cases.push_back({bad, strip, true});
        }
    return cases;
}

template <class Engine> void expectRecovery(const RecoveryCase& c) {
    constexpr int kSides = Engine::kSides;
    const bool wide = c.strip == Strip::Stereo64;
    EngineDriver<Engine> hit(21), twin(21);
    for (auto [p, v] : kEverything) {
        hit.set(p, v);
        twin.set(p, v);
    }
    constexpr std::int64_t kBlock = 4096;
    constexpr int kBurst = 300;
    std::vector<double> original[kSides];
    for (int s = 0; s < kSides; ++s)
        original[s].assign(hit.inputD(s), hit.inputD(s) + kBurst);
    auto fill = [&](EngineDriver<Engine>& d, int side, auto value) {
        for (int i = 0; i < kBurst; ++i) {
            const double v = value(i);
            d.inputD(side)[i] = v;
            d.inputF(side)[i] = static_cast<float>(v);
        }
    };
    double hitEnergy = 0.0, twinEnergy = 0.0;
    for (int b = 0; b < 40; ++b) {
        if (b == 5) {
            for (int s = 0; s < (c.bothChannels ? kSides : 1); ++s) {
                fill(hit, s, [&](int) { return c.bad.value; });
                if (c.bad.readAsSilence)
                    fill(twin, s, [](int) { return 0.0; });
            }
        } else if (b == 7) {
            for (int s = 0; s < kSides; ++s) {
                fill(hit, s, [&](int i) { return original[s][static_cast<std::size_t>(i)]; });
                fill(twin, s, [&](int i) { return original[s][static_cast<std::size_t>(i)]; });
            }
        }
        hit.process(kBlock, 44100.0, wide);
        twin.process(kBlock, 44100.0, wide);
        ASSERT_TRUE(hit.allFinite) << "block " << b;
        for (int s = 0; s < kSides; ++s)
            for (std::int64_t i = 0; i < kBlock; ++i) {
                if (c.bad.readAsSilence) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(hit.output(s, i)),
                              std::bit_cast<std::uint64_t>(twin.output(s, i)))
                        << "block " << b << " frame " << i;
                }
                if (b >= 30) {
                    hitEnergy += hit.output(s, i) * hit.output(s, i);
                    twinEnergy += twin.output(s, i) * twin.output(s, i);
                }
            }
    }
    ASSERT_GT(twinEnergy, 0.0);
    EXPECT_GT(hitEnergy, 0.25 * twinEnergy);
    EXPECT_LT(hitEnergy, 4.0 * twinEnergy);
}

class EngineRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(EngineRecovery, BadInputIsReadSafelyAndTheStripRecovers) {
    const auto& c = GetParam();
    if (c.strip == Strip::Mono32)
        expectRecovery<MonoStripEngine>(c);
    else
        expectRecovery<StripEngine>(c);
}

INSTANTIATE_TEST_SUITE_P(Table, EngineRecovery, ::testing::ValuesIn(recoveryCases()), [](const auto& param) {
    const auto& c = param.param;
    const char* strip = c.strip == Strip::Stereo32   ? "stereo32"
                        : c.strip == Strip::Stereo64 ? "stereo64"
                                                     : "mono";
    return std::string(c.bad.name) + "_" + strip + (c.bothChannels ? "_both" : "");
});

// Absurd input with every control at 0.123 (the compressor inverse and mixed, the middle
// crossover's period at 999999 samples, a slow one-stage hipass): 4096 frames at +-1e30 once
// took seconds to leave the hipass and came back from the crossover 22 s later. Now the output of
// a 0 dBFS-bounded signal is below 0 dBFS from 10 ms after the burst, for the next 30 seconds.
struct BurstCase {
    const char* name;
    double value;
    bool alternating;
    bool wide;
};

TEST(EngineRecovery, AbsurdBurstLeavesNoEnergyBehind) {
    const BurstCase cases[] = {
        {"32-bit, alternating +-1e30", 1e30, true, false},
        {"32-bit, +1e30 held", 1e30, false, false},
        {"64-bit, alternating +-1e300", 1e300, true, true},
    };
    constexpr std::int64_t kBlock = 4096;
    constexpr std::int64_t kSettle = 441; // 10 ms
    constexpr int kBlocksAfter = 30 * 44100 / kBlock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineDriver<StripEngine> d(31);
        for (int p = 0; p < kNumParams; ++p)
            d.set(static_cast<Param>(p), 0.123f);
        std::vector<double> signal[2];
        for (int s = 0; s < 2; ++s)
            signal[s].assign(d.inputD(s), d.inputD(s) + kBlock);
        auto load = [&](bool burst) {
            for (int s = 0; s < 2; ++s)
                for (std::int64_t i = 0; i < kBlock; ++i) {
                    const double v = burst ? (c.alternating && i % 2 ? -c.value : c.value) : signal[s][i];
                    d.inputD(s)[i] = v;
                    d.inputF(s)[i] = static_cast<float>(std::min(v, static_cast<double>(FLT_MAX)));
                }
        };
        load(false);
        for (int b = 0; b < 4; ++b)
            d.process(kBlock, 44100.0, c.wide);
        load(true);
        d.process(kBlock, 44100.0, c.wide);
        load(false);
        double peak = 0.0;
        std::int64_t lastLoud = -1;
        for (int b = 0; b < kBlocksAfter; ++b) {
            d.process(kBlock, 44100.0, c.wide);
            for (int s = 0; s < 2; ++s)
                for (std::int64_t i = 0; i < kBlock; ++i) {
                    const double v = std::fabs(d.output(s, i));
                    if (b * kBlock + i >= kSettle)
                        peak = std::max(peak, v);
                    if (!(v < 1.0))
                        lastLoud = b * kBlock + i;
                }
        }
        EXPECT_TRUE(d.allFinite);
        EXPECT_LT(lastLoud, kSettle) << "frames after the burst";
        EXPECT_LT(peak, 1.0);
    }
}

// Finite input far beyond any audio must not overflow the chain either: a float near FLT_MAX
// with the trim and band gains up and no channel curve once wrote an infinite sample, a 64-bit
// block at 1e200 left state that made later 32-bit blocks infinite, and 64-bit input near
// DBL_MAX turned the filter cascades to NaN for good.
struct HugeCase {
    const char* name;
    std::vector<std::pair<Param, float>> settings;
    double value;
    bool loudBlockIsDouble;
};

TEST(EngineRecovery, HugeFiniteInputNeverOverflows) {
    const HugeCase cases[] = {
        {"float near FLT_MAX, gain up, no channel curve",
         {{Param::ChaBus, 0.6f}, {Param::Input, 1.0f}, {Param::High, 1.0f}, {Param::Bass, 1.0f}},
         static_cast<double>(FLT_MAX),
         false},
        {"64-bit 1e200 block, then 32-bit blocks",
         {{Param::ChaBus, 1.0f}, {Param::Hipass, 0.5f}, {Param::HipassQ, 1.0f}},
         1e200,
         true},
        {"64-bit DBL_MAX into both cascades",
         {{Param::Hipass, 0.5f}, {Param::HipassQ, 1.0f}, {Param::Lowpass, 0.5f}, {Param::LowpasQ, 1.0f}},
         std::numeric_limits<double>::max(),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineDriver<StripEngine> d(8);
        for (auto [p, v] : c.settings)
            d.set(p, v);
        int firstBad = -1;
        for (int b = 0; b < 30 && firstBad < 0; ++b) {
            const bool loud = b == 10;
            for (int s = 0; s < 2; ++s)
                for (int i = 0; i < 512; ++i) {
                    const double x = 0.4 * std::sin(0.03 * i);
                    d.inputD(s)[i] = loud ? c.value * (i % 2 ? 1.0 : -1.0) : x;
                    d.inputF(s)[i] = loud
                                         ? static_cast<float>(std::min(c.value, static_cast<double>(FLT_MAX)))
                                         : static_cast<float>(x);
                }
            d.process(512, 44100.0, loud && c.loudBlockIsDouble);
            if (!d.allFinite)
                firstBad = b;
        }
        EXPECT_EQ(firstBad, -1) << "first block with a non-finite sample";
    }
}

} // namespace
