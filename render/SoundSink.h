// libsndfile's writer on our own I/O (its virtual I/O interface), so no write error can pass
// unseen: libsndfile's MPEG writer, for one, does not report a failed write. The first system
// error is kept and the render checks it after every block and at the close. Without a file
// descriptor the sink keeps nothing but its length (a dry run into /dev/null, or a trial of a
// format's settings).
//
// On a stream (standard output, a pipe) the sink holds the file in memory until it passes
// 1 MiB, so a short output goes out complete and exact. Past that, the header gets the sizes
// streaming writers use for "unknown" (WAV and AU 0xFFFFFFFF; FLAC leaves its length and
// checksum 0, which means the same), goes out, and the audio follows as it is written; what
// the writer goes back to change at the end stays as it was sent. (CAF's "unknown" data size
// is not streamed: libsndfile's own reader refuses it.)
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace ferrovox::render {

// Output types whose writers make a valid stream on a sink that cannot go back: WAV, AU,
// FLAC, raw and Ogg.
bool canStream(int format);

class SoundSink {
  public:
    // `streamFormat`: the libsndfile format, for a sink on a stream that cannot seek (0: none).
    explicit SoundSink(int fd, int streamFormat = 0) noexcept : fd_(fd), streamFormat_(streamFormat) {}
    SoundSink(const SoundSink&) = delete;
    SoundSink& operator=(const SoundSink&) = delete;

    // Opens libsndfile's writer on this sink; nullptr as sf_open would give.
    SNDFILE* open(SF_INFO& info);

    int error() const noexcept { return error_; } // the first errno of a failed call, 0 if none

    // A stream: sends what is still held (after the writer has closed: the complete file).
    void flush();
    // Whether the output's start has gone out with sizes meaning "unknown".
    bool streamedWithoutSizes() const noexcept { return released_; }

  private:
    static sf_count_t length(void* self);
    static sf_count_t seek(sf_count_t offset, int whence, void* self);
    static sf_count_t read(void* data, sf_count_t bytes, void* self);
    static sf_count_t write(const void* data, sf_count_t bytes, void* self);
    static sf_count_t tell(void* self);

    void release(); // marks the sizes unknown and sends the held start
    void send(const char* data, std::size_t size);

    int fd_;
    int streamFormat_ = 0; // 0: not a stream
    std::string held_;     // a stream's bytes until it is released
    bool released_ = false;
    std::int64_t sent_ = 0; // bytes of a released stream sent
    int error_ = 0;
    std::int64_t position_ = 0; // without a descriptor
    std::int64_t end_ = 0;
};

} // namespace ferrovox::render
