/*
 * Gives libsndfile five callbacks that work either on a file descriptor or, when it is negative,
 * on a position and a length alone. open() passes the sink's own address as the callbacks' user
 * data, so the sink must outlive the handle it returns.
 */
#include "SoundSink.h"

#include "Descriptors.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrovox::render {

namespace {
SoundSink& sinkOf(void* self) {
    return *static_cast<SoundSink*>(self);
}
} // namespace

SNDFILE* SoundSink::open(SF_INFO& info) {
    static SF_VIRTUAL_IO io{&SoundSink::length, &SoundSink::seek, &SoundSink::read, &SoundSink::write,
                            &SoundSink::tell};
    return sf_open_virtual(&io, SFM_WRITE, &info, this);
}

sf_count_t SoundSink::length(void* self) {
    SoundSink& s = sinkOf(self);
    if (s.fd_ < 0)
        return s.end_;
    struct stat st {};
    if (::fstat(s.fd_, &st) != 0) {
        // An earlier error is kept, since later failures are often only its consequences.
        s.error_ = s.error_ ? s.error_ : errno;
        return -1;
    }
    return st.st_size;
}

sf_count_t SoundSink::seek(sf_count_t offset, int whence, void* self) {
    SoundSink& s = sinkOf(self);
    if (s.fd_ >= 0) {
        const off_t at = ::lseek(s.fd_, offset, whence);
        if (at < 0)
            s.error_ = s.error_ ? s.error_ : errno;
        return at;
    }
    // A target before the start is refused without moving. One past the end is accepted, and end_
    // grows only when something is written there.
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position_ : s.end_;
    if (base + offset < 0)
        return -1;
    s.position_ = base + offset;
    return s.position_;
}

sf_count_t SoundSink::read(void* data, sf_count_t bytes, void* self) {
    SoundSink& s = sinkOf(self);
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
    // libsndfile gets the count actually written, while error_ keeps the reason for a shortfall.
    return static_cast<sf_count_t>(done);
}

sf_count_t SoundSink::tell(void* self) {
    SoundSink& s = sinkOf(self);
    if (s.fd_ < 0)
        return s.position_;
    return ::lseek(s.fd_, 0, SEEK_CUR);
}

} // namespace ferrovox::render
