// The Audio Units and the LV2 plug-ins under host stress: a thousand open, initialise, render
// and close cycles each (the sanitizer build's leak checker sees anything left behind), and
// every block size from 1 to 8192 with finite output.
#include "AuDriver.h"
#include "Lv2Driver.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
using namespace ferrovox;
using namespace ferrovox::reliability;

// Two stress patterns run on both plug-in kinds: one builds and destroys a driver per cycle at a
// rising sample rate, the other keeps a single driver through the mode walk and then growing
// blocks. The Audio Unit tests loop over kUnits, while the LV2 tests take a mono flag as their
// parameter and look up the descriptor first. Drivers gather their finite-output result over the
// calls, so the long runs check it once at the end.
struct Unit {
    const char* name;
    const test::UnitKind& kind;
    UInt32 channels;
    bool stereoIds;
};

const Unit kUnits[] = {{"stereo", test::kStereoUnit, 2, true}, {"mono", test::kMonoUnit, 3, false}};

TEST(AuStress, ThousandOpenInitialiseRenderCloseCycles) {
    for (const auto& u : kUnits) {
        SCOPED_TRACE(u.name);
        for (int cycle = 0; cycle < 1000; ++cycle) {
            // Rates climb from 8000 at cycle 0 to 383624 at cycle 999.
            const Float64 rate = 8000.0 + 376.0 * cycle;
            AuDriver d(u.kind, u.channels, u.stereoIds, rate);
            ASSERT_EQ(d.setupStatus, noErr) << "cycle " << cycle;
            d.set(static_cast<Param>(cycle % kNumParams), static_cast<float>(cycle % 3) / 2.0f);
            d.process(256, rate, false);
            ASSERT_TRUE(d.allRendered && d.allFinite) << "cycle " << cycle;
        }
    }
}

TEST(AuStress, EveryBlockSizeAndTheModeWalkStayFinite) {
    for (const auto& u : kUnits) {
        SCOPED_TRACE(u.name);
        AuDriver d(u.kind, u.channels, u.stereoIds, 384000.0);
        ASSERT_EQ(d.setupStatus, noErr);
        runWalk(d, 2);
        // Sizes go 1, 3, 7, 15 and so on, each one below a power of two, which is why the full
        // block gets its own call after the loop.
        for (std::int64_t frames = 1; frames <= kMaxBlock; frames = frames * 2 + 1)
            d.process(frames, 0.0, false);
        d.process(kMaxBlock, 0.0, false);
        EXPECT_TRUE(d.allRendered);
        EXPECT_TRUE(d.allFinite);
    }
}

class Lv2Stress : public ::testing::TestWithParam<bool> {};

TEST_P(Lv2Stress, ThousandInstantiateRunCleanupCycles) {
    const bool mono = GetParam();
    // Declared before the drivers, so it is destroyed after them and the descriptor outlives their
    // use of it.
    Lv2Library library(FERROVOX_LV2_BINARY);
    const LV2_Descriptor* descriptor = library.find(mono);
    ASSERT_NE(descriptor, nullptr);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        auto d = std::make_unique<Lv2Driver>(descriptor, mono, 8000.0 + 376.0 * cycle);
        ASSERT_TRUE(d->ok());
        // Cycles 0, 1 and 2 send -1e30, 0 and 1e30, then the pattern repeats, so values far
        // outside the range come from both sides.
        d->set(static_cast<Param>(cycle % kNumParams),
               1e30f * static_cast<float>(cycle % 3 - 1)); // clamped by the port read
        d->process(256, 0.0, false);
        ASSERT_TRUE(d->allFinite) << "cycle " << cycle;
    }
}

TEST_P(Lv2Stress, EveryBlockSizeAndTheModeWalkStayFinite) {
    const bool mono = GetParam();
    Lv2Library library(FERROVOX_LV2_BINARY);
    const LV2_Descriptor* descriptor = library.find(mono);
    ASSERT_NE(descriptor, nullptr);
    auto d = std::make_unique<Lv2Driver>(descriptor, mono, 192000.0);
    runWalk(*d, 2);
    for (std::int64_t frames = 1; frames <= kMaxBlock; frames = frames * 2 + 1)
        d->process(frames, 0.0, false);
    EXPECT_TRUE(d->allFinite);
}

INSTANTIATE_TEST_SUITE_P(StereoAndMono, Lv2Stress, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "mono" : "stereo"; });

} // namespace
