// The mono unit: 21 parameters, any equal channel count with one kernel per channel, each
// kernel a single-channel strip with its own noise seed, checked against the mono goldens.
#include "GoldenRender.h"
#include "StripChain.h"
#include "UnitHost.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

namespace {
using ferrovox::au::FerrovoxMono;
using ferrovox::test::Bytes;
using ferrovox::test::Channels;
using ferrovox::test::Immediate;
using ferrovox::test::kMonoUnit;
using ferrovox::test::PutValue;
using ferrovox::test::Restore;
using ferrovox::test::SameBits;
using ferrovox::test::Save;
using ferrovox::test::SetData;
using ferrovox::test::Text;
using ferrovox::test::UnitHost;
using Kernel = FerrovoxMono::FerrovoxMonoKernel;

// One generated channel, narrowed to float and copied to every channel, so differences between
// output channels can't come from the input.
Channels MonoSignal(UInt32 channels, std::size_t frames) {
    const auto d = ferrovox::golden::testSignal(1, static_cast<std::uint32_t>(frames), 44100.0, 6);
    Channels out(channels, std::vector<float>(frames));
    for (auto& ch : out)
        for (std::size_t i = 0; i < frames; ++i)
            ch[i] = static_cast<float>(d[0][i]);
    return out;
}

// Returns a reference, so there is no way to report a missing kernel to the caller. A fatal gtest
// assertion isn't possible either, as it needs a function returning void.
Kernel& KernelOf(UnitHost& host, UInt32 channel) {
    Kernel* kernel = host.Object<FerrovoxMono>().KernelOf(channel);
    if (!kernel)
        std::abort(); // the unit is not initialized for that channel
    return *kernel;
}

// An initialized mono unit whose kernels all start from the given seeds (channel order).
struct MonoUnit : UnitHost {
    // `seeds` needs at least `channels` entries. The slice limit and the format are set before
    // Initialize(), which creates the kernels. The checks are EXPECT because a constructor can't
    // use gtest's fatal assertions.
    MonoUnit(UInt32 channels, std::vector<std::uint32_t> seeds, Float64 rate = 44100.0)
        : UnitHost(kMonoUnit) {
        EXPECT_EQ(SetMaxFramesPerSlice(8192), noErr);
        EXPECT_EQ(SetChannels(channels, channels, rate), noErr);
        EXPECT_EQ(Initialize(), noErr);
        // Initialize() has already given the kernels random seeds. This replaces them, with a list
        // of one because a kernel's engine has a single channel.
        for (UInt32 c = 0; c < channels; ++c)
            KernelOf(*this, c).Engine().resetWithSeeds({seeds[c]});
    }
};

TEST(MonoParameters, FaderIsTwentyAndThereIsNoPan) {
    UnitHost host(kMonoUnit);
    ASSERT_EQ(host.openStatus, noErr);
    FerrovoxMono& unit = host.Object<FerrovoxMono>();
    // A null unitName stands for a parameter with the generic unit and no unit text.
    const struct {
        AudioUnitParameterID id;
        const char* name;
        const char* unitName;
        float defaultValue;
    } cases[] = {{0, "High", "eq", 0.5f},          {9, "Attack", nullptr, 0.382f},
                 {10, "Release", nullptr, 0.618f}, {13, "Cha/Bus", "mode", 0.0f},
                 {19, "HipassQ", nullptr, 0.0f},   {20, "Fader", "fader", 1.0f}};
    for (const auto& c : cases) {
        AudioUnitParameterInfo info{};
        ASSERT_EQ(unit.GetParameterInfo(kAudioUnitScope_Global, c.id, info), noErr);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_EQ(info.flags, 0xC8000000u);
        EXPECT_EQ(info.unit,
                  c.unitName ? kAudioUnitParameterUnit_CustomUnit : kAudioUnitParameterUnit_Generic);
        // Reads the unit text for custom units alone, since generic ones have none to compare.
        if (c.unitName) {
            EXPECT_EQ(Text(info.unitName), c.unitName);
        }
        // Checks the described default and the live value of a new unit against the same number,
        // so the two can't drift apart. Exact comparison works because neither value has been
        // through any arithmetic.
        EXPECT_EQ(info.defaultValue, c.defaultValue);
        EXPECT_EQ(host.GetParameter(c.id), c.defaultValue);
    }
    // IDs 0..19 describe exactly what the stereo unit describes; only 20 moved.
    std::set<std::string> names;
    // The set drops duplicates, so 21 entries at the end prove that all 21 names differ.
    for (AudioUnitParameterID id = 0; id < 21; ++id) {
        AudioUnitParameterInfo info{};
        ASSERT_EQ(unit.GetParameterInfo(kAudioUnitScope_Global, id, info), noErr);
        names.insert(info.name);
    }
    EXPECT_EQ(names.size(), 21u);
    EXPECT_EQ(names.count("Pan"), 0u);

    AudioUnitParameterInfo info{};
    // ID 21 is the first past the end, as the parameters run from 0 to 20. The zeroed `info` shows
    // that the flags are filled in even though the call fails.
    EXPECT_EQ(unit.GetParameterInfo(kAudioUnitScope_Global, 21, info), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(info.flags, 0xC0000000u);
    EXPECT_EQ(unit.GetParameterInfo(kAudioUnitScope_Input, 0, info), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(host.SetParameter(21, 0.5f), kAudioUnitErr_InvalidParameter);
    CFArrayRef strings = nullptr;
    // The fader has a custom unit but no list of value names, which the unit reports as an invalid
    // property.
    EXPECT_EQ(unit.GetParameterValueStrings(kAudioUnitScope_Global, 20, &strings),
              kAudioUnitErr_InvalidProperty);
    EXPECT_TRUE(unit.SupportsTail());
    EXPECT_EQ(unit.GetTailTime(), 0.0);
    EXPECT_EQ(unit.GetLatency(), 0.0);
    // Zero means that no explicit list of channel layouts is published. Which counts really work
    // is tried in the next test.
    EXPECT_EQ(unit.SupportedNumChannels(nullptr), 0u);
}

// Equal counts initialize with one kernel per channel, each seeded in channel order by
// successive rand() draws; anything else fails and creates no kernel.
// The mono unit holds host values to the same rule as the stereo unit, counted in its own IDs:
// Fader is 20 and there is no 21, whether the value is set, scheduled or restored. Each row
// hands Fader a value after it was set to 0.75.
TEST(MonoParameters, SetScheduledAndRestoredValuesUseTheMonoIds) {
    const struct {
        const char* what;
        float value;
        float expected;
    } cases[] = {{"inside", 0.25f, 0.25f},
                 {"above", 5.0f, 1.0f},
                 {"below", -2.0f, 0.0f},
                 {"NaN", std::numeric_limits<float>::quiet_NaN(), 0.75f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UnitHost set(kMonoUnit), scheduled(kMonoUnit), restored(kMonoUnit);
        for (UnitHost* u : {&set, &scheduled, &restored})
            ASSERT_EQ(u->SetParameter(20, 0.75f), noErr);

        set.SetParameter(20, c.value); // the SDK refuses a NaN itself
        EXPECT_EQ(set.GetParameter(20), c.expected);

        // There is no 21: that event is refused, the one beside it applies. The SDK refuses a
        // call with a NaN before the unit sees it.
        const AudioUnitParameterEvent events[] = {Immediate(20, 0, c.value), Immediate(21, 0, 0.5f)};
        EXPECT_EQ(AudioUnitScheduleParameters(scheduled.unit, events, 2),
                  std::isnan(c.value) ? kAudioUnitErr_InvalidParameterValue : kAudioUnitErr_InvalidParameter);
        EXPECT_EQ(scheduled.GetParameter(20), c.expected);

        const CFDictionaryRef saved = Save(restored);
        ASSERT_NE(saved, nullptr);
        std::vector<UInt8> data = Bytes(saved);
        ASSERT_EQ(data.size(), 12u + 21u * 8u); // one record: the global element's 21 values
        PutValue(data, 20, c.value);
        const CFMutableDictionaryRef changed = CFDictionaryCreateMutableCopy(nullptr, 0, saved);
        SetData(changed, data);
        EXPECT_EQ(Restore(restored, changed), noErr);
        EXPECT_EQ(restored.GetParameter(20), c.expected);
        EXPECT_EQ(restored.GetParameter(19), 0.0f); // HipassQ's default, untouched
        CFRelease(changed);
        CFRelease(saved);
    }
}

// Equal counts initialize with one kernel per channel, each seeded in channel order by
// successive rand() draws; anything else fails and creates no kernel.
TEST(MonoComponent, OneKernelPerChannelEachWithItsOwnSeed) {
    const struct {
        UInt32 in, out;
        OSStatus expected;
    } cases[] = {{1, 1, noErr},
                 {2, 2, noErr},
                 {6, 6, noErr},
                 {1, 2, kAudioUnitErr_FormatNotSupported},
                 {2, 1, kAudioUnitErr_FormatNotSupported},
                 {6, 2, kAudioUnitErr_FormatNotSupported}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + "/" + std::to_string(c.out));
        UnitHost host(kMonoUnit);
        // Setting an unequal pair of formats succeeds. The refusal comes later, from Initialize().
        ASSERT_EQ(host.SetChannels(c.in, c.out), noErr);
        std::srand(11);
        std::vector<std::uint32_t> expected;
        // Predicts the seeds by making the same draws in the same order. The seed is the draw
        // negated in 32-bit unsigned arithmetic: a draw of 5 gives 4294967291.
        for (UInt32 k = 0; k < c.out; ++k)
            expected.push_back(0u - static_cast<std::uint32_t>(std::rand()));
        // Rewinds the generator, so that Initialize() meets the sequence just used for the
        // prediction.
        std::srand(11);
        EXPECT_EQ(host.Initialize(), c.expected);
        FerrovoxMono& unit = host.Object<FerrovoxMono>();
        if (c.expected != noErr) {
            EXPECT_EQ(unit.KernelCount(), 0u);
            // If the failed Initialize() had drawn a seed, this would be the second number of the
            // sequence and not the first.
            const int next = std::rand();
            std::srand(11);
            EXPECT_EQ(next, std::rand()); // no seed was drawn
            continue;
        }
        ASSERT_EQ(unit.KernelCount(), c.out);
        for (UInt32 k = 0; k < c.out; ++k) {
            EXPECT_EQ(KernelOf(host, k).GetChannelNum(), k);
            EXPECT_EQ(KernelOf(host, k).Engine().noiseState(0), expected[k]) << "kernel " << k;
        }
    }
}

TEST(MonoComponent, ResetReseedsEveryKernelAndCleanupDropsThem) {
    UnitHost host(kMonoUnit);
    ASSERT_EQ(host.SetChannels(3, 3), noErr);
    ASSERT_EQ(host.Initialize(), noErr);
    // The reset draws one seed per kernel in channel order; each kernel's next call starts
    // from its seed, which one frame advances by one step.
    std::srand(5);
    std::vector<std::uint32_t> seeds;
    for (UInt32 k = 0; k < 3; ++k)
        seeds.push_back(0u - static_cast<std::uint32_t>(std::rand()));
    std::srand(5);
    ASSERT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Global, 0), noErr);
    const Channels in(3, std::vector<float>(1, 0.25f));
    Channels out(3, std::vector<float>(1));
    ASSERT_EQ(host.Render(in, 0, 1, out), noErr);
    for (UInt32 k = 0; k < 3; ++k)
        EXPECT_EQ(KernelOf(host, k).Engine().noiseState(0), ferrovox::xorshift32(seeds[k])) << "kernel " << k;

    ASSERT_EQ(AudioUnitUninitialize(host.unit), noErr);
    EXPECT_EQ(host.Object<FerrovoxMono>().KernelCount(), 0u);
    ASSERT_EQ(host.SetChannels(2, 2), noErr);
    ASSERT_EQ(host.Initialize(), noErr);
    EXPECT_EQ(host.Object<FerrovoxMono>().KernelCount(), 2u);
}

// ---- golden renders ----------------------------------------------------------------------

class MonoGolden : public ::testing::TestWithParam<std::string> {};

// Every kernel, on every channel of the stream, reproduces the mono engine's renders bit
// for bit: in its own buffers and in place.
TEST_P(MonoGolden, EveryKernelReproducesBitForBit) {
    ferrovox::golden::Scenario s;
    std::string error;
    ASSERT_TRUE(
        ferrovox::golden::read(std::string(FERROVOX_GOLDEN_DIR) + "/" + GetParam() + ".fvg", s, &error))
        << error;
    // Scenario files number their parameters as the stereo unit does. A parameter without a mono
    // counterpart yields no ID and is skipped by both callers.
    const auto monoIdOf = [](std::uint32_t stereoIndex) {
        return ferrovox::monoId(static_cast<ferrovox::Param>(stereoIndex));
    };
    const std::size_t frames = s.frames();
    std::vector<float> golden(frames);
    // The unit delivers float samples, so the stored output is narrowed once here and then
    // compared bit for bit.
    for (std::size_t i = 0; i < frames; ++i)
        golden[i] = static_cast<float>(s.output[0][i]);

    for (UInt32 channels : {1u, 2u})
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::to_string(channels) + " channels" + (inPlace ? ", in place" : ""));
            // Every kernel gets the scenario's one seed, so each channel must match the same
            // golden output, noise included.
            MonoUnit unit(channels, std::vector<std::uint32_t>(channels, s.seeds[0]), s.sampleRate);
            for (std::uint32_t i = 0; i < s.params.size(); ++i)
                if (auto id = monoIdOf(i))
                    unit.SetParameter(static_cast<AudioUnitParameterID>(*id), s.params[i]);
            Channels in(channels, std::vector<float>(frames));
            for (auto& ch : in)
                for (std::size_t i = 0; i < frames; ++i)
                    ch[i] = static_cast<float>(s.input[0][i]);
            Channels out(channels, std::vector<float>(frames, 0.0f));
            std::size_t at = 0;
            // Replays the recorded call sizes, because a change is placed by the call it precedes.
            // With calls of 64 and 100 frames, a change before call 1 takes effect from frame 64,
            // and `at` is then 64.
            for (std::uint32_t call = 0; call < s.callSizes.size(); ++call) {
                for (const auto& ch : s.changes)
                    if (ch.beforeCall == call)
                        if (auto id = monoIdOf(ch.index))
                            unit.SetParameter(static_cast<AudioUnitParameterID>(*id), ch.value);
                ASSERT_EQ(unit.Render(in, at, s.callSizes[call], out, !inPlace), noErr);
                at += s.callSizes[call];
            }
            for (UInt32 c = 0; c < channels; ++c)
                EXPECT_TRUE(SameBits(out[c], golden)) << "channel " << c;
        }
}

