#include "Ferrovox.h"

#include "FerrovoxComponentInfo.h"
#include "ParameterDescriptions.h"

using ferrovox::Param;
using ferrovox::au::ParameterDescription;
using ferrovox::au::ParameterName;
using ferrovox::au::ParameterUnitName;

// Parameter names and unit names handed to hosts; eight parameters have a unit name.
static const CFStringRef kParameterHIGName = ParameterName(Param::High);
static const CFStringRef kParameterHIGUnit = ParameterUnitName(Param::High);
static const CFStringRef kParameterHMGName = ParameterName(Param::HMid);
static const CFStringRef kParameterLMGName = ParameterName(Param::LMid);
static const CFStringRef kParameterBSGName = ParameterName(Param::Bass);
static const CFStringRef kParameterHIFName = ParameterName(Param::HighF);
static const CFStringRef kParameterHIFUnit = ParameterUnitName(Param::HighF);
static const CFStringRef kParameterHMFName = ParameterName(Param::HMidF);
static const CFStringRef kParameterLMFName = ParameterName(Param::LMidF);
static const CFStringRef kParameterBSFName = ParameterName(Param::BassF);
static const CFStringRef kParameterTHRName = ParameterName(Param::Thresh);
static const CFStringRef kParameterTHRUnit = ParameterUnitName(Param::Thresh);
static const CFStringRef kParameterATKName = ParameterName(Param::Attack);
static const CFStringRef kParameterRLSName = ParameterName(Param::Release);
static const CFStringRef kParameterRATName = ParameterName(Param::InvWet);
static const CFStringRef kParameterTRMName = ParameterName(Param::Input);
static const CFStringRef kParameterTRMUnit = ParameterUnitName(Param::Input);
static const CFStringRef kParameterMDEName = ParameterName(Param::ChaBus);
static const CFStringRef kParameterMDEUnit = ParameterUnitName(Param::ChaBus);
static const CFStringRef kParameterSMOName = ParameterName(Param::Smooth);
static const CFStringRef kParameterMORName = ParameterName(Param::More);
static const CFStringRef kParameterMORUnit = ParameterUnitName(Param::More);
static const CFStringRef kParameterLOPName = ParameterName(Param::Lowpass);
static const CFStringRef kParameterLPQName = ParameterName(Param::LowpasQ);
static const CFStringRef kParameterHIPName = ParameterName(Param::Hipass);
static const CFStringRef kParameterHPQName = ParameterName(Param::HipassQ);
static const CFStringRef kParameterPANName = ParameterName(Param::Pan);
static const CFStringRef kParameterPANUnit = ParameterUnitName(Param::Pan);
static const CFStringRef kParameterFADName = ParameterName(Param::Fader);
static const CFStringRef kParameterFADUnit = ParameterUnitName(Param::Fader);

// Indexed by parameter ID, which is the engine's parameter index.
static const ParameterDescription kParameterDescriptions[ferrovox::kNumParams] = {
    {Param::High, kParameterHIGName, kParameterHIGUnit},
    {Param::HMid, kParameterHMGName, nullptr},
    {Param::LMid, kParameterLMGName, nullptr},
    {Param::Bass, kParameterBSGName, nullptr},
    {Param::HighF, kParameterHIFName, kParameterHIFUnit},
    {Param::HMidF, kParameterHMFName, nullptr},
    {Param::LMidF, kParameterLMFName, nullptr},
    {Param::BassF, kParameterBSFName, nullptr},
    {Param::Thresh, kParameterTHRName, kParameterTHRUnit},
    {Param::Attack, kParameterATKName, nullptr},
    {Param::Release, kParameterRLSName, nullptr},
    {Param::InvWet, kParameterRATName, nullptr},
    {Param::Input, kParameterTRMName, kParameterTRMUnit},
    {Param::ChaBus, kParameterMDEName, kParameterMDEUnit},
    {Param::Smooth, kParameterSMOName, nullptr},
    {Param::More, kParameterMORName, kParameterMORUnit},
    {Param::Lowpass, kParameterLOPName, nullptr},
    {Param::LowpasQ, kParameterLPQName, nullptr},
    {Param::Hipass, kParameterHIPName, nullptr},
    {Param::HipassQ, kParameterHPQName, nullptr},
    {Param::Pan, kParameterPANName, kParameterPANUnit},
    {Param::Fader, kParameterFADName, kParameterFADUnit},
};

