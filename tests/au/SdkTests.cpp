// The Audio Unit SDK stand-in on its own, against what Apple's SDK does: opening through the
// factory with its error mapping, the selectors the plug-in interface answers, the channel
// table rule, the accepted stream formats, render preconditions, AudioToolbox's refusal of
// values that are not finite, and Core Foundation string conversion.
#include "UnitHost.h"

#include <AudioUnitSDK/AUEffectBase.h>
#include <AudioUnitSDK/AUPlugInDispatch.h>

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

// A unit whose construction fails on request and whose channel table is set by the test. It
// records each processing call (its frames and parameter 0 then) and each reset (whether bypass
// was on then).
enum class Failure { None, Allocation, Status, Other };
Failure gFailure = Failure::None;
std::vector<AUChannelInfo> gTable;
std::vector<std::pair<UInt32, float>> gCalls;
std::vector<bool> gResetsWhileBypassed;

class ProbeUnit : public ausdk::AUEffectBase {
  public:
    explicit ProbeUnit(AudioComponentInstance ci) : AUEffectBase(ci) {
        CreateElements();
        Globals()->UseIndexedParameters(2);
        switch (gFailure) {
        case Failure::Allocation:
            throw std::bad_alloc();
        case Failure::Status:
            throw OSStatus{kAudioUnitErr_FailedInitialization};
        case Failure::Other:
            throw std::runtime_error("no");
        case Failure::None:
            break;
        }
    }
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override {
        if (outInfo)
            *outInfo = gTable.data();
        return static_cast<UInt32>(gTable.size());
    }
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList&, AudioBufferList&,
                                UInt32 inFramesToProcess) override {
        gCalls.emplace_back(inFramesToProcess, GetParameter(0));
        return noErr;
    }
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override {
        gResetsWhileBypassed.push_back(IsBypassEffect());
        return AUEffectBase::Reset(inScope, inElement);
    }
};

// Defines ProbeUnitFactory, the function that kProbe names below.
AUSDK_COMPONENT_ENTRY(ausdk::AUBaseFactory, ProbeUnit)

namespace {
using ferrovox::test::Channels;
using ferrovox::test::UnitHost;
using ferrovox::test::UnitKind;

const UnitKind kProbe{{kAudioUnitType_Effect, 0x70726F62 /* 'prob' */, 0x54657374 /* 'Test' */, 0, 0},
                      ferrovox::test::FactoryFunction<ProbeUnitFactory>};

TEST(SdkOpen, ConstructionFailuresMapToStatusCodes) {
    const struct {
        Failure failure;
        OSStatus expected;
    } cases[] = {{Failure::None, noErr},
                 {Failure::Allocation, kAudio_MemFullError},
                 {Failure::Status, kAudioUnitErr_FailedInitialization},
                 {Failure::Other, -1}};
    for (const auto& c : cases) {
        // UnitHost opens the unit in its constructor, so the wish to fail has to be in place
        // first.
        gFailure = c.failure;
        UnitHost host(kProbe);
        EXPECT_EQ(host.openStatus, c.expected);
        // A failed open must also leave no unit behind: the pointer is null for each status other
        // than noErr.
        EXPECT_EQ(host.unit != nullptr, c.expected == noErr);
    }
    gFailure = Failure::None;
}

// What AudioToolbox does with a bundle's factory: call it, open the interface it returns, look
// each call up by selector, close.
TEST(SdkOpen, TheFactoryInterfaceOpensLooksUpAndCloses) {
    const AudioComponent component = AudioComponentRegister(&kProbe.description, nullptr, 0, kProbe.factory);
    AudioComponentInstance instance = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component, &instance), noErr);
    // The instance is AudioToolbox's handle; the interface is what the factory returned. The
    // lookups below bypass the handle and ask the interface directly.
    AudioComponentPlugInInterface* iface = AudioComponentInstanceGetPlugIn(instance);
    for (SInt16 selector :
         {kAudioUnitInitializeSelect, kAudioUnitUninitializeSelect, kAudioUnitGetPropertyInfoSelect,
          kAudioUnitGetPropertySelect, kAudioUnitSetPropertySelect, kAudioUnitGetParameterSelect,
          kAudioUnitSetParameterSelect, kAudioUnitScheduleParametersSelect, kAudioUnitRenderSelect,
          kAudioUnitResetSelect})
        EXPECT_NE(iface->Lookup(selector), nullptr) << selector;
    // These must give null, which tells a caller that the selector is not supported. The SInt16
    // braces give the list a single element type, as the plain literal would otherwise be an int.
    for (SInt16 selector :
         {SInt16{kAudioUnitProcessSelect}, SInt16{kAudioUnitComplexRenderSelect}, SInt16{0x0201}})
        EXPECT_EQ(iface->Lookup(selector), nullptr) << selector;
    // A looked-up function has lost its type and must be cast to the matching signature. Its first
    // argument is the interface itself, not the instance.
    const auto initialize =
        reinterpret_cast<AudioUnitInitializeProc>(iface->Lookup(kAudioUnitInitializeSelect));
    EXPECT_EQ(initialize(iface), noErr);
    EXPECT_EQ(AudioComponentInstanceGetComponent(instance), component);
    EXPECT_EQ(AudioComponentInstanceDispose(instance), noErr);
}

