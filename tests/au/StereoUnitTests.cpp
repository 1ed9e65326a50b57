// The stereo unit as a host sees it: parameter information, channel configuration,
// initialization and reset, rendering against the engine's golden renders, scheduled
// parameter slices, bypass and saved state.
#include "GoldenRender.h"
#include "StripChain.h"
#include "UnitHost.h"

#include <AudioToolbox/AudioUnitUtilities.h>

#include <gtest/gtest.h>

#include <limits>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {
using ferrovox::au::Ferrovox;
using ferrovox::test::BufferList;
using ferrovox::test::Bytes;
using ferrovox::test::Channels;
using ferrovox::test::Immediate;
using ferrovox::test::kStereoUnit;
using ferrovox::test::PutValue;
using ferrovox::test::Restore;
using ferrovox::test::SameBits;
using ferrovox::test::Save;
using ferrovox::test::SetData;
using ferrovox::test::SetNumber;
using ferrovox::test::Text;
using ferrovox::test::UnitHost;

// One row for each parameter. Each field is compared with what the unit reports, so a change to
// the unit's own table must be repeated here by hand.
struct Expected {
    AudioUnitParameterID id;
    const char* name;
    const char* unitName; // null: generic unit
    float defaultValue;
};

// What hosts must be told, written out independently of the parameter table.
const Expected kExpected[] = {
    {0, "High", "eq", 0.5f},        {1, "HMid", nullptr, 0.5f},       {2, "LMid", nullptr, 0.5f},
    {3, "Bass", nullptr, 0.5f},     {4, "HighF", "freq", 0.5f},       {5, "HMidF", nullptr, 0.5f},
    {6, "LMidF", nullptr, 0.5f},    {7, "BassF", nullptr, 0.5f},      {8, "Thresh", "comp", 1.0f},
    {9, "Attack", nullptr, 0.382f}, {10, "Release", nullptr, 0.618f}, {11, "Inv/Wet", nullptr, 1.0f},
    {12, "Input", "trim", 0.5f},    {13, "Cha/Bus", "mode", 0.0f},    {14, "Smooth", nullptr, 0.5f},
    {15, "More", "tape", 0.0f},     {16, "Lowpass", nullptr, 1.0f},   {17, "LowpasQ", nullptr, 0.0f},
    {18, "Hipass", nullptr, 0.0f},  {19, "HipassQ", nullptr, 0.0f},   {20, "Pan", "pan", 0.5f},
    {21, "Fader", "fader", 1.0f},
};

// Makes the two-channel input for the tests from the golden generator, narrowed from double to the
// float samples a host delivers. The generator is given 44100 Hz whatever rate the unit runs at.
Channels Signal(std::size_t frames, std::uint32_t variant = 4) {
    const auto d = ferrovox::golden::testSignal(2, static_cast<std::uint32_t>(frames), 44100.0, variant);
    Channels out(2, std::vector<float>(frames));
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            out[c][i] = static_cast<float>(d[c][i]);
    return out;
}

Channels Zeros(std::size_t frames) {
    return Channels(2, std::vector<float>(frames, 0.0f));
}

// An initialized stereo unit with given noise seeds.
struct StereoUnit : UnitHost {
    // The base constructor opens the unit and this one brings it to a known running state. Two
    // units built with the same arguments start alike, which the twin comparisons below depend on.
    // The checks are EXPECT because ASSERT returns from the function and cannot be used in a
    // constructor.
    explicit StereoUnit(std::array<std::uint32_t, 2> seeds = ferrovox::golden::kGlibcSeeds,
                        Float64 rate = 44100.0)
        : UnitHost(kStereoUnit) {
        // The frame limit and the formats must come before Initialize, as the SDK refuses to
        // change them afterwards. The limit of 8192 leaves room for the 4096-frame blocks rendered
        // below.
        EXPECT_EQ(SetMaxFramesPerSlice(8192), noErr);
        EXPECT_EQ(SetChannels(2, 2, rate), noErr);
        EXPECT_EQ(Initialize(), noErr);
        // Initialize has just drawn seeds from rand(), so the fixed ones must be set after it; set
        // earlier, they would be overwritten.
        Object<Ferrovox>().Engine().resetWithSeeds(seeds);
    }
    Ferrovox& unitObject() { return Object<Ferrovox>(); }
};

