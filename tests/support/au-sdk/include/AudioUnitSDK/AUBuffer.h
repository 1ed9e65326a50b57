// Our stand-in for the SDK's buffer lists: an AudioBufferList with memory of its own for up to
// a number of frames, which can instead point at memory elsewhere (a host's or another list's).
#pragma once

#include <AudioUnitSDK/AUConfig.h>
#include <AudioUnitSDK/AUUtility.h>

#include <cstddef>
#include <memory>

namespace ausdk {

class AUBufferList {
  public:
    AUBufferList() = default;
    AUBufferList(const AUBufferList&) = delete;
    AUBufferList& operator=(const AUBufferList&) = delete;

    // Memory for nFrames frames of the format (none when nFrames is 0); the list is invalid
    // until prepared.
    void Allocate(const AudioStreamBasicDescription& format, UInt32 nFrames);
    void Deallocate() noexcept;

    // Points the list at its own memory for nFrames frames; throws if it has too little.
    AudioBufferList& PrepareBuffer(const AudioStreamBasicDescription& format, UInt32 nFrames);
    // Sets the list's shape for nFrames frames with null data pointers, for others to fill in.
    AudioBufferList& PrepareNullBuffer(const AudioStreamBasicDescription& format, UInt32 nFrames);
    // Makes the list a copy of `abl` (pointing at its memory).
    AudioBufferList& SetBufferList(const AudioBufferList& abl);
    void InvalidateBufferList() noexcept { mValid = false; }

    // Throws when the list is invalid.
    [[nodiscard]] AudioBufferList& GetBufferList() const;
    // Copies the list itself (its pointers) into `abl`.
    void CopyBufferListTo(AudioBufferList& abl) const;
    // Copies the samples into the buffers of `abl`; extra buffers there repeat the last one.
    void CopyBufferContentsTo(AudioBufferList& abl) const;

    static void ZeroBuffer(AudioBufferList& abl) noexcept;
    [[nodiscard]] UInt32 GetAllocatedFrames() const noexcept { return mAllocatedFrames; }

  private:
    AudioBufferList& Shape(const AudioStreamBasicDescription& format, UInt32 nFrames);

    std::unique_ptr<std::byte[]> mList; // the AudioBufferList with mAllocatedStreams buffers
    std::unique_ptr<std::byte[]> mData; // mAllocatedStreams buffers of mBytesPerStream bytes
    UInt32 mAllocatedStreams{0};
    UInt32 mAllocatedFrames{0};
    UInt32 mBytesPerStream{0};
    bool mValid{false};
};

} // namespace ausdk
