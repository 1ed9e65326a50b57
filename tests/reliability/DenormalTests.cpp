// Denormals: silence after loud input must not run the strip on subnormal numbers. ARM has no
// denormals-are-zero by default and x86 code does not set it either, so the engine's near-zero
// guard has to keep every decaying state far above that range. Counted, not timed (timing
// means nothing under emulation): an operation whose exact result lies in the subnormal range
// raises the processor's underflow flag (MXCSR on x86, FPSR on ARM), read here after every
// block of the silence; and at its end no filter or envelope state may be subnormal.
#include "ParameterSet.h"
#include "StripChain.h"

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {
using namespace ferrovox;

enum class Kind { Stereo, StereoExtended, Mono };

struct Case {
    const char* name;
    Kind kind;
    bool doublePrecision;
    std::vector<std::pair<Param, float>> settings;
};

// Every stage with state engaged, except the tape (see below): both curves, the equaliser's
// gains, the compressor in both modes and both cascades at many stages.
const std::vector<std::pair<Param, float>> kEngaged = {
    {Param::ChaBus, 1.0f}, {Param::High, 0.9f},    {Param::Bass, 0.1f},    {Param::Thresh, 0.3f},
    {Param::Hipass, 0.2f}, {Param::HipassQ, 1.0f}, {Param::Lowpass, 0.7f}, {Param::LowpasQ, 1.0f}};
std::vector<std::pair<Param, float>> engagedInverse() {
    auto s = kEngaged;
    s.push_back({Param::InvWet, 1.0f});
    return s;
}

const std::vector<Case> kCases = {
    {"StereoDefaults", Kind::Stereo, false, {}},
    {"StereoEngaged", Kind::Stereo, false, kEngaged},
    {"StereoEngagedInverse64", Kind::Stereo, true, engagedInverse()},
    {"ExtendedEngaged", Kind::StereoExtended, false, kEngaged},
    {"MonoDefaults", Kind::Mono, false, {}},
    {"MonoEngaged64", Kind::Mono, true, kEngaged},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

constexpr std::int64_t kBlock = 512;
constexpr double kRate = 44100.0;

struct Outcome {
    int underflowBlocks = 0;
    int blocks = 0;
    std::vector<double> state; // filter and envelope states at the end
};

// One second of loud noise (with overs), then `seconds` of digital silence.
template <class Engine, class Sample>
Outcome silenceAfterLoud(const std::vector<std::pair<Param, float>>& settings, int seconds) {
    constexpr int kSides = Engine::kSides;
    ParameterSet params;
    for (auto [p, v] : settings)
        params.set(p, v);
    Engine engine;
    std::array<std::uint32_t, kSides> seeds{};
    for (int s = 0; s < kSides; ++s)
        seeds[static_cast<std::size_t>(s)] = 0x2545F491u + 7919u * static_cast<std::uint32_t>(s);
    engine.resetWithSeeds(seeds);

    std::vector<std::vector<Sample>> in(kSides, std::vector<Sample>(kBlock)), out = in;
    const Sample* ip[kSides];
    Sample* op[kSides];
    for (int s = 0; s < kSides; ++s) {
        ip[s] = in[static_cast<std::size_t>(s)].data();
        op[s] = out[static_cast<std::size_t>(s)].data();
    }
    auto block = [&] {
        if constexpr (sizeof(Sample) == sizeof(float))
            engine.processReplacing(params, kRate, ip, op, kBlock);
        else
            engine.processDoubleReplacing(params, kRate, ip, op, kBlock);
    };
    std::uint32_t noise = 1;
    for (int b = 0; b < static_cast<int>(kRate) / kBlock; ++b) {
        for (auto& side : in)
            for (auto& x : side) {
                noise = noise * 1664525u + 1013904223u;
                x = static_cast<Sample>(2.0 * (static_cast<double>(noise) / 2147483648.0 - 1.0));
            }
        block();
    }

    Outcome o;
    for (auto& side : in)
        for (auto& x : side)
            x = 0;
    for (int b = 0; b < seconds * static_cast<int>(kRate) / kBlock; ++b) {
        std::feclearexcept(FE_ALL_EXCEPT);
        block();
        o.underflowBlocks += std::fetestexcept(FE_UNDERFLOW) != 0;
        ++o.blocks;
    }
    for (const auto* cascade : {&engine.state().hipassCascade, &engine.state().lowpassCascade})
        for (int s = 0; s < kSides; ++s) {
            for (double v : cascade->level[static_cast<std::size_t>(s)])
                o.state.push_back(v);
            for (double v : cascade->slope[static_cast<std::size_t>(s)])
                o.state.push_back(v);
        }
    const StripCompressor& c = engine.state().compressor;
    o.state.insert(o.state.end(), {c.peak, c.envSum, c.envNewest, c.envMiddle, c.envOldest, c.compGain});
    return o;
}

template <class Engine> Outcome run(const Case& c, int seconds) {
    return c.doublePrecision ? silenceAfterLoud<Engine, double>(c.settings, seconds)
                             : silenceAfterLoud<Engine, float>(c.settings, seconds);
}

Outcome run(const Case& c, int seconds) {
    switch (c.kind) {
    case Kind::Stereo:
        return run<StripEngine>(c, seconds);
    case Kind::StereoExtended:
        return run<StripEngineExtended>(c, seconds);
    case Kind::Mono:
        break;
    }
    return run<MonoStripEngine>(c, seconds);
}

class SilenceAfterLoud : public ::testing::TestWithParam<Case> {};

TEST_P(SilenceAfterLoud, NeverComputesASubnormal) {
    const Outcome o = run(GetParam(), 10);
    EXPECT_EQ(o.underflowBlocks, 0) << "blocks of silence with a subnormal result, of " << o.blocks;
    for (double v : o.state)
        EXPECT_NE(std::fpclassify(v), FP_SUBNORMAL) << v;
}

INSTANTIATE_TEST_SUITE_P(Cases, SilenceAfterLoud, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The tape stage sums its sine series to the 21st power of x * sqrt|x|. On the quiet signal
// that silence leaves (the guard's noise, around 1e-8 and below) the highest powers would fall
// below the smallest normal double; where every term lies below the last bit of the sum the
// stage takes the sum as it is, without forming them.
TEST(SilenceAfterLoudTape, NeverComputesASubnormal) {
    const Outcome o = run(Case{"Tape", Kind::Stereo, false, {{Param::More, 0.3f}}}, 10);
    EXPECT_EQ(o.underflowBlocks, 0) << "blocks of silence with a subnormal result, of " << o.blocks;
}

} // namespace