TEST(StereoParameters, EveryIdReportsItsNameUnitRangeAndDefault) {
    UnitHost host(kStereoUnit);
    ASSERT_EQ(host.openStatus, noErr);
    for (const auto& e : kExpected) {
        SCOPED_TRACE(e.name);
        AudioUnitParameterInfo info{};
        UInt32 size = sizeof info;
        ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                       e.id, &info, &size),
                  noErr);
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(Text(info.cfNameString), e.name);
        // The successful query has one bit more than the 0xC0000000 that a failed one leaves, as
        // the next test shows.
        EXPECT_EQ(info.flags, 0xC8000000u);
        if (e.unitName) {
            EXPECT_EQ(info.unit, kAudioUnitParameterUnit_CustomUnit);
            EXPECT_EQ(Text(info.unitName), e.unitName);
        } else {
            EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Generic);
            // A generic parameter must leave the unit name null, not merely empty.
            EXPECT_EQ(info.unitName, nullptr);
        }
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, 1.0f);
        EXPECT_EQ(info.defaultValue, e.defaultValue);
        EXPECT_EQ(host.GetParameter(e.id), e.defaultValue); // what the constructor stored
    }
    // With no data buffer the call only reports the size needed. For 22 IDs of 4 bytes that is 88,
    // which also proves that no parameter is listed beyond the table.
    UInt32 size = 0;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                   nullptr, &size),
              noErr);
    EXPECT_EQ(size, 22 * sizeof(AudioUnitParameterID));
}

TEST(StereoParameters, BadIdOrScopeFailsAfterSettingOnlyTheFlags) {
    UnitHost host(kStereoUnit);
    // GetParameterInfo is called on the object itself, so the test sees what the unit leaves in
    // the structure when it fails.
    Ferrovox& unit = host.Object<Ferrovox>();
    const struct {
        AudioUnitScope scope;
        AudioUnitParameterID id;
    } cases[] = {{kAudioUnitScope_Global, 22},
                 {kAudioUnitScope_Global, 0xFFFFFFFFu},
                 {kAudioUnitScope_Input, 0},
                 {kAudioUnitScope_Output, 3},
                 {7, 1}};
    for (const auto& c : cases) {
        AudioUnitParameterInfo info{};
        // Filling with a pattern makes a stray write visible, even a write of zero, which a
        // cleared structure would hide.
        std::memset(&info, 0x5A, sizeof info);
        const AudioUnitParameterInfo before = info;
        EXPECT_EQ(unit.GetParameterInfo(c.scope, c.id, info), kAudioUnitErr_InvalidParameter);
        EXPECT_EQ(info.flags, 0xC0000000u);
        // The flags are the one field allowed to change. With their old value put back, the whole
        // structure must equal the copy byte for byte.
        info.flags = before.flags;
        EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << "scope " << c.scope << " id " << c.id;
    }
    // No parameter offers named values, and the answer is the same for 22, which does not exist:
    // this query reports a missing property, not a bad ID.
    CFArrayRef strings = nullptr;
    for (AudioUnitParameterID id : {0u, 13u, 21u, 22u})
        EXPECT_EQ(unit.GetParameterValueStrings(kAudioUnitScope_Global, id, &strings),
                  kAudioUnitErr_InvalidProperty);
}

// A host's value is held to 0..1; a NaN keeps the value as it was. AudioToolbox refuses NaN
// and infinities before they reach the unit, so the unit's own rule is checked directly too.
TEST(StereoParameters, HostValuesAreClampedAndNanIgnored) {
    UnitHost host(kStereoUnit);
    Ferrovox& unit = host.Object<Ferrovox>();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // "expected" is the value after both calls below, while throughHost is the status of the first
    // alone. For INFINITY the host path refuses and leaves 0.75, then the direct call clamps to
    // 1.0.
    const struct {
        float in, expected;
        OSStatus throughHost;
    } cases[] = {{0.25f, 0.25f, noErr},
                 {-3.0f, 0.0f, noErr},
                 {7.5f, 1.0f, noErr},
                 {kNaN, 0.75f, kAudioUnitErr_InvalidParameterValue},
                 {INFINITY, 1.0f, kAudioUnitErr_InvalidParameterValue},
                 {-INFINITY, 0.0f, kAudioUnitErr_InvalidParameterValue}};
    for (const auto& c : cases) {
        // Starting from 0.75, which is neither limit nor the default of 1.0, shows that a NaN
        // really kept the old value.
        ASSERT_EQ(host.SetParameter(21, 0.75f), noErr);
        EXPECT_EQ(host.SetParameter(21, c.in), c.throughHost) << c.in;
        // The direct call skips AudioToolbox's check, so NaN and the infinities reach the unit's
        // own rule. It reports noErr even when it ignores the value.
        EXPECT_EQ(unit.SetParameter(21, kAudioUnitScope_Global, 0, c.in, 0), noErr);
        EXPECT_EQ(host.GetParameter(21), c.expected) << c.in;
    }
    // The three refusals are told apart: unknown parameter in a valid scope, unknown element,
    // unknown scope.
    EXPECT_EQ(host.SetParameter(22, 0.5f), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioUnitSetParameter(host.unit, 0, kAudioUnitScope_Global, 1, 0.5f, 0),
              kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitSetParameter(host.unit, 0, 9, 0, 0.5f, 0), kAudioUnitErr_InvalidScope);
}

