/*
 * Gives libsndfile a virtual file to write into and decides in the callbacks where the bytes go.
 * The constructor's arguments fix the route: with a stream format, bytes gather in held_ until
 * release() sends them, and later writes go straight out; with just a descriptor, calls pass to
 * the kernel; with neither, positions are counted and the data dropped. A caller opens the writer,
 * closes it, then calls flush(), since closing may still rewrite the header. Failures along the
 * way gather in error_, where the first one stays.
 */
#include "SoundSink.h"

#include "Descriptors.h"
#include "RiffChunks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrovox::render {

namespace {
// The limit is passed, not reached: at exactly 1,048,576 bytes the output is still held, and one
// byte more releases it.
constexpr std::size_t kHoldLimit = 1 << 20;

SoundSink& sinkOf(void* self) {
    return *static_cast<SoundSink*>(self);
}

// Overwrites in place with the same number of bytes, so later offsets stay valid. A field that
// does not lie wholly inside the image is left alone.
void putUnknown(std::string& image, std::size_t at, std::size_t bytes) {
    if (at + bytes <= image.size())
        image.replace(at, bytes, bytes, '\xFF');
}

// The sizes in a header that streaming readers take as "up to the end".
void markSizesUnknown(std::string& image, int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: {
        putUnknown(image, 4, 4);
        // The data chunk's offset depends on the chunks before it, so it is looked up. Its size
        // field follows the four-character id: a header at offset 36 has its size at 40 to 43.
        const RiffHead head = parseRiffHead(image);
        if (head.status == RiffHead::Status::Ok)
            putUnknown(image, static_cast<std::size_t>(head.dataHeader) + 4, 4);
        break;
    }
    case SF_FORMAT_AU:
        // An AU header starts with the magic, the data offset and the data size, four bytes each,
        // so the size is at 8.
        putUnknown(image, 8, 4);
        break;
    default:
        break;
    }
}
} // namespace

bool canStream(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AU:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_RAW:
    case SF_FORMAT_OGG:
        return true;
    default:
        return false;
    }
}

void SoundSink::send(const char* data, std::size_t size) {
    int error = 0;
    const std::size_t done = writeAll(fd_, data, size, error);
    // A later failure does not replace the first, which is the one that explains the rest.
    if (error != 0 && error_ == 0)
        error_ = error;
    sent_ += static_cast<std::int64_t>(done);
}

void SoundSink::release() {
    markSizesUnknown(held_, streamFormat_);
    send(held_.data(), held_.size());
    // Only a write that made held_ longer can pass the limit, and it ended at the new end, so the
    // writer's position does not jump here.
    position_ = static_cast<std::int64_t>(held_.size());
    held_.clear();
    held_.shrink_to_fit();
    released_ = true;
}

void SoundSink::flush() {
    // A released stream has nothing left to send. Otherwise held_ includes the writer's own header
    // corrections, so the real sizes go out.
    if (streamFormat_ == 0 || released_)
        return;
    send(held_.data(), held_.size());
    held_.clear();
}

SNDFILE* SoundSink::open(SF_INFO& info) {
    // One table serves all sinks, as it holds no state; the sink itself travels as the user
    // pointer. It must therefore outlive the returned handle.
    static SF_VIRTUAL_IO io{&SoundSink::length, &SoundSink::seek, &SoundSink::read, &SoundSink::write,
                            &SoundSink::tell};
    return sf_open_virtual(&io, SFM_WRITE, &info, this);
}

sf_count_t SoundSink::length(void* self) {
    SoundSink& s = sinkOf(self);
    if (s.streamFormat_ != 0)
        return s.released_ ? std::max(s.sent_, s.position_) : static_cast<sf_count_t>(s.held_.size());
    if (s.fd_ < 0)
        return s.end_;
    struct stat st {};
    if (::fstat(s.fd_, &st) != 0) {
        s.error_ = s.error_ ? s.error_ : errno;
        return -1;
    }
    return st.st_size;
}