INSTANTIATE_TEST_SUITE_P(Files, MonoGolden,
                         ::testing::ValuesIn(ferrovox::golden::definitionNames(ferrovox::golden::Engine::Mono,
                                                                               32)),
                         [](const auto& param) { return ferrovox::golden::testName(param.param); });

// ---- kernels side by side --------------------------------------------------------------------

// Two channels fed the same signal: identical seeds give identical outputs, different
// seeds outputs that differ, and only by the size of the noise.
TEST(MonoRender, SameSignalDiffersOnlyThroughTheNoise) {
    const std::size_t frames = 8192;
    const Channels in = MonoSignal(2, frames);
    for (bool sameSeed : {true, false}) {
        // The first channel has the same seed in both rounds. The second either shares it or gets
        // another, which makes the seed the one difference between the channels.
        MonoUnit unit(2, {4000000001u, sameSeed ? 4000000001u : 123456789u});
        unit.SetParameter(8, 0.3f);  // compressing
        unit.SetParameter(15, 0.5f); // tape
        Channels out(2, std::vector<float>(frames));
        for (std::size_t at = 0; at < frames; at += 1024)
            ASSERT_EQ(unit.Render(in, at, 1024, out), noErr);
        // Samples are widened to double before subtracting, so the tiny difference isn't rounded
        // again in float.
        double largest = 0.0, signal = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            largest =
                std::max(largest, std::fabs(static_cast<double>(out[0][i]) - static_cast<double>(out[1][i])));
            signal = std::max(signal, std::fabs(static_cast<double>(out[0][i])));
        }
        if (sameSeed) {
            EXPECT_TRUE(SameBits(out[0], out[1]));
        } else {
            EXPECT_FALSE(SameBits(out[0], out[1]));
            EXPECT_LT(largest, 1e-6);
            // Guards the bound above: two nearly silent channels would also differ by less than
            // 1e-6.
            EXPECT_GT(signal, 0.05);
        }
    }
}

