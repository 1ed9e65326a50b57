// Our stand-in for the SDK's AUBase: what every Audio Unit shares. It owns the scopes and
// elements, answers the standard properties, stores parameters, saves and restores the
// class-info state, keeps the scheduled parameter events of a render cycle and runs the render
// sequence. Names, signatures, access and const-ness follow the real class for every member a
// unit uses; the stand-in leaves out what effects do not need (MIDI, presets, connections,
// channel layouts, property listeners and render notifications).
#pragma once

#include <AudioUnitSDK/AUConfig.h>
#include <AudioUnitSDK/AUInputElement.h>
#include <AudioUnitSDK/AUOutputElement.h>
#include <AudioUnitSDK/AUPlugInDispatch.h>
#include <AudioUnitSDK/AUScopeElement.h>
#include <AudioUnitSDK/AUUtility.h>
#include <AudioUnitSDK/ComponentBase.h>

#include <AudioToolbox/AudioComponent.h>
#include <AudioToolbox/AudioUnitProperties.h>

#include <array>
#include <memory>
#include <vector>

namespace ausdk {

class AUBase : public ComponentBase {
  public:
    constexpr static double kAUDefaultSampleRate = 44100.0;
    constexpr static UInt32 kAUDefaultMaxFramesPerSlice = 1156;

    AUBase(AudioComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements,
           UInt32 numGroupElements = 0);
    ~AUBase() override;
    AUBase(const AUBase&) = delete;
    AUBase(AUBase&&) = delete;
    AUBase& operator=(const AUBase&) = delete;
    AUBase& operator=(AUBase&&) = delete;

    // Creates the input, output and group elements once (the global element exists from
    // construction on).
    void CreateElements();

    // Initialize runs once per transition from uninitialized, Cleanup once per transition back.
    OSStatus DoInitialize();
    virtual OSStatus Initialize();
    [[nodiscard]] bool IsInitialized() const noexcept { return mInitialized; }
    [[nodiscard]] bool HasBegunInitializing() const noexcept { return mHasBegunInitializing; }
    void DoCleanup();
    virtual void Cleanup();
    OSStatus DoReset(AudioUnitScope inScope, AudioUnitElement inElement);
    virtual OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement);
    OSStatus BaseReset(AudioUnitScope /*inScope*/, AudioUnitElement /*inElement*/) { return noErr; }

