// Ferrovox: the stereo Audio Unit effect, two channels in and two out. The unit holds one
// strip instance of its own (StripInstance.h, no kernels); its parameters live in the SDK's
// global element, and each render hands their values and the rate to the instance first. A
// reset can come while a render runs (the SDK resets when bypass is switched off, on the host's
// thread, and takes no lock against render), so it is only requested there and carried out by
// the render.
#pragma once

#include "StripEngine.h"
#include "StripInstance.h"
#include "au/common/StripUnit.h"

namespace ferrovox::au {

// The AudioComponent factory the bundle exports and its Info.plist names: a description in, the
// instance's plug-in interface out (defined by AUSDK_COMPONENT_ENTRY in Ferrovox.cpp).
extern "C" void* FerrovoxFactory(const AudioComponentDescription* inDesc);

class Ferrovox : public StripUnit {
  public:
    explicit Ferrovox(AudioComponentInstance component);
    ~Ferrovox() override;

    OSStatus Initialize() override;
    // A request (StripInstance::requestReset): the noise seeds are drawn here, on the caller's
    // thread, and the next render that processes resets the engine with them before it runs.
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override;
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                AudioBufferList& outBuffer, UInt32 inFramesToProcess) AUSDK_RTSAFE override;

    // The engine state, for tests and tools.
    StripEngineExtended& Engine() noexcept { return mStrip.engine(); }

  private:
    // Resets the engine if a reset was requested since the last one: on the render thread, or
    // in Initialize, which no render overlaps.
    void CarryOutReset() noexcept { mStrip.carryOutReset(GetSampleRate()); }

    plugin::StripInstance<StripEngineExtended> mStrip;
};

} // namespace ferrovox::au
