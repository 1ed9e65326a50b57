/*
 * Keeps an AudioBufferList and its sample memory in two heap blocks: one for the variable-length
 * list, one for the samples of the streams, laid back to back at a stride of mBytesPerStream.
 * Allocate has to come first. After it, a caller either points the list at the own samples, leaves
 * the pointers null, or copies in a list that points elsewhere. Each of these sets mValid, and
 * reading the list or copying from it throws until that has happened.
 */
#include <AudioUnitSDK/AUBuffer.h>

#include <AudioToolbox/AUComponent.h>

#include <algorithm>
#include <cstring>

namespace ausdk {

namespace {
// AudioBufferList declares one AudioBuffer at its end and the rest follow in memory. The size
// never drops below one element, so 0 and 1 buffers take the same space.
constexpr std::size_t ListBytes(UInt32 buffers) noexcept {
    return offsetof(AudioBufferList, mBuffers) + std::max<UInt32>(1, buffers) * sizeof(AudioBuffer);
}
} // namespace

void AUBufferList::Allocate(const AudioStreamBasicDescription& format, UInt32 nFrames) {
    const UInt32 streams = ASBD::NumberChannelStreams(format);
    const UInt32 bytesPerStream = nFrames * format.mBytesPerFrame;
    // Both blocks are built in locals first, so a failed allocation throws with the old buffers
    // and counts still intact.
    auto list = std::make_unique<std::byte[]>(ListBytes(streams));
    auto data = std::make_unique<std::byte[]>(static_cast<std::size_t>(streams) * bytesPerStream);
    mList = std::move(list);
    mData = std::move(data);
    new (mList.get()) AudioBufferList{};
    mAllocatedStreams = streams;
    mAllocatedFrames = nFrames;
    mBytesPerStream = bytesPerStream;
    // The new list has no buffers described yet, so it must be prepared before GetBufferList will
    // hand it out.
    mValid = false;
}

void AUBufferList::Deallocate() noexcept {
    mList.reset();
    mData.reset();
    mAllocatedStreams = mAllocatedFrames = mBytesPerStream = 0;
    mValid = false;
}

// Fills in counts and byte sizes but leaves the data pointers null. The stream count is checked
// because the list block has room for mAllocatedStreams entries at most.
AudioBufferList& AUBufferList::Shape(const AudioStreamBasicDescription& format, UInt32 nFrames) {
    const UInt32 streams = ASBD::NumberChannelStreams(format);
    ThrowExceptionIf(!mList || streams > mAllocatedStreams, kAudioUnitErr_FormatNotSupported);
    auto& abl = *reinterpret_cast<AudioBufferList*>(mList.get());
    abl.mNumberBuffers = streams;
    for (UInt32 i = 0; i < streams; ++i) {
        abl.mBuffers[i].mNumberChannels = ASBD::NumberInterleavedChannels(format);
        abl.mBuffers[i].mDataByteSize = nFrames * format.mBytesPerFrame;
        abl.mBuffers[i].mData = nullptr;
    }
    return abl;
}

AudioBufferList& AUBufferList::PrepareBuffer(const AudioStreamBasicDescription& format, UInt32 nFrames) {
    ThrowExceptionIf(nFrames > mAllocatedFrames, kAudioUnitErr_TooManyFramesToProcess);
    AudioBufferList& abl = Shape(format, nFrames);
    // The frame count alone does not protect the block, since the format may have wider frames
    // than the allocated one. With 512 frames of 4 bytes the stride is 2048; 512 frames of 8 bytes
    // would need 4096 and throw.
    ThrowExceptionIf(abl.mBuffers[0].mDataByteSize > mBytesPerStream, -1);
    for (UInt32 i = 0; i < abl.mNumberBuffers; ++i)
        abl.mBuffers[i].mData = mData.get() + static_cast<std::size_t>(i) * mBytesPerStream;
    mValid = true;
    return abl;
}

AudioBufferList& AUBufferList::PrepareNullBuffer(const AudioStreamBasicDescription& format, UInt32 nFrames) {
    AudioBufferList& abl = Shape(format, nFrames);
    mValid = true;
    return abl;
}

// Copies the list but not the samples, so the buffers it points to still belong to the caller's
// side and must outlive the use of this list.
AudioBufferList& AUBufferList::SetBufferList(const AudioBufferList& abl) {
    ThrowExceptionIf(!mList || mAllocatedStreams < abl.mNumberBuffers, -1);
    std::memcpy(mList.get(), &abl, ListBytes(abl.mNumberBuffers));
    mValid = true;
    return *reinterpret_cast<AudioBufferList*>(mList.get());
}

AudioBufferList& AUBufferList::GetBufferList() const {
    ThrowExceptionIf(!mValid, -1);
    return *reinterpret_cast<AudioBufferList*>(mList.get());
}

// Hands over pointers and sizes, not samples; where the counts differ, the surplus entries stay as
// they were.
void AUBufferList::CopyBufferListTo(AudioBufferList& abl) const {
    const AudioBufferList& mine = GetBufferList();
    for (UInt32 i = 0; i < abl.mNumberBuffers && i < mine.mNumberBuffers; ++i)
        abl.mBuffers[i] = mine.mBuffers[i];
}

void AUBufferList::CopyBufferContentsTo(AudioBufferList& abl) const {
    const AudioBufferList& mine = GetBufferList();
    for (UInt32 i = 0; i < abl.mNumberBuffers; ++i) {
        // Surplus destination buffers repeat the last source buffer: with one source and two
        // destinations, i = 1 gives min(1, 0) = 0, so both receive the same channel.
        const AudioBuffer& src = mine.mBuffers[std::min(i, mine.mNumberBuffers - 1)];
        AudioBuffer& dst = abl.mBuffers[i];
        ThrowExceptionIf(src.mDataByteSize > 0 && (!src.mData || !dst.mData), -1);
        if (dst.mData != src.mData)
            std::memmove(dst.mData, src.mData, src.mDataByteSize);
        dst.mDataByteSize = src.mDataByteSize;
    }
}

void AUBufferList::ZeroBuffer(AudioBufferList& abl) noexcept {
    for (UInt32 i = 0; i < abl.mNumberBuffers; ++i)
        std::memset(abl.mBuffers[i].mData, 0, abl.mBuffers[i].mDataByteSize);
}

} // namespace ausdk
