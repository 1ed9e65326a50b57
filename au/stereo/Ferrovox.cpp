#include "au/stereo/Ferrovox.h"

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

Ferrovox::Ferrovox(AudioComponentInstance component) : StripUnit(component, kStereoParameters) {}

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
    mStrip.requestReset();
    return noErr;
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
