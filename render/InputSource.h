// libsndfile's reader on our own I/O: a regular file, or a stream (standard input as a pipe)
// read as it comes, with only its start kept in memory for the header. Where a WAV's data size
// cannot be right, the reader is shown a mended header (RF64, with a 64-bit size) in front of
// the audio, and the audio ends where the file or stream does, or where chunks that follow
// the audio begin; those chunks are kept for the metadata.
#pragma once

#include "RiffChunks.h"

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovox::render {

class InputSource {
  public:
    // `fd` is closed by the source when `owned`.
    InputSource(int fd, bool owned, bool stream);
    ~InputSource();
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    // Opens libsndfile's reader on the source; nullptr as sf_open would give.
    SNDFILE* open(SF_INFO& info);

    bool stream() const noexcept { return stream_; }
    std::int64_t fileLength() const noexcept { return fileLength_; } // -1 for a stream

    // The first `want` bytes (fewer if the source ends first); before it is opened.
    std::string_view head(std::size_t want);
    // What has been taken from a stream so far (before it is opened: from its start).
    std::string_view buffered() const noexcept { return kept_; }
    // The last bytes of a regular file, at most `want`, and where they start.
    std::string tail(std::size_t want, std::int64_t& start);

    // From here on the reader sees the head as RF64, then the audio up to the end of the file or
    // stream, less chunks found at its end.
    void mend(const RiffHead& head);
    // Before it is opened, for a WAV stream whose data size is right and whose audio ends at
    // `audioEnd`: the length the reader is shown. libsndfile walks the chunks after a WAV's audio
    // while it opens it, up to the length it is given, and takes a read that brings nothing as the
    // same chunk again, so an endless stream would keep it walking (and reserving memory for each
    // step) for ever. Where the stream ends inside its audio, or within what is read ahead after
    // it in whole chunks, that is its length; otherwise it is shown as ending with its audio, and
    // the chunks after it are read once the audio is (readChunksAfterAudio).
    void endStreamAfterAudio(std::int64_t audioEnd);
    // Whether endStreamAfterAudio found the stream ending before its audio does.
    bool streamEndsInsideAudio() const noexcept { return streamEndsInsideAudio_; }
    // Before it is opened: the reader sees the chunk whose header starts at `at` as padding
    // ("JUNK"), to be skipped by its size.
    void hideChunk(std::int64_t at) { hidden_.push_back(at); }
    // After the audio of a stream whose data size was right, which ends at `audioEnd`: reads the
    // rest of the stream (at most `limit` bytes) and keeps it as trailing chunks where it is
    // whole chunks.
    void readChunksAfterAudio(std::int64_t audioEnd, std::size_t limit);
    // A regular file's bytes at `at`; fewer at its end.
    std::size_t readAt(char* to, std::size_t n, std::int64_t at) { return rawRead(to, n, at); }

    // After reading: the chunks found after the audio of a stream or of unknown length, whether the source
    // failed (errno), and whether it ended where it was read to the end.
    const std::vector<RiffChunk>& trailingChunks() const noexcept { return trailing_; }
    int readError() const noexcept { return error_; }
    bool ended() const noexcept { return ended_; }
    std::int64_t consumed() const noexcept { return consumed_; } // bytes taken from a stream

  private:
    static sf_count_t lengthOf(void* self);
    static sf_count_t seekTo(sf_count_t offset, int whence, void* self);
    static sf_count_t readInto(void* data, sf_count_t bytes, void* self);
    static sf_count_t writeFrom(const void* data, sf_count_t bytes, void* self);
    static sf_count_t tellOf(void* self);

    // The source's own bytes at `at` (no mending); fewer at its end.
    std::size_t rawRead(char* to, std::size_t n, std::int64_t at);
    bool pull(std::int64_t upTo); // reads the stream on to `upTo`; false at its end or on a failure
    void finishAudio();           // at the end of a stream of unknown length: where its audio ends
    std::int64_t virtualLength() const;

    int fd_;
    bool owned_;
    bool stream_;
    std::int64_t fileLength_ = -1;
    std::int64_t position_ = 0; // where the reader is, in what it sees

    // A stream: the bytes [keptStart_, consumed_) are in memory.
    std::string kept_;
    std::int64_t keptStart_ = 0;
    std::int64_t consumed_ = 0;
    bool ended_ = false;
    bool opened_ = false; // the reader has read the header
    int error_ = 0;

    std::int64_t streamLength_; // what the reader is told a stream's length is
    bool streamEndsInsideAudio_ = false;

    std::vector<std::int64_t> hidden_; // where the chunks hideChunk() hides start

    bool mended_ = false;
    std::string header_;
    std::int64_t audioStart_ = 0;
    std::int64_t audioLength_ = -1; // -1 until a stream of unknown length ends
    int blockAlign_ = 1;
    std::vector<RiffChunk> trailing_;
};

} // namespace ferrovox::render