TEST(StereoComponent, AnswersTailLatencyAndChannels) {
    // A time found by dividing a sample count by the rate would be 0/0 here, a NaN, and would fail
    // the comparison with 0.
    for (Float64 rate : {44100.0, 0.0}) { // the SDK accepts a rate of 0
        UnitHost host(kStereoUnit);
        ASSERT_EQ(host.SetChannels(2, 2, rate), noErr);
        Ferrovox& unit = host.Object<Ferrovox>();
        EXPECT_TRUE(unit.SupportsTail());
        for (AudioUnitPropertyID id : {kAudioUnitProperty_TailTime, kAudioUnitProperty_Latency}) {
            // Starts at a value that cannot be right, so a call that reports success without
            // writing is caught.
            Float64 seconds = -1.0;
            UInt32 size = sizeof seconds;
            EXPECT_EQ(AudioUnitGetProperty(host.unit, id, kAudioUnitScope_Global, 0, &seconds, &size), noErr);
            EXPECT_EQ(seconds, 0.0) << "property " << id << " at " << rate << " Hz";
        }
    }
    UnitHost host(kStereoUnit);
    // Room for two entries although one is expected: the returned size then shows how many the
    // unit really has.
    AUChannelInfo table[2]{};
    UInt32 size = sizeof table;
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global,
                                   0, table, &size),
              noErr);
    ASSERT_EQ(size, sizeof(AUChannelInfo));
    EXPECT_EQ(table[0].inChannels, 2);
    EXPECT_EQ(table[0].outChannels, 2);
}

TEST(StereoComponent, InitializesOnlyForTwoInTwoOut) {
    const struct {
        UInt32 in, out;
        OSStatus expected;
    } cases[] = {{2, 2, noErr},
                 {1, 1, kAudioUnitErr_FormatNotSupported},
                 {2, 1, kAudioUnitErr_FormatNotSupported},
                 {1, 2, kAudioUnitErr_FormatNotSupported},
                 {4, 4, kAudioUnitErr_FormatNotSupported}};
    for (const auto& c : cases) {
        UnitHost host(kStereoUnit);
        // Accepted for each of the pairs, even those the unit cannot run; the refusal comes from
        // Initialize.
        ASSERT_EQ(host.SetChannels(c.in, c.out), noErr);
        EXPECT_EQ(host.Initialize(), c.expected) << c.in << "/" << c.out;
        Ferrovox& unit = host.Object<Ferrovox>();
        // A failed initialization performs no reset: the noise states are still unseeded.
        const bool seeded = unit.Engine().noiseState(0) != 0 && unit.Engine().noiseState(1) != 0;
        // The noise states double as evidence of a reset, because both stay 0 until one has seeded
        // them.
        EXPECT_EQ(seeded, c.expected == noErr);
        Channels in(c.in, std::vector<float>(64, 0.25f)), out(c.out, std::vector<float>(64));
        // The SDK then refuses to render.
        EXPECT_EQ(host.Render(in, 0, 64, out),
                  c.expected == noErr ? OSStatus{noErr} : kAudioUnitErr_Uninitialized);
    }
}

TEST(StereoComponent, InitializeSeedsLeftThenRightFromRand) {
    UnitHost host(kStereoUnit);
    std::srand(7);
    // The seed is the negated random number modulo 2^32: a draw of 5 gives 0xFFFFFFFB. The left
    // seed takes the first draw and the right one the second, so swapping these lines would swap
    // the channels.
    const std::uint32_t left = 0u - static_cast<std::uint32_t>(std::rand());
    const std::uint32_t right = 0u - static_cast<std::uint32_t>(std::rand());
    // Restarts the sequence so that the unit draws the same two numbers. Nothing else may call
    // rand() between here and the end of Initialize.
    std::srand(7);
    ASSERT_EQ(host.Initialize(), noErr);
    EXPECT_EQ(host.Object<Ferrovox>().Engine().noiseState(0), left);
    EXPECT_EQ(host.Object<Ferrovox>().Engine().noiseState(1), right);
}

// The noise seeds a reset draws from rand(), left first, after std::srand(seed).
std::array<std::uint32_t, 2> SeedsAfterSrand(unsigned seed) {
    std::srand(seed);
    const std::uint32_t left = 0u - static_cast<std::uint32_t>(std::rand());
    const std::uint32_t right = 0u - static_cast<std::uint32_t>(std::rand());
    std::srand(seed);
    return {left, right};
}

// Every output sample of two renders the same, bit for bit, from frame `from` on.
bool SameFrom(const Channels& a, const Channels& b, std::size_t from) {
    for (int c = 0; c < 2; ++c)
        if (!std::equal(a[c].begin() + static_cast<std::ptrdiff_t>(from), a[c].end(),
                        b[c].begin() + static_cast<std::ptrdiff_t>(from), [](float x, float y) {
                            return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
                        }))
            return false;
    return true;
}

