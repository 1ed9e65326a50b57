#include "InputFile.h"

#include "Descriptors.h"
#include "Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ferrovox::render {

namespace {
constexpr std::size_t kFirstHeadRead = 1 << 16;
constexpr std::size_t kMaxHeadRead = 64 << 20;
constexpr std::int64_t kRiffLimit = 0xFFFFFFFFll + 8;

std::string gibText(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    return text;
}

// Copies a pipe (after the `first` bytes already taken from it) into a hidden temporary file
// and returns it, positioned at the start.
int keepStream(int from, std::string_view first, const std::string& name) {
    const std::string subject = name == "-" ? "standard input" : name;
    const std::string folder = temporaryFolder(subject, "to keep " + subject + " in");
    const auto cannotKeep = [&](int error) {
        return RenderError(subject,
                           "cannot keep it in a temporary file in \"" + folder +
                               "\" ($TMPDIR): " + describeSystemError(error),
                           kWriteFailureExit);
    };
    std::string pattern = (fs::path(folder) / "ferrovox-render-in-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw cannotKeep(errno);
    ::unlink(pattern.c_str());
    int error = 0;
    if (writeAll(fd, first.data(), first.size(), error) < first.size()) {
        ::close(fd);
        throw cannotKeep(error);
    }
    if (const CopyFailure copy = copyAll(from, fd); copy.error != 0) {
        ::close(fd);
        if (copy.reading)
            throw RenderError(subject, "cannot read it: " + describeSystemError(copy.error));
        throw cannotKeep(copy.error);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// libsndfile notes a size in a header that the file cannot hold as "<size> (should be <size>)".
bool logSaysShorterThanHeader(SNDFILE* f) {
    char log[16384] = {};
    sf_command(f, SFC_GET_LOG_INFO, log, sizeof log);
    const std::string_view text(log);
    constexpr std::string_view kMark = "(should be ";
    for (std::size_t at = text.find(kMark); at != std::string_view::npos; at = text.find(kMark, at + 1)) {
        std::size_t start = at;
        while (start > 0 && text[start - 1] == ' ')
            --start;
        std::size_t digits = start;
        while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9')
            --digits;
        if (digits == start)
            continue;
        const unsigned long long claimed =
            std::strtoull(std::string(text.substr(digits, start - digits)).c_str(), nullptr, 10);
        const unsigned long long actual =
            std::strtoull(std::string(text.substr(at + kMark.size(), 24)).c_str(), nullptr, 10);
        if (claimed > actual)
            return true;
    }
    return false;
}

// Chunks whose items libsndfile walks through: LIST, and INFO, which it takes for one.
bool isListLike(const std::string& id) {
    return id == "LIST" || id == "INFO";
}

// Hides from libsndfile (InputSource::hideChunk) each LIST or INFO chunk in the chain of chunks
// from `at` to the end of a file whose items run past its end, or which runs past the file's.
void hideBrokenListsAfterAudio(InputSource& source, std::int64_t at) {
    constexpr std::uint32_t kLargestListChecked = 16 << 20;
    const std::int64_t end = source.fileLength();
    for (int n = 0; n < 256 && at + 8 <= end; ++n) {
        char header[8];
        if (source.readAt(header, 8, at) != 8)
            return;
        const std::string id(header, 4);
        std::uint32_t size = 0;
        for (int k = 7; k >= 4; --k)
            size = size << 8 | static_cast<unsigned char>(header[k]);
        if (isListLike(id)) {
            if (at + 8 + std::int64_t{size} > end) {
                source.hideChunk(at);
                return;
            }
            std::string payload(std::min(size, kLargestListChecked), '\0');
            if (size <= kLargestListChecked && source.readAt(payload.data(), size, at + 8) == size &&
                !listItemsFit(payload))
                source.hideChunk(at);
        }
        at += 8 + std::int64_t{size} + (size & 1u);
    }
}

// The head of a RIFF WAVE source up to its data chunk, read in growing steps (only the first 12
// bytes of any other source). `ended`: the source ended inside a chunk header, or inside a LIST
// (or INFO) chunk, before the data chunk. (Another chunk that runs past the end may just be
// misread: after an odd-sized chunk that lacks its pad byte, libsndfile finds the audio that
// this parse misses.)
RiffHead readRiffHead(InputSource& source, bool& ended) {
    ended = false;
    if (const std::string_view start = source.head(12);
        start.size() == 12 && (start.substr(0, 4) != "RIFF" || start.substr(8, 4) != "WAVE"))
        return {};
    for (std::size_t want = kFirstHeadRead;; want *= 4) {
        const std::string_view bytes = source.head(want);
        RiffHead h = parseRiffHead(bytes);
        ended = h.status == RiffHead::Status::NeedMore &&
                (h.endsInChunkHeader || isListLike(h.endsInChunk)) && bytes.size() < want;
        if (h.status != RiffHead::Status::NeedMore || bytes.size() < want || want >= kMaxHeadRead)
            return h;
    }
}

// Whether a pipe's audio can be read as it comes: WAV and AU holding plain samples (integer,
// float, A-law or u-law). Their other codecs (ADPCM, G.72x, GSM) are decoded by blocks that
// libsndfile goes on filling with silence past the end of a stream, up to whatever length the
// header states, so they are read from a file, whose length bounds them. `head`: the stream's
// RIFF head as readRiffHead found it.
bool readsAsItComes(InputSource& source, const RiffHead& head) {
    const std::string_view start = source.head(16);
    if (start.size() >= 12 && start.substr(0, 4) == "RIFF" && start.substr(8, 4) == "WAVE") {
        if (head.status != RiffHead::Status::Ok)
            return false; // a head that is not plain: from a file, whose length bounds the reading
        for (const RiffChunk& c : head.chunks) {
            if (c.id != "fmt " || c.payload.size() < 2)
                continue;
            auto le16At = [&c](std::size_t at) {
                return static_cast<unsigned>(static_cast<unsigned char>(c.payload[at])) |
                       static_cast<unsigned>(static_cast<unsigned char>(c.payload[at + 1])) << 8;
            };
            unsigned tag = le16At(0);
            if (tag == 0xFFFE && c.payload.size() >= 26) // extensible: the sub-format's first two bytes
                tag = le16At(24);
            return tag == 1 || tag == 3 || tag == 6 || tag == 7;
        }
        return false;
    }
    if (start.size() >= 16 && start.substr(0, 4) == ".snd") {
        std::uint32_t encoding = 0;
        for (std::size_t k = 12; k < 16; ++k)
            encoding = encoding << 8 | static_cast<unsigned char>(start[k]);
        return (encoding >= 1 && encoding <= 7) || encoding == 27;
    }
    return false;
}

// Whether a regular file's bytes from `at` to its end are whole chunks.
bool chunksToTheEnd(InputSource& source, std::int64_t at) {
    const std::int64_t end = source.fileLength();
    if (end - at < 8)
        return true; // a pad byte or a few stray bytes
    while (at + 8 <= end) {
        char header[8];
        if (source.readAt(header, 8, at) != 8)
            return false;
        for (int i = 0; i < 4; ++i)
            if (static_cast<unsigned char>(header[i]) < 0x20 || static_cast<unsigned char>(header[i]) > 0x7E)
                return false;
        const auto size = static_cast<std::int64_t>(
            static_cast<unsigned char>(header[4]) | static_cast<unsigned char>(header[5]) << 8 |
            static_cast<unsigned char>(header[6]) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(header[7])) << 24);
        at += 8 + size;
        if (at == end)
            return true;
        at += size & 1;
    }
    return at == end;
}

// The chunks after the audio of a regular file whose data size is right (LIST INFO, iXML, cue
// labels and the like are often written after the audio), when they run whole to the file's end.
std::vector<RiffChunk> chunksAfterAudio(InputSource& source, const RiffHead& h) {
    const std::int64_t at = h.dataStart + h.dataSize + (h.dataSize & 1u);
    const std::int64_t bytes = source.fileLength() - at;
    if (bytes < 8 || bytes > static_cast<std::int64_t>(kMaxHeadRead) || !chunksToTheEnd(source, at))
        return {};
    std::string tail(static_cast<std::size_t>(bytes), '\0');
    if (source.readAt(tail.data(), tail.size(), at) != tail.size())
        return {};
    return splitChunks(tail);
}

// Why a WAV's data size cannot be used ("" when it can). Files are judged by their length;
// a stream by the values streaming writers leave in a size they cannot go back to fill in.
std::string untrustedDataSize(InputSource& source, const RiffHead& h) {
    const std::string size = "its data size (" + std::to_string(h.dataSize) + ")";
    const bool placeholder = h.dataSize == 0 || h.dataSize == kRiffUnknownSize;
    if (source.stream()) {
        if (placeholder || h.dataSize == kRiffPlaceholderSize)
            return size + " is a streaming writer's placeholder";
        return {};
    }
    const std::int64_t length = source.fileLength();
    if (length > kRiffLimit)
        return "the file passes 4 GiB (" + gibText(length) + "), which a WAV's 32-bit sizes cannot describe";
    if (h.dataSize == 0) {
        // An empty WAV: nothing, or only whole chunks, after the data chunk's header.
        const std::int64_t rest = length - h.dataStart;
        if (rest == 0 || (rest >= 8 && chunksToTheEnd(source, h.dataStart)))
            return {};
    }
    if (placeholder)
        return size + " is a streaming writer's placeholder";
    const std::int64_t end = h.dataStart + h.dataSize;
    if (end > length && h.dataSize == kRiffPlaceholderSize)
        return size + " is a streaming writer's placeholder"; // a stream saved to a file
    if (end > length)
        return {}; // cut off: libsndfile reads what there is and notes it
    if (!chunksToTheEnd(source, end + (h.dataSize & 1u)))
        return size + " disagrees with the file's length (" + std::to_string(length) + " bytes)";
    return {};
}

// Whether an Ogg file ends with a whole last page that says it is the last. ("OggS" may also
// occur inside a page, so every place it occurs is tried.)
bool oggEndsCleanly(InputSource& source) {
    std::int64_t start = 0;
    const std::string tail = source.tail(1 << 17, start);
    for (std::size_t at = tail.rfind("OggS"); at != std::string::npos;
         at = at > 0 ? tail.rfind("OggS", at - 1) : std::string::npos) {
        if (tail.size() - at < 27)
            continue;
        const auto segments = static_cast<unsigned char>(tail[at + 26]);
        if (tail.size() - at < 27u + segments)
            continue;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += static_cast<unsigned char>(tail[at + 27 + i]);
        if (at + 27 + segments + body == tail.size())
            return (static_cast<unsigned char>(tail[at + 5]) & 0x04) != 0;
    }
    return false;
}

// Whether an MP3 file is shorter than its Xing (or Info) header says its audio is: a file cut
// off in a copy, which the decoder reads to its end without a word.
bool mp3ShorterThanXing(InputSource& source) {
    const std::string_view b = source.head(1 << 16);
    const auto byte = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]));
    };
    const auto be32 = [&](std::size_t at) {
        return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    };
    std::size_t frame = 0;
    if (b.size() >= 10 && b.substr(0, 3) == "ID3") // ID3v2: a 28-bit size in four 7-bit bytes
        frame = 10 + (byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9)) + ((byte(5) & 0x10) ? 10 : 0);
    if (b.size() < frame + 4 || byte(frame) != 0xFF || (byte(frame + 1) & 0xE0) != 0xE0)
        return false;
    const bool mpeg1 = ((byte(frame + 1) >> 3) & 3) == 3;
    const bool mono = (byte(frame + 3) >> 6) == 3;
    const std::size_t xing = frame + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (b.size() < xing + 16 || (b.substr(xing, 4) != "Xing" && b.substr(xing, 4) != "Info"))
        return false;
    const std::uint32_t flags = be32(xing + 4);
    if ((flags & 2) == 0)
        return false; // no byte count
    const std::uint32_t bytes = be32(xing + ((flags & 1) ? 12 : 8));
    return static_cast<std::int64_t>(frame) + bytes > source.fileLength();
}