// An empty table accepts equal counts only. In an entry, -1/-1 means any count as long as both
// sides match, so 3/3 passes and 3/2 does not; -1/-2 lets the two differ, so 3/2 passes; -1/2
// takes any input but exactly two outputs.
TEST(SdkChannels, TableEntriesAndTheDefaultRule) {
    const struct {
        std::vector<AUChannelInfo> table;
        UInt32 in, out;
        bool ok;
    } cases[] = {
        {{}, 1, 1, true},
        {{}, 5, 5, true},
        {{}, 1, 2, false},
        {{}, 2, 1, false},
        {{{2, 2}}, 2, 2, true},
        {{{2, 2}}, 1, 1, false},
        {{{1, 1}, {2, 2}}, 1, 1, true},
        {{{-1, -1}}, 3, 3, true},
        {{{-1, -1}}, 3, 2, false},
        {{{-1, -2}}, 3, 2, true},
        {{{-1, 2}}, 5, 2, true},
        {{{-1, 2}}, 5, 1, false},
    };
    for (const auto& c : cases) {
        // The previous host ended with its loop pass, so no unit still holds a pointer into the
        // vector being replaced.
        gTable = c.table;
        UnitHost host(kProbe);
        // Setting the formats succeeds even for a pair the table forbids. The two sides are set
        // separately, so the pair is judged only in Initialize.
        ASSERT_EQ(host.SetChannels(c.in, c.out), noErr);
        EXPECT_EQ(host.Initialize(), c.ok ? OSStatus{noErr} : kAudioUnitErr_FormatNotSupported)
            << c.table.size() << " entries, " << c.in << "/" << c.out;
    }
    gTable.clear();
}

// Native 32-bit float, one buffer per channel (one interleaved buffer only for mono), any rate
// the safety check lets through (0 included), at most 1024 channels; not while initialized.
TEST(SdkFormats, OnlyFloatWithABufferPerChannelIsAccepted) {
    UnitHost host(kProbe);
    const AudioStreamBasicDescription f = ferrovox::test::CanonicalFormat(48000.0, 2);
    const auto set = [&](AudioStreamBasicDescription format) {
        return AudioUnitSetProperty(host.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                    &format, sizeof format);
    };
    auto interleaved = f;
    interleaved.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
    // Two channels of 4 bytes share one buffer, which makes a frame 8 bytes. The sizes agree with
    // the flag, so only the interleaving can be the reason for the refusal.
    interleaved.mBytesPerFrame = interleaved.mBytesPerPacket = 8;
    auto interleavedMono = ferrovox::test::CanonicalFormat(48000.0, 1);
    // With one channel a frame is 4 bytes either way, so clearing the flag alone gives a
    // consistent format.
    interleavedMono.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
    auto integer = f;
    integer.mFormatFlags =
        kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    auto noChannels = f;
    noChannels.mChannelsPerFrame = 0;
    auto tooMany = f;
    tooMany.mChannelsPerFrame = 1025;
    auto noRate = f;
    noRate.mSampleRate = 0.0;
    auto negativeRate = f;
    negativeRate.mSampleRate = -1.0;
    const struct {
        const char* what;
        AudioStreamBasicDescription format;
        OSStatus expected;
    } cases[] = {{"canonical", f, noErr},
                 {"interleaved mono", interleavedMono, noErr},
                 {"rate 0", noRate, noErr},
                 {"interleaved stereo", interleaved, kAudioUnitErr_FormatNotSupported},
                 {"integer", integer, kAudioUnitErr_FormatNotSupported},
                 {"no channels", noChannels, kAudioUnitErr_FormatNotSupported},
                 {"1025 channels", tooMany, kAudioUnitErr_FormatNotSupported},
                 {"negative rate", negativeRate, kAudioUnitErr_FormatNotSupported}};
    for (const auto& c : cases)
        EXPECT_EQ(set(c.format), c.expected) << c.what;

    ASSERT_EQ(set(f), noErr);
    ASSERT_EQ(host.Initialize(), noErr);
    auto other = f;
    // The new rate would be accepted before initialization, so this refusal can only come from the
    // unit being initialized.
    other.mSampleRate = 96000.0;
    EXPECT_EQ(set(other), kAudioUnitErr_PropertyNotWritable);
}