// After a reset the next block is the block a fresh unit with the new seeds renders: it
// starts from silence (only dither noise for the first smoothing interval) and glides in.
TEST(StereoComponent, ResetReseedsAndGlidesInFromSilence) {
    const Channels in = Signal(4096);
    StereoUnit a;
    Channels out = Zeros(4096);
    ASSERT_EQ(a.Render(in, 0, 2048, out), noErr);
    const std::array<std::uint32_t, 2> seeds = SeedsAfterSrand(21);
    ASSERT_EQ(AudioUnitReset(a.unit, kAudioUnitScope_Global, 0), noErr);
    ASSERT_EQ(a.Render(in, 2048, 2048, out), noErr);

    StereoUnit fresh(seeds);
    Channels freshOut = Zeros(4096);
    ASSERT_EQ(fresh.Render(in, 2048, 2048, freshOut), noErr);
    EXPECT_TRUE(SameFrom(out, freshOut, 2048));

    // Smooth 0.5 at 44100 Hz: the gains stay 0 for the first 512 samples after the reset.
    double quiet = 0.0, later = 0.0;
    for (int c = 0; c < 2; ++c) {
        for (std::size_t i = 2048; i < 2048 + 512; ++i)
            quiet = std::max(quiet, std::fabs(static_cast<double>(out[c][i])));
        for (std::size_t i = 2048 + 1536; i < 4096; ++i)
            later = std::max(later, std::fabs(static_cast<double>(out[c][i])));
    }
    EXPECT_LT(quiet, 1e-15);
    EXPECT_GT(later, 0.01);
}

// Uninitializing keeps the engine as it was; the next Initialize resets it.
TEST(StereoComponent, OnlyInitializeResetsAfterUninitialize) {
    StereoUnit unit;
    const Channels in = Signal(512);
    Channels out = Zeros(512);
    ASSERT_EQ(unit.Render(in, 0, 512, out), noErr);
    // The noise state serves as a fingerprint: rendering moves it and a reset redraws it, so an
    // unchanged value means that neither happened.
    const std::uint32_t running = unit.unitObject().Engine().noiseState(0);
    ASSERT_EQ(AudioUnitUninitialize(unit.unit), noErr);
    EXPECT_EQ(unit.unitObject().Engine().noiseState(0), running);
    EXPECT_EQ(unit.Render(in, 0, 512, out), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(unit.Initialize(), noErr);
    EXPECT_NE(unit.unitObject().Engine().noiseState(0), running);
    // Phase 0 is the start of a smoothing interval, so the glide begins anew together with the
    // noise.
    EXPECT_EQ(unit.unitObject().Engine().smoothing().phase, 0.0);
}

TEST(StereoComponent, BypassPassesInputAndSwitchingOffResets) {
    const Channels in = Signal(1024);
    StereoUnit unit;
    Channels out = Zeros(1024);
    ASSERT_EQ(unit.Render(in, 0, 512, out), noErr);
    const std::uint32_t running = unit.unitObject().Engine().noiseState(0);
    UInt32 on = 1, off = 0;
    ASSERT_EQ(AudioUnitSetProperty(unit.unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on,
                                   sizeof on),
              noErr);
    ASSERT_EQ(unit.Render(in, 512, 256, out), noErr);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 512; i < 768; ++i)
            ASSERT_EQ(out[c][i], in[c][i]);
    EXPECT_EQ(unit.unitObject().Engine().noiseState(0), running); // the engine did not run

    // Switching bypass off resets: the next block is a fresh unit's with the seeds drawn then.
    const std::array<std::uint32_t, 2> seeds = SeedsAfterSrand(33);
    ASSERT_EQ(AudioUnitSetProperty(unit.unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                                   &off, sizeof off),
              noErr);
    ASSERT_EQ(unit.Render(in, 768, 256, out), noErr);
    StereoUnit fresh(seeds);
    Channels freshOut = Zeros(1024);
    ASSERT_EQ(fresh.Render(in, 768, 256, freshOut), noErr);
    EXPECT_TRUE(SameFrom(out, freshOut, 768));
}

TEST(StereoRender, ZeroFramesTouchesNothing) {
    // Both units have the same seeds and get the same blocks. Only the first also gets the
    // zero-frame calls, so any later difference comes from those.
    StereoUnit unit, twin;
    const Channels in = Signal(1024);
    Channels out = Zeros(1024), twinOut = Zeros(1024);
    ASSERT_EQ(unit.Render(in, 0, 300, out), noErr);
    ASSERT_EQ(twin.Render(in, 0, 300, twinOut), noErr);

    // Directly, with sentinel buffers, and through the SDK's render.
    std::vector<float> l(4, 9.0f), r(4, 9.0f);
    BufferList list(2);
    // One channel and 16 bytes, which is four floats. The sizes stay nonzero although no frames
    // are asked for, so the unit must go by the frame count.
    list[0] = {1, 16, l.data()};
    list[1] = {1, 16, r.data()};
    AudioUnitRenderActionFlags flags = 0;
    // The same list is input and output, as in an in-place render; a single write of any kind
    // would replace a 9.
    EXPECT_EQ(unit.unitObject().ProcessBufferLists(flags, list.list(), list.list(), 0), noErr);
    EXPECT_EQ(l, std::vector<float>(4, 9.0f));
    EXPECT_EQ(r, std::vector<float>(4, 9.0f));
    EXPECT_EQ(unit.Render(in, 300, 0, out), noErr);

    // Equal samples here prove that the empty calls moved no state in the engine, neither noise
    // nor smoothing.
    ASSERT_EQ(unit.Render(in, 300, 724, out), noErr);
    ASSERT_EQ(twin.Render(in, 300, 724, twinOut), noErr);
    EXPECT_TRUE(SameBits(out[0], twinOut[0]) && SameBits(out[1], twinOut[1]));
}

