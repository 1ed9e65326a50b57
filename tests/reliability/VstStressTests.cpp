// The VST plug-in under host stress, driven through its effect record: open/process/close
// cycles (the sanitizer build's leak checker sees any instance left behind), many instances
// at once, and the whole mode walk at every block size with finite output.
#include "SideBySide.h"
#include "VstDriver.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
using namespace ferrovox;
using namespace ferrovox::reliability;

TEST(VstStress, ThousandOpenProcessCloseCycles) {
    std::vector<float> l(512, 0.25f), r(512, -0.25f);
    std::vector<double> dl(512, 0.25), dr(512, -0.25);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        vst2::AEffect* e = openVst();
        ASSERT_NE(e, nullptr);
        e->dispatcher(e, vst2::effSetSampleRate, 0, 0, nullptr, 8000.0f + 376.0f * static_cast<float>(cycle));
        e->dispatcher(e, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
        e->setParameter(e, cycle % kNumParams, static_cast<float>(cycle % 3) / 2.0f);
        float* in[2] = {l.data(), r.data()};
        e->processReplacing(e, in, in, 512);
        double* din[2] = {dl.data(), dr.data()};
        e->processDoubleReplacing(e, din, din, 512);
        void* chunk = nullptr;
        ASSERT_EQ(e->dispatcher(e, vst2::effGetChunk, 0, 0, &chunk, 0.0f), vst::Ferrovox::kChunkSize);
        e->dispatcher(e, vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
        closeVst(e);
        ASSERT_TRUE(std::isfinite(l[511]) && std::isfinite(dr[511]));
    }
}

// 64 instances on eight threads, each seeded and fed on its own, give what each gives alone.
TEST(VstStress, SixtyFourConcurrentInstancesKeepIndependentState) {
    constexpr int kInstances = 64, kThreads = 8, kBlocks = 16;
    auto open = [](int i) {
        std::srand(static_cast<unsigned>(1000 + i)); // the noise seeds are drawn from rand() at construction
        auto d = std::make_unique<VstDriver>(static_cast<std::uint32_t>(i + 1));
        d->set(Param::Thresh, static_cast<float>(i % 4) / 4.0f);
        d->set(Param::More, static_cast<float>(i % 3) / 2.0f);
        d->set(Param::LowpasQ, static_cast<float>(i % 5) / 4.0f);
        d->set(Param::Lowpass, 0.6f);
        return d;
    };
    auto run = [](VstDriver& d, std::vector<float>& sink) {
        for (int b = 0; b < kBlocks; ++b) {
            d.process(512, 48000.0, b % 3 == 2);
            if (b % 3 != 2)
                sink.insert(sink.end(), d.outputF(0), d.outputF(0) + 512);
        }
    };
    expectAloneAndTogetherAlike(kInstances, kThreads, open, run);
}

TEST(VstStress, ModeWalkAtEveryBlockSizeStaysFinite) {
    VstDriver d(9);
    runWalk(d, 2);
    for (std::int64_t frames = 1; frames <= kMaxBlock; frames = frames * 2 + 1)
        d.process(frames, 96000.0, frames % 2 == 0);
    EXPECT_TRUE(d.allFinite);
}

// Whatever a host writes into a parameter, the stored value stays within 0..1 and the sound
// stays finite.
TEST(VstStress, HostileParameterValuesKeepTheStoredRange) {
    VstDriver d(3);
    const float hostile[] = {std::nanf(""), INFINITY, -INFINITY, -1.0f, 2.0f, 1e30f, -1e-30f, FLT_MAX, 0.5f};
    for (float v : hostile) {
        for (int p = 0; p < kNumParams; ++p)
            d.effect->setParameter(d.effect, p, v);
        d.effect->setParameter(d.effect, -1, v);
        d.effect->setParameter(d.effect, kNumParams, v);
        for (int p = 0; p < kNumParams; ++p) {
            const float stored = d.effect->getParameter(d.effect, p);
            ASSERT_TRUE(stored >= 0.0f && stored <= 1.0f) << "value " << v << " index " << p;
        }
        d.process(1024, 44100.0, false);
        d.process(1024, 44100.0, true);
    }
    EXPECT_TRUE(d.allFinite);
}

} // namespace
