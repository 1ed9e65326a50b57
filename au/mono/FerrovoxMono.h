// FerrovoxMono: the mono Audio Unit effect. It accepts any equal input and output channel
// count and runs one kernel per channel, each a complete single-channel strip with its own
// state and noise seed. The unit itself keeps no state: the parameters (21, no Pan, Fader
// as ID 20) live in the SDK's global element.
#pragma once

#include "AUEffectBase.h"
#include "ComponentBase.h"
#include "StripEngine.h"

// The component entry point the bundle exports.
extern "C" OSStatus FerrovoxMonoEntry(ComponentParameters* params, void* obj);

class FerrovoxMono : public AUEffectBase {
  public:
    explicit FerrovoxMono(AudioComponentInstance component);
    ~FerrovoxMono() override;

    UInt32 Version() override;
    OSStatus Initialize() override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         void* outData) override;
    OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                              AudioUnitParameterInfo& outParameterInfo) override;
    OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      CFArrayRef* outStrings) override;
    Float64 GetLatency() override;
    Float64 GetTailTime() override;
    bool SupportsTail() override { return true; }
    AUKernelBase* NewKernel() override;

    // One channel of the strip.
    class FerrovoxMonoKernel : public AUKernelBase {
      public:
        explicit FerrovoxMonoKernel(AUEffectBase* inAudioUnit) : AUKernelBase(inAudioUnit) {}
        ~FerrovoxMonoKernel() override;

        void Reset() override;
        void Process(const Float32* inSource, Float32* inDestination, UInt32 inFramesToProcess,
                     UInt32 inNumChannels, bool& ioSilence) override;

        // The engine state, for tests and tools.
        ferrovox::MonoStripEngine& Engine() noexcept { return mEngine; }

      private:
        ferrovox::MonoStripEngine mEngine;
    };
};