TEST(StereoRender, SilenceFlagFollowsTheInput) {
    for (bool silent : {false, true}) {
        StereoUnit unit;
        // The samples are zero in both passes and only the reported flag differs. The unit must
        // pass on what the input claims and not judge by the samples.
        const Channels in = Zeros(256);
        Channels out = Zeros(256);
        AudioUnitRenderActionFlags flags = 0;
        ASSERT_EQ(unit.Render(in, 0, 256, out, false, silent, &flags), noErr);
        EXPECT_EQ((flags & kAudioUnitRenderAction_OutputIsSilence) != 0, silent);
    }
}

// ---- golden renders ----------------------------------------------------------------------

struct Replay {
    Channels output;
    // Counts samples whose bits differ, so 0.0 against -0.0 is a mismatch even though its distance
    // is 0.
    std::size_t mismatches = 0;
    // Counts both channels together, which makes it the base for the allowed share of mismatches.
    std::size_t samples = 0;
    std::uint32_t maxUlps = 0;
};

// Counts the representable floats between two values: 1.0f is 0x3F800000 and its upper neighbour
// 0x3F800001, so they are 1 apart. Both zeros map to 0, and the smallest positive and negative
// values are 2 apart. Widening to 64 bits keeps the negation and the difference from overflowing,
// and the largest result still fits 32 bits.
std::uint32_t UlpDistance(float a, float b) {
    const auto ia = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(a));
    const auto ib = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(b));
    // Map sign-magnitude onto a monotonic line.
    const auto line = [](std::int64_t i) { return i < 0 ? -(i & 0x7FFFFFFF) : i; };
    return static_cast<std::uint32_t>(std::llabs(line(ia) - line(ib)));
}

// Plays a recorded scenario through the whole unit: its seeds and rate, its starting parameters,
// then the same calls with the same changes between them. The position of a value in s.params is
// used as the parameter ID, so the two numberings must stay equal.
Replay ReplayThroughUnit(const ferrovox::golden::Scenario& s, bool inPlace) {
    StereoUnit unit(s.seeds, s.sampleRate);
    for (std::size_t i = 0; i < s.params.size(); ++i)
        unit.SetParameter(static_cast<AudioUnitParameterID>(i), s.params[i]);
    const std::size_t frames = s.frames();
    Channels in(2, std::vector<float>(frames)), out = Zeros(frames);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            in[c][i] = static_cast<float>(s.input[c][i]);
    std::size_t at = 0;
    // The recorded call sizes have to be kept, because the output depends on where calls begin.
    // With sizes 512 and 256, a change with beforeCall 1 takes effect at frame 512.
    for (std::uint32_t call = 0; call < s.callSizes.size(); ++call) {
        for (const auto& ch : s.changes)
            if (ch.beforeCall == call)
                unit.SetParameter(ch.index, ch.value);
        EXPECT_EQ(unit.Render(in, at, s.callSizes[call], out, !inPlace), noErr);
        at += s.callSizes[call];
    }
    Replay r;
    r.output = out;
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < frames; ++i) {
            // The golden value is narrowed to float before the comparison, so both sides have been
            // rounded to what a host receives.
            const auto golden = static_cast<float>(s.output[c][i]);
            ++r.samples;
            if (std::bit_cast<std::uint32_t>(golden) != std::bit_cast<std::uint32_t>(out[c][i])) {
                ++r.mismatches;
                r.maxUlps = std::max(r.maxUlps, UlpDistance(golden, out[c][i]));
            }
        }
    return r;
}

// The parameter is a scenario name, which is also the name of its golden file without the ending.
class StereoGolden : public ::testing::TestWithParam<std::string> {};

// The unit forms the tape polynomial and the dither noise in the extended type; the
// goldens are plain-double renders. A written sample may differ only where the 64-bit
// result lay on a 32-bit rounding boundary: by one unit in the last place, rarely.
TEST_P(StereoGolden, MatchesTheEngineUpToExtendedRounding) {
    ferrovox::golden::Scenario s;
    std::string error;
    // Stops at a file that cannot be read; continuing would replay an empty scenario and prove
    // nothing.
    ASSERT_TRUE(
        ferrovox::golden::read(std::string(FERROVOX_GOLDEN_DIR) + "/" + GetParam() + ".fvg", s, &error))
        << error;
    const Replay r = ReplayThroughUnit(s, false);
    std::cout << "[ rounding ] " << s.name << ": " << r.mismatches << " of " << r.samples
              << " samples differ from the plain-double render, at most " << r.maxUlps << " ulp\n";
    RecordProperty("differing_samples", static_cast<int>(r.mismatches));
    EXPECT_LE(r.maxUlps, 1u);
    // Whole-number form of "at most one in a thousand": of 88200 samples, 88 may differ (88000 is
    // within the limit) and 89 may not.
    EXPECT_LE(r.mismatches * 1000, r.samples) << "more than 1 in 1000 samples differ";
    if constexpr (std::is_same_v<ferrovox::ExtendedMath, ferrovox::DoubleMath>) { // Apple arm64
        EXPECT_EQ(r.mismatches, 0u) << "with double as the extended type the unit is the plain engine";
    }

    // Compared with the first replay, not with the golden file. The arithmetic is the same in
    // both, so sharing one buffer for input and output must not change a single bit.
    const Replay inPlace = ReplayThroughUnit(s, true);
    EXPECT_TRUE(SameBits(inPlace.output[0], r.output[0]) && SameBits(inPlace.output[1], r.output[1]));
}

