// Our stand-in for the SDK's utilities: its exception for a status code, the catch clause that
// turns exceptions into status codes at every entry point, stream-format helpers and the
// byte-level (de)serialisation of property data.
#pragma once

#include <AudioUnitSDK/AUConfig.h>

#include <CoreFoundation/CFByteOrder.h>

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>

namespace ausdk {

// An OSStatus thrown as an exception.
class AUException : public std::runtime_error {
  public:
    // For a status of -50 the message reads "OSStatus -50", which helps only a person reading a
    // log. AUSDK_Catch takes the number from mError and does not parse the text.
    explicit AUException(OSStatus err)
        : std::runtime_error{std::string("OSStatus ") + std::to_string(err)}, mError{err} {}
    // Being const, it rules out assigning one exception to another, but copy construction, which
    // throwing may need, still works.
    const OSStatus mError;
};

// The noreturn attribute lets a function with a return value end in a call to this without a
// return of its own, as the default branch of AUBase::GetStreamFormat does.
[[noreturn]] inline void Throw(OSStatus err) {
    throw AUException{err};
}
inline void ThrowExceptionIf(bool condition, OSStatus err) {
    if (condition)
        Throw(err);
}

namespace ASBD {
// The flag marks the non-interleaved case, so a description with no flags set counts as
// interleaved.
constexpr bool IsInterleaved(const AudioStreamBasicDescription& format) noexcept {
    return (format.mFormatFlags & kLinearPCMFormatFlagIsNonInterleaved) == 0u;
}
// Counts the channels that share one buffer: stereo gives 2 when interleaved and 1 when not.
// Multiplied by NumberChannelStreams it gives mChannelsPerFrame again.
constexpr UInt32 NumberInterleavedChannels(const AudioStreamBasicDescription& format) noexcept {
    return IsInterleaved(format) ? format.mChannelsPerFrame : 1;
}
// Counts the buffers a buffer list needs for this format: stereo gives 1 when interleaved and 2
// when not. AUBase::DoRender refuses a list whose mNumberBuffers differs from this.
constexpr UInt32 NumberChannelStreams(const AudioStreamBasicDescription& format) noexcept {
    return IsInterleaved(format) ? 1 : format.mChannelsPerFrame;
}
// Native-endian packed 32-bit float, one frame per packet; non-interleaved unless mono.
constexpr bool IsCommonFloat32(const AudioStreamBasicDescription& format) noexcept {
    // Interleaved data passes only when mono, so the byte test at the end comes down to 4 bytes
    // per frame for any format that gets that far. Interleaved stereo, at 8 bytes per frame,
    // already fails on the channel test.
    return format.mFormatID == kAudioFormatLinearPCM && format.mFramesPerPacket == 1 &&
           format.mBytesPerPacket == format.mBytesPerFrame &&
           (format.mFormatFlags & kLinearPCMFormatFlagIsFloat) != 0 &&
           (format.mChannelsPerFrame == 1 || (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0) &&
           (format.mFormatFlags & kAudioFormatFlagIsBigEndian) == kAudioFormatFlagsNativeEndian &&
           format.mBitsPerChannel == 32 &&
           format.mBytesPerFrame == NumberInterleavedChannels(format) * sizeof(float);
}
constexpr AudioStreamBasicDescription CreateCommonFloat32(Float64 sampleRate, UInt32 numChannels,
                                                          bool interleaved = false) noexcept {
    // Value-initialising also zeroes mReserved, which is not assigned below. IsEqual compares that
    // field too, so a stray value there would make equal formats look different.
    AudioStreamBasicDescription asbd{};
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsPacked;
    asbd.mBitsPerChannel = 32;
    asbd.mChannelsPerFrame = numChannels;
    asbd.mFramesPerPacket = 1;
    asbd.mSampleRate = sampleRate;
    if (interleaved) {
        // The byte counts cover one buffer: two interleaved channels take 8 bytes per frame, while
        // two separate ones take 4 in each buffer.
        asbd.mBytesPerPacket = asbd.mBytesPerFrame = numChannels * static_cast<UInt32>(sizeof(Float32));
    } else {
        asbd.mBytesPerPacket = asbd.mBytesPerFrame = sizeof(Float32);
        // The flag is set for mono as well, so a mono format made with interleaved true differs
        // from one made with false under IsEqual, although the samples lie the same way in memory.
        asbd.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
    }
    return asbd;
}
// Rejects only values no stream format can have (a damaged description).
constexpr bool MinimalSafetyCheck(const AudioStreamBasicDescription& x) noexcept {
    // A sample rate of 0 passes, while NaN fails because every comparison with it is false. The
    // packet rule applies to linear PCM alone, since other formats may pack many frames into a
    // packet.
    return x.mSampleRate >= 0. && x.mSampleRate < 3e6 && x.mBytesPerPacket < 1000000 &&
           x.mFramesPerPacket < 1000000 && x.mBytesPerFrame < 1000000 && x.mChannelsPerFrame > 0 &&
           x.mChannelsPerFrame <= 1024 && x.mBitsPerChannel <= 1024 && x.mFormatID != 0 &&
           !(x.mFormatID == kAudioFormatLinearPCM &&
             (x.mFramesPerPacket != 1 || x.mBytesPerPacket != x.mBytesPerFrame));
}
// Compares all 40 bytes, flags and mReserved included. The struct has no padding, so no
// indeterminate bytes take part, but two descriptions of the same layout with different flags
// count as different.
inline bool IsEqual(const AudioStreamBasicDescription& lhs, const AudioStreamBasicDescription& rhs) noexcept {
    return std::memcmp(&lhs, &rhs, sizeof(AudioStreamBasicDescription)) == 0;
}
} // namespace ASBD

// The number of bytes written follows from the type of the argument, so that type has to match the
// size announced for the property: a bool passed where a UInt32 is expected would fill one byte of
// four.
template <class T> void Serialize(const T& inValue, void* outData) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(outData, std::addressof(inValue), sizeof(inValue));
}
// Copying through memcpy works for data at any alignment. It reads sizeof(T) bytes without knowing
// how many there are, so callers compare the data size first.
template <class T> T Deserialize(const void* inData) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    T result{};
    std::memcpy(std::addressof(result), inData, sizeof(result));
    return result;
}
// The pointer is taken by reference and moves on by 4, so successive calls read successive fields.
// The bytes 00 00 00 02 give 2 on a host of either byte order.
inline UInt32 DeserializeBigUInt32AndAdvance(const UInt8*& ioData) noexcept {
    const auto value = Deserialize<UInt32>(ioData);
    ioData += sizeof(value);
    return CFSwapInt32BigToHost(value);
}

} // namespace ausdk