TEST(SdkRender, RefusesWhatItCannotRender) {
    UnitHost host(kProbe);
    Channels in(2, std::vector<float>(8192)), out(2, std::vector<float>(8192));
    EXPECT_EQ(host.Render(in, 0, 64, out), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(host.Initialize(), noErr);
    // One frame above the default limit, the smallest count that must be refused.
    EXPECT_EQ(host.Render(in, 0, ausdk::AUBase::kAUDefaultMaxFramesPerSlice + 1, out),
              kAudioUnitErr_TooManyFramesToProcess);
    UInt32 maxFrames = 8192;
    EXPECT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                   kAudioUnitScope_Global, 0, &maxFrames, sizeof maxFrames),
              kAudioUnitErr_Initialized);
    // An all-zero callback removes the input source. Unlike the frame limit above, this may be
    // changed while initialized, and the next render then finds nothing to pull from.
    AURenderCallbackStruct none{};
    ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                   &none, sizeof none),
              noErr);
    EXPECT_EQ(host.Render(in, 0, 64, out), kAudioUnitErr_NoConnection);
}

// AudioToolbox hands a unit finite parameter values only; a batch of scheduled events with one
// that is not finite is refused whole.
TEST(SdkParameters, ValuesThatAreNotFiniteAreRefusedBeforeTheUnit) {
    UnitHost host(kProbe);
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {kNaN, INFINITY, -INFINITY}) {
        EXPECT_EQ(host.SetParameter(1, bad), kAudioUnitErr_InvalidParameterValue);
        AudioUnitParameterEvent events[2]{};
        for (auto& e : events) {
            e.scope = kAudioUnitScope_Global;
            e.parameter = 1;
            e.eventType = kParameterEvent_Immediate;
        }
        // The first event is valid on purpose. If the batch were handled event by event, 0.5 would
        // be stored before the bad one was met, and the check for 0.0 below would fail.
        events[0].eventValues.immediate = {0, 0.5f};
        events[1].eventValues.immediate = {10, bad};
        EXPECT_EQ(AudioUnitScheduleParameters(host.unit, events, 2), kAudioUnitErr_InvalidParameterValue);
        EXPECT_EQ(host.GetParameter(1), 0.0f);
    }
    // Finite values are stored as they come: the SDK knows no range.
    EXPECT_EQ(host.SetParameter(1, -40.0f), noErr);
    EXPECT_EQ(host.GetParameter(1), -40.0f);
}