    // The SDK answers its own properties here and hands every other to the virtuals below.
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, UInt32& outDataSize, bool& outWritable);
    OSStatus DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 void* outData);
    OSStatus DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 const void* inData, UInt32 inDataSize);
    OSStatus DispatchRemovePropertyValue(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement);

    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, UInt32& outDataSize, bool& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 void* outData);
    virtual OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 const void* inData, UInt32 inDataSize);
    virtual OSStatus RemovePropertyValue(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement);

    // A host's parameter access: the element's stored value, as it is, or the element's error.
    virtual OSStatus GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, AudioUnitParameterValue& outValue);
    virtual OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, AudioUnitParameterValue inValue,
                                  UInt32 inBufferOffsetInFrames);
    AudioUnitParameterValue GetParameterRT(AudioUnitParameterID paramID) {
        return Globals()->GetParameterRT(paramID);
    }
    void SetParameterRT(AudioUnitParameterID paramID, AudioUnitParameterValue inValue) {
        Globals()->SetParameterRT(paramID, inValue);
    }
    [[nodiscard]] virtual bool CanScheduleParameters() const = 0;
    // Applies each immediate event at once (through SetParameter) and, when the unit can
    // schedule, keeps every event for the next render, which slices the block at the offsets.
    virtual OSStatus ScheduleParameter(const AudioUnitParameterEvent* inParameterEvent, UInt32 inNumEvents);

    OSStatus DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                      UInt32 inBusNumber, UInt32 inFramesToProcess, AudioBufferList& ioData) noexcept;
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& /*ioActionFlags*/,
                                        const AudioBufferList& /*inBuffer*/, AudioBufferList& /*outBuffer*/,
                                        UInt32 /*inFramesToProcess*/) {
        return kAudio_UnimplementedError;
    }
    // Renders once per sample time: a call with the sample time of the previous one is
    // taken for a second bus of the same cycle.
    virtual OSStatus RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                               UInt32 /*inBusNumber*/, UInt32 inNumberFrames) {
        if (NeedsToRender(inTimeStamp))
            return Render(ioActionFlags, inTimeStamp, inNumberFrames);
        return noErr;
    }
    virtual OSStatus Render(AudioUnitRenderActionFlags& /*ioActionFlags*/,
                            const AudioTimeStamp& /*inTimeStamp*/, UInt32 /*inNumberFrames*/) {
        return noErr;
    }

    virtual OSStatus SetInputCallback(UInt32 inPropertyID, AudioUnitElement inElement,
                                      AURenderCallback inProc, void* inRefCon);
    virtual OSStatus GetParameterList(AudioUnitScope inScope, AudioUnitParameterID* outParameterList,
                                      UInt32& outNumParameters);
    virtual OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      AudioUnitParameterInfo& outParameterInfo);
    // The class-info state: a dictionary of version, type, subtype, manufacturer, name and the
    // parameter data of every scope. Restoring checks version, subtype and manufacturer.
    virtual OSStatus SaveState(CFPropertyListRef* outData);
    virtual OSStatus RestoreState(CFPropertyListRef plist);
    virtual OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                              CFArrayRef* outStrings);

    virtual Float64 GetLatency() { return 0.0; }
    virtual Float64 GetTailTime() { return 0.0; }
    virtual bool SupportsTail() { return false; }

    bool IsStreamFormatWritable(AudioUnitScope scope, AudioUnitElement element);
    virtual bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element) = 0;
    // The supported channel configurations; 0 (no table) by default.
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** outInfo);
    // Non-interleaved native 32-bit float (interleaved only for one channel), any rate and count.
    virtual bool ValidFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                             const AudioStreamBasicDescription& inNewFormat);
    virtual AudioStreamBasicDescription GetStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement);
    virtual OSStatus ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                        const AudioStreamBasicDescription& inPrevFormat,
                                        const AudioStreamBasicDescription& inNewFormat);

    AUScope& GetScope(AudioUnitScope inScope) {
        ThrowExceptionIf(inScope >= kNumScopes, kAudioUnitErr_InvalidScope);
        return mScopes[inScope];
    }
    AUScope& GlobalScope() { return mScopes[kAudioUnitScope_Global]; }
    AUScope& Inputs() { return mScopes[kAudioUnitScope_Input]; }
    AUScope& Outputs() { return mScopes[kAudioUnitScope_Output]; }
    AUScope& Groups() { return mScopes[kAudioUnitScope_Group]; }
    AUElement* Globals() { return mScopes[kAudioUnitScope_Global].GetElement(0); }

    virtual std::unique_ptr<AUElement> CreateElement(AudioUnitScope scope, AudioUnitElement element);
    // Null for an unknown element; throws for an unknown scope.
    AUElement* GetElement(AudioUnitScope inScope, AudioUnitElement inElement) {
        return GetScope(inScope).GetElement(inElement);
    }
    AUIOElement& IOElement(AudioUnitScope inScope, AudioUnitElement inElement) {
        return *GetScope(inScope).GetIOElement(inElement);
    }
    AUElement& Element(AudioUnitScope inScope, AudioUnitElement inElement) {
        return *GetScope(inScope).SafeGetElement(inElement);
    }
    AUInputElement& Input(AudioUnitElement inElement) {
        return static_cast<AUInputElement&>(*Inputs().SafeGetElement(inElement));
    }
    AUOutputElement& Output(AudioUnitElement inElement) {
        return static_cast<AUOutputElement&>(*Outputs().SafeGetElement(inElement));
    }
    AUOutputElement& GetOutput0() { return Output(0); }
    AUInputElement& GetInput0() { return Input(0); }

    OSStatus PullInput(UInt32 inBusNumber, AudioUnitRenderActionFlags& ioActionFlags,
                       const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames) {
        return Input(inBusNumber).PullInput(ioActionFlags, inTimeStamp, inBusNumber, inNumberFrames);
    }

    [[nodiscard]] UInt32 GetMaxFramesPerSlice() const noexcept { return mMaxFramesPerSlice; }

    // The stand-in has no property listeners: a change notifies nobody.
    virtual void PropertyChanged(AudioUnitPropertyID /*inID*/, AudioUnitScope /*inScope*/,
                                 AudioUnitElement /*inElement*/) {}

  protected:
    void PostConstructorInternal() final;
    void PreDestructorInternal() final;

    virtual void ReallocateBuffers();
    virtual void DeallocateIOBuffers();

    // Stores a name in a parameter record: the string, its flag, and a UTF-8 copy in the
    // C-string field; a name marked for release is the host's to release.
    static void FillInParameterName(AudioUnitParameterInfo& ioInfo, CFStringRef inName,
                                    bool inShouldRelease) {
        ioInfo.cfNameString = inName;
        ioInfo.flags |= kAudioUnitParameterFlag_HasCFNameString;
        if (inShouldRelease)
            ioInfo.flags |= kAudioUnitParameterFlag_CFNameRelease;
        CFStringGetCString(inName, ioInfo.name, static_cast<CFIndex>(sizeof ioInfo.name),
                           kCFStringEncodingUTF8);
    }

    virtual void SetMaxFramesPerSlice(UInt32 nFrames);
    [[nodiscard]] virtual OSStatus CanSetMaxFrames() const;

    bool NeedsToRender(const AudioTimeStamp& inTimeStamp) {
        const bool needsToRender = inTimeStamp.mSampleTime != mCurrentRenderTime.mSampleTime;
        if (needsToRender)
            mCurrentRenderTime = inTimeStamp;
        return needsToRender;
    }

    using ParameterEventList = std::vector<AudioUnitParameterEvent>;
    // Splits the block at the events' offsets and calls ProcessScheduledSlice for each slice,
    // after applying the immediate events due at its start.
    virtual OSStatus ProcessForScheduledParams(ParameterEventList& inParamList, UInt32 inFramesToProcess,
                                               void* inUserData);
    virtual OSStatus ProcessScheduledSlice(void* /*inUserData*/, UInt32 /*inStartFrameInBuffer*/,
                                           UInt32 /*inSliceFramesToProcess*/,
                                           UInt32 /*inTotalBufferFrames*/) {
        return noErr;
    }
    void ResetRenderTime();

    static constexpr AudioUnitScope kNumScopes = 4;
    ParameterEventList& GetParamEventList() noexcept { return mParamEventList; }

  private:
    OSStatus DoRenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                         UInt32 inBusNumber, AUOutputElement& theOutput, UInt32 inNumberFrames,
                         AudioBufferList& ioData);

    bool mElementsCreated{false};
    bool mInitialized{false};
    bool mHasBegunInitializing{false};
    const UInt32 mInitNumInputEls;
    const UInt32 mInitNumOutputEls;
    const UInt32 mInitNumGroupEls;
    std::array<AUScope, kNumScopes> mScopes;
    AudioTimeStamp mCurrentRenderTime{};
    UInt32 mMaxFramesPerSlice{0};
    OSStatus mLastRenderError{noErr};
    ParameterEventList mParamEventList;
    bool mBuffersAllocated{false};
};

} // namespace ausdk