INSTANTIATE_TEST_SUITE_P(
    Files, StereoGolden,
    ::testing::ValuesIn(ferrovox::golden::definitionNames(ferrovox::golden::Engine::Stereo, 32)),
    [](const auto& param) { return ferrovox::golden::testName(param.param); });

// ---- scheduled parameter changes -----------------------------------------------------------

void Compressing(UnitHost& u) {
    u.SetParameter(8, 0.2f);  // Thresh
    u.SetParameter(14, 0.0f); // Smooth: short interval, many updates
    u.SetParameter(12, 0.8f); // Input
}

AudioUnitParameterEvent Ramp(AudioUnitParameterID id, SInt32 offset, UInt32 frames, float from, float to) {
    AudioUnitParameterEvent ev{};
    ev.scope = kAudioUnitScope_Global;
    ev.element = 0;
    ev.parameter = id;
    ev.eventType = kParameterEvent_Ramped;
    ev.eventValues.ramp = {offset, frames, from, to};
    return ev;
}

// Scheduled changes take effect before the whole block, as the last value of a block does in
// the other formats: the block is one processing call with the latest value of each parameter.
// Splitting it would change the output (the compressor's threshold root restarts at every
// call), also for a value that does not change. The table gives the events and the values a
// host would have set instead.
TEST(StereoRender, ScheduledChangesApplyBeforeTheWholeBlock) {
    const struct {
        const char* what;
        std::vector<AudioUnitParameterEvent> events;
        std::vector<std::pair<AudioUnitParameterID, float>> values;
    } cases[] = {
        {"three changes",
         {Immediate(21, 700, 0.5f), Immediate(20, 300, 0.2f), Immediate(9, 700, 0.9f)},
         {{20, 0.2f}, {21, 0.5f}, {9, 0.9f}}},
        {"an unchanged value", {Immediate(8, 1000, 0.2f)}, {}},
        {"the latest offset holds", {Immediate(21, 700, 0.3f), Immediate(21, 200, 0.9f)}, {{21, 0.3f}}},
        {"of two at one offset the later",
         {Immediate(21, 500, 0.3f), Immediate(21, 500, 0.6f)},
         {{21, 0.6f}}},
        {"held to the range",
         {Immediate(21, 0, 0.5f), Immediate(21, 400, 5.0f), Immediate(20, 600, -2.0f)},
         {{21, 1.0f}, {20, 0.0f}}},
    };
    const Channels in = Signal(4096);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StereoUnit scheduled, set;
        Compressing(scheduled);
        Compressing(set);
        Channels a = Zeros(4096), b = Zeros(4096);
        ASSERT_EQ(scheduled.Render(in, 0, 1024, a), noErr);
        ASSERT_EQ(set.Render(in, 0, 1024, b), noErr);

        ASSERT_EQ(AudioUnitScheduleParameters(scheduled.unit, c.events.data(),
                                              static_cast<UInt32>(c.events.size())),
                  noErr);
        for (auto [id, v] : c.values)
            set.SetParameter(id, v);
        for (auto [id, v] : c.values)
            EXPECT_EQ(scheduled.GetParameter(id), set.GetParameter(id)) << id;
        ASSERT_EQ(scheduled.Render(in, 1024, 2048, a), noErr);
        ASSERT_EQ(set.Render(in, 1024, 2048, b), noErr);
        ASSERT_EQ(scheduled.Render(in, 3072, 1024, a), noErr);
        ASSERT_EQ(set.Render(in, 3072, 1024, b), noErr);
        EXPECT_TRUE(SameBits(a[0], b[0]) && SameBits(a[1], b[1]));
    }
}

