#include "InputSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrovox::render {

namespace {
// What a stream of unknown length claims to be long, so no reader stops before its end.
constexpr std::int64_t kStreamLength = std::int64_t{1} << 60;
// Chunks after audio of unknown length are looked for in this much of its end.
constexpr std::int64_t kTailWindow = 1 << 20;
// While the header is read, a stream is read ahead this far to skip a chunk, not further.
constexpr std::int64_t kMaxSkip = 16 << 20;
// Bytes a stream's reader has passed are let go in steps of this size.
constexpr std::int64_t kReleaseStep = 1 << 20;
constexpr std::size_t kPullSize = 1 << 16;

InputSource& sourceOf(void* self) {
    return *static_cast<InputSource*>(self);
}
} // namespace

InputSource::InputSource(int fd, bool owned, bool stream)
    : fd_(fd), owned_(owned), stream_(stream), streamLength_(kStreamLength) {
    if (!stream_) {
        struct stat st {};
        fileLength_ = ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    }
}

InputSource::~InputSource() {
    if (owned_ && fd_ >= 0)
        ::close(fd_);
}

SNDFILE* InputSource::open(SF_INFO& info) {
    static SF_VIRTUAL_IO io{&InputSource::lengthOf, &InputSource::seekTo, &InputSource::readInto,
                            &InputSource::writeFrom, &InputSource::tellOf};
    position_ = 0;
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, this);
    opened_ = f != nullptr;
    return f;
}

std::string_view InputSource::head(std::size_t want) {
    if (!stream_) {
        kept_.resize(want);
        kept_.resize(rawRead(kept_.data(), want, 0));
        return kept_;
    }
    pull(static_cast<std::int64_t>(want));
    return std::string_view(kept_).substr(0, std::min(want, kept_.size()));
}

std::string InputSource::tail(std::size_t want, std::int64_t& start) {
    start = std::max<std::int64_t>(0, fileLength_ - static_cast<std::int64_t>(want));
    std::string bytes(static_cast<std::size_t>(fileLength_ - start), '\0');
    bytes.resize(rawRead(bytes.data(), bytes.size(), start));
    return bytes;
}

void InputSource::mend(const RiffHead& head) {
    mended_ = true;
    audioStart_ = head.dataStart;
    audioLength_ = -1;
    blockAlign_ = std::max(head.blockAlign, 1);
    if (!stream_)
        finishAudio();
    header_ = rf64Head(head, static_cast<std::uint64_t>(audioLength_ >= 0 ? audioLength_ : kStreamLength));
}

void InputSource::endStreamAfterAudio(std::int64_t audioEnd) {
    if (!stream_ || mended_ || opened_)
        return;
    if (audioEnd <= consumed_ + kMaxSkip) // as far as the reader could skip to when it opens the stream
        pull(audioEnd + kTailWindow);
    // A stream that ends inside its audio is shown as it is, as a file cut off would be. What
    // follows the audio is shown only where it is whole chunks to the stream's end, as a file's
    // data size is trusted only then: libsndfile can loop for ever on chunks that make no sense.
    streamLength_ = audioEnd;
    streamEndsInsideAudio_ = ended_ && consumed_ < audioEnd;
    if (streamEndsInsideAudio_)
        streamLength_ = consumed_;
    else if (ended_ && consumed_ > audioEnd &&
             trailingChunksStart(
                 std::string_view(kept_).substr(static_cast<std::size_t>(audioEnd - keptStart_)), 0, 1) == 0)
        streamLength_ = consumed_;
}

void InputSource::readChunksAfterAudio(std::int64_t audioEnd, std::size_t limit) {
    if (!stream_ || mended_ || audioEnd < keptStart_)
        return;
    std::string rest(limit + 1, '\0');
    rest.resize(rawRead(rest.data(), rest.size(), audioEnd));
    if (rest.size() > limit || trailingChunksStart(rest, 0, 1) != 0)
        return;
    trailing_ = splitChunks(rest);
}

bool InputSource::pull(std::int64_t upTo) {
    char buffer[kPullSize];
    while (consumed_ < upTo && !ended_) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error_ = got < 0 ? errno : 0;
            ended_ = true;
            break;
        }
        kept_.append(buffer, static_cast<std::size_t>(got));
        consumed_ += got;
    }
    return consumed_ >= upTo;
}

