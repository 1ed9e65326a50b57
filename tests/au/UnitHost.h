// A minimal Audio Unit host for the tests. It registers a unit's exported factory as a bundle's
// Info.plist does, opens an instance through AudioToolbox (factory, plug-in interface, Open,
// then every call looked up by selector), sets the stream formats, feeds input through a render
// callback and collects the output. It reaches the unit only through the calls a real host
// makes, except Object(), which lets a test look at the engine state.
#pragma once

#include "AudioComponentHost.h"
#include "ProductIdentity.h"
#include "au/mono/FerrovoxMono.h"
#include "au/stereo/Ferrovox.h"

#include <AudioToolbox/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ferrovox::test {

using Channels = std::vector<std::vector<float>>;

// The type of the function a bundle exports, as the SDK's AUSDK_COMPONENT_ENTRY declares it.
using ExportedFactory = void* (*)(const AudioComponentDescription*);

// The exported factory called as the AudioComponentFactoryFunction the loader takes it for.
template <ExportedFactory Factory>
AudioComponentPlugInInterface* FactoryFunction(const AudioComponentDescription* description) {
    return static_cast<AudioComponentPlugInInterface*>(Factory(description));
}

struct UnitKind {
    AudioComponentDescription description;
    AudioComponentFactoryFunction factory;
};

inline const UnitKind kStereoUnit{{identity::fourCharCode(identity::kAuType),
                                   identity::fourCharCode(identity::kAuSubtype),
                                   identity::fourCharCode(identity::kAuManufacturer), 0, 0},
                                  FactoryFunction<au::FerrovoxFactory>};
inline const UnitKind kMonoUnit{{identity::fourCharCode(identity::kAuType),
                                 identity::fourCharCode(identity::kAuMonoSubtype),
                                 identity::fourCharCode(identity::kAuManufacturer), 0, 0},
                                FactoryFunction<au::FerrovoxMonoFactory>};

// The canonical Audio Unit stream format: 32-bit float, packed, one buffer per channel.
inline AudioStreamBasicDescription CanonicalFormat(Float64 sampleRate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = sampleRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = sizeof(Float32);
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = sizeof(Float32);
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

// An AudioBufferList with room for `buffers` buffers (the type declares one).
class BufferList {
  public:
    explicit BufferList(UInt32 buffers)
        : storage_(std::make_unique<std::byte[]>(offsetof(AudioBufferList, mBuffers) +
                                                 (buffers > 0 ? buffers : 1) * sizeof(AudioBuffer))) {
        list().mNumberBuffers = buffers;
    }
    AudioBufferList& list() noexcept { return *reinterpret_cast<AudioBufferList*>(storage_.get()); }
    AudioBuffer& operator[](UInt32 i) noexcept { return list().mBuffers[i]; }

  private:
    std::unique_ptr<std::byte[]> storage_;
};

// The text of a Core Foundation string ("<null>" for none).
inline std::string Text(CFStringRef s) {
    if (!s)
        return "<null>";
    char buffer[256];
    return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "<unconvertible>";
}

class UnitHost {
  public:
    explicit UnitHost(const UnitKind& kind) {
        const AudioComponent component = AudioComponentRegister(&kind.description, nullptr, 0, kind.factory);
        openStatus = AudioComponentInstanceNew(component, &unit);
        AURenderCallbackStruct cb{&UnitHost::Feed, this};
        if (unit)
            AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb,
                                 sizeof cb);
    }
    ~UnitHost() {
        if (unit)
            AudioComponentInstanceDispose(unit);
    }
    UnitHost(const UnitHost&) = delete;
    UnitHost& operator=(const UnitHost&) = delete;

    // Sets both stream formats; the status of the first failure, else noErr.
    OSStatus SetChannels(UInt32 inputs, UInt32 outputs, Float64 sampleRate = 44100.0) {
        const AudioStreamBasicDescription in = CanonicalFormat(sampleRate, inputs);
        const AudioStreamBasicDescription out = CanonicalFormat(sampleRate, outputs);
        OSStatus r = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                          &in, sizeof in);
        if (r == noErr)
            r = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &out,
                                     sizeof out);
        outputChannels = outputs;
        return r;
    }

    // The most frames one render may ask for (the SDK's default is 1156); before Initialize.
    OSStatus SetMaxFramesPerSlice(UInt32 frames) {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                    &frames, sizeof frames);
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
    // the caller). With `hostBuffers` false the host leaves the output pointers null and reads
    // the output from the buffers the unit hands back. Every call has a new sample time (the
    // SDK skips a render with the previous call's time, taking it for a second bus).
    OSStatus Render(const Channels& input, std::size_t at, UInt32 frames, Channels& output,
                    bool hostBuffers = true, bool silentInput = false,
                    AudioUnitRenderActionFlags* outFlags = nullptr) {
        if (output.size() < outputChannels || outputChannels > kMaxChannels)
            return kAudio_ParamError; // the test's buffers do not fit the format
        feedInput = &input;
        feedAt = at;
        feedSilent = silentInput;
        BufferList& list = outputList; // made once: the render path must not allocate
        list.list().mNumberBuffers = outputChannels;
        for (UInt32 c = 0; c < outputChannels; ++c) {
            list[c].mNumberChannels = 1;
            list[c].mDataByteSize = static_cast<UInt32>(frames * sizeof(Float32));
            list[c].mData = hostBuffers ? output[c].data() + at : nullptr;
        }
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp ts{};
        ts.mSampleTime = clock;
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        clock += frames + 1.0;
        const OSStatus r = AudioUnitRender(unit, &flags, &ts, 0, frames, &list.list());
        if (r == noErr && !hostBuffers)
            for (UInt32 c = 0; c < outputChannels; ++c)
                std::memcpy(output[c].data() + at, list[c].mData, frames * sizeof(Float32));
        if (outFlags)
            *outFlags = flags;
        return r;
    }

    // The unit's implementation object, where the SDK's dispatch finds it.
    template <class T> T& Object() {
        auto* plugIn =
            reinterpret_cast<ausdk::AudioComponentPlugInInstance*>(AudioComponentInstanceGetPlugIn(unit));
        if (!plugIn)
            std::abort(); // the unit did not open
        return *reinterpret_cast<T*>(&plugIn->mInstanceStorage);
    }

    AudioUnit unit = nullptr;
    OSStatus openStatus = noErr;

  private:
    static OSStatus Feed(void* refCon, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp*,
                         UInt32, UInt32 frames, AudioBufferList* ioData) {
        auto* self = static_cast<UnitHost*>(refCon);
        if (self->feedInput->size() < ioData->mNumberBuffers)
            return kAudio_ParamError;
        for (UInt32 c = 0; c < ioData->mNumberBuffers; ++c)
            std::memcpy(ioData->mBuffers[c].mData, (*self->feedInput)[c].data() + self->feedAt,
                        frames * sizeof(Float32));
        if (self->feedSilent)
            *ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
        return noErr;
    }

    static constexpr UInt32 kMaxChannels = 32;
    BufferList outputList{kMaxChannels};
    const Channels* feedInput = nullptr;
    std::size_t feedAt = 0;
    bool feedSilent = false;
    UInt32 outputChannels = 2;
    Float64 clock = 0.0;
};