// Each kernel's compressor hears only its own channel: a quiet channel next to a loud one
// comes out exactly as it does alone.
TEST(MonoRender, EachChannelIsProcessedOnItsOwn) {
    const std::size_t frames = 6000;
    // Both channels start as the same signal. The factors 4 and 0.05 put them 80 to 1 apart, so
    // any gain reduction leaking from the loud channel would show in the quiet one.
    Channels pair = MonoSignal(2, frames);
    for (auto& v : pair[0])
        v = 4.0f * v; // drives the compressor hard
    for (auto& v : pair[1])
        v = 0.05f * v;
    // Copied after the scaling, so the lone unit hears exactly what the second channel of the pair
    // hears.
    const Channels alone(1, pair[1]);
    // The lone kernel takes the pair's second seed. With any other, the noise alone would break
    // the bit comparison.
    MonoUnit both(2, {2000000000u, 2999999999u});
    MonoUnit single(1, {2999999999u});
    for (UnitHost* u : {static_cast<UnitHost*>(&both), static_cast<UnitHost*>(&single)}) {
        u->SetParameter(8, 0.1f);  // Thresh
        u->SetParameter(14, 0.0f); // Smooth
    }
    Channels outBoth(2, std::vector<float>(frames)), outSingle(1, std::vector<float>(frames));
    // Both units advance in the same steps of 1000 frames, six calls in all, so call boundaries
    // can't cause a difference.
    for (std::size_t at = 0; at < frames; at += 1000) {
        ASSERT_EQ(both.Render(pair, at, 1000, outBoth), noErr);
        ASSERT_EQ(single.Render(alone, at, 1000, outSingle), noErr);
    }
    EXPECT_TRUE(SameBits(outBoth[1], outSingle[0]));
}