// Two inputs, two outputs, nothing else.
static const AUChannelInfo kChannelConfigurations[] = {{2, 2}};

namespace {
// The engine's view of the unit's parameters: each read is one GetParameter call.
struct UnitParameters {
    const Ferrovox* unit;
    float get(Param p) const noexcept { return unit->GetParameter(static_cast<AudioUnitParameterID>(p)); }
};
} // namespace

extern "C" OSStatus FerrovoxEntry(ComponentParameters* params, void* obj) {
    return ComponentEntryPoint<Ferrovox>::Dispatch(params, static_cast<Ferrovox*>(obj));
}

Ferrovox::Ferrovox(AudioComponentInstance component) : AUEffectBase(component, true) {
    CreateElements();
    Globals()->UseIndexedParameters(ferrovox::kNumParams);
    for (const auto& p : ferrovox::kParameters)
        SetParameter(static_cast<AudioUnitParameterID>(p.id), p.defaultValue);
}

Ferrovox::~Ferrovox() = default;

UInt32 Ferrovox::Version() {
    return kFerrovoxVersion;
}

OSStatus Ferrovox::Initialize() {
    const OSStatus result = AUEffectBase::Initialize();
    if (result == noErr)
        Reset(kAudioUnitScope_Global, 0);
    return result;
}

OSStatus Ferrovox::Reset(AudioUnitScope, AudioUnitElement) {
    mEngine.reset();
    return noErr;
}

OSStatus Ferrovox::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, UInt32& outDataSize, Boolean& outWritable) {
    return AUEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus Ferrovox::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                               void* outData) {
    return AUEffectBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus Ferrovox::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                    AudioUnitParameterInfo& outParameterInfo) {
    outParameterInfo.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (inScope != kAudioUnitScope_Global || inParameterID >= ferrovox::kNumParams)
        return kAudioUnitErr_InvalidParameter;
    ferrovox::au::FillParameterInfo(kParameterDescriptions[inParameterID], outParameterInfo);
    return noErr;
}

OSStatus Ferrovox::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty; // no parameter has named values
}

Float64 Ferrovox::GetLatency() {
    return (1.0 / GetSampleRate()) * 0.0;
}

Float64 Ferrovox::GetTailTime() {
    return (1.0 / GetSampleRate()) * 0.0;
}

UInt32 Ferrovox::SupportedNumChannels(const AUChannelInfo** outInfo) {
    if (outInfo)
        *outInfo = kChannelConfigurations;
    return sizeof(kChannelConfigurations) / sizeof(kChannelConfigurations[0]);
}

// Buffer 0 is left, 1 is right; Initialize admits only two canonical channels each way, so
// both lists carry two float buffers of at least the frame count. Output may alias input.
OSStatus Ferrovox::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& inBuffer,
                                      AudioBufferList& outBuffer, UInt32 inFramesToProcess) {
    const Float32* inputs[2] = {static_cast<const Float32*>(inBuffer.mBuffers[0].mData),
                                static_cast<const Float32*>(inBuffer.mBuffers[1].mData)};
    Float32* outputs[2] = {static_cast<Float32*>(outBuffer.mBuffers[0].mData),
                           static_cast<Float32*>(outBuffer.mBuffers[1].mData)};
    mEngine.processReplacing(UnitParameters{this}, GetSampleRate(), inputs, outputs, inFramesToProcess);
    return noErr;
}
