/*
 * Renders an effect by pulling the input, settling where each output buffer lives, then either
 * copying the input through or processing it slice by slice. ProcessBufferLists hands each kernel
 * its own channel of a slice. Initialize checks the channel counts and makes the kernels, and
 * Cleanup drops them, so rendering with kernels relies on Initialize having run. The kernels read
 * parameters and the sample rate back through the unit, and a scheduled change is applied before
 * the slice it starts. Bypass and in-place processing are flags the host sets as properties and
 * Render reads on every call.
 */
#include "AUEffectBase.h"

#include <algorithm>
#include <cstring>

// Reads the unit's current value, which within a slice already includes the changes scheduled at
// its start. The unit must outlive its kernels.
AudioUnitParameterValue AUKernelBase::GetParameter(AudioUnitParameterID paramID) const noexcept {
    return mAudioUnit->GetParameter(paramID);
}

Float64 AUKernelBase::GetSampleRate() const noexcept {
    return mAudioUnit->GetSampleRate();
}

AUEffectBase::AUEffectBase(AudioComponentInstance inInstance, bool inProcessesInPlace)
    : AUBase(inInstance, 1, 1), mProcessesInPlace(inProcessesInPlace) {}

AUEffectBase::~AUEffectBase() = default;

// Without a table, any equal, non-zero channel counts are accepted. With one, a single matching
// row is enough.
bool AUEffectBase::ChannelsSupported(UInt32 inputs, UInt32 outputs) {
    const AUChannelInfo* table = nullptr;
    const UInt32 n = SupportedNumChannels(&table);
    if (n == 0 || !table)
        return inputs == outputs && outputs >= 1;
    const auto in = static_cast<SInt32>(inputs);
    const auto out = static_cast<SInt32>(outputs);
    for (UInt32 i = 0; i < n; ++i) {
        const SInt32 ci = table[i].inChannels;
        const SInt32 co = table[i].outChannels;
        const bool anyIn = ci < 0;
        const bool anyOut = co < 0;
        // A negative entry matches any count, but a pair of -1 also demands equal counts: {-1, -1}
        // takes 2 in and 2 out and refuses 1 in and 2 out, which {-1, -2} accepts.
        if (ci == -1 && co == -1) {
            if (in == out)
                return true;
        } else if ((anyIn || ci == in) && (anyOut || co == out)) {
            return true;
        }
    }
    return false;
}

// Adjusts the list to the output's channel count and keeps the kernels that still have a channel,
// along with their state.
void AUEffectBase::MaintainKernels() {
    const UInt32 channels = GetNumberOfChannels();
    if (mKernelList.size() > channels)
        mKernelList.resize(channels);
    while (mKernelList.size() < channels) {
        std::unique_ptr<AUKernelBase> kernel(NewKernel());
        // The list doesn't grow on a null kernel, so without this exit the loop would never end.
        if (!kernel)
            break; // the unit processes its channels itself
        mKernelList.push_back(std::move(kernel));
    }
    // A kernel learns its channel here, after construction; until then its number is 0.
    for (UInt32 i = 0; i < mKernelList.size(); ++i)
        mKernelList[i]->SetChannelNum(i);
}

OSStatus AUEffectBase::Initialize() {
    if (!ChannelsSupported(GetInput(0)->NumberChannels(), GetOutput(0)->NumberChannels()))
        return kAudioUnitErr_FormatNotSupported;
    MaintainKernels();
    return noErr;
}

// The next Initialize starts with new kernels, while the bypass and in-place flags keep their
// values.
void AUEffectBase::Cleanup() {
    mKernelList.clear();
}

OSStatus AUEffectBase::Reset(AudioUnitScope, AudioUnitElement) {
    for (auto& kernel : mKernelList)
        kernel->Reset();
    return noErr;
}

