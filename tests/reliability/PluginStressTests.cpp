// The CLAP and VST3 modules under host stress, loaded from their files as hosts load them:
// a thousand create, activate, process and destroy cycles per plug-in (the sanitizer build's
// leak checker sees anything left behind), the mode walk at every block size, hostile
// parameter values, and many instances on many threads keeping their own state.
#include "PluginDriver.h"
#include "SideBySide.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <limits>

namespace {
using namespace ferrovox;
using namespace ferrovox::reliability;

class PluginStress : public ::testing::TestWithParam<PluginCase> {
  protected:
    void SetUp() override { ASSERT_TRUE(Modules::get().ok()) << Modules::get().error(); }
};

TEST_P(PluginStress, ThousandCreateActivateProcessDestroyCycles) {
    for (int cycle = 0; cycle < 1000; ++cycle) {
        PluginDriver d(GetParam(), 8000.0 + 376.0 * cycle);
        ASSERT_TRUE(d.ok()) << "cycle " << cycle;
        d.set(static_cast<Param>(cycle % kNumParams), static_cast<float>(cycle % 3) / 2.0f);
        d.process(256, 8000.0 + 376.0 * cycle, cycle % 2 == 1);
        ASSERT_EQ(d.instance->saveState().size(), 88u);
        ASSERT_TRUE(d.allFinite) << "cycle " << cycle;
    }
}

TEST_P(PluginStress, ModeWalkAtEveryBlockSizeStaysFinite) {
    PluginDriver d(GetParam(), 96000.0, 9);
    ASSERT_TRUE(d.ok());
    runWalk(d, 2);
    for (std::int64_t frames = 1; frames <= kMaxBlock; frames = frames * 2 + 1)
        d.process(frames, 96000.0, frames % 2 == 0);
    EXPECT_TRUE(d.allFinite);
}

// Whatever a host sends as a parameter value, the stored value stays within 0..1 (a NaN
// keeps the value it would replace) and the sound stays finite.
TEST_P(PluginStress, HostileParameterValuesKeepTheStoredRange) {
    PluginDriver d(GetParam(), 44100.0, 3);
    ASSERT_TRUE(d.ok());
    const double hostile[] = {std::numeric_limits<double>::quiet_NaN(),
                              INFINITY,
                              -INFINITY,
                              -1.0,
                              2.0,
                              1e300,
                              -1e-300,
                              DBL_MAX,
                              0.5};
    for (double v : hostile) {
        for (std::uint32_t id = 0; id < 24; ++id)
            d.instance->queue(id, v, 0);
        d.instance->queue(0xFFFFFFFFu, v, 0);
        d.process(1024, 44100.0, false);
        d.process(1024, 44100.0, true);
        const auto state = d.instance->saveState();
        ASSERT_EQ(state.size(), 88u);
        for (int i = 0; i < kNumParams; ++i) {
            const float stored = pluginhost::chunkValue(state, i);
            ASSERT_TRUE(stored >= 0.0f && stored <= 1.0f) << "value " << v << " index " << i;
        }
    }
    EXPECT_TRUE(d.allFinite);
}

// 32 instances on eight threads, each activated and fed on its own, give what each gives alone.
TEST_P(PluginStress, ConcurrentInstancesKeepIndependentState) {
    constexpr int kInstances = 32, kThreads = 8, kBlocks = 12;
    auto open = [&](int i) {
        std::srand(static_cast<unsigned>(1000 + i)); // activation draws the noise seeds from rand()
        auto d = std::make_unique<PluginDriver>(GetParam(), 48000.0, static_cast<std::uint32_t>(i + 1));
        d->set(Param::Thresh, static_cast<float>(i % 4) / 4.0f);
        d->set(Param::More, static_cast<float>(i % 3) / 2.0f);
        d->set(Param::Lowpass, 0.6f);
        return d;
    };
    auto run = [](PluginDriver& d, std::vector<float>& sink) {
        for (int b = 0; b < kBlocks; ++b) {
            d.process(512, 48000.0, false);
            sink.insert(sink.end(), d.outputF(0), d.outputF(0) + 512);
        }
    };
    ASSERT_TRUE(open(0)->ok());
    expectAloneAndTogetherAlike(kInstances, kThreads, open, run);
}

INSTANTIATE_TEST_SUITE_P(Formats, PluginStress, ::testing::ValuesIn(kPluginCases),
                         [](const ::testing::TestParamInfo<PluginCase>& p) { return p.param.name; });

} // namespace