sf_count_t SoundSink::seek(sf_count_t offset, int whence, void* self) {
    SoundSink& s = sinkOf(self);
    if (s.streamFormat_ != 0) {
        const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position_ : length(self);
        // A position before the start is refused and the old one kept. One past the end is
        // accepted, and the next write fills the gap.
        if (base + offset < 0)
            return -1;
        s.position_ = base + offset;
        return s.position_;
    }
    // With a descriptor the kernel's file offset is the position, and position_ is not used.
    if (s.fd_ >= 0) {
        const off_t at = ::lseek(s.fd_, offset, whence);
        if (at < 0)
            s.error_ = s.error_ ? s.error_ : errno;
        return at;
    }
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position_ : s.end_;
    if (base + offset < 0)
        return -1;
    s.position_ = base + offset;
    return s.position_;
}

sf_count_t SoundSink::read(void* data, sf_count_t bytes, void* self) {
    SoundSink& s = sinkOf(self);
    if (s.streamFormat_ != 0) {
        // Released bytes are gone from memory, so nothing can be read back from then on.
        if (s.released_ || s.position_ >= static_cast<std::int64_t>(s.held_.size()))
            return 0;
        // Limits the copy to what is held: at position 10 of 12 bytes, a request for 8 gets 2.
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(bytes),
                                             s.held_.size() - static_cast<std::size_t>(s.position_));
        std::memcpy(data, s.held_.data() + s.position_, n);
        s.position_ += static_cast<std::int64_t>(n);
        return static_cast<sf_count_t>(n);
    }
    if (s.fd_ < 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(s.fd_, data, static_cast<std::size_t>(bytes));
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? 0 : n;
    }
}

sf_count_t SoundSink::write(const void* data, sf_count_t bytes, void* self) {
    SoundSink& s = sinkOf(self);
    const auto n = static_cast<std::size_t>(bytes);
    if (s.streamFormat_ != 0 && !s.released_) {
        const auto at = static_cast<std::size_t>(s.position_);
        // Growing fills with zeros. With 10 bytes held, 4 bytes written at position 12 make 16,
        // and bytes 10 and 11 are zero.
        if (s.held_.size() < at + n)
            s.held_.resize(at + n);
        s.held_.replace(at, n, static_cast<const char*>(data), n);
        s.position_ += bytes;
        if (s.held_.size() > kHoldLimit)
            s.release();
        return bytes;
    }
    if (s.streamFormat_ != 0) {
        // What comes after what was sent goes out; a change to the sent start stays unsent.
        if (s.position_ >= s.sent_) {
            if (s.position_ > s.sent_) { // a gap the writer skipped: zeros, as a file would hold
                const std::string zeros(static_cast<std::size_t>(s.position_ - s.sent_), '\0');
                s.send(zeros.data(), zeros.size());
            }
            s.send(static_cast<const char*>(data), n);
        }
        // The position moves on even when the bytes were not sent, so the writer sees the file it
        // believes it is writing. A failed send shows in error(), not in the returned count.
        s.position_ += bytes;
        return bytes;
    }
    if (s.fd_ < 0) {
        s.position_ += bytes;
        // Going back to rewrite a header must not shorten the length, hence the maximum.
        s.end_ = std::max(s.end_, s.position_);
        return bytes;
    }
    int error = 0;
    const std::size_t done = writeAll(s.fd_, data, static_cast<std::size_t>(bytes), error);
    if (error != 0 && s.error_ == 0)
        s.error_ = error;
    return static_cast<sf_count_t>(done);
}

sf_count_t SoundSink::tell(void* self) {
    SoundSink& s = sinkOf(self);
    if (s.streamFormat_ != 0 || s.fd_ < 0)
        return s.position_;
    return ::lseek(s.fd_, 0, SEEK_CUR);
}

} // namespace ferrovox::render
