/*
 * Holds parameter values and moves the audio of one bus. A format accepted by SetStreamFormat
 * fixes the channel count, AllocateBuffer sizes one block of samples from it, and PrepareBuffer
 * slices that block into one buffer per channel, which PullInput hands to the host's callback.
 * Allocation must therefore follow the final format and come before rendering.
 */
#include "AUScopeElement.h"

#include <algorithm>
#include <cmath>

// Replaces the whole array, so earlier values and ranges are lost. The array pointer and count are
// not atomic, so no other thread may use the element meanwhile.
void AUElement::UseIndexedParameters(UInt32 count) {
    mParameters = std::make_unique<Slot[]>(count);
    mParameterCount = count;
}

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID id) const noexcept {
    return id < mParameterCount ? mParameters[id].value.load(std::memory_order_relaxed) : 0.0f;
}

void AUElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) noexcept {
    if (id < mParameterCount)
        mParameters[id].value.store(value, std::memory_order_relaxed);
}

void AUElement::SetParameterRange(AudioUnitParameterID id, AudioUnitParameterValue minValue,
                                  AudioUnitParameterValue maxValue) noexcept {
    // A range that is reversed or not a number keeps the default 0..1.
    if (id >= mParameterCount || !(minValue <= maxValue))
        return;
    mParameters[id].minValue = minValue;
    mParameters[id].maxValue = maxValue;
}

void AUElement::SetParameterFromHost(AudioUnitParameterID id, AudioUnitParameterValue value) noexcept {
    if (id >= mParameterCount || std::isnan(value))
        return;
    const Slot& s = mParameters[id];
    // SetParameterRange keeps minValue <= maxValue, which std::clamp requires. With the default
    // range, 1.5 is stored as 1 and negative infinity as 0.
    SetParameter(id, std::clamp(value, s.minValue, s.maxValue));
}

AUIOElement::AUIOElement() : mStreamFormat(CanonicalStreamFormat(44100.0, 2)) {}

bool AUIOElement::IsCanonical(const AudioStreamBasicDescription& f) noexcept {
    return f.mFormatID == kAudioFormatLinearPCM && f.mFormatFlags == kAudioFormatFlagsAudioUnitCanonical &&
           f.mBitsPerChannel == 32 && f.mBytesPerFrame == sizeof(Float32) &&
           f.mBytesPerPacket == sizeof(Float32) && f.mFramesPerPacket == 1;
}

OSStatus AUIOElement::SetStreamFormat(const AudioStreamBasicDescription& format) noexcept {
    // A NaN rate fails the > 0 test and infinity fails isfinite. The channel cap keeps
    // PrepareBuffer's loop inside mBuffers.
    if (!IsCanonical(format) || format.mChannelsPerFrame < 1 ||
        format.mChannelsPerFrame > kAudioBufferListCapacity || !(format.mSampleRate > 0.0) ||
        !std::isfinite(format.mSampleRate))
        return kAudioUnitErr_FormatNotSupported;
    mStreamFormat = format;
    return noErr;
}

void AUIOElement::AllocateBuffer(UInt32 maxFrames) {
    mMaxFrames = maxFrames;
    mMemory.assign(static_cast<std::size_t>(maxFrames) * NumberChannels(), 0.0f);
    PrepareBuffer(0);
}

void AUIOElement::DeallocateBuffer() noexcept {
    mMemory.clear();
    // clear() alone would keep the capacity; this asks for it to be given back.
    mMemory.shrink_to_fit();
    mMaxFrames = 0;
    mBufferList = {};
}

AudioBufferList& AUIOElement::PrepareBuffer(UInt32 frames) noexcept {
    const UInt32 channels = NumberChannels();
    mBufferList.mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c) {
        AudioBuffer& b = mBufferList.mBuffers[c];
        b.mNumberChannels = 1;
        b.mDataByteSize = static_cast<UInt32>(frames * sizeof(Float32));
        // Channels lie mMaxFrames floats apart whatever the slice length: with a maximum of 512,
        // channel 1 starts at float 512 even when only 128 frames (512 bytes) are asked for.
        b.mData = mMemory.empty() ? nullptr : mMemory.data() + static_cast<std::size_t>(c) * mMaxFrames;
    }
    return mBufferList;
}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& ioActionFlags,
                                   const AudioTimeStamp& inTimeStamp, AudioUnitElement inElement,
                                   UInt32 inNumberFrames) noexcept {
    if (!IsConnected())
        return kAudioUnitErr_NoConnection;
    // Rebuilt for each pull, since the host may have pointed the buffers at its own memory last
    // time.
    AudioBufferList& list = PrepareBuffer(inNumberFrames);
    return mCallback.inputProc(mCallback.inputProcRefCon, &ioActionFlags, &inTimeStamp, inElement,
                               inNumberFrames, &list);
}

AudioStreamBasicDescription CanonicalStreamFormat(Float64 sampleRate, UInt32 channels) noexcept {
    AudioStreamBasicDescription f;
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsAudioUnitCanonical;
    f.mBytesPerPacket = sizeof(Float32);
    f.mFramesPerPacket = 1;
    // Not multiplied by channels, because each buffer carries one channel.
    f.mBytesPerFrame = sizeof(Float32);
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}
