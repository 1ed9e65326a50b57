// Audio Unit scopes, property IDs, parameter information, render flags, callbacks and
// scheduled parameter events.
#pragma once

#include "CoreAudioTypes.h"

using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitRenderActionFlags = UInt32;

enum : AudioUnitScope {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
};

// Hosts and units exchange these numbers, so an existing one must keep its value. They are not
// contiguous and do not suit use as an array index.
enum : AudioUnitPropertyID {
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_InPlaceProcessing = 29,
};

// Single bits, combined with | and tested with &: PostRender with OutputIsSilence is 8 + 16 = 24.
enum : AudioUnitRenderActionFlags {
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
};

using AudioUnitParameterUnit = UInt32;
enum : AudioUnitParameterUnit {
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_CustomUnit = 26,
};

using AudioUnitParameterOptions = UInt32;
enum : AudioUnitParameterOptions {
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    // Bit 31 needs the unsigned 1u; readable and writable together make 0xC0000000.
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

// The members have no initializers, so a plain local holds indeterminate values until each is
// written or the struct is created with {}.
struct AudioUnitParameterInfo {
    // Room for 51 characters and a terminating zero.
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    AudioUnitParameterOptions flags;
};

// One supported channel configuration. -1 on both sides: any equal counts; -1 or -2 on
// one side: any count there; otherwise the exact counts.
struct AUChannelInfo {
    // {1, 2} takes only mono in with stereo out, {-1, 2} any input count with stereo out, and {-1,
    // -1} accepts 3 in with 3 out but not 1 with 2.
    SInt16 inChannels;
    SInt16 outChannels;
};

using AURenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                      UInt32 inNumberFrames, AudioBufferList* ioData);
struct AURenderCallbackStruct {
    // Null means no input is connected: PullInput checks this before calling, then hands
    // inputProcRefCon back as the first argument.
    AURenderCallback inputProc = nullptr;
    void* inputProcRefCon = nullptr;
};

// Numbering starts at 1, so a zeroed event type matches neither.
enum AUParameterEventType : UInt32 { kParameterEvent_Immediate = 1, kParameterEvent_Ramped = 2 };

struct AudioUnitParameterEvent {
    AudioUnitScope scope = kAudioUnitScope_Global;
    AudioUnitElement element = 0;
    AudioUnitParameterID parameter = 0;
    AUParameterEventType eventType = kParameterEvent_Immediate;
    // eventType says which member holds the data. Both share the same bytes, so write and read
    // only the matching one.
    union {
        struct {
            // Signed, so that a ramp begun in an earlier slice can be described: one begun at
            // frame 0 of a 512-frame slice has -512 in the next.
            SInt32 startBufferOffset;
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct {
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues{};
};

// What a component registers as: type, subtype and manufacturer codes.
struct AudioComponentDescription {
    OSType componentType = 0;
    OSType componentSubType = 0;
    OSType componentManufacturer = 0;
    UInt32 componentFlags = 0;
    UInt32 componentFlagsMask = 0;
};

// Packs to 0x61756678, with the first character in the top byte.
inline constexpr OSType kAudioUnitType_Effect = FourCharCode("aufx");
