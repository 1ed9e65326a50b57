// The engine allocates nothing after construction: every processing call, in every
// configuration and through every entry, runs without touching the heap.
#include "EngineRender.h"
#include "StripEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<long> gAllocations{0};
}

// Counting replacements of the global allocation functions (the array forms forward here).
// They pair malloc with free by design, which GCC cannot see through once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {
using namespace ferrovox;

TEST(NoAllocation, ProcessingNeverTouchesTheHeap) {
    auto* stereo = new StripEngine;
    auto* extended = new StripEngineExtended;
    auto* mono = new MonoStripEngine;
    stereo->reset();
    extended->reset();
    mono->reset();
    std::vector<float> l(4096, 0.25f), r(4096, -0.5f);
    std::vector<double> dl(4096, 0.25), dr(4096, -0.5);
    golden::PlainParams p;
    const long before = gAllocations.load();

    for (int config = 0; config < 3; ++config) {
        if (config == 1) {
            p.set(Param::Thresh, 0.5f);
            p.set(Param::More, 0.3f);
            p.set(Param::Hipass, 0.1f);
            p.set(Param::Lowpass, 0.8f);
        } else if (config == 2) {
            p.set(Param::ChaBus, 1.0f);
            p.set(Param::InvWet, 0.0f);
            p.set(Param::More, 1.0f);
            p.set(Param::HipassQ, 1.0f);
            p.set(Param::LowpasQ, 1.0f);
        }
        for (std::int64_t frames : {1, 63, 64, 65, 512, 4096}) {
            float* io[2] = {l.data(), r.data()};
            double* dio[2] = {dl.data(), dr.data()};
            stereo->processReplacing(p, 44100.0, io, io, frames);
            stereo->processDoubleReplacing(p, 96000.0, dio, dio, frames);
            extended->processReplacing(p, 48000.0, io, io, frames);
            mono->processStrided(p, 44100.0, l.data(), l.data(), frames / 2, 2);
        }
    }
    EXPECT_EQ(gAllocations.load(), before);
    delete stereo;
    delete extended;
    delete mono;
}

} // namespace
