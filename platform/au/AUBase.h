// AUBase: what every Audio Unit shares. It owns the elements (one global element with the
// parameters, input and output buses), answers the common properties, keeps the saved
// class-info state, queues scheduled parameter changes and runs the render sequence. A
// unit derives from it (through AUEffectBase) and overrides the virtual operations it needs.
#pragma once

#include "AUScopeElement.h"
#include "AudioComponent.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

class AUBase {
  public:
    AUBase(AudioComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements);
    virtual ~AUBase();
    AUBase(const AUBase&) = delete;
    AUBase& operator=(const AUBase&) = delete;

    // Runs right after the constructor: creates the elements (if the unit has not) and
    // records each global parameter's declared range for clamping host values.
    virtual void PostConstructor();
    // Creates the global, input and output elements once; later calls do nothing.
    void CreateElements();

    // Lifecycle as the host drives it; DoInitialize calls Initialize once per initialization.
    OSStatus DoInitialize();
    void DoCleanup();
    bool IsInitialized() const noexcept { return mInitialized; }

    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement);

    // Properties: the dispatch answers the SDK's own and hands the rest to the virtuals.
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, UInt32& outDataSize, Boolean& outWritable);
    OSStatus DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 void* outData, UInt32* ioDataSize);
    OSStatus DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 const void* inData, UInt32 inDataSize);
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, UInt32& outDataSize, Boolean& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 void* outData);
    virtual OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 const void* inData, UInt32 inDataSize);

    // Parameters.
    virtual OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      AudioUnitParameterInfo& outParameterInfo);
    virtual OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                              CFArrayRef* outStrings);
    // Stores a name in a parameter record: the CFString, its flag, and a UTF-8 copy in the
    // C-string field. A static name is not marked for release.
    static void FillInParameterName(AudioUnitParameterInfo& ioInfo, CFStringRef inName,
                                    bool inShouldRelease) noexcept;
    // The unit's own access to its global parameters (no clamping: the unit knows its values).
    AudioUnitParameterValue GetParameter(AudioUnitParameterID inID) const noexcept {
        return mGlobal ? mGlobal->GetParameter(inID) : 0.0f;
    }
    void SetParameter(AudioUnitParameterID inID, AudioUnitParameterValue inValue) noexcept {
        if (mGlobal)
            mGlobal->SetParameter(inID, inValue);
    }
    // The host's access: checks scope, element and ID; stores are clamped, NaN ignored.
    OSStatus GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                          AudioUnitParameterValue& outValue);
    OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                          AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames);
    // Queues immediate changes for the next render, which applies each at its frame offset.
    OSStatus ScheduleParameter(const AudioUnitParameterEvent* inEvents, UInt32 inNumEvents);

    // Saved state: a property list with the component's identity and every parameter value.
    virtual OSStatus SaveState(CFPropertyListRef* outData);
    virtual OSStatus RestoreState(CFPropertyListRef inData);

    // Render: checks the call, then hands it to Render, which an effect implements.
    OSStatus DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                      UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList& ioData);
    virtual OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                            UInt32 inNumberFrames, AudioBufferList& ioData);

    virtual Float64 GetLatency() { return 0.0; }
    virtual Float64 GetTailTime() { return 0.0; }
    virtual bool SupportsTail() { return false; }
    // The supported channel configurations; 0 when the unit keeps no table.
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** outInfo);
    virtual UInt32 Version() { return 0; }

    // The rate of output bus 0.
    Float64 GetSampleRate() const noexcept;
    UInt32 GetMaxFramesPerSlice() const noexcept { return mMaxFramesPerSlice; }

    AUElement* Globals() noexcept { return mGlobal.get(); }
    AUInputElement* GetInput(AudioUnitElement inElement) noexcept;
    AUOutputElement* GetOutput(AudioUnitElement inElement) noexcept;
    AudioComponentInstance GetComponentInstance() const noexcept { return mComponentInstance; }

    // The Component Manager's entry into an open unit: every request but open and close.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUBase* This);
    // Serialises the creation of instances.
    static std::mutex& InstanceCreationLock();

    static constexpr UInt32 kDefaultMaxFramesPerSlice = 4096;
    static constexpr UInt32 kMaxScheduledEvents = 256;

  protected:
    AUElement* GetElement(AudioUnitScope inScope, AudioUnitElement inElement) noexcept;
    // Whether a render request fits the unit's state and output format.
    OSStatus CheckRender(UInt32 inBusNumber, UInt32 inNumberFrames, const AudioBufferList& ioData) noexcept;
    // Applies the queued events whose offset is `offset` (all remaining when `offset` is the
    // frame count) and returns the next offset with events, or inNumberFrames.
    UInt32 ApplyScheduledParameters(UInt32 offset, UInt32 inNumberFrames) noexcept;
    UInt32 NextScheduledOffset(UInt32 inNumberFrames) const noexcept;
    void ClearScheduledParameters() noexcept { mScheduledCount = mScheduledApplied = 0; }

  private:
    AudioComponentInstance mComponentInstance;
    UInt32 mNumInputs, mNumOutputs;
    std::unique_ptr<AUElement> mGlobal;
    std::vector<std::unique_ptr<AUInputElement>> mInputs;
    std::vector<std::unique_ptr<AUOutputElement>> mOutputs;
    bool mElementsCreated = false;
    bool mInitialized = false;
    UInt32 mMaxFramesPerSlice = kDefaultMaxFramesPerSlice;
    // Scheduled events for the next render, kept sorted by offset; fixed storage, as
    // scheduling happens on the render thread.
    std::array<AudioUnitParameterEvent, kMaxScheduledEvents> mScheduled{};
    UInt32 mScheduledCount = 0;
    UInt32 mScheduledApplied = 0;
};
