// Real-time safety: once an engine or plug-in instance exists, no processing call allocates,
// whatever the controls do between calls. The allocation counter sees operator new and,
// outside sanitizer builds, malloc and its relatives.
#include "AllocationCounter.h"
#include "EngineDriver.h"
#if defined(FERROVOX_HAS_VST)
#include "VstDriver.h"
#endif
#if defined(FERROVOX_LV2_BINARY)
#include "Lv2Driver.h"
#endif
#if defined(FERROVOX_CLAP_MODULE)
#include "PluginDriver.h"
#endif
#if defined(FERROVOX_HAS_AU)
#include "AuDriver.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
using namespace ferrovox;
using namespace ferrovox::reliability;

// Stores through a volatile pointer so the compiler cannot elide an allocation under test.
void* volatile gSink = nullptr;

TEST(AllocationCounter, SeesAllocationsOfTheArmedThreadOnly) {
    std::atomic<int> stage{0};
    std::thread other([&] {
        while (stage.load() != 1) {
        }
        gSink = new int(4); // made while the main thread counts: not the main thread's
        stage.store(2);
    });
    std::size_t byNew = 0, byMalloc = 0, afterOther = 0;
    {
        AllocationScope scope;
        auto* p = new int(3);
        gSink = p;
        delete p;
        byNew = scope.allocations();
        if (countsCAllocations()) {
            gSink = std::malloc(16);
            std::free(gSink);
            byMalloc = scope.allocations() - byNew;
        }
        stage.store(1);
        while (stage.load() != 2) {
        }
        afterOther = scope.allocations();
    }
    other.join();
    delete static_cast<int*>(gSink);
    EXPECT_EQ(byNew, 1u);
    EXPECT_EQ(byMalloc, countsCAllocations() ? 1u : 0u);
    EXPECT_EQ(afterOther, byNew + byMalloc);
}

template <class Engine> void expectWalkAllocatesNothing() {
    EngineDriver<Engine> driver;
    modeWalk(); // builds the script itself before counting starts
    AllocationScope scope;
    runWalk(driver, 3);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_TRUE(driver.allFinite);
}

TEST(RealtimeEngine, StereoDoubleMathWalkAllocatesNothing) {
    expectWalkAllocatesNothing<StripEngine>();
}
TEST(RealtimeEngine, StereoExtendedMathWalkAllocatesNothing) {
    expectWalkAllocatesNothing<StripEngineExtended>();
}
TEST(RealtimeEngine, MonoWalkAllocatesNothing) {
    expectWalkAllocatesNothing<MonoStripEngine>();
}

TEST(RealtimeEngine, MonoStridedProcessingAllocatesNothing) {
    ParameterSet params;
    params.set(Param::More, 1.0f);
    params.set(Param::Thresh, 0.1f);
    MonoStripEngine engine;
    engine.resetWithSeeds({12345u});
    std::vector<float> interleaved(4 * 1024);
    std::uint32_t seed = 3;
    fillNoise(interleaved.data(), interleaved.size(), seed);
    AllocationScope scope;
    for (int ch = 0; ch < 4; ++ch)
        engine.processStrided(params, 48000.0, interleaved.data() + ch, interleaved.data() + ch, 1024, 4);
    EXPECT_EQ(scope.allocations(), 0u);
}

