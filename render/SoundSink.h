// libsndfile's writer on our own I/O (its virtual I/O interface), so no write error can pass
// unseen: libsndfile's MPEG writer, for one, does not report a failed write. The first system
// error is kept and the render checks it after every block and at the close. Without a file
// descriptor the sink keeps nothing but its length (a dry run into /dev/null, or a trial of a
// format's settings).
#pragma once

#include <sndfile.h>

#include <cstdint>

namespace ferrovox::render {

class SoundSink {
  public:
    explicit SoundSink(int fd) noexcept : fd_(fd) {}
    SoundSink(const SoundSink&) = delete;
    SoundSink& operator=(const SoundSink&) = delete;

    // Opens libsndfile's writer on this sink; nullptr as sf_open would give.
    SNDFILE* open(SF_INFO& info);

    int error() const noexcept { return error_; } // the first errno of a failed call, 0 if none

  private:
    static sf_count_t length(void* self);
    static sf_count_t seek(sf_count_t offset, int whence, void* self);
    static sf_count_t read(void* data, sf_count_t bytes, void* self);
    static sf_count_t write(const void* data, sf_count_t bytes, void* self);
    static sf_count_t tell(void* self);

    int fd_;
    int error_ = 0;
    std::int64_t position_ = 0; // without a descriptor
    std::int64_t end_ = 0;
};

} // namespace ferrovox::render
