// FerrovoxMono: the mono Audio Unit effect. It accepts any equal input and output channel
// count and runs one kernel per channel, each a complete single-channel strip instance
// (StripInstance.h) with its own state and noise seed. The unit itself keeps no state: the
// parameters (21, no Pan, Fader as ID 20) live in the SDK's global element. A kernel's reset,
// which the SDK calls from the host's thread while a render may run, is a request its next
// processing call carries out.
#pragma once

#include "StripEngine.h"
#include "StripInstance.h"
#include "au/common/StripUnit.h"

#include <cstddef>

namespace ferrovox::au {

// The AudioComponent factory the bundle exports and its Info.plist names (defined by
// AUSDK_COMPONENT_ENTRY in FerrovoxMono.cpp).
extern "C" void* FerrovoxMonoFactory(const AudioComponentDescription* inDesc);

class FerrovoxMono : public StripUnit {
  public:
    explicit FerrovoxMono(AudioComponentInstance component);
    ~FerrovoxMono() override;

    OSStatus Initialize() override;
    std::unique_ptr<ausdk::AUKernelBase> NewKernel() override;

    // One channel of the strip.
    class FerrovoxMonoKernel : public ausdk::AUKernelBase {
      public:
        explicit FerrovoxMonoKernel(ausdk::AUEffectBase& inAudioUnit) : AUKernelBase(inAudioUnit) {}
        ~FerrovoxMonoKernel() override;

        // A request, as the stereo unit's (StripInstance::requestReset): the seed is drawn here,
        // on the caller's thread, and the kernel's next processing call resets the engine with it
        // first.
        void Reset() override;
        void Process(const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess,
                     bool& ioSilence) AUSDK_RTSAFE override;
        // Resets the engine if a reset was requested since the last one.
        void CarryOutReset() noexcept { mStrip.carryOutReset(GetSampleRate()); }

        // The engine state, for tests and tools.
        MonoStripEngine& Engine() noexcept { return mStrip.engine(); }

      private:
        plugin::StripInstance<MonoStripEngine> mStrip;
    };

    // The kernels, one per channel once initialized, for tests and tools.
    std::size_t KernelCount() const noexcept { return GetKernelList().size(); }
    FerrovoxMonoKernel* KernelOf(UInt32 channel) const {
        return static_cast<FerrovoxMonoKernel*>(GetKernel(channel));
    }
};

} // namespace ferrovox::au