void openSound(InputFile& in, const std::string& shownName) {
    std::lock_guard guard(sndfileOpenLock());
    in.file.reset(in.source->open(in.info));
    if (!in.file) {
        const std::string why = sf_strerror(nullptr);
        if (in.source->head(1).empty())
            throw RenderError(shownName, "is empty (0 bytes), not an audio file");
        throw RenderError(shownName, "cannot read it as audio: " + why);
    }
}
} // namespace

std::string temporaryFolder(const std::string& subject, const std::string& purpose) {
    const char* env = std::getenv("TMPDIR");
    const std::string folder = env && *env ? env : "/tmp";
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw RenderError(subject,
                          std::string("the temporary folder \"") + folder + "\"" +
                              (env && *env ? " ($TMPDIR)" : "") +
                              (fs::exists(folder, ec) ? " is not a folder" : " does not exist") +
                              "; it is needed " + purpose + " (set TMPDIR to a folder with room)",
                          kUserErrorExit);
    return folder;
}

InputFile openInput(const std::string& name) {
    InputFile in;
    in.name = name;
    int fd = STDIN_FILENO;
    if (name == "-") {
        if (::isatty(STDIN_FILENO))
            throw RenderError("-", "standard input is a terminal; pipe audio into it or name a file");
    } else {
        std::error_code ec;
        if (!fs::exists(name, ec))
            throw RenderError(name, "no such file");
        if (fs::is_directory(name, ec))
            throw RenderError(name, "is a folder, not an audio file");
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw RenderError(name, "cannot open it: " + describeSystemError(errno));
    }
    struct stat st {};
    in.fromPipe = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
    in.source = std::make_unique<InputSource>(fd, fd != STDIN_FILENO, in.fromPipe);

    // The head is parsed once, from the file or from the start of the stream; a stream kept in a
    // file holds the same bytes, so its head stays valid.
    bool headEnded = false;
    const RiffHead head = readRiffHead(*in.source, headEnded);
    // A WAV that ends inside a chunk header or a LIST (or INFO) chunk before its data chunk holds
    // no audio. Say so here: libsndfile, given a chunk header cut short, can reserve gigabytes for
    // it before it gives up, and given a LIST that runs past the end of the file, can loop for
    // ever in its items.
    if (headEnded)
        throw RenderError(name,
                          "cannot read it as audio: the WAV file ends " +
                              (head.endsInChunk.empty() ? std::string()
                                                        : "inside its \"" + head.endsInChunk + "\" chunk, ") +
                              "before its audio (no \"data\" chunk)");
    if (in.fromPipe && !readsAsItComes(*in.source, head)) {
        const int kept = keepStream(fd, in.source->buffered(), name);
        in.spooled = true;
        in.source = std::make_unique<InputSource>(kept, true, false);
    }
    // A RIFF WAVE whose chunks break off before any audio is left to libsndfile, which may yet
    // find the audio; but a LIST (or INFO) among them whose items run past its end is hidden from
    // it as padding: walking such items into what follows, libsndfile could loop for ever.
    if (head.status != RiffHead::Status::Ok && !head.chunks.empty()) {
        std::int64_t at = 12;
        for (const RiffChunk& c : head.chunks) {
            if (isListLike(c.id) && !listItemsFit(c.payload))
                in.source->hideChunk(at);
            at += 8 + static_cast<std::int64_t>(c.payload.size() + (c.payload.size() & 1u));
        }
    }
    // So is one after the audio of such a WAV whose data chunk this parse found (a head without a
    // frame size), or one that runs past the end there: libsndfile reads on after the audio.
    if (head.status != RiffHead::Status::Ok && head.dataStart > 0 && !in.source->stream())
        hideBrokenListsAfterAudio(*in.source, head.dataStart + head.dataSize + (head.dataSize & 1u));
    if (head.status == RiffHead::Status::Ok) {
        in.chunks = head.chunks;
        in.mended = untrustedDataSize(*in.source, head);
        if (!in.mended.empty())
            in.source->mend(head);
        else if (!in.source->stream())
            in.trailingChunks = chunksAfterAudio(*in.source, head);
        else {
            in.streamAudioEnd = head.dataStart + head.dataSize + (head.dataSize & 1u);
            in.source->endStreamAfterAudio(in.streamAudioEnd);
        }
    }
    const std::string_view start = in.source->head(12);
    const bool auOfUnknownLength = in.source->stream() && start.size() == 12 &&
                                   start.substr(0, 4) == ".snd" && start.substr(8, 4) == "\xFF\xFF\xFF\xFF";
    openSound(in, name);
    if (in.info.channels < 1 || in.info.samplerate < 1)
        throw RenderError(name, "has no channels or no sample rate");

    const int container = in.info.format & SF_FORMAT_TYPEMASK;
    if (!in.mended.empty()) {
        // Shown to libsndfile as RF64; it stays a WAV for choosing the output's type.
        in.info.format = (in.info.format & ~SF_FORMAT_TYPEMASK) |
                         (container == SF_FORMAT_RF64 ? SF_FORMAT_WAV : container);
        if (in.source->stream())
            in.info.frames = SF_COUNT_MAX;
        else
            in.trailingChunks = in.source->trailingChunks();
    }
    // A stream shown to libsndfile as cut off inside its audio still promises what its header
    // says, so its reading is reported as cut off, with the frames missing.
    if (in.source->streamEndsInsideAudio() && head.blockAlign > 0)
        in.info.frames =
            std::max<sf_count_t>(in.info.frames, head.dataSize / static_cast<sf_count_t>(head.blockAlign));
    if (auOfUnknownLength && container == SF_FORMAT_AU)
        in.info.frames = SF_COUNT_MAX;
    if (container == SF_FORMAT_OGG && !in.source->stream() && !oggEndsCleanly(*in.source))
        in.cutOff = "ends without its last page (cut off?)";
    if (container == SF_FORMAT_MPEG && !in.source->stream() && mp3ShorterThanXing(*in.source))
        in.cutOff = "is shorter than its Xing header says (cut off?)";
    // A stream written to a pipe cannot go back to fill in its sizes: its header often
    // promises more than it holds, and that is no fault.
    in.shorterThanHeader = !in.spooled && !in.source->stream() && logSaysShorterThanHeader(in.file.get());
    return in;
}

} // namespace ferrovox::render
