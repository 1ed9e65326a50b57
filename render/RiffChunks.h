// The chunks of a RIFF WAVE file, read and written by the renderer itself where libsndfile
// cannot: finding the audio of a WAV whose data size cannot be right (a streaming writer's
// placeholder, a size that wrapped past 4 GiB), the chunks after audio of unknown length, the
// chunks libsndfile does not carry (iXML, acid, cue labels, unknown INFO items), and turning a
// finished WAV whose audio passed 4 GiB into RF64 in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovox::render {

inline constexpr std::uint32_t kRiffUnknownSize = 0xFFFFFFFFu;
// What sox and other streaming writers put in a data size they cannot fill in.
inline constexpr std::uint32_t kRiffPlaceholderSize = 0x7FFFF000u;

struct RiffChunk {
    std::string id;      // four characters
    std::string payload; // the bytes after the size, without the pad byte
};

// The start of a RIFF WAVE file up to its data chunk.
struct RiffHead {
    enum class Status { NotRiff, NeedMore, Ok };
    Status status = Status::NotRiff;
    std::int64_t dataHeader = 0;    // offset of the "data" chunk's header
    std::int64_t dataStart = 0;     // offset of its first audio byte
    std::uint32_t dataSize = 0;     // as written
    int blockAlign = 0;             // bytes per frame, from "fmt "
    std::vector<RiffChunk> chunks;  // the chunks before "data", "fmt " included
    bool endsInChunkHeader = false; // NeedMore: the bytes end inside a chunk's 8-byte header
    std::string endsInChunk;        // NeedMore: the id of the chunk whose payload the bytes end in
};

// Parses `bytes`, the first bytes of a file. NeedMore: the data chunk's header is not in them yet.
RiffHead parseRiffHead(std::string_view bytes);

// Whether a LIST chunk's items (after its four-character type) each end inside it; the last
// may lack its pad byte.
bool listItemsFit(std::string_view listPayload);

// Where chunks that run exactly to the end of `tail` begin: the smallest offset at which
// (base + offset) is a whole number of `blockAlign` frames after the audio's start and a chain
// of chunks with readable ids ends exactly at the end; tail.size() when there is none.
std::size_t trailingChunksStart(std::string_view tail, std::int64_t framesFromAudioStart, int blockAlign);
std::vector<RiffChunk> splitChunks(std::string_view bytes);

// A RIFF WAVE head presented as RF64, its audio `dataSize` bytes long (with the original's
// chunks before the data kept), for a reader that trusts only 64-bit sizes.
std::string rf64Head(const RiffHead& head, std::uint64_t dataSize);

// What of `chunks` (an input's, before and after its audio) libsndfile neither reads nor
// writes, to be copied into a RIFF output as they are: iXML, acid, cart, XMP, the cue labels
// (LIST adtl) and a LIST INFO of the items libsndfile does not know. `dropped` gets the names of
// the chunks that are left out, as they describe the input's audio rather than the file.
std::vector<RiffChunk> chunksToCopy(const std::vector<RiffChunk>& chunks, std::vector<std::string>& dropped);

// The strings libsndfile reads from LIST INFO items, as SF_STR_* kinds with text, from chunks it
// did not see (after audio of unknown length).
std::vector<std::pair<int, std::string>> infoStrings(const std::vector<RiffChunk>& chunks);

// A WAV "cue " chunk's payload for points at these frames, with these ids.
std::string cueChunk(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& idAndFrame);

// Adds `chunks` at the end of the finished RIFF or RF64 file in `fd` and corrects its size.
// Returns 0, or the errno of the failed call (EINVAL: not such a file).
int appendRiffChunks(int fd, const std::vector<RiffChunk>& chunks);

// Turns every chunk called `id` before the audio of the finished RIFF or RF64 file in `fd` into
// padding ("JUNK" of zeros, the same size). Returns 0, or the errno of the failed call.
int blankChunksBeforeAudio(int fd, const std::string& id);

// Turns the finished WAV in `fd`, whose audio is `audioBytes` long (its 32-bit sizes wrapped),
// into RF64 in place: a ds64 chunk after "WAVE" carries the sizes, the rest moves up by its
// length. Returns 0, or the errno of the failed call (EINVAL: not the WAV expected).
int convertWavToRf64(int fd, std::uint64_t audioBytes);

} // namespace ferrovox::render