TEST(MonoRender, ZeroFramesTouchesNothingAndSilenceFollowsTheInput) {
    MonoUnit unit(1, {3333333333u});
    Kernel& kernel = KernelOf(unit, 0);
    // Calls the kernel directly on one buffer for input and output. The sevens, the seed and the
    // zero phase would reveal a sample written, a noise step taken or smoothing advanced.
    float buffer[3] = {7.0f, 7.0f, 7.0f};
    bool silence = true;
    kernel.Process(buffer, buffer, 0, silence);
    EXPECT_EQ(buffer[0], 7.0f);
    EXPECT_EQ(kernel.Engine().noiseState(0), 3333333333u);
    EXPECT_EQ(kernel.Engine().smoothing().phase, 0.0);
    EXPECT_TRUE(silence);

    // The samples are zero in both rounds, so the `silent` argument alone decides the flag. A unit
    // that inspected the samples would report silence in the second round too.
    for (bool silent : {true, false}) {
        const Channels in(1, std::vector<float>(256, 0.0f));
        Channels out(1, std::vector<float>(256));
        AudioUnitRenderActionFlags flags = 0;
        ASSERT_EQ(unit.Render(in, 0, 256, out, false, silent, &flags), noErr);
        EXPECT_EQ((flags & kAudioUnitRenderAction_OutputIsSilence) != 0, silent);
    }
}

} // namespace
