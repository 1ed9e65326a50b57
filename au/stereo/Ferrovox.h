// Ferrovox: the stereo Audio Unit effect, two channels in and two out. The unit holds one
// stereo engine state of its own (no kernels); its parameters live in the SDK's global
// element and the render path reads them through GetParameter.
#pragma once

#include "AUEffectBase.h"
#include "ComponentBase.h"
#include "StripEngine.h"

// The component entry point the bundle exports.
extern "C" OSStatus FerrovoxEntry(ComponentParameters* params, void* obj);

class Ferrovox : public AUEffectBase {
  public:
    explicit Ferrovox(AudioComponentInstance component);
    ~Ferrovox() override;

    UInt32 Version() override;
    OSStatus Initialize() override;
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;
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
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override;
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                AudioBufferList& outBuffer, UInt32 inFramesToProcess) override;

    // The engine state, for tests and tools.
    ferrovox::StripEngineExtended& Engine() noexcept { return mEngine; }

  private:
    ferrovox::StripEngineExtended mEngine;
};
