// The Core Audio types the Audio Unit layer passes around: status codes, stream formats,
// buffer lists and time stamps.
#pragma once

#include "CoreFoundation.h"

#include <cstdint>

using UInt8 = std::uint8_t;
using SInt16 = std::int16_t;
using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using UInt64 = std::uint64_t;
using Float32 = float;
using Float64 = double;
using OSStatus = SInt32;
using OSType = UInt32;

// Status codes.
enum : OSStatus {
    noErr = 0,
    paramErr = -50,
    memFullErr = -108,
    badComponentInstance = static_cast<OSStatus>(0x80008001u),
    badComponentSelector = static_cast<OSStatus>(0x80008002u),
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_Initialized = -10849,
};

// Four-character codes ('aufx') as big-endian packed integers.
constexpr OSType FourCharCode(const char (&code)[5]) noexcept {
    return (static_cast<OSType>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<OSType>(static_cast<unsigned char>(code[3]));
}

inline constexpr OSType kAudioFormatLinearPCM = FourCharCode("lpcm");
enum : UInt32 {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
    // The Audio Unit canonical format: native 32-bit float, packed, one buffer per channel.
    kAudioFormatFlagsAudioUnitCanonical =
        kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved,
};

struct AudioStreamBasicDescription {
    Float64 mSampleRate = 0.0;
    OSType mFormatID = 0;
    UInt32 mFormatFlags = 0;
    UInt32 mBytesPerPacket = 0;
    UInt32 mFramesPerPacket = 0;
    UInt32 mBytesPerFrame = 0;
    UInt32 mChannelsPerFrame = 0;
    UInt32 mBitsPerChannel = 0;
    UInt32 mReserved = 0;
};

// The canonical stream format for a rate and channel count.
AudioStreamBasicDescription CanonicalStreamFormat(Float64 sampleRate, UInt32 channels) noexcept;

struct AudioBuffer {
    UInt32 mNumberChannels = 0;
    UInt32 mDataByteSize = 0;
    void* mData = nullptr;
};

// This stand-in keeps the buffers in place, up to kAudioBufferListCapacity of them; a
// stream format with more channels is not supported.
inline constexpr UInt32 kAudioBufferListCapacity = 32;
struct AudioBufferList {
    UInt32 mNumberBuffers = 0;
    AudioBuffer mBuffers[kAudioBufferListCapacity];
};

struct SMPTETime {
    SInt16 mSubframes = 0;
    SInt16 mSubframeDivisor = 0;
    UInt32 mCounter = 0, mType = 0, mFlags = 0;
    SInt16 mHours = 0, mMinutes = 0, mSeconds = 0, mFrames = 0;
};

enum : UInt32 { kAudioTimeStampSampleTimeValid = 1u << 0 };

struct AudioTimeStamp {
    Float64 mSampleTime = 0.0;
    UInt64 mHostTime = 0;
    Float64 mRateScalar = 0.0;
    UInt64 mWordClockTime = 0;
    SMPTETime mSMPTETime{};
    UInt32 mFlags = 0;
    UInt32 mReserved = 0;
};