// Same samples, bit for bit.
inline bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// ---- scheduled events and saved state, as a host hands them over ----------------------------

inline AudioUnitParameterEvent Immediate(AudioUnitParameterID id, UInt32 offset, float value) {
    AudioUnitParameterEvent ev{};
    ev.scope = kAudioUnitScope_Global;
    ev.element = 0;
    ev.parameter = id;
    ev.eventType = kParameterEvent_Immediate;
    ev.eventValues.immediate.bufferOffset = offset;
    ev.eventValues.immediate.value = value;
    return ev;
}

// The unit's saved state (the caller releases it).
inline CFDictionaryRef Save(UnitHost& u) {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    if (AudioUnitGetProperty(u.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                             &size) != noErr)
        return nullptr;
    return static_cast<CFDictionaryRef>(state);
}

inline OSStatus Restore(UnitHost& u, CFPropertyListRef state) {
    return AudioUnitSetProperty(u.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                sizeof state);
}

inline std::vector<UInt8> Bytes(CFDictionaryRef state) {
    const auto data = static_cast<CFDataRef>(CFDictionaryGetValue(state, CFSTR("data")));
    return {CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data)};
}

inline void SetData(CFMutableDictionaryRef state, const std::vector<UInt8>& bytes) {
    const CFDataRef data = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
    CFDictionarySetValue(state, CFSTR("data"), data);
    CFRelease(data);
}

inline void SetNumber(CFMutableDictionaryRef state, const char* key, SInt32 value) {
    const CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    const CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    CFDictionarySetValue(state, name, number);
    CFRelease(name);
    CFRelease(number);
}

// The saved data: scope, element, count, then (ID, value) pairs, all big-endian 32-bit.
inline void PutValue(std::vector<UInt8>& bytes, AudioUnitParameterID id, float v) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    const std::size_t at = 12 + 8 * id + 4;
    for (int k = 0; k < 4; ++k)
        bytes[at + static_cast<std::size_t>(k)] = static_cast<UInt8>(bits >> (24 - 8 * k));
}

} // namespace ferrovox::test
