// One thread processes blocks while host threads write parameters, save and restore the
// chunk, and read parameter values and texts, as hosts do from their UI and automation
// threads. Built as its own executable so the tsan preset can build and run just this; under
// ThreadSanitizer any data race fails the run.
#include "VstDriver.h"
#if defined(FERROVOX_CLAP_MODULE)
#include "PluginDriver.h"
#endif
#if defined(FERROVOX_HAS_AU)
#include "AuDriver.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {
using namespace ferrovox;
using namespace ferrovox::reliability;

TEST(VstRace, ProcessingWhileHostThreadsUseParametersAndChunks) {
    VstDriver d(5);
    vst2::AEffect* e = d.effect;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};

    std::thread audio([&] {
        for (int b = 0; b < 400; ++b) {
            d.process(256 + 64 * (b % 4), 44100.0, b % 5 == 4);
            blocks.store(b + 1);
        }
        stop.store(true);
    });
    std::thread automation([&] {
        std::uint32_t s = 1;
        while (!stop.load()) {
            s = s * 1664525u + 1013904223u;
            e->setParameter(e, static_cast<vst2::VstInt32>(s % kNumParams),
                            static_cast<float>(s >> 8) / 16777216.0f);
            e->getParameter(e, static_cast<vst2::VstInt32>((s >> 3) % kNumParams));
        }
    });
    std::thread state([&] {
        unsigned char saved[vst::Ferrovox::kChunkSize];
        while (!stop.load()) {
            void* chunk = nullptr;
            const auto size = e->dispatcher(e, vst2::effGetChunk, 0, 0, &chunk, 0.0f);
            ASSERT_EQ(size, vst::Ferrovox::kChunkSize);
            std::memcpy(saved, chunk, sizeof saved);
            e->dispatcher(e, vst2::effSetChunk, 1, vst::Ferrovox::kChunkSize, saved, 0.0f);
        }
    });
    std::thread display([&] {
        char text[64];
        while (!stop.load())
            for (int p = 0; p < kNumParams; ++p) {
                e->dispatcher(e, vst2::effGetParamDisplay, p, 0, text, 0.0f);
                e->dispatcher(e, vst2::effGetParamName, p, 0, text, 0.0f);
                e->dispatcher(e, vst2::effGetParamLabel, p, 0, text, 0.0f);
            }
    });
    audio.join();
    automation.join();
    state.join();
    display.join();
    EXPECT_EQ(blocks.load(), 400);
    EXPECT_TRUE(d.allFinite);
    for (int p = 0; p < kNumParams; ++p) {
        const float v = e->getParameter(e, p);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
    }
}

#if defined(FERROVOX_CLAP_MODULE)
// The CLAP and VST3 plug-ins: one thread processes blocks carrying parameter changes while host
// threads save and load the state and read the values back.
class PluginRace : public ::testing::TestWithParam<PluginCase> {};

TEST_P(PluginRace, ProcessingWhileHostThreadsUseStateAndValues) {
    ASSERT_TRUE(Modules::get().ok()) << Modules::get().error();
    PluginDriver d(GetParam(), 44100.0);
    ASSERT_TRUE(d.ok());
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::uint32_t s = 1;
        for (int b = 0; b < 300; ++b) {
            s = s * 1664525u + 1013904223u;
            d.set(static_cast<Param>(s % kNumParams), static_cast<float>(s >> 8) / 16777216.0f);
            d.process(256 + 64 * (b % 4), 44100.0, b % 5 == 4);
            blocks.store(b + 1);
        }
        stop.store(true);
    });
    std::thread state([&] {
        while (!stop.load()) {
            const auto saved = d.instance->saveState();
            ASSERT_EQ(saved.size(), 88u);
            d.instance->loadState(saved);
        }
    });
    std::thread values([&] {
        while (!stop.load())
            for (std::uint32_t id = 0; id < kNumParams; ++id)
                d.instance->value(id);
    });
    audio.join();
    state.join();
    values.join();
    EXPECT_EQ(blocks.load(), 300);
    EXPECT_TRUE(d.allFinite);
}

INSTANTIATE_TEST_SUITE_P(Formats, PluginRace, ::testing::ValuesIn(kPluginCases),
                         [](const ::testing::TestParamInfo<PluginCase>& p) { return p.param.name; });
#endif

#if defined(FERROVOX_HAS_AU)
// Both Audio Units render on one thread while the host's thread switches bypass on and off:
// switching it off makes the SDK reset the unit there, with no lock against the render, so a
// reset can come in the middle of a render call.
class AuRace : public ::testing::TestWithParam<bool> {};

TEST_P(AuRace, RenderingWhileBypassIsSwitchedAndTheUnitReset) {
    const bool stereo = GetParam();
    AuDriver d(stereo ? test::kStereoUnit : test::kMonoUnit, 2, stereo);
    ASSERT_EQ(d.setupStatus, noErr);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        for (int b = 0; b < 300; ++b) {
            d.process(256 + 64 * (b % 4), 48000.0, false);
            blocks.store(b + 1);
        }
        stop.store(true);
    });
    std::thread host([&] {
        for (UInt32 bypass = 1; !stop.load(); bypass ^= 1u)
            AudioUnitSetProperty(d.host.unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                                 &bypass, sizeof bypass);
    });
    audio.join();
    host.join();
    EXPECT_EQ(blocks.load(), 300);
    EXPECT_TRUE(d.allRendered);
    EXPECT_TRUE(d.allFinite);
}

INSTANTIATE_TEST_SUITE_P(Units, AuRace, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Stereo" : "Mono"; });
#endif

} // namespace