// No parameter can ramp: a ramp is refused and neither changes the value nor splits the block;
// the immediate events beside it still apply. So are events for parameters the unit lacks.
TEST(StereoRender, RampsAndUnknownParametersAreRefused) {
    const Channels in = Signal(2048);
    StereoUnit scheduled, set;
    Compressing(scheduled);
    Compressing(set);
    Channels a = Zeros(2048), b = Zeros(2048);
    AudioUnitParameterEvent unknown = Immediate(22, 100, 0.5f);
    AudioUnitParameterEvent inputScope = Immediate(21, 100, 0.5f);
    inputScope.scope = kAudioUnitScope_Input;
    const AudioUnitParameterEvent ramp[] = {Ramp(21, 300, 400, 0.2f, 0.8f)};
    const AudioUnitParameterEvent mixed[] = {Ramp(20, 100, 200, 0.0f, 1.0f), Immediate(9, 600, 0.9f)};
    const AudioUnitParameterEvent strangers[] = {unknown, inputScope};
    EXPECT_EQ(AudioUnitScheduleParameters(scheduled.unit, ramp, 1), kAudio_UnimplementedError);
    EXPECT_EQ(AudioUnitScheduleParameters(scheduled.unit, mixed, 2), kAudio_UnimplementedError);
    EXPECT_EQ(AudioUnitScheduleParameters(scheduled.unit, strangers, 2), kAudioUnitErr_InvalidParameter);
    set.SetParameter(9, 0.9f);
    EXPECT_EQ(scheduled.GetParameter(21), 1.0f);
    EXPECT_EQ(scheduled.GetParameter(20), 0.5f);
    ASSERT_EQ(scheduled.Render(in, 0, 2048, a), noErr);
    ASSERT_EQ(set.Render(in, 0, 2048, b), noErr);
    EXPECT_TRUE(SameBits(a[0], b[0]) && SameBits(a[1], b[1]));
}

// ---- saved state ---------------------------------------------------------------------------

// Restoring brings back every parameter and nothing else: the engine carries on exactly as
// in a twin unit whose parameters never changed (a reset would redraw the noise seeds and
// restart the glide from silence).
TEST(StereoState, RoundTripChangesParametersOnlyAndDoesNotReset) {
    const Channels in = Signal(4096);
    StereoUnit restored, twin;
    const std::pair<AudioUnitParameterID, float> settings[] = {
        {0, 0.9f}, {8, 0.3f}, {15, 0.6f}, {20, 0.1f}, {21, 0.7f}};
    for (auto [id, v] : settings) {
        restored.SetParameter(id, v);
        twin.SetParameter(id, v);
    }
    Channels a = Zeros(4096), b = Zeros(4096);
    ASSERT_EQ(restored.Render(in, 0, 2048, a), noErr);
    ASSERT_EQ(twin.Render(in, 0, 2048, b), noErr);

    // Saved after the first half, so the engine is in the middle of its run and a reset on
    // restoring could not go unnoticed.
    const CFDictionaryRef state = Save(restored);
    ASSERT_NE(state, nullptr);
    // Zeroing all 22 proves that the values come from the state. No render follows until they are
    // back, so the engine does not run with the zeros.
    for (AudioUnitParameterID id = 0; id < 22; ++id)
        restored.SetParameter(id, 0.0f);
    ASSERT_EQ(Restore(restored, state), noErr);
    CFRelease(state);
    for (AudioUnitParameterID id = 0; id < 22; ++id)
        EXPECT_EQ(restored.GetParameter(id), twin.GetParameter(id)) << id;

    // Equal parameters alone would not rule out a reset; the matching second half does.
    ASSERT_EQ(restored.Render(in, 2048, 2048, a), noErr);
    ASSERT_EQ(twin.Render(in, 2048, 2048, b), noErr);
    EXPECT_TRUE(SameBits(a[0], b[0]) && SameBits(a[1], b[1]));
}

// A damaged or foreign state changes no parameter. The unit refuses parameter data that the
// SDK would read past its end or into a scope that does not exist; the SDK refuses a foreign
// identity and ignores data that is not data.
TEST(StereoState, DamagedOrForeignStateChangesNothing) {
    StereoUnit unit;
    unit.SetParameter(3, 0.75f);
    const CFDictionaryRef good = Save(unit);
    // The good state holds 0.75 and the unit now holds 0.25, so a damaged state that was applied
    // even in part would show.
    unit.SetParameter(3, 0.25f);
    const std::vector<UInt8> data = Bytes(good);
    // 188 bytes. The damage below writes to fixed offsets, so the test stops if the layout is not
    // the expected one.
    ASSERT_EQ(data.size(), 12u + 22u * 8u); // one record: the global element's 22 values

    const struct {
        const char* what;
        std::function<void(CFMutableDictionaryRef)> damage;
        OSStatus expected;
    } cases[] = {
        {"truncated data",
         [&](CFMutableDictionaryRef d) {
             // Cuts into the last value and leaves 185 bytes, while the count still promises 22
             // pairs.
             SetData(d, {data.begin(), data.end() - 3});
         },
         kAudioUnitErr_InvalidPropertyValue},
        {"count beyond data",
         [&](CFMutableDictionaryRef d) {
             auto bytes = data;
             // The low byte of the count: 22 becomes 255, which would need 2052 bytes where there
             // are 188.
             bytes[11] = 0xFF;
             SetData(d, bytes);
         },
         kAudioUnitErr_InvalidPropertyValue},
        {"unknown scope",
         [&](CFMutableDictionaryRef d) {
             auto bytes = data;
             // The low byte of the first word turns the global scope into 9, which does not exist.
             bytes[3] = 9;
             SetData(d, bytes);
         },
         kAudioUnitErr_InvalidPropertyValue},
        {"other subtype", [](CFMutableDictionaryRef d) { SetNumber(d, "subtype", 0x12345678); },
         kAudioUnitErr_InvalidPropertyValue},
        {"no manufacturer",
         [](CFMutableDictionaryRef d) { CFDictionaryRemoveValue(d, CFSTR("manufacturer")); },
         kAudioUnitErr_InvalidPropertyValue},
        {"version 1", [](CFMutableDictionaryRef d) { SetNumber(d, "version", 1); },
         kAudioUnitErr_InvalidPropertyValue},
        {"data as a number", [](CFMutableDictionaryRef d) { SetNumber(d, "data", 7); }, noErr},
    };
    for (const auto& c : cases) {
        // Each case damages its own copy, so faults do not add up. A capacity of 0 sets no limit
        // on the entries.
        const CFMutableDictionaryRef bad = CFDictionaryCreateMutableCopy(nullptr, 0, good);
        c.damage(bad);
        EXPECT_EQ(Restore(unit, bad), c.expected) << c.what;
        // Checked for the case that returns noErr too: ignoring the data must not reset the
        // parameter to its default.
        EXPECT_EQ(unit.GetParameter(3), 0.25f) << c.what;
        CFRelease(bad);
    }
    EXPECT_EQ(Restore(unit, nullptr), kAudioUnitErr_InvalidPropertyValue);
    // A valid property list but not a dictionary, so the unit must check the type before looking
    // up keys.
    const CFStringRef notADictionary = CFSTR("state");
    EXPECT_EQ(Restore(unit, notADictionary), kAudioUnitErr_InvalidPropertyValue);
    CFRelease(good);
}

