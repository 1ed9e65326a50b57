/*
 * Runs an effect with one kernel per channel over one input and one output. Initialize checks the
 * channel counts, builds the kernels and caches the main elements and the bytes per frame, which
 * Render and the slice code then rely on. Render pulls the input and processes the block whole, or
 * in slices when parameter events are pending. Both ways end in ProcessBufferLists, which calls
 * the kernels and settles the silence flag.
 */
#include <AudioUnitSDK/AUEffectBase.h>

#include <cstddef>

namespace ausdk {

AUEffectBase::AUEffectBase(AudioComponentInstance audioUnit, bool inProcessesInPlace)
    : AUBase(audioUnit, 1, 1), mProcessesInPlace(inProcessesInPlace) {}

// With the cached elements cleared, Render answers kAudioUnitErr_NoConnection until Initialize has
// run again.
void AUEffectBase::Cleanup() {
    mKernelList.clear();
    mMainOutput = nullptr;
    mMainInput = nullptr;
}

// The channel counts must match an entry of the unit's table (negative counts are wildcards:
// -1 and -1 any equal counts, -1 with -2 any counts at all, -1 on one side any count there);
// without a table they must be equal and nonzero.
OSStatus AUEffectBase::Initialize() {
    AUInputElement& in0 = GetInput0();
    AUOutputElement& out0 = GetOutput0();
    const auto auNumInputs = static_cast<SInt16>(in0.GetStreamFormat().mChannelsPerFrame);
    const auto auNumOutputs = static_cast<SInt16>(out0.GetStreamFormat().mChannelsPerFrame);

    const AUChannelInfo* configs = nullptr;
    const UInt32 numConfigs = SupportedNumChannels(&configs);
    if (numConfigs > 0 && configs) {
        bool foundMatch = false;
        for (UInt32 i = 0; i < numConfigs && !foundMatch; ++i) {
            const SInt16 configIn = configs[i].inChannels;
            const SInt16 configOut = configs[i].outChannels;
            if (configIn < 0 && configOut < 0) {
                // A pair of -1 and -2, in either order, accepts whatever counts are set. A pair of
                // -1 and -1 accepts 2 in and 2 out, but for 2 in and 1 out the search goes on to
                // the next entry.
                if ((configIn == -1 && configOut == -2) || (configIn == -2 && configOut == -1))
                    foundMatch = true;
                else if (configIn == -1 && configOut == -1 && auNumInputs == auNumOutputs)
                    foundMatch = true;
            } else {
                // Here at least one side is a fixed count. An entry of 1 in and -1 out takes mono
                // input with any output count; an entry of 1 in and 2 out takes exactly that.
                const bool inputMatch = auNumInputs == configIn || configIn == -1;
                const bool outputMatch = auNumOutputs == configOut || configOut == -1;
                foundMatch = inputMatch && outputMatch;
            }
        }
        AUSDK_Require(foundMatch, kAudioUnitErr_FormatNotSupported);
    } else {
        AUSDK_Require(auNumOutputs == auNumInputs && auNumOutputs != 0, kAudioUnitErr_FormatNotSupported);
    }
    // Reached after the channel counts were accepted, so a refused format leaves the kernels and
    // cached pointers untouched.
    MaintainKernels();
    mMainOutput = &out0;
    mMainInput = &in0;
    // Taken from the output format but used for input and output buffers alike when slices are
    // sized and moved.
    mBytesPerFrame = out0.GetStreamFormat().mBytesPerFrame;
    return noErr;
}

// Kernel state is cleared whatever the scope and element are; the base class then does its own
// part. Entries may be null, as NewKernel's result is stored unchecked.
OSStatus AUEffectBase::Reset(AudioUnitScope inScope, AudioUnitElement inElement) {
    for (auto& kernel : mKernelList)
        if (kernel)
            kernel->Reset();
    return AUBase::Reset(inScope, inElement);
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                       AudioUnitElement inElement, UInt32& outDataSize, bool& outWritable) {
    if (inScope == kAudioUnitScope_Global &&
        (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing)) {
        outWritable = true;
        outDataSize = sizeof(UInt32);
        return noErr;
    }
    return AUBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, void* outData) {
    if (inScope == kAudioUnitScope_Global) {
        if (inID == kAudioUnitProperty_BypassEffect) {
            Serialize<UInt32>(IsBypassEffect() ? 1 : 0, outData);
            return noErr;
        }
        if (inID == kAudioUnitProperty_InPlaceProcessing) {
            Serialize<UInt32>(mProcessesInPlace ? 1 : 0, outData);
            return noErr;
        }
    }
    return AUBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    if (inScope == kAudioUnitScope_Global) {
        if (inID == kAudioUnitProperty_BypassEffect) {
            AUSDK_Require(inDataSize >= sizeof(UInt32), kAudioUnitErr_InvalidPropertyValue);
            const bool bypass = Deserialize<UInt32>(inData) != 0;
            if (bypass != IsBypassEffect()) {
                // The kernels are not run during bypass, so their state dates from before it. They
                // are reset before processing resumes, and nothing happens if the value is
                // unchanged.
                if (!bypass && IsInitialized())
                    Reset(kAudioUnitScope_Global, 0);
                SetBypassEffect(bypass);
            }
            return noErr;
        }
        if (inID == kAudioUnitProperty_InPlaceProcessing) {
            AUSDK_Require(inDataSize == sizeof(UInt32), kAudioUnitErr_InvalidPropertyValue);
            mProcessesInPlace = Deserialize<UInt32>(inData) != 0;
            return noErr;
        }
    }
    return AUBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
}

// Matches the list to the channel count and keeps the kernels that still fit. Going from 2 to 6
// channels adds four at the end; going back drops those four. The channel numbers are then set
// anew for the whole list.
void AUEffectBase::MaintainKernels() {
    const UInt32 nKernels = GetNumberOfChannels();
    if (mKernelList.size() < nKernels) {
        mKernelList.reserve(nKernels);
        for (auto i = static_cast<UInt32>(mKernelList.size()); i < nKernels; ++i)
            mKernelList.push_back(NewKernel());
    } else {
        while (mKernelList.size() > nKernels)
            mKernelList.pop_back();
    }
    for (UInt32 i = 0; i < nKernels; ++i)
        if (mKernelList[i])
            mKernelList[i]->SetChannelNum(i);
}

// Kernels and bytes per frame are derived from the formats in Initialize, so a format may change
// only while the unit is not initialized.
bool AUEffectBase::StreamFormatWritable(AudioUnitScope, AudioUnitElement) {
    return !IsInitialized();
}

OSStatus AUEffectBase::ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                          const AudioStreamBasicDescription& inPrevFormat,
                                          const AudioStreamBasicDescription& inNewFormat) {
    return AUBase::ChangeStreamFormat(inScope, inElement, inPrevFormat, inNewFormat);
}

