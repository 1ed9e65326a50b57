// The Audio Unit SDK stand-in on its own: opening with its error mapping, strings,
// channel-table checks, render preconditions and scheduled-event validation.
#include "AUEffectBase.h"
#include "ComponentBase.h"
#include "UnitHost.h"

#include <gtest/gtest.h>

#include <limits>

#include <stdexcept>

namespace {
using ferrovox::test::Channels;
using ferrovox::test::UnitHost;

// A unit whose construction fails on request and whose channel table is set by the test.
enum class Failure { None, Allocation, Status, Other };
Failure gFailure = Failure::None;
std::vector<AUChannelInfo> gTable;

class ProbeUnit : public AUEffectBase {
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
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& info) override {
        if (scope != kAudioUnitScope_Global || id > 1)
            return kAudioUnitErr_InvalidParameter;
        info.minValue = id == 0 ? -10.0f : 0.0f;
        info.maxValue = id == 0 ? 10.0f : 1.0f;
        return noErr;
    }
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override {
        if (outInfo)
            *outInfo = gTable.data();
        return static_cast<UInt32>(gTable.size());
    }
};

OSStatus ProbeEntry(ComponentParameters* params, void* obj) {
    return ComponentEntryPoint<ProbeUnit>::Dispatch(params, static_cast<ProbeUnit*>(obj));
}

const AudioComponentDescription kProbe{kAudioUnitType_Effect, FourCharCode("prob"), FourCharCode("Test"), 0,
                                       0};

TEST(SdkOpen, ConstructionFailuresMapToStatusCodes) {
    const struct {
        Failure failure;
        OSStatus expected;
    } cases[] = {{Failure::None, noErr},
                 {Failure::Allocation, memFullErr},
                 {Failure::Status, kAudioUnitErr_FailedInitialization},
                 {Failure::Other, -1}};
    for (const auto& c : cases) {
        gFailure = c.failure;
        AudioComponentInstance instance = reinterpret_cast<AudioComponentInstance>(1);
        EXPECT_EQ(OpenAComponent(ProbeEntry, kProbe, &instance), c.expected);
        EXPECT_EQ(instance != nullptr, c.expected == noErr);
        if (instance) {
            EXPECT_EQ(CloseComponent(instance), noErr);
        }
    }
    gFailure = Failure::None;
}

TEST(SdkParameters, HostValuesAreHeldToEachDeclaredRange) {
    UnitHost host(ProbeEntry, kProbe);
    const struct {
        AudioUnitParameterID id;
        float in, expected;
    } cases[] = {
        {0, -4.0f, -4.0f}, {0, -40.0f, -10.0f}, {0, 12.0f, 10.0f}, {1, -4.0f, 0.0f}, {1, 0.75f, 0.75f}};
    for (const auto& c : cases) {
        ASSERT_EQ(host.SetParameter(c.id, c.in), noErr);
        EXPECT_EQ(host.GetParameter(c.id), c.expected);
    }
    EXPECT_EQ(host.SetParameter(1, std::numeric_limits<float>::quiet_NaN()), noErr);
    EXPECT_EQ(host.GetParameter(1), 0.75f);
    EXPECT_EQ(AudioUnitSetParameter(host.unit, 0, kAudioUnitScope_Global, 1, 0.5f, 0),
              kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitSetParameter(host.unit, 0, 9, 0, 0.5f, 0), kAudioUnitErr_InvalidScope);
    Float32 v = 0.0f;
    EXPECT_EQ(AudioUnitGetParameter(host.unit, 2, kAudioUnitScope_Global, 0, &v),
              kAudioUnitErr_InvalidParameter);
}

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
        gTable = c.table;
        UnitHost host(ProbeEntry, kProbe);
        ASSERT_EQ(host.SetChannels(c.in, c.out), noErr);
        EXPECT_EQ(host.Initialize(), c.ok ? noErr : kAudioUnitErr_FormatNotSupported)
            << c.table.size() << " entries, " << c.in << "/" << c.out;
    }
    gTable.clear();
}

