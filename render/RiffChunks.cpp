/*
 * Takes the chunk structure of WAV data apart and edits it, for what has to survive beside the
 * audio that libsndfile handles. One half works on bytes in memory: parseRiffHead collects the
 * chunks ahead of the audio, splitChunks cuts up a run of chunks, and chunksToCopy and infoStrings
 * sort such lists into what to carry over and what to set as strings. The other half changes a
 * file in place through its descriptor and returns 0 or an errno value. Sizes are little-endian
 * and leave out the pad byte that follows an odd payload, so each walk adds it separately.
 */
#include "RiffChunks.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace ferrovox::render {

namespace {
// The caller makes sure that four bytes exist at `at`. Going through unsigned char keeps bytes
// from 0x80 up from being sign-extended over the higher ones. The bytes 02 01 00 00 give 258.
std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}
void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
void put64(std::string& s, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
// The size field counts the payload alone, though an odd payload is followed by a zero byte to
// keep the next chunk on an even offset: 5 bytes are stored with size 5 and take 8 + 5 + 1 = 14.
// The id must be four characters long, as nothing here pads it.
void appendChunk(std::string& s, std::string_view id, std::string_view payload) {
    s.append(id);
    put32(s, static_cast<std::uint32_t>(payload.size()));
    s.append(payload);
    if (payload.size() % 2)
        s.push_back('\0');
}

// Chunk ids are four printable ASCII characters (letters, digits, space and the few marks in use).
bool readableId(std::string_view b, std::size_t at) {
    for (std::size_t i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(b[at + i]);
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// The LIST INFO items libsndfile maps onto its strings.
struct InfoItem {
    const char* id;
    int kind;
};
constexpr std::array<InfoItem, 9> kKnownInfo{{{"INAM", SF_STR_TITLE},
                                              {"ICOP", SF_STR_COPYRIGHT},
                                              {"ISFT", SF_STR_SOFTWARE},
                                              {"IART", SF_STR_ARTIST},
                                              {"ICMT", SF_STR_COMMENT},
                                              {"ICRD", SF_STR_DATE},
                                              {"IPRD", SF_STR_ALBUM},
                                              {"ITRK", SF_STR_TRACKNUMBER},
                                              {"IGNR", SF_STR_GENRE}}};
// 0 means unknown, which is free for this because libsndfile's string types start at 1.
int knownInfoKind(std::string_view id) {
    for (const auto& k : kKnownInfo)
        if (id == k.id)
            return k.kind;
    return 0;
}

// A LIST chunk's payload begins with its four-character type, and the items follow from offset 4.
bool isList(const RiffChunk& c, std::string_view type) {
    return c.id == "LIST" && c.payload.size() >= 4 && std::string_view(c.payload).substr(0, 4) == type;
}

// The whole of n bytes at `at`, through pread or pwrite, again after EINTR; false on a failure
// or the end of the file.
template <class Byte, class Transfer>
bool wholeAt(Transfer transfer, int fd, Byte* p, std::size_t n, std::int64_t at) {
    while (n > 0) {
        const ssize_t done = transfer(fd, p, n, at);
        if (done < 0 && errno == EINTR)
            continue;
        // A count of 0 is the end of the file and sets no errno, which is why callers fall back to
        // EIO when errno is 0.
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<std::size_t>(done);
        at += done;
    }
    return true;
}
// The first MiB of a finished file (less if it is shorter): 0, or the errno of the failed read
// (EINVAL: fewer than 12 bytes, no RIFF head).
int readFileHead(int fd, std::string& head) {
    head.assign(1 << 20, '\0');
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    if (got < 12)
        return got < 0 ? errno : EINVAL;
    head.resize(static_cast<std::size_t>(got));
    return 0;
}
bool preadAll(int fd, char* p, std::size_t n, std::int64_t at) {
    return wholeAt(::pread, fd, p, n, at);
}
bool pwriteAll(int fd, const char* p, std::size_t n, std::int64_t at) {
    return wholeAt(::pwrite, fd, p, n, at);
}
} // namespace

// Walks the chunks from offset 12 until "data" and keeps a copy of each one passed. NeedMore asks
// for a longer prefix of the same file; the walk then starts again from the beginning, since
// nothing is kept between calls.
RiffHead parseRiffHead(std::string_view b) {
    RiffHead h;
    // Too short to judge fully, but four bytes that are not "RIFF" already settle it, so the
    // caller need not wait for more.
    if (b.size() < 12)
        h.status = b.size() >= 4 && b.substr(0, 4) != "RIFF" ? RiffHead::Status::NotRiff
                                                             : RiffHead::Status::NeedMore;
    if (b.size() < 12)
        return h;
    if (b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE")
        return h;
    std::size_t at = 12;
    for (;;) {
        if (b.size() < at + 8) {
            h.status = RiffHead::Status::NeedMore;
            h.endsInChunkHeader = true;
            return h;
        }
        const std::string id(b.substr(at, 4));
        const std::uint32_t size = le32(b, at + 4);
        if (id == "data") {
            h.dataHeader = static_cast<std::int64_t>(at);
            h.dataStart = static_cast<std::int64_t>(at + 8);
            h.dataSize = size;
            // Without a usable "fmt " chunk ahead of the audio the frame size is unknown, so such
            // a file is not accepted.
            h.status = h.blockAlign > 0 ? RiffHead::Status::Ok : RiffHead::Status::NotRiff;
            return h;
        }
        if (!readableId(b, at))
            return h;
        const std::size_t end = at + 8 + size + (size & 1u);
        // The pad byte is left out of this test: a chunk whose payload is complete is kept even if
        // its pad has not arrived, and the next round then reports NeedMore.
        if (b.size() < at + 8 + size) {
            h.status = RiffHead::Status::NeedMore;
            h.endsInChunk = id;
            return h;
        }
        h.chunks.push_back({id, std::string(b.substr(at + 8, size))});
        // The block alignment is the 16-bit field at payload bytes 12 and 13, hence the minimum of
        // 14. For 16-bit stereo it is 4.
        if (id == "fmt " && size >= 14)
            h.blockAlign = le16(b, at + 8 + 12);
        at = end;
    }
}

// Takes a LIST payload including its type and tells whether each item's stated size stays inside
// it. The end is checked before the pad is added, so a last odd item may lack its pad: 4 + 8 + 3 =
// 15 bytes fit. Fewer than 8 bytes left over at the end are ignored.
bool listItemsFit(std::string_view b) {
    std::uint64_t at = 4;
    while (at + 8 <= b.size()) {
        const std::uint32_t size = le32(b, static_cast<std::size_t>(at) + 4);
        at += 8 + std::uint64_t{size};
        if (at > b.size())
            return false;
        at += size & 1u;
    }
    return b.size() >= 4;
}

// Finds where chunks begin in bytes that may start with audio. The second argument is used as a
// byte offset from the start of the audio, so that only whole-frame positions are tried: with
// offset 10 and alignment 4 these are 2, 6, 10 and so on. The first position wins from which
// readable chunks follow one another exactly to the end; if there is none, the result is
// tail.size(), meaning all audio.
std::size_t trailingChunksStart(std::string_view tail, std::int64_t framesFromAudioStart, int blockAlign) {
    const auto align = static_cast<std::int64_t>(std::max(blockAlign, 1));
    for (std::size_t start = 0; start + 8 <= tail.size(); ++start) {
        if ((framesFromAudioStart + static_cast<std::int64_t>(start)) % align != 0)
            continue;
        std::size_t at = start;
        bool chain = false;
        while (at + 8 <= tail.size() && readableId(tail, at)) {
            const std::uint64_t size = le32(tail, at + 4);
            const std::uint64_t next = at + 8 + size;
            // The last chunk may end the tail with or without its pad byte.
            if (next == tail.size() || next + (size & 1u) == tail.size()) {
                chain = true;
                break;
            }
            if (next + (size & 1u) > tail.size())
                break;
            at = static_cast<std::size_t>(next + (size & 1u));
        }
        if (chain)
            return start;
    }
    return tail.size();
}

std::vector<RiffChunk> splitChunks(std::string_view b) {
    std::vector<RiffChunk> chunks;
    std::size_t at = 0;
    while (at + 8 <= b.size() && readableId(b, at)) {
        const std::uint32_t size = le32(b, at + 4);
        // A chunk cut short by the end of the bytes is kept with what is there: a stated size of
        // 100 with 20 bytes left gives a 20-byte payload. The loop condition keeps the subtraction
        // from going below zero.
        const std::size_t take = std::min<std::size_t>(size, b.size() - at - 8);
        chunks.push_back({std::string(b.substr(at, 4)), std::string(b.substr(at + 8, take))});
        at += 8 + take + (size & 1u);
    }
    return chunks;
}

// Builds everything up to the first audio byte, for a length known beforehand. The 32-bit size
// fields hold kRiffUnknownSize, which sends a reader to the 64-bit values in ds64.
std::string rf64Head(const RiffHead& head, std::uint64_t dataSize) {
    std::string before;
    for (const auto& c : head.chunks)
        appendChunk(before, c.id, c.payload);
    std::string s = "RF64";
    put32(s, kRiffUnknownSize);
    s += "WAVEds64";
    put32(s, 28);
    // RIFF head 12, ds64 chunk 36 (8 of header and 28 of payload), the copied chunks, and the data
    // header 8. With just a 16-byte "fmt " that is 12 + 36 + 24 + 8 = 80, and the RIFF size, which
    // leaves out its own first 8 bytes, is 72 plus the audio.
    const std::uint64_t headerBytes = 12 + 36 + before.size() + 8;
    put64(s, headerBytes - 8 + dataSize);
    put64(s, dataSize);
    put64(s, head.blockAlign > 0 ? dataSize / static_cast<std::uint64_t>(head.blockAlign) : 0);
    put32(s, 0);
    s += before;
    s += "data";
    put32(s, kRiffUnknownSize);
    return s;
}

// Handled chunks are skipped silently, while unfamiliar ones are named in `dropped`, which is
// added to and not cleared. INFO lists are split: items with a libsndfile string type are left to
// infoStrings, so they are not written twice, and the rest are gathered into a single new INFO
// list at the end.
std::vector<RiffChunk> chunksToCopy(const std::vector<RiffChunk>& chunks, std::vector<std::string>& dropped) {
    // Read and written by libsndfile, or about the encoding, the audio or the file's layout.
    static constexpr std::array<std::string_view, 14> kHandled{"fmt ", "fact", "data", "bext", "cue ",
                                                               "smpl", "inst", "PEAK", "JUNK", "junk",
                                                               "PAD ", "FLLR", "ds64", "filr"};
    static constexpr std::array<std::string_view, 6> kCopied{"iXML", "acid", "cart", "_PMX", "axml", "DISP"};
    std::vector<RiffChunk> copy;
    std::string unknownInfo;
    for (const auto& c : chunks) {
        if (std::find(kHandled.begin(), kHandled.end(), c.id) != kHandled.end())
            continue;
        if (std::find(kCopied.begin(), kCopied.end(), c.id) != kCopied.end()) {
            copy.push_back(c);
        } else if (isList(c, "adtl")) {
            copy.push_back(c);
        } else if (isList(c, "INFO")) {
            for (const auto& item : splitChunks(std::string_view(c.payload).substr(4)))
                if (knownInfoKind(item.id) == 0)
                    appendChunk(unknownInfo, item.id, item.payload);
        } else {
            dropped.push_back("the \"" + c.id + "\" chunk");
        }
    }
    if (!unknownInfo.empty())
        copy.push_back({"LIST", "INFO" + unknownInfo});
    return copy;
}

std::vector<std::pair<int, std::string>> infoStrings(const std::vector<RiffChunk>& chunks) {
    std::vector<std::pair<int, std::string>> strings;
    for (const auto& c : chunks)
        if (isList(c, "INFO"))
            for (const auto& item : splitChunks(std::string_view(c.payload).substr(4)))
                if (const int kind = knownInfoKind(item.id); kind != 0) {
                    std::string text = item.payload;
                    // Cuts the text at its first NUL, so a terminator or padding stored in the
                    // item does not become part of the string: "Take 1" with its NUL is 7 bytes
                    // and becomes 6 characters.
                    text.resize(std::strlen(text.c_str()));
                    if (!text.empty())
                        strings.emplace_back(kind, text);
                }
    return strings;
}

// Gives the payload alone, without id and size: a 4-byte count and 24 bytes per point, so two
// points make 52.
std::string cueChunk(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& idAndFrame) {
    std::string s;
    put32(s, static_cast<std::uint32_t>(idAndFrame.size()));
    for (const auto& [id, frame] : idAndFrame) {
        put32(s, id);
        put32(s, frame); // play order position
        s += "data";
        put32(s, 0); // chunk start
        put32(s, 0); // block start
        put32(s, frame);
    }
    return s;
}

// Writes the chunks behind the present end first and the RIFF size last, so a failed append leaves
// the old size in place.
int appendRiffChunks(int fd, const std::vector<RiffChunk>& chunks) {
    if (chunks.empty())
        return 0;
    char start[4];
    if (!preadAll(fd, start, 4, 0))
        return EINVAL;
    const std::string_view kind(start, 4);
    if (kind != "RIFF" && kind != "RF64")
        return EINVAL;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        return errno;
    std::string bytes(static_cast<std::size_t>(end % 2), '\0'); // the pad byte of an odd last chunk
    for (const auto& c : chunks)
        appendChunk(bytes, c.id, c.payload);
    if (!pwriteAll(fd, bytes.data(), bytes.size(), end))
        return errno ? errno : EIO;
    // The size leaves out the first 8 bytes: a file of 1044 bytes that gains a chunk with a
    // 10-byte payload gets 1044 + 18 - 8 = 1054.
    const std::uint64_t riffSize = static_cast<std::uint64_t>(end) + bytes.size() - 8;
    std::string size;
    if (kind == "RF64") { // the ds64 chunk, first after "WAVE", holds the 64-bit size
        put64(size, riffSize);
        // Offset 20 is the 12-byte head plus the 8-byte header of ds64.
        return pwriteAll(fd, size.data(), size.size(), 20) ? 0 : (errno ? errno : EIO);
    }
    if (riffSize > kRiffUnknownSize)
        return 0; // passes 4 GiB: the caller turns it into RF64, which corrects the size
    put32(size, static_cast<std::uint32_t>(riffSize));
    return pwriteAll(fd, size.data(), size.size(), 4) ? 0 : (errno ? errno : EIO);
}

// Renames each chunk with this id ahead of the audio to "JUNK" and zeroes its payload. The size
// stays the same, so nothing after it moves. The search covers what readFileHead returns, and
// finding no such chunk also gives 0.
int blankChunksBeforeAudio(int fd, const std::string& id) {
    std::string head;
    if (const int error = readFileHead(fd, head); error != 0)
        return error;
    if ((head.compare(0, 4, "RIFF") != 0 && head.compare(0, 4, "RF64") != 0) ||
        head.compare(8, 4, "WAVE") != 0)
        return EINVAL;
    for (std::size_t at = 12; at + 8 <= head.size();) {
        const std::uint32_t size = le32(head, at + 4);
        if (head.compare(at, 4, "data") == 0)
            break;
        if (head.compare(at, 4, id) == 0) {
            std::string junk = "JUNK";
            put32(junk, size);
            junk.append(size, '\0');
            if (!pwriteAll(fd, junk.data(), junk.size(), static_cast<std::int64_t>(at)))
                return errno ? errno : EIO;
        }
        at += 8 + size + (size & 1u);
    }
    return 0;
}

// Inserts a ds64 chunk into a finished WAV file in place, which grows it by 36 bytes. `audioBytes`
// is the true length of the audio, since the 32-bit field in the file may be unable to hold it.
int convertWavToRf64(int fd, std::uint64_t audioBytes) {
    std::string head;
    if (const int error = readFileHead(fd, head); error != 0)
        return error;
    const RiffHead h = parseRiffHead(head);
    if (h.status != RiffHead::Status::Ok)
        return EINVAL;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        return errno;
    const auto fileEnd = static_cast<std::uint64_t>(end);
    const auto dataStart = static_cast<std::uint64_t>(h.dataStart);
    if (dataStart + audioBytes > fileEnd)
        return EINVAL;
    constexpr std::uint64_t kDs64 = 36;

    // Everything after "WAVE" moves up by the ds64 chunk, from the end backwards.
    std::vector<char> buffer(1 << 22);
    std::uint64_t remaining = fileEnd - 12;
    while (remaining > 0) {
        const std::uint64_t n = std::min<std::uint64_t>(remaining, buffer.size());
        // Each block is read whole before it is written 36 bytes higher, and what it overwrites
        // has already been moved. Working from the front would destroy bytes not yet read.
        const std::uint64_t from = 12 + remaining - n;
        if (!preadAll(fd, buffer.data(), n, static_cast<std::int64_t>(from)) ||
            !pwriteAll(fd, buffer.data(), n, static_cast<std::int64_t>(from + kDs64)))
            return errno ? errno : EIO;
        remaining -= n;
    }
    std::string s = "RF64";
    put32(s, kRiffUnknownSize);
    s += "WAVEds64";
    put32(s, 28);
    put64(s, fileEnd + kDs64 - 8);
    put64(s, audioBytes);
    put64(s, h.blockAlign > 0 ? audioBytes / static_cast<std::uint64_t>(h.blockAlign) : 0);
    put32(s, 0);
    std::string unknown;
    put32(unknown, kRiffUnknownSize);
    // The new 48 bytes (12 + 36) fill the space up to the first moved chunk. The size field of
    // "data" is found at its old place plus the shift.
    if (!pwriteAll(fd, s.data(), s.size(), 0) ||
        !pwriteAll(fd, unknown.data(), 4, static_cast<std::int64_t>(h.dataHeader + 4 + kDs64)))
        return errno ? errno : EIO;
    // A fact chunk's 32-bit frame count is superseded by ds64's as well.
    std::size_t at = 12;
    for (const auto& c : h.chunks) {
        if (c.id == "fact" && c.payload.size() >= 4 &&
            !pwriteAll(fd, unknown.data(), 4, static_cast<std::int64_t>(at + 8 + kDs64)))
            return errno ? errno : EIO;
        // Retraces the old offsets from the parsed chunks, which parseRiffHead stored in file
        // order with complete payloads.
        at += 8 + c.payload.size() + (c.payload.size() & 1u);
    }
    return 0;
}

} // namespace ferrovox::render