bool AUEffectBase::IsInputSilent(AudioUnitRenderActionFlags inActionFlags, UInt32 inFramesToProcess) {
    // On the way in, the flag describes the input; ProcessBufferLists later reuses the same bit
    // for the output.
    bool inputSilent = (inActionFlags & kAudioUnitRenderAction_OutputIsSilence) != 0;
    // Silent input can still leave sound to come out, so latency and tail are turned into frames:
    // at 48000 Hz, 0.25 s of latency and 0.5 s of tail give 36000 frames.
    const auto silentTimeoutFrames = static_cast<UInt32>(GetSampleRate() * (GetLatency() + GetTailTime()));
    mSilentTimeout.Process(inFramesToProcess, silentTimeoutFrames, inputSilent);
    return inputSilent;
}

// One slice: the lists' sizes set to the slice, processed, then the pointers moved past it.
OSStatus AUEffectBase::ProcessScheduledSlice(void* inUserData, UInt32, UInt32 inSliceFramesToProcess,
                                             UInt32) {
    // The user data is the ScheduledProcessParams that Render keeps on its stack for the duration
    // of the call.
    const auto& slice = *static_cast<ScheduledProcessParams*>(inUserData);
    AudioBufferList& input = *slice.inputBufferList;
    AudioBufferList& output = *slice.outputBufferList;
    // Bytes of one channel in this slice; a buffer's size multiplies this by its channel count. 64
    // frames of 4 bytes make 256 bytes for a mono buffer.
    const UInt32 channelSize = inSliceFramesToProcess * mBytesPerFrame;
    for (UInt32 i = 0; i < input.mNumberBuffers; ++i)
        input.mBuffers[i].mDataByteSize = input.mBuffers[i].mNumberChannels * channelSize;
    for (UInt32 i = 0; i < output.mNumberBuffers; ++i)
        output.mBuffers[i].mDataByteSize = output.mBuffers[i].mNumberChannels * channelSize;
    const OSStatus result = ProcessBufferLists(*slice.actionFlags, input, output, inSliceFramesToProcess);
    // The lists carry the position between slices: the next call starts where these pointers end.
    // Input and output lists are separate even when they share sample memory, so each is moved.
    for (UInt32 i = 0; i < input.mNumberBuffers; ++i)
        input.mBuffers[i].mData = static_cast<std::byte*>(input.mBuffers[i].mData) +
                                  input.mBuffers[i].mNumberChannels * channelSize;
    for (UInt32 i = 0; i < output.mNumberBuffers; ++i)
        output.mBuffers[i].mData = static_cast<std::byte*>(output.mBuffers[i].mData) +
                                   output.mBuffers[i].mNumberChannels * channelSize;
    return result;
}