void AUEffectBase::SetBypassEffect(bool inFlag) {
    // Kernels don't run during bypass, so their state dates from before it. Resetting on the way
    // back keeps that old signal out of the output. The old flag has to be read before it is
    // overwritten.
    const bool switchingOff = mBypassEffect && !inFlag;
    mBypassEffect = inFlag;
    if (switchingOff && IsInitialized())
        Reset(kAudioUnitScope_Global, 0);
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                       AudioUnitElement inElement, UInt32& outDataSize,
                                       Boolean& outWritable) {
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
        if (inScope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    }
    return AUBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, void* outData) {
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
        // The bool is widened so that the copy fills the four bytes GetPropertyInfo announced,
        // with 0 or 1.
        const UInt32 v = inID == kAudioUnitProperty_BypassEffect ? mBypassEffect : mProcessesInPlace;
        std::memcpy(outData, &v, sizeof v);
        return noErr;
    }
    return AUBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
        UInt32 v = 0;
        std::memcpy(&v, inData, sizeof v);
        // Bypass goes through its setter for the reset that may follow; the in-place flag simply
        // applies from the next Render.
        if (inID == kAudioUnitProperty_BypassEffect)
            SetBypassEffect(v != 0);
        else
            mProcessesInPlace = v != 0;
        return noErr;
    }
    return AUBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
}

namespace {
// The list seen from frame `start` on, `frames` long.
AudioBufferList SliceOf(const AudioBufferList& list, UInt32 start, UInt32 frames) noexcept {
    AudioBufferList slice = list;
    for (UInt32 b = 0; b < slice.mNumberBuffers; ++b) {
        AudioBuffer& buf = slice.mBuffers[b];
        // The slice shares the samples and just moves the pointer, counted in samples: start 64 in
        // a two-channel buffer skips 128 floats. A null pointer stays null.
        if (buf.mData)
            buf.mData =
                static_cast<Float32*>(buf.mData) + static_cast<std::size_t>(start) * buf.mNumberChannels;
        buf.mDataByteSize = static_cast<UInt32>(frames * buf.mNumberChannels * sizeof(Float32));
    }
    return slice;
}
} // namespace

