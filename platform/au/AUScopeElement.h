// Elements: the global element that stores a unit's parameters, and the input and output
// elements with their stream formats and sample buffers.
#pragma once

#include "AudioUnitProperties.h"

#include <atomic>
#include <memory>
#include <vector>

// Parameters of one element, indexed 0..n-1. Each value is one lock-free atomic float, so
// host threads store and the render thread loads without a lock.
class AUElement {
  public:
    AUElement() = default;
    virtual ~AUElement() = default;
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    // Declares `count` parameters with IDs 0..count-1, all 0 with range 0..1 until set.
    void UseIndexedParameters(UInt32 count);
    UInt32 GetNumberOfParameters() const noexcept { return mParameterCount; }
    bool HasParameterID(AudioUnitParameterID id) const noexcept { return id < mParameterCount; }

    // Unknown IDs read as 0 and are not stored.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const noexcept;
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) noexcept;

    // The declared range a host value is held to.
    void SetParameterRange(AudioUnitParameterID id, AudioUnitParameterValue minValue,
                           AudioUnitParameterValue maxValue) noexcept;
    // A host's store: a NaN is ignored, anything else is clamped to the declared range.
    void SetParameterFromHost(AudioUnitParameterID id, AudioUnitParameterValue value) noexcept;

  private:
    static_assert(std::atomic<AudioUnitParameterValue>::is_always_lock_free, "parameters must be lock-free");
    struct Slot {
        std::atomic<AudioUnitParameterValue> value{0.0f};
        AudioUnitParameterValue minValue = 0.0f;
        AudioUnitParameterValue maxValue = 1.0f;
    };
    std::unique_ptr<Slot[]> mParameters;
    UInt32 mParameterCount = 0;
};

// An input or output bus: its stream format and, once the unit is initialized, buffers
// for up to the unit's maximum frames per slice.
class AUIOElement : public AUElement {
  public:
    AUIOElement();

    const AudioStreamBasicDescription& GetStreamFormat() const noexcept { return mStreamFormat; }
    // Accepts the canonical format (32-bit float, packed, non-interleaved) with 1 to
    // kAudioBufferListCapacity channels at a positive finite rate.
    OSStatus SetStreamFormat(const AudioStreamBasicDescription& format) noexcept;
    UInt32 NumberChannels() const noexcept { return mStreamFormat.mChannelsPerFrame; }

    void AllocateBuffer(UInt32 maxFrames);
    void DeallocateBuffer() noexcept;
    // Points the element's buffer list at its own memory for `frames` frames.
    AudioBufferList& PrepareBuffer(UInt32 frames) noexcept;
    AudioBufferList& GetBufferList() noexcept { return mBufferList; }

    static bool IsCanonical(const AudioStreamBasicDescription& format) noexcept;

  private:
    AudioStreamBasicDescription mStreamFormat;
    std::vector<Float32> mMemory;
    UInt32 mMaxFrames = 0;
    AudioBufferList mBufferList{};
};

class AUInputElement : public AUIOElement {
  public:
    void SetRenderCallback(const AURenderCallbackStruct& callback) noexcept { mCallback = callback; }
    bool IsConnected() const noexcept { return mCallback.inputProc != nullptr; }
    // Asks the host for the input of this bus into the element's buffers; the host may
    // instead point the buffers at its own memory.
    OSStatus PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                       AudioUnitElement inElement, UInt32 inNumberFrames) noexcept;

  private:
    AURenderCallbackStruct mCallback{};
};

class AUOutputElement : public AUIOElement {};