// What SDK 1.4.0 does with scheduled events of a unit that leaves them to it: an immediate
// event is applied when it is scheduled and kept for the render, which it splits at its offset;
// the slices then see the value already set. A ramp splits the render at its start and end but
// changes nothing (the SDK's plain element refuses ramps). The events belong to one render.
TEST(SdkParameters, ScheduledEventsApplyAtOnceAndSplitTheRender) {
    UnitHost host(kProbe);
    ASSERT_EQ(host.Initialize(), noErr);
    Channels in(2, std::vector<float>(1024)), out(2, std::vector<float>(1024));
    AudioUnitParameterEvent events[3]{};
    for (auto& e : events) {
        e.scope = kAudioUnitScope_Global;
        e.parameter = 0;
    }
    events[0].eventType = kParameterEvent_Immediate;
    events[0].eventValues.immediate = {300, 0.7f};
    events[1].eventType = kParameterEvent_Ramped;
    events[1].eventValues.ramp = {500, 200, 0.1f, 0.9f};
    events[2].eventType = kParameterEvent_Immediate;
    events[2].eventValues.immediate = {800, 0.2f};

    gCalls.clear();
    ASSERT_EQ(AudioUnitScheduleParameters(host.unit, events, 1), noErr);
    EXPECT_EQ(host.GetParameter(0), 0.7f); // before any render
    ASSERT_EQ(host.Render(in, 0, 1024, out), noErr);
    EXPECT_EQ(gCalls, (std::vector<std::pair<UInt32, float>>{{300, 0.7f}, {724, 0.7f}}));

    gCalls.clear();
    ASSERT_EQ(AudioUnitScheduleParameters(host.unit, events + 1, 2), noErr);
    EXPECT_EQ(host.GetParameter(0), 0.2f);
    ASSERT_EQ(host.Render(in, 0, 1024, out), noErr);
    EXPECT_EQ(gCalls,
              (std::vector<std::pair<UInt32, float>>{{500, 0.2f}, {200, 0.2f}, {100, 0.2f}, {224, 0.2f}}));

    gCalls.clear();
    ASSERT_EQ(host.Render(in, 0, 1024, out), noErr);
    EXPECT_EQ(gCalls, (std::vector<std::pair<UInt32, float>>{{1024, 0.2f}}));
}

// The SDK's bypass: switching it off on an initialized unit calls the unit's Reset on the
// caller's thread while bypass is still on; switching it on, or off before Initialize, does not.
// Bypassed, the render copies the input and calls no processing.
TEST(SdkBypass, SwitchingOffResetsAnInitializedUnitBeforeTheFlagChanges) {
    UnitHost host(kProbe);
    const auto setBypass = [&](UInt32 on) {
        return AudioUnitSetProperty(host.unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                                    &on, sizeof on);
    };
    gResetsWhileBypassed.clear();
    ASSERT_EQ(setBypass(1), noErr);
    ASSERT_EQ(setBypass(0), noErr);
    EXPECT_TRUE(gResetsWhileBypassed.empty());

    ASSERT_EQ(host.Initialize(), noErr);
    ASSERT_EQ(setBypass(1), noErr);
    EXPECT_TRUE(gResetsWhileBypassed.empty());
    Channels in(2, std::vector<float>(64, 0.5f)), out(2, std::vector<float>(64));
    gCalls.clear();
    ASSERT_EQ(host.Render(in, 0, 64, out), noErr);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(out, in);
    ASSERT_EQ(setBypass(1), noErr); // unchanged: nothing happens
    ASSERT_EQ(setBypass(0), noErr);
    EXPECT_EQ(gResetsWhileBypassed, std::vector<bool>{true});
}

TEST(SdkStrings, GetCStringCopiesOnlyWhatFits) {
    const CFStringRef s = CFSTR("Inv/Wet");
    // Seven characters and the terminating zero fill these 8 bytes exactly; the 7-byte buffer
    // below is one short.
    char buf[8];
    EXPECT_TRUE(CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8));
    EXPECT_STREQ(buf, "Inv/Wet");
    char small[7] = "xxxxxx";
    EXPECT_FALSE(CFStringGetCString(s, small, sizeof small, kCFStringEncodingUTF8));
    // The buffer is large enough here; the call fails because ASCII has no code for the accented
    // letter. In UTF-8 that letter takes two bytes, so the text needs 5 bytes plus the terminator.
    EXPECT_FALSE(CFStringGetCString(CFSTR("caf\xc3\xa9"), buf, sizeof buf, kCFStringEncodingASCII));
    EXPECT_TRUE(CFStringGetCString(CFSTR("caf\xc3\xa9"), buf, sizeof buf, kCFStringEncodingUTF8));
    EXPECT_EQ(CFStringGetLength(s), 7);
    // The length counts UTF-16 units, not bytes: the accented letter is one unit, giving 4.
    EXPECT_EQ(CFStringGetLength(CFSTR("caf\xc3\xa9")), 4);
}

} // namespace
