// Our stand-in for the SDK's elements and scopes. An element holds parameters (the stand-in
// supports indexed parameters, IDs 0..n-1, each one lock-free atomic float); an I/O element
// adds a stream format and buffers; a scope holds a unit's elements of one kind.
#pragma once

#include <AudioUnitSDK/AUBuffer.h>
#include <AudioUnitSDK/AUConfig.h>
#include <AudioUnitSDK/AUUtility.h>

#include <AudioToolbox/AUComponent.h>
#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <memory>
#include <vector>

namespace ausdk {

class AUBase;
class AUIOElement;

class AUElement {
  public:
    explicit AUElement(AUBase& audioUnit) : mAudioUnit(audioUnit) {}
    AUElement(const AUElement&) = delete;
    AUElement(AUElement&&) = delete;
    AUElement& operator=(const AUElement&) = delete;
    AUElement& operator=(AUElement&&) = delete;
    virtual ~AUElement() = default;

    virtual UInt32 GetNumberOfParameters() { return mParameterCount; }
    virtual void GetParameterList(AudioUnitParameterID* outList);
    [[nodiscard]] bool HasParameterID(AudioUnitParameterID paramID) const noexcept {
        return paramID < mParameterCount;
    }

    // Throws kAudioUnitErr_InvalidParameter for an ID the element does not have.
    [[nodiscard]] AudioUnitParameterValue GetParameter(AudioUnitParameterID paramID) const;
    void SetParameter(AudioUnitParameterID paramID, AudioUnitParameterValue value,
                      bool okWhenInitialized = false);
    // For the render thread, where the ID is known to exist: an unknown ID aborts.
    [[nodiscard]] AudioUnitParameterValue GetParameterRT(AudioUnitParameterID paramID) const noexcept;
    void SetParameterRT(AudioUnitParameterID paramID, AudioUnitParameterValue value,
                        bool okWhenInitialized = false) noexcept;

    // Applies an immediate event (from the scheduled list); ramped events are not supported.
    [[nodiscard]] virtual OSStatus SetScheduledEvent(AudioUnitParameterID paramID,
                                                     const AudioUnitParameterEvent& inEvent,
                                                     UInt32 inSliceOffsetInBuffer,
                                                     UInt32 inSliceDurationFrames,
                                                     bool okWhenInitialized = false);

    [[nodiscard]] AUBase& GetAudioUnit() const noexcept { return mAudioUnit; }

    // Appends count, then (ID, value bits) pairs, big-endian; RestoreState reads the same and
    // returns where it stopped.
    void SaveState(AudioUnitScope scope, CFMutableDataRef data);
    const UInt8* RestoreState(const UInt8* state);

    virtual void UseIndexedParameters(UInt32 inNumberOfParameters);
    virtual AUIOElement* AsIOElement() { return nullptr; }

  private:
    AUBase& mAudioUnit;
    std::unique_ptr<std::atomic<AudioUnitParameterValue>[]> mIndexedParameters;
    UInt32 mParameterCount{0};
    static_assert(std::atomic<AudioUnitParameterValue>::is_always_lock_free);
};

class AUIOElement : public AUElement {
  public:
    explicit AUIOElement(AUBase& audioUnit);

    [[nodiscard]] const AudioStreamBasicDescription& GetStreamFormat() const noexcept {
        return mStreamFormat;
    }
    virtual OSStatus SetStreamFormat(const AudioStreamBasicDescription& format);

    // Buffers for the unit's maximum frames per slice, once the unit has begun initializing.
    virtual void AllocateBuffer(UInt32 inFramesToAllocate = 0);
    void DeallocateBuffer();
    [[nodiscard]] virtual bool NeedsBufferSpace() const = 0;

    void SetWillAllocateBuffer(bool inFlag) noexcept { mWillAllocate = inFlag; }
    [[nodiscard]] bool WillAllocateBuffer() const noexcept { return mWillAllocate; }

    AudioBufferList& PrepareBuffer(UInt32 nFrames) {
        ThrowExceptionIf(!mWillAllocate, kAudioUnitErr_InvalidPropertyValue);
        return mIOBuffer.PrepareBuffer(mStreamFormat, nFrames);
    }
    AudioBufferList& PrepareNullBuffer(UInt32 nFrames) {
        return mIOBuffer.PrepareNullBuffer(mStreamFormat, nFrames);
    }
    AudioBufferList& SetBufferList(const AudioBufferList& abl) { return mIOBuffer.SetBufferList(abl); }
    void InvalidateBufferList() noexcept { mIOBuffer.InvalidateBufferList(); }
    [[nodiscard]] AudioBufferList& GetBufferList() const { return mIOBuffer.GetBufferList(); }
    void CopyBufferListTo(AudioBufferList& abl) const { mIOBuffer.CopyBufferListTo(abl); }
    void CopyBufferContentsTo(AudioBufferList& abl) const { mIOBuffer.CopyBufferContentsTo(abl); }

    [[nodiscard]] bool IsInterleaved() const noexcept { return ASBD::IsInterleaved(mStreamFormat); }
    [[nodiscard]] UInt32 NumberChannels() const noexcept { return mStreamFormat.mChannelsPerFrame; }

    AUIOElement* AsIOElement() override { return this; }

  protected:
    AUBufferList& IOBuffer() noexcept { return mIOBuffer; }

  private:
    AudioStreamBasicDescription mStreamFormat{};
    AUBufferList mIOBuffer;
    bool mWillAllocate{true};
};

class AUScope {
  public:
    AUScope() = default;
    AUScope(const AUScope&) = delete;
    AUScope& operator=(const AUScope&) = delete;

    void Initialize(AUBase* creator, AudioUnitScope scope, UInt32 numElements);
    void SetNumberOfElements(UInt32 numElements);
    [[nodiscard]] UInt32 GetNumberOfElements() const { return static_cast<UInt32>(mElements.size()); }
    [[nodiscard]] AUElement* GetElement(UInt32 elementIndex) const noexcept {
        return elementIndex < mElements.size() ? mElements[elementIndex].get() : nullptr;
    }
    // Throw kAudioUnitErr_InvalidElement when there is no such element.
    [[nodiscard]] AUElement* SafeGetElement(UInt32 elementIndex) const;
    [[nodiscard]] AUIOElement* GetIOElement(UInt32 elementIndex) const;
    [[nodiscard]] AudioUnitScope GetScope() const noexcept { return mScope; }

    // Per element with parameters: scope, element index, then the element's state.
    void SaveState(CFMutableDataRef data) const;
    // Reads one element's record (after the scope) and returns where it stopped.
    const UInt8* RestoreState(const UInt8* state) const;

  private:
    AUBase* mCreator{nullptr};
    AudioUnitScope mScope{0};
    std::vector<std::unique_ptr<AUElement>> mElements;
};

} // namespace ausdk
