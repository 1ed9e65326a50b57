#include "au/stereo/Ferrovox.h"

#include "au/common/UnitParameters.h"

#include <AudioUnitSDK/AUPlugInDispatch.h>

namespace ferrovox::au {

namespace {
// Two inputs, two outputs, nothing else.
const AUChannelInfo kChannelConfigurations[] = {{2, 2}};

// The unit's parameters as the strip instance takes them: each read is one GetParameter call.
struct UnitParameters {
    Ferrovox* unit;
    float get(Param p) const noexcept { return unit->GetParameter(static_cast<AudioUnitParameterID>(p)); }
};
} // namespace

// The factory constructs the unit in memory aligned to 16 bytes.
static_assert(alignof(Ferrovox) <= 16);

AUSDK_COMPONENT_ENTRY(ausdk::AUBaseFactory, Ferrovox)

Ferrovox::Ferrovox(AudioComponentInstance component) : AUEffectBase(component, true) {
    CreateElements();
    Globals()->UseIndexedParameters(kNumParams);
    for (const auto& p : kParameters)
        SetParameter(static_cast<AudioUnitParameterID>(p.id), p.defaultValue);
}

Ferrovox::~Ferrovox() = default;

OSStatus Ferrovox::Initialize() {
    const OSStatus result = AUEffectBase::Initialize();
    if (result == noErr) {
        Reset(kAudioUnitScope_Global, 0);
        CarryOutReset();
    }
    return result;
}

OSStatus Ferrovox::Reset(AudioUnitScope, AudioUnitElement) {
    const auto seeds = drawNoiseSeeds<2>();
    mResetSeeds.store((std::uint64_t{seeds[0]} << 32) | seeds[1], std::memory_order_relaxed);
    mResetPending.store(true, std::memory_order_release);
    return noErr;
}

void Ferrovox::CarryOutReset() noexcept {
    if (!mResetPending.exchange(false, std::memory_order_acquire))
        return;
    const std::uint64_t seeds = mResetSeeds.load(std::memory_order_relaxed);
    mStrip.activate(GetSampleRate(),
                    {static_cast<std::uint32_t>(seeds >> 32), static_cast<std::uint32_t>(seeds)});
}

OSStatus Ferrovox::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, UInt32& outDataSize, bool& outWritable) {
    return AUEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus Ferrovox::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                               void* outData) {
    return AUEffectBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus Ferrovox::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                    AudioUnitParameterInfo& outParameterInfo) {
    const CFStringRef name = DescribeParameter(kStereoParameters, inScope, inParameterID, outParameterInfo);
    if (!name)
        return kAudioUnitErr_InvalidParameter;
    FillInParameterName(outParameterInfo, name, false);
    return noErr;
}

OSStatus Ferrovox::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty; // no parameter has named values
}

OSStatus Ferrovox::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames) AUSDK_RTSAFE {
    return AUEffectBase::SetParameter(inID, inScope, inElement,
                                      HostValue(*this, kStereoParameters, inScope, inElement, inID, inValue),
                                      inBufferOffsetInFrames);
}

OSStatus Ferrovox::ScheduleParameter(const AudioUnitParameterEvent* inParameterEvent,
                                     UInt32 inNumEvents) AUSDK_RTSAFE {
    return ScheduleHostEvents(*this, kStereoParameters, inParameterEvent, inNumEvents);
}

OSStatus Ferrovox::RestoreState(CFPropertyListRef inData) {
    return RestoreHostState(*this, kStereoParameters, inData);
}

// No latency and a tail of length zero, whatever the rate (the SDK accepts a rate of 0).
Float64 Ferrovox::GetLatency() AUSDK_RTSAFE {
    return 0.0;
}

Float64 Ferrovox::GetTailTime() AUSDK_RTSAFE {
    return 0.0;
}

UInt32 Ferrovox::SupportedNumChannels(const AUChannelInfo** outInfo) {
    if (outInfo)
        *outInfo = kChannelConfigurations;
    return sizeof(kChannelConfigurations) / sizeof(kChannelConfigurations[0]);
}

// Buffer 0 is left, 1 is right; Initialize admits only two channels each way and the SDK
// hands effects one float buffer per channel, each of at least the frame count. Output may
// alias input. A call of no frames leaves everything as it is, a requested reset included.
// The parameters' values at the start of the render hold for the whole call, as in every other
// format.
OSStatus Ferrovox::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& inBuffer,
                                      AudioBufferList& outBuffer, UInt32 inFramesToProcess) AUSDK_RTSAFE {
    if (inFramesToProcess == 0)
        return noErr;
    CarryOutReset();
    const Float32* inputs[2] = {static_cast<const Float32*>(inBuffer.mBuffers[0].mData),
                                static_cast<const Float32*>(inBuffer.mBuffers[1].mData)};
    Float32* outputs[2] = {static_cast<Float32*>(outBuffer.mBuffers[0].mData),
                           static_cast<Float32*>(outBuffer.mBuffers[1].mData)};
    mStrip.setValues(UnitParameters{this});
    mStrip.setSampleRate(GetSampleRate());
    mStrip.process(inputs, outputs, inFramesToProcess);
    return noErr;
}

} // namespace ferrovox::au