// Every entry point turns an exception into its status code this way.
#define AUSDK_Catch(result)                                                                                  \
    catch (const ausdk::AUException& exc) {                                                                  \
        (result) = exc.mError;                                                                               \
    }                                                                                                        \
    catch (const std::bad_alloc&) {                                                                          \
        (result) = kAudio_MemFullError;                                                                      \
    }                                                                                                        \
    catch (const OSStatus& catch_err) {                                                                      \
        (result) = catch_err;                                                                                \
    }                                                                                                        \
    catch (const std::system_error& exc) {                                                                   \
        (result) = exc.code().value();                                                                       \
    }                                                                                                        \
    catch (...) {                                                                                            \
        (result) = -1;                                                                                       \
    }

// Returns from the enclosing function, so whatever that function must release has to be released
// before this or be owned by an object. The do-while makes it one statement, usable in an if
// without braces.
#define AUSDK_Require(expr, error)                                                                           \
    do {                                                                                                     \
        if (!(expr))                                                                                         \
            return error;                                                                                    \
    } while (0)

// The expression is stored first, so a call with side effects runs once even though its result is
// both tested and returned.
#define AUSDK_Require_noerr(expression)                                                                      \
    do {                                                                                                     \
        const OSStatus status_ = (expression);                                                               \
        if (status_ != noErr)                                                                                \
            return status_;                                                                                  \
    } while (0)
