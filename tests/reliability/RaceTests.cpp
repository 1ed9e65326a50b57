// One thread processes blocks while host threads write parameters, save and restore the
// chunk, and read parameter values and texts, as hosts do from their UI and automation
// threads. Built as its own executable so the tsan preset can build and run just this; under
// ThreadSanitizer any data race fails the run.
#include "VstDriver.h"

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

} // namespace