std::size_t InputSource::rawRead(char* to, std::size_t n, std::int64_t at) {
    if (!stream_) {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd_, to + done, n - done, at + static_cast<std::int64_t>(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                error_ = errno;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }
    if (at < keptStart_)
        return 0;
    const std::int64_t end = at + static_cast<std::int64_t>(n);
    if (end > consumed_ && at <= consumed_ + kMaxSkip)
        pull(end);
    const std::int64_t available = std::min(end, consumed_) - at;
    if (available <= 0)
        return 0;
    std::memcpy(to, kept_.data() + (at - keptStart_), static_cast<std::size_t>(available));
    // Once the header is read, the bytes behind the reader are let go.
    const std::int64_t release = std::min(at, consumed_ - kTailWindow) - keptStart_;
    if (opened_ && release > kReleaseStep) {
        kept_.erase(0, static_cast<std::size_t>(release));
        keptStart_ += release;
    }
    return static_cast<std::size_t>(available);
}

void InputSource::finishAudio() {
    const std::int64_t end = stream_ ? consumed_ : fileLength_;
    const std::int64_t tailStart = std::max(audioStart_, std::max(keptStart_, end - kTailWindow));
    std::string tail(static_cast<std::size_t>(std::max<std::int64_t>(0, end - tailStart)), '\0');
    tail.resize(rawRead(tail.data(), tail.size(), tailStart));
    const std::size_t at = trailingChunksStart(tail, tailStart - audioStart_, blockAlign_);
    trailing_ = splitChunks(std::string_view(tail).substr(at));
    audioLength_ = std::max<std::int64_t>(0, tailStart + static_cast<std::int64_t>(at) - audioStart_);
}

std::int64_t InputSource::virtualLength() const {
    if (!mended_)
        return stream_ ? streamLength_ : fileLength_;
    return static_cast<std::int64_t>(header_.size()) + (audioLength_ >= 0 ? audioLength_ : kStreamLength);
}

sf_count_t InputSource::lengthOf(void* self) {
    return sourceOf(self).virtualLength();
}

sf_count_t InputSource::seekTo(sf_count_t offset, int whence, void* self) {
    InputSource& s = sourceOf(self);
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position_ : s.virtualLength();
    if (base + offset < 0)
        return -1;
    s.position_ = base + offset;
    return s.position_;
}

sf_count_t InputSource::readInto(void* data, sf_count_t bytes, void* self) {
    InputSource& s = sourceOf(self);
    auto* to = static_cast<char*>(data);
    auto n = static_cast<std::size_t>(std::max<sf_count_t>(bytes, 0));
    if (!s.mended_) {
        const std::size_t got = s.rawRead(to, n, s.position_);
        for (const std::int64_t at : s.hidden_)
            for (std::int64_t k = std::max(at, s.position_);
                 k < at + 4 && k < s.position_ + static_cast<std::int64_t>(got); ++k)
                to[k - s.position_] = "JUNK"[k - at];
        s.position_ += static_cast<std::int64_t>(got);
        return static_cast<sf_count_t>(got);
    }
    std::size_t done = 0;
    const auto headerSize = static_cast<std::int64_t>(s.header_.size());
    if (s.position_ < headerSize) {
        const auto take = std::min<std::size_t>(n, static_cast<std::size_t>(headerSize - s.position_));
        std::memcpy(to, s.header_.data() + s.position_, take);
        done = take;
        s.position_ += static_cast<std::int64_t>(take);
    }
    if (done == n)
        return static_cast<sf_count_t>(done);
    const std::int64_t raw = s.audioStart_ + (s.position_ - headerSize);
    std::int64_t want = static_cast<std::int64_t>(n - done);
    if (s.audioLength_ < 0) { // a stream of unknown length: what may be chunks after the audio waits
        s.pull(raw + want + kTailWindow);
        if (s.ended_)
            s.finishAudio();
    }
    const std::int64_t end = s.audioLength_ >= 0 ? s.audioStart_ + s.audioLength_ : s.consumed_ - kTailWindow;
    want = std::min(want, end - raw);
    if (want <= 0)
        return static_cast<sf_count_t>(done);
    const std::size_t got = s.rawRead(to + done, static_cast<std::size_t>(want), raw);
    s.position_ += static_cast<std::int64_t>(got);
    return static_cast<sf_count_t>(done + got);
}

sf_count_t InputSource::writeFrom(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t InputSource::tellOf(void* self) {
    return sourceOf(self).position_;
}

} // namespace ferrovox::render