#if defined(FERROVOX_HAS_VST)
// The VST plug-in through its effect record: processing in both widths, parameter writes and
// sample-rate changes between blocks, and the texts a host reads while it plays.
TEST(RealtimeVst, ModeWalkThroughTheEffectRecordAllocatesNothing) {
    VstDriver driver;
    modeWalk();
    char text[64];
    std::size_t allocations = 0;
    {
        AllocationScope scope;
        runWalk(driver, 3);
        for (int p = 0; p < kNumParams; ++p) {
            driver.effect->dispatcher(driver.effect, vst2::effGetParamDisplay, p, 0, text, 0.0f);
            driver.effect->getParameter(driver.effect, p);
        }
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(driver.allFinite);
}
#endif

#if defined(FERROVOX_HAS_AU)
// Both Audio Units, opened and initialised first, then rendered through the whole walk with
// parameter writes between slices: the render path allocates nothing.
void expectRenderWalkAllocatesNothing(AuDriver& driver) {
    ASSERT_EQ(driver.setupStatus, noErr);
    modeWalk();
    std::size_t allocations = 0;
    {
        AllocationScope scope;
        runWalk(driver, 3);
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(driver.allRendered);
    EXPECT_TRUE(driver.allFinite);
}

TEST(RealtimeAu, StereoUnitRenderAllocatesNothing) {
    AuDriver driver(test::kStereoUnit, 2, true);
    expectRenderWalkAllocatesNothing(driver);
}

// A host schedules the parameter changes of a render cycle on the render thread, as many as it
// has: here 200 per cycle, every control several times at offsets across the block.
TEST(RealtimeAu, ManyScheduledChangesPerCycleAllocateNothing) {
    for (const bool stereo : {true, false}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        AuDriver driver(stereo ? test::kStereoUnit : test::kMonoUnit, 2, stereo);
        ASSERT_EQ(driver.setupStatus, noErr);
        const UInt32 params = stereo ? kNumParams : kNumMonoParams;
        std::vector<AudioUnitParameterEvent> events(200);
        std::size_t allocations = 0;
        for (int cycle = 0; cycle < 4; ++cycle) {
            for (std::size_t i = 0; i < events.size(); ++i) {
                AudioUnitParameterEvent& e = events[i];
                e = {};
                e.scope = kAudioUnitScope_Global;
                e.parameter = static_cast<AudioUnitParameterID>(i % params);
                e.eventType = kParameterEvent_Immediate;
                e.eventValues.immediate.bufferOffset = static_cast<UInt32>((i * 37) % 512);
                e.eventValues.immediate.value = static_cast<float>((i + cycle) % 10) / 10.0f;
            }
            AllocationScope scope;
            ASSERT_EQ(AudioUnitScheduleParameters(driver.host.unit, events.data(), 200), noErr);
            driver.process(512, 48000.0, false);
            allocations += scope.allocations();
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_TRUE(driver.allRendered);
    }
}

TEST(RealtimeAu, MonoUnitRenderOfSixChannelsAllocatesNothing) {
    AuDriver driver(test::kMonoUnit, 6, false);
    expectRenderWalkAllocatesNothing(driver);
}
#endif

#if defined(FERROVOX_LV2_BINARY)
// The LV2 bundle's binary, loaded as a host loads it. Its allocations reach this executable's
// malloc, which the first check proves before the run() calls are counted.
class RealtimeLv2 : public ::testing::TestWithParam<bool> {};

TEST_P(RealtimeLv2, RunAllocatesNothing) {
    if (!countsCAllocations())
        GTEST_SKIP() << "the plug-in binary's allocations are visible only through malloc";
    const bool mono = GetParam();
    Lv2Library library(FERROVOX_LV2_BINARY);
    const LV2_Descriptor* descriptor = library.find(mono);
    ASSERT_NE(descriptor, nullptr);
    modeWalk();
    std::size_t atInstantiate = 0, inRun = 0;
    std::unique_ptr<Lv2Driver> driver;
    {
        AllocationScope scope;
        driver = std::make_unique<Lv2Driver>(descriptor, mono);
        atInstantiate = scope.allocations();
    }
    ASSERT_TRUE(driver->ok());
    {
        AllocationScope scope;
        runWalk(*driver, 3);
        inRun = scope.allocations();
    }
    EXPECT_GE(atInstantiate, 2u); // the driver and the plug-in instance: the counter sees into the binary
    EXPECT_EQ(inRun, 0u);
    EXPECT_TRUE(driver->allFinite);
}

INSTANTIATE_TEST_SUITE_P(StereoAndMono, RealtimeLv2, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "mono" : "stereo"; });
#endif

#if defined(FERROVOX_CLAP_MODULE)
// The CLAP and VST3 modules, loaded as hosts load them: once an instance is active, the walk
// (parameter changes with each block, new activations at new rates, both sample sizes) and
// parameter flushes allocate nothing. The modules' allocations reach this executable's malloc.
class RealtimePlugin : public ::testing::TestWithParam<PluginCase> {};

TEST_P(RealtimePlugin, ModeWalkAllocatesNothing) {
    if (!countsCAllocations())
        GTEST_SKIP() << "the modules' allocations are visible only through malloc";
    ASSERT_TRUE(Modules::get().ok()) << Modules::get().error();
    modeWalk();
    std::unique_ptr<PluginDriver> driver;
    std::size_t atCreate = 0, inWalk = 0;
    {
        AllocationScope scope;
        driver = std::make_unique<PluginDriver>(GetParam());
        atCreate = scope.allocations();
    }
    ASSERT_TRUE(driver->ok());
    {
        AllocationScope scope;
        runWalk(*driver, 3);
        driver->set(Param::Fader, 0.5f);
        driver->instance->flush();
        inWalk = scope.allocations();
    }
    EXPECT_GE(atCreate, 3u); // the driver, its host objects and the plug-in: the counter sees into the module
    EXPECT_EQ(inWalk, 0u);
    EXPECT_TRUE(driver->allFinite);
}

INSTANTIATE_TEST_SUITE_P(Formats, RealtimePlugin, ::testing::ValuesIn(kPluginCases),
                         [](const ::testing::TestParamInfo<PluginCase>& p) { return p.param.name; });
#endif

} // namespace
