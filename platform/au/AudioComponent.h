// The component side of an Audio Unit: instances, the request record an entry point
// receives, and the host-side calls that build those requests. A host opens an instance
// with an entry function, then drives it only through these calls.
#pragma once

#include "AudioUnitProperties.h"

#include <bit>
#include <cstdint>
#include <type_traits>

struct ComponentInstanceRecord;
using ComponentInstance = ComponentInstanceRecord*;
using AudioComponentInstance = ComponentInstance;
using AudioUnit = AudioComponentInstance;

// Request selectors.
enum : SInt16 {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentVersionSelect = -4,
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitResetSelect = 9,
    kAudioUnitRenderSelect = 14,
    kAudioUnitScheduleParametersSelect = 17,
};

// One request: its selector and its arguments in call order, each widened to a word
// (pointers as addresses, integers by value, floats by their bits).
struct ComponentParameters {
    static constexpr int kMaxParams = 8;
    SInt16 what = 0;
    UInt8 paramCount = 0;
    std::uintptr_t params[kMaxParams]{};

    template <class T> T Get(int i) const noexcept {
        const std::uintptr_t w = params[i];
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<T>(w);
        else if constexpr (std::is_same_v<T, Float32>)
            return std::bit_cast<Float32>(static_cast<UInt32>(w));
        else
            return static_cast<T>(w);
    }
    template <class T> void Add(T v) noexcept {
        if constexpr (std::is_pointer_v<T>)
            params[paramCount++] = reinterpret_cast<std::uintptr_t>(v);
        else if constexpr (std::is_same_v<T, Float32>)
            params[paramCount++] = std::bit_cast<UInt32>(v);
        else
            params[paramCount++] = static_cast<std::uintptr_t>(v);
    }
};

// A component's entry function: every request of every instance goes through it.
using ComponentEntryProc = OSStatus (*)(ComponentParameters* params, void* storage);

struct ComponentInstanceRecord {
    ComponentEntryProc entry = nullptr;
    AudioComponentDescription description{};
    void* storage = nullptr;
};

void* GetComponentInstanceStorage(ComponentInstance instance) noexcept;
void SetComponentInstanceStorage(ComponentInstance instance, void* storage) noexcept;
const AudioComponentDescription& GetComponentDescription(ComponentInstance instance) noexcept;

// Opens an instance of the component behind `entry`; on failure *outInstance is null and
// the entry's status is returned.
OSStatus OpenAComponent(ComponentEntryProc entry, const AudioComponentDescription& description,
                        AudioComponentInstance* outInstance);
OSStatus CloseComponent(AudioComponentInstance instance);

OSStatus AudioUnitInitialize(AudioUnit unit);
OSStatus AudioUnitUninitialize(AudioUnit unit);
OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable);
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize);
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize);
OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue);
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset);
OSStatus AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* events, UInt32 numEvents);
OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element);
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                         AudioBufferList* ioData);