TEST(SdkFormats, OnlyTheCanonicalFormatIsAccepted) {
    UnitHost host(ProbeEntry, kProbe);
    AudioStreamBasicDescription f = CanonicalStreamFormat(48000.0, 2);
    EXPECT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f,
                                   sizeof f),
              noErr);
    const auto refused = [&](AudioStreamBasicDescription bad) {
        return AudioUnitSetProperty(host.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                    &bad, sizeof bad) == kAudioUnitErr_FormatNotSupported;
    };
    auto interleaved = f;
    interleaved.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
    auto integer = f;
    integer.mFormatFlags =
        kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    auto noChannels = f;
    noChannels.mChannelsPerFrame = 0;
    auto tooMany = f;
    tooMany.mChannelsPerFrame = kAudioBufferListCapacity + 1;
    auto noRate = f;
    noRate.mSampleRate = 0.0;
    for (const auto& bad : {interleaved, integer, noChannels, tooMany, noRate})
        EXPECT_TRUE(refused(bad));

    ASSERT_EQ(host.Initialize(), noErr);
    EXPECT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f,
                                   sizeof f),
              kAudioUnitErr_Initialized);
}

TEST(SdkRender, RefusesWhatItCannotRender) {
    UnitHost host(ProbeEntry, kProbe);
    Channels in(2, std::vector<float>(8192)), out(2, std::vector<float>(8192));
    EXPECT_EQ(host.Render(in, 0, 64, out), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(host.Initialize(), noErr);
    EXPECT_EQ(host.Render(in, 0, AUBase::kDefaultMaxFramesPerSlice + 1, out),
              kAudioUnitErr_TooManyFramesToProcess);
    AURenderCallbackStruct none{};
    ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                   &none, sizeof none),
              noErr);
    EXPECT_EQ(host.Render(in, 0, 64, out), kAudioUnitErr_NoConnection);
}

TEST(SdkRender, ARefusedBlockDropsItsScheduledChanges) {
    UnitHost host(ProbeEntry, kProbe);
    ASSERT_EQ(host.Initialize(), noErr);
    AudioUnitParameterEvent ev;
    ev.parameter = 1;
    ev.eventValues.immediate = {0, 0.25f};
    ASSERT_EQ(AudioUnitScheduleParameters(host.unit, &ev, 1), noErr);
    // An interleaved output buffer is not the canonical layout.
    std::vector<float> buffer(128);
    AudioBufferList list{};
    list.mNumberBuffers = 2;
    list.mBuffers[0] = {2, 512, buffer.data()};
    list.mBuffers[1] = {2, 512, buffer.data()};
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts{};
    EXPECT_EQ(AudioUnitRender(host.unit, &flags, &ts, 0, 64, &list), paramErr);
    Channels in(2, std::vector<float>(64)), out(2, std::vector<float>(64));
    ASSERT_EQ(host.Render(in, 0, 64, out), noErr);
    EXPECT_EQ(host.GetParameter(1), 0.0f);
}

TEST(SdkRender, BadScheduledEventsQueueNothing) {
    UnitHost host(ProbeEntry, kProbe);
    AudioUnitParameterEvent good;
    good.parameter = 1;
    good.eventValues.immediate = {10, 0.5f};
    AudioUnitParameterEvent ramp = good;
    ramp.eventType = kParameterEvent_Ramped;
    AudioUnitParameterEvent unknown = good;
    unknown.parameter = 7;
    for (const auto& bad : {ramp, unknown}) {
        const AudioUnitParameterEvent batch[] = {good, bad};
        EXPECT_EQ(AudioUnitScheduleParameters(host.unit, batch, 2), kAudioUnitErr_InvalidParameter);
    }
    std::vector<AudioUnitParameterEvent> flood(AUBase::kMaxScheduledEvents + 1, good);
    EXPECT_EQ(AudioUnitScheduleParameters(host.unit, flood.data(), static_cast<UInt32>(flood.size())),
              memFullErr);
}

TEST(SdkStrings, GetCStringCopiesOnlyWhatFits) {
    const CFStringRef s = CFSTR("Inv/Wet");
    char buf[8];
    EXPECT_TRUE(CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8));
    EXPECT_STREQ(buf, "Inv/Wet");
    char small[7] = "xxxxxx";
    EXPECT_FALSE(CFStringGetCString(s, small, sizeof small, kCFStringEncodingUTF8));
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(CFStringGetCString(CFSTR("caf\xc3\xa9"), buf, sizeof buf, kCFStringEncodingASCII));
    EXPECT_TRUE(CFStringGetCString(CFSTR("caf\xc3\xa9"), buf, sizeof buf, kCFStringEncodingUTF8));
    EXPECT_EQ(CFStringGetLength(s), 7);
}

} // namespace