// A host's generic view listens to the parameters it shows. A restore changes them without a
// SetParameter call from the host, so the unit announces it: every parameter at once. A
// restore that is refused announces nothing.
TEST(StereoState, RestoreTellsTheParameterListeners) {
    StereoUnit unit;
    unit.SetParameter(3, 0.75f);
    unit.SetParameter(21, 0.25f);
    const CFDictionaryRef saved = Save(unit);
    unit.SetParameter(3, 0.5f);
    unit.SetParameter(21, 1.0f);

    std::vector<std::pair<AudioUnitParameterID, float>> heard;
    AUParameterListenerRef listener = nullptr;
    ASSERT_EQ(AUListenerCreate(
                  [](void* user, void*, const AudioUnitParameter* p, AudioUnitParameterValue v) {
                      static_cast<decltype(heard)*>(user)->emplace_back(p->mParameterID, v);
                  },
                  &heard, nullptr, nullptr, 0.0f, &listener),
              noErr);
    for (AudioUnitParameterID id : {3u, 21u}) {
        const AudioUnitParameter p{unit.unit, id, kAudioUnitScope_Global, 0};
        ASSERT_EQ(AUListenerAddParameter(listener, nullptr, &p), noErr);
    }

    const CFMutableDictionaryRef damaged = CFDictionaryCreateMutableCopy(nullptr, 0, saved);
    SetNumber(damaged, "version", 1);
    EXPECT_NE(Restore(unit, damaged), noErr);
    EXPECT_TRUE(heard.empty());

    ASSERT_EQ(Restore(unit, saved), noErr);
    EXPECT_EQ(heard, (std::vector<std::pair<AudioUnitParameterID, float>>{{3, 0.75f}, {21, 0.25f}}));
    EXPECT_EQ(AUListenerDispose(listener), noErr);
    CFRelease(damaged);
    CFRelease(saved);
}

// Values in a stored state follow the host rule: held to 0..1, a NaN keeps the value as it was.
TEST(StereoState, StoredValuesFollowTheHostRule) {
    StereoUnit unit;
    const CFDictionaryRef saved = Save(unit);
    std::vector<UInt8> data = Bytes(saved);
    // Above the range, below it, not a number, and one ordinary value. The last shows that the
    // others do not stop the rest from being restored.
    PutValue(data, 3, 5.0f);
    PutValue(data, 4, -1.0f);
    PutValue(data, 5, std::numeric_limits<float>::quiet_NaN());
    PutValue(data, 6, 0.125f);
    const CFMutableDictionaryRef wild = CFDictionaryCreateMutableCopy(nullptr, 0, saved);
    SetData(wild, data);
    // Set after saving and different from the default of 0.5, so the NaN can be seen to keep the
    // present value and not to fall back to the default.
    unit.SetParameter(5, 0.875f);
    // Odd values are corrected one by one and the state as a whole is accepted, unlike the damaged
    // layouts in the test above.
    EXPECT_EQ(Restore(unit, wild), noErr);
    EXPECT_EQ(unit.GetParameter(3), 1.0f);
    EXPECT_EQ(unit.GetParameter(4), 0.0f);
    EXPECT_EQ(unit.GetParameter(5), 0.875f);
    EXPECT_EQ(unit.GetParameter(6), 0.125f);
    CFRelease(wild);
    CFRelease(saved);
}

} // namespace