// Pulls the input, then processes it in place (the output list takes the input's buffers)
// or into the output's own buffers; bypassed, the input is passed on.
OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                              UInt32 nFrames) {
    AUSDK_Require(mMainInput && mMainInput->IsActive(), kAudioUnitErr_NoConnection);
    // The input has to be pulled before its buffer list is read, and a failed pull ends the render
    // with that error.
    AUSDK_Require_noerr(mMainInput->PullInput(ioActionFlags, inTimeStamp, 0, nFrames));
    AudioBufferList& inputBufferList = mMainInput->GetBufferList();
    AudioBufferList* outputBufferList = &mMainOutput->GetBufferList();
    if (ProcessesInPlace() && mMainOutput->WillAllocateBuffer())
        outputBufferList = &mMainOutput->SetBufferList(inputBufferList);

    OSStatus result = noErr;
    if (ShouldBypassEffect()) {
        // When processing in place, no copy is made here; otherwise the output has buffers of its
        // own that need the input's samples.
        if (!ProcessesInPlace())
            mMainInput->CopyBufferContentsTo(*outputBufferList);
    } else if (GetParamEventList().empty()) {
        result = ProcessBufferLists(ioActionFlags, inputBufferList, *outputBufferList, nFrames);
    } else {
        ScheduledProcessParams processParams{&ioActionFlags, &inputBufferList, outputBufferList};
        result = ProcessForScheduledParams(GetParamEventList(), nFrames, &processParams);
        // Back to the whole block.
        const UInt32 channelSize = nFrames * mBytesPerFrame;
        // The slices moved both lists forward by the whole block, so the same distance is taken
        // off again. For 512 frames of 4 bytes in mono buffers that is 2048 bytes each. This holds
        // as long as the slices add up to nFrames.
        for (AudioBufferList* list : {&inputBufferList, outputBufferList})
            for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
                const UInt32 size = list->mBuffers[i].mNumberChannels * channelSize;
                list->mBuffers[i].mData = static_cast<std::byte*>(list->mBuffers[i].mData) - size;
                list->mBuffers[i].mDataByteSize = size;
            }
    }
    // A block flagged silent should also contain zeros, since kernels may have left the output's
    // own buffers unwritten.
    if ((ioActionFlags & kAudioUnitRenderAction_OutputIsSilence) != 0u && !ProcessesInPlace())
        AUBufferList::ZeroBuffer(*outputBufferList);
    return result;
}

OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                          const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                          UInt32 inFramesToProcess) {
    if (ShouldBypassEffect())
        return noErr;
    // The input's silence must be read before the next line overwrites the flag with the
    // assumption that the output is silent.
    const bool silentInput = IsInputSilent(ioActionFlags, inFramesToProcess);
    ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
    for (UInt32 channel = 0; channel < mKernelList.size(); ++channel) {
        auto& kernel = mKernelList[channel];
        // A channel without a kernel is not processed: its output buffer is left alone and it has
        // no say in the silence flag.
        if (!kernel)
            continue;
        // Each kernel gets a fresh copy, so one channel's answer does not leak into the next. If
        // the first of two kernels reports silence and the second does not, the flag ends up
        // cleared.
        bool ioSilence = silentInput;
        // The channel number doubles as the buffer index, so both lists need a separate Float32
        // buffer for each kernel.
        kernel->Process(static_cast<const Float32*>(inBuffer.mBuffers[channel].mData),
                        static_cast<Float32*>(outBuffer.mBuffers[channel].mData), inFramesToProcess,
                        ioSilence);
        if (!ioSilence)
            ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    }
    return noErr;
}

} // namespace ausdk
