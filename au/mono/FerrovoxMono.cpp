#include "au/mono/FerrovoxMono.h"

#include <AudioUnitSDK/AUPlugInDispatch.h>

namespace ferrovox::au {

namespace {
// The unit's parameters through one kernel as the strip instance takes them: each read is one
// GetParameter call with the control's mono ID. The mono strip never asks for Pan.
struct KernelParameters {
    ausdk::AUKernelBase* kernel;
    float get(Param p) const noexcept {
        const auto id = monoId(p);
        return id ? kernel->GetParameter(static_cast<AudioUnitParameterID>(*id)) : 0.5f;
    }
};
} // namespace

// The factory constructs the unit in memory aligned to 16 bytes.
static_assert(alignof(FerrovoxMono) <= 16);

AUSDK_COMPONENT_ENTRY(ausdk::AUBaseFactory, FerrovoxMono)

FerrovoxMono::FerrovoxMono(AudioComponentInstance component) : StripUnit(component, kMonoParameters) {}

FerrovoxMono::~FerrovoxMono() = default;

OSStatus FerrovoxMono::Initialize() {
    const OSStatus result = AUEffectBase::Initialize();
    if (result == noErr) {
        Reset(kAudioUnitScope_Global, 0);          // the SDK's: every kernel, in channel order
        for (const auto& kernel : GetKernelList()) // no render overlaps Initialize
            static_cast<FerrovoxMonoKernel&>(*kernel).CarryOutReset();
    }
    return result;
}

std::unique_ptr<ausdk::AUKernelBase> FerrovoxMono::NewKernel() {
    return std::make_unique<FerrovoxMonoKernel>(*this);
}

FerrovoxMono::FerrovoxMonoKernel::~FerrovoxMonoKernel() = default;

// Zero state and a fresh noise seed from rand(); kernels reset in channel order draw
// their seeds one after another.
void FerrovoxMono::FerrovoxMonoKernel::Reset() {
    mStrip.requestReset();
}

// The SDK hands each kernel its own channel's buffer. The silence flag is left as the SDK set
// it from the input. A call of no frames leaves everything as it is, a requested reset included.
// The parameters' values at the start of the call hold for the whole call.
void FerrovoxMono::FerrovoxMonoKernel::Process(const Float32* inSourceP, Float32* inDestP,
                                               UInt32 inFramesToProcess, bool&) AUSDK_RTSAFE {
    if (inFramesToProcess == 0)
        return;
    CarryOutReset();
    const Float32* inputs[1] = {inSourceP};
    Float32* outputs[1] = {inDestP};
    mStrip.setValues(KernelParameters{this});
    mStrip.setSampleRate(GetSampleRate());
    mStrip.process(inputs, outputs, inFramesToProcess);
}

} // namespace ferrovox::au
