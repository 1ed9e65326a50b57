#include "FerrovoxMono.h"

#include "FerrovoxMonoComponentInfo.h"
#include "ParameterDescriptions.h"

using ferrovox::Param;
using ferrovox::au::ParameterDescription;
using ferrovox::au::ParameterName;
using ferrovox::au::ParameterUnitName;

// Parameter names and unit names handed to hosts; seven parameters have a unit name.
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
static const CFStringRef kParameterFADName = ParameterName(Param::Fader);
static const CFStringRef kParameterFADUnit = ParameterUnitName(Param::Fader);

// Indexed by mono parameter ID: the stereo IDs 0..19, then Fader as 20.
static const ParameterDescription kParameterDescriptions[ferrovox::kNumMonoParams] = {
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
    {Param::Fader, kParameterFADName, kParameterFADUnit},
};

namespace {
// The engine's view of the unit's parameters through one kernel: each read is one
// GetParameter call with the control's mono ID. The mono engine never asks for Pan.
struct KernelParameters {
    const AUKernelBase* kernel;
    float get(Param p) const noexcept {
        const auto id = ferrovox::monoId(p);
        return id ? kernel->GetParameter(static_cast<AudioUnitParameterID>(*id)) : 0.5f;
    }
};
} // namespace

extern "C" OSStatus FerrovoxMonoEntry(ComponentParameters* params, void* obj) {
    return ComponentEntryPoint<FerrovoxMono>::Dispatch(params, static_cast<FerrovoxMono*>(obj));
}

FerrovoxMono::FerrovoxMono(AudioComponentInstance component) : AUEffectBase(component, true) {
    CreateElements();
    Globals()->UseIndexedParameters(ferrovox::kNumMonoParams);
    for (AudioUnitParameterID id = 0; id < ferrovox::kNumMonoParams; ++id)
        SetParameter(id, ferrovox::info(ferrovox::kMonoParameters[id]).defaultValue);
}

FerrovoxMono::~FerrovoxMono() = default;

UInt32 FerrovoxMono::Version() {
    return kFerrovoxMonoVersion;
}

OSStatus FerrovoxMono::Initialize() {
    const OSStatus result = AUEffectBase::Initialize();
    if (result == noErr)
        Reset(kAudioUnitScope_Global, 0); // the SDK's: every kernel, in channel order
    return result;
}

OSStatus FerrovoxMono::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                       AudioUnitElement inElement, UInt32& outDataSize,
                                       Boolean& outWritable) {
    return AUEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus FerrovoxMono::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, void* outData) {
    return AUEffectBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus FerrovoxMono::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                        AudioUnitParameterInfo& outParameterInfo) {
    outParameterInfo.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (inScope != kAudioUnitScope_Global || inParameterID >= ferrovox::kNumMonoParams)
        return kAudioUnitErr_InvalidParameter;
    ferrovox::au::FillParameterInfo(kParameterDescriptions[inParameterID], outParameterInfo);
    return noErr;
}

OSStatus FerrovoxMono::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty; // no parameter has named values
}

Float64 FerrovoxMono::GetLatency() {
    return (1.0 / GetSampleRate()) * 0.0;
}

Float64 FerrovoxMono::GetTailTime() {
    return (1.0 / GetSampleRate()) * 0.0;
}

AUKernelBase* FerrovoxMono::NewKernel() {
    return new FerrovoxMonoKernel(this);
}

FerrovoxMono::FerrovoxMonoKernel::~FerrovoxMonoKernel() = default;

// Zero state and a fresh noise seed from rand(); kernels reset in channel order draw
// their seeds one after another.
void FerrovoxMono::FerrovoxMonoKernel::Reset() {
    mEngine.reset();
}

// The silence flag is left as the SDK set it from the input.
void FerrovoxMono::FerrovoxMonoKernel::Process(const Float32* inSource, Float32* inDestination,
                                               UInt32 inFramesToProcess, UInt32 inNumChannels, bool&) {
    mEngine.processStrided(KernelParameters{this}, GetSampleRate(), inSource, inDestination,
                           inFramesToProcess, static_cast<std::ptrdiff_t>(inNumChannels));
}
