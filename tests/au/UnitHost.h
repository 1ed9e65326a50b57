// A minimal Audio Unit host for the tests: opens a unit through its entry function, sets
// the stream formats, feeds input through a render callback and collects the output. It
// talks to the unit only through the component calls a real host makes.
#pragma once

#include "AudioComponent.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace ferrovox::test {

using Channels = std::vector<std::vector<float>>;

class UnitHost {
  public:
    UnitHost(ComponentEntryProc entry, const AudioComponentDescription& description) {
        openStatus = OpenAComponent(entry, description, &unit);
        AURenderCallbackStruct cb{&UnitHost::Feed, this};
        if (unit)
            AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb,
                                 sizeof cb);
    }
    ~UnitHost() {
        if (unit)
            CloseComponent(unit);
    }
    UnitHost(const UnitHost&) = delete;
    UnitHost& operator=(const UnitHost&) = delete;

    // Sets both stream formats; the status of the first failure, else noErr.
    OSStatus SetChannels(UInt32 inputs, UInt32 outputs, Float64 sampleRate = 44100.0) {
        const AudioStreamBasicDescription in = CanonicalStreamFormat(sampleRate, inputs);
        const AudioStreamBasicDescription out = CanonicalStreamFormat(sampleRate, outputs);
        OSStatus r = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                          &in, sizeof in);
        if (r == noErr)
            r = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &out,
                                     sizeof out);
        outputChannels = outputs;
        return r;
    }

    OSStatus Initialize() { return AudioUnitInitialize(unit); }

    OSStatus SetParameter(AudioUnitParameterID id, Float32 v) {
        return AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, v, 0);
    }
    Float32 GetParameter(AudioUnitParameterID id) {
        Float32 v = -1.0f;
        AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v);
        return v;
    }

    // Renders frames [at, at + frames) of `input` into the same frames of `output` (sized by
    // the caller). In place, the host leaves the output buffers to the unit, which then
    // processes in the input buffers.
    OSStatus Render(const Channels& input, std::size_t at, UInt32 frames, Channels& output,
                    bool inPlace = false, bool silentInput = false,
                    AudioUnitRenderActionFlags* outFlags = nullptr) {
        if (output.size() < outputChannels)
            return paramErr; // the test's buffers do not fit the format
        feedInput = &input;
        feedAt = at;
        feedSilent = silentInput;
        AudioBufferList list{};
        list.mNumberBuffers = outputChannels;
        for (UInt32 c = 0; c < outputChannels; ++c) {
            list.mBuffers[c].mNumberChannels = 1;
            list.mBuffers[c].mDataByteSize = static_cast<UInt32>(frames * sizeof(Float32));
            list.mBuffers[c].mData = inPlace ? nullptr : output[c].data() + at;
        }
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp ts{};
        ts.mSampleTime = static_cast<Float64>(at);
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        const OSStatus r = AudioUnitRender(unit, &flags, &ts, 0, frames, &list);
        if (r == noErr && inPlace)
            for (UInt32 c = 0; c < outputChannels; ++c)
                std::memcpy(output[c].data() + at, list.mBuffers[c].mData, frames * sizeof(Float32));
        if (outFlags)
            *outFlags = flags;
        return r;
    }

    template <class T> T& Object() {
        auto* object = static_cast<T*>(GetComponentInstanceStorage(unit));
        if (!object)
            std::abort(); // the unit did not open
        return *object;
    }

    AudioUnit unit = nullptr;
    OSStatus openStatus = noErr;

  private:
    static OSStatus Feed(void* refCon, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp*,
                         UInt32, UInt32 frames, AudioBufferList* ioData) {
        auto* self = static_cast<UnitHost*>(refCon);
        if (self->feedInput->size() < ioData->mNumberBuffers)
            return paramErr;
        for (UInt32 c = 0; c < ioData->mNumberBuffers; ++c)
            std::memcpy(ioData->mBuffers[c].mData, (*self->feedInput)[c].data() + self->feedAt,
                        frames * sizeof(Float32));
        if (self->feedSilent)
            *ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
        return noErr;
    }

    const Channels* feedInput = nullptr;
    std::size_t feedAt = 0;
    bool feedSilent = false;
    UInt32 outputChannels = 2;
};

// Same samples, bit for bit.
inline bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

} // namespace ferrovox::test