// The flags carry over between slices: once one slice clears the silence flag, the following ones
// start as not silent.
OSStatus AUEffectBase::ProcessSlice(AudioUnitRenderActionFlags& ioActionFlags,
                                    const AudioBufferList& inBuffer, AudioBufferList& outBuffer, UInt32 start,
                                    UInt32 frames) {
    const AudioBufferList in = SliceOf(inBuffer, start, frames);
    AudioBufferList out = SliceOf(outBuffer, start, frames);
    return ProcessBufferLists(ioActionFlags, in, out, frames);
}

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                              UInt32 inNumberFrames, AudioBufferList& ioData) {
    AUInputElement* input = GetInput(0);
    AudioUnitRenderActionFlags inputFlags = 0;
    // The pull comes first because the output may be placed in the buffers it fills. Its flags are
    // kept apart from the caller's until the silence bit is passed on below.
    OSStatus result = input->PullInput(inputFlags, inTimeStamp, 0, inNumberFrames);
    if (result != noErr)
        return result;
    const AudioBufferList& inBuffer = input->GetBufferList();
    // The host may have pointed the buffers at its own memory; the layout must stay canonical.
    if (inBuffer.mNumberBuffers != input->NumberChannels())
        return paramErr;
    for (UInt32 b = 0; b < inBuffer.mNumberBuffers; ++b)
        if (!inBuffer.mBuffers[b].mData || inBuffer.mBuffers[b].mNumberChannels != 1 ||
            inBuffer.mBuffers[b].mDataByteSize < inNumberFrames * sizeof(Float32))
            return paramErr;

    // Output buffers the host left empty are the input's (in place) or the unit's own.
    AudioBufferList& own = GetOutput(0)->PrepareBuffer(inNumberFrames);
    for (UInt32 b = 0; b < ioData.mNumberBuffers; ++b) {
        AudioBuffer& buf = ioData.mBuffers[b];
        if (buf.mData)
            continue;
        // With one input and two output channels, buffer 0 can share the input's memory while
        // buffer 1 falls back to the unit's own.
        const bool inPlace = mProcessesInPlace && b < inBuffer.mNumberBuffers;
        buf.mData = inPlace ? inBuffer.mBuffers[b].mData : own.mBuffers[b].mData;
        buf.mNumberChannels = 1;
        buf.mDataByteSize = static_cast<UInt32>(inNumberFrames * sizeof(Float32));
    }

    // The bit is set or cleared to match the input, so a stale value from the caller doesn't
    // survive. Processing may still clear it, for instance while a tail rings out.
    if (inputFlags & kAudioUnitRenderAction_OutputIsSilence)
        ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
    else
        ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;

    if (mBypassEffect) {
        const UInt32 n = std::min(inBuffer.mNumberBuffers, ioData.mNumberBuffers);
        // An in-place buffer already holds the input. memmove is used because buffers supplied by
        // the host might overlap.
        for (UInt32 b = 0; b < n; ++b)
            if (ioData.mBuffers[b].mData != inBuffer.mBuffers[b].mData)
                std::memmove(ioData.mBuffers[b].mData, inBuffer.mBuffers[b].mData,
                             inNumberFrames * sizeof(Float32));
        return noErr;
    }

    // The loop below would not run for an empty block, so the unit gets its processing call here.
    if (inNumberFrames == 0)
        return ProcessBufferLists(ioActionFlags, inBuffer, ioData, 0);

    // Each stretch between scheduled changes is a processing call of its own.
    UInt32 pos = 0;
    // Changes at offset 0 apply before the first sample. With 512 frames and changes at 100 and
    // 300, the slices are 100, 200 and 212 frames long. The loop relies on each returned offset
    // lying beyond pos.
    UInt32 next = ApplyScheduledParameters(0, inNumberFrames);
    while (pos < inNumberFrames) {
        result = ProcessSlice(ioActionFlags, inBuffer, ioData, pos, next - pos);
        if (result != noErr)
            return result;
        pos = next;
        // After the last slice pos equals the frame count, and this call applies whatever events
        // remain.
        next = ApplyScheduledParameters(pos, inNumberFrames);
    }
    return noErr;
}

namespace {
// Where channel `channel` starts in a list, and how many channels its buffer interleaves.
template <class T> T* ChannelStart(const AudioBufferList& list, UInt32 channel, UInt32& stride) noexcept {
    // Skips whole buffers until the channel falls inside one. With two buffers of two channels,
    // channel 3 becomes channel 1 of the second buffer, with a stride of 2.
    for (UInt32 b = 0; b < list.mNumberBuffers; ++b) {
        const UInt32 n = list.mBuffers[b].mNumberChannels;
        if (channel < n) {
            stride = n;
            return static_cast<T*>(list.mBuffers[b].mData) + channel;
        }
        channel -= n;
    }
    // The list has too few channels; the caller turns the null into paramErr.
    stride = 0;
    return nullptr;
}
} // namespace

OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                          const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                          UInt32 inFramesToProcess) {
    // One bool passes through all the kernels, so each sees what the one before left in it.
    bool ioSilence = (ioActionFlags & kAudioUnitRenderAction_OutputIsSilence) != 0;
    // Without kernels nothing is written and the call still succeeds, so a unit that makes none
    // has to override this method.
    for (UInt32 channel = 0; channel < mKernelList.size(); ++channel) {
        UInt32 inStride = 0, outStride = 0;
        const Float32* source = ChannelStart<const Float32>(inBuffer, channel, inStride);
        Float32* destination = ChannelStart<Float32>(outBuffer, channel, outStride);
        // Process takes a single stride for both sides, so the layouts must agree. The input also
        // needs a channel for every kernel.
        if (!source || !destination || inStride != outStride)
            return paramErr;
        mKernelList[channel]->Process(source, destination, inFramesToProcess, inStride, ioSilence);
    }
    // The flag is cleared but never set here, so kernels can't declare a block silent when the
    // input was not.
    if (!ioSilence)
        ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}
