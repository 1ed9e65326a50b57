/*
 * Carries a file's metadata from libsndfile's reader to its writer. Reading collects text strings,
 * broadcast information, cue points, instrument data and channel layout into a FileMetadata;
 * writing sets what the output container can hold and returns a readable list of what it cannot.
 * The small predicates on the format decide between the two, so a change in what a container is
 * given has to be made there. Chunks that do not go through libsndfile's commands are handed back
 * in `append` for the caller to write.
 */
#include "Metadata.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace ferrovox::render {

namespace {
// libsndfile takes coding histories up to just below 16 KiB.
constexpr std::size_t kMaxCodingHistory = 16 * 1024 - 256;

using BroadcastInfo = SF_BROADCAST_INFO_VAR(kMaxCodingHistory);

// An SF_CUES_VAR(count) as bytes: the count, then the points.
constexpr std::size_t kCuePointsOffset = offsetof(SF_CUES, cue_points);
// SF_CUES has a fixed number of points, so a buffer of the exact size is built by hand. The vector
// starts zeroed, and the count is copied to offset 0, where libsndfile expects it ahead of the
// points.
std::vector<std::byte> cueBuffer(std::uint32_t count) {
    std::vector<std::byte> bytes(kCuePointsOffset + std::size_t{count} * sizeof(SF_CUE_POINT));
    std::memcpy(bytes.data(), &count, sizeof count);
    return bytes;
}

// A format also carries the sample encoding and byte order; without the mask, a 24-bit WAV would
// not compare equal to SF_FORMAT_WAV.
int containerOf(int format) {
    return format & SF_FORMAT_TYPEMASK;
}
bool isWave(int format) {
    return containerOf(format) == SF_FORMAT_WAV || containerOf(format) == SF_FORMAT_WAVEX;
}
// What each container keeps, as libsndfile writes and reads it back.
bool holdsBroadcast(int format) {
    return isWave(format) || containerOf(format) == SF_FORMAT_RF64;
}
// RF64 is listed although writeMetadata deals with its cues before it asks here, by way of a chunk
// of its own.
bool holdsCues(int format) {
    return isWave(format) || containerOf(format) == SF_FORMAT_AIFF || containerOf(format) == SF_FORMAT_RF64;
}
bool isRiff(int format) {
    return isWave(format) || containerOf(format) == SF_FORMAT_RF64;
}
// The wording that ends up in the list of dropped items. A payload shorter than four bytes matches
// neither list type and is named by its id; past the INFO test the payload has at least four
// bytes, which substr(4) relies on. A list with INAM and IART reads "the INFO items INAM, IART".
std::string chunkName(const RiffChunk& c) {
    if (c.id == "LIST" && c.payload.compare(0, 4, "adtl") == 0)
        return "the cue labels (LIST adtl)";
    if (c.id == "LIST" && c.payload.compare(0, 4, "INFO") == 0) {
        std::string ids;
        for (const auto& item : splitChunks(std::string_view(c.payload).substr(4)))
            ids += (ids.empty() ? "" : ", ") + item.id;
        return "the INFO items " + ids;
    }
    return "the \"" + c.id + "\" chunk";
}
// Plain mono and left-right stereo: what a file of one or two channels means without a layout,
// so a type that stores none loses nothing.
bool impliedLayout(const std::vector<int>& map) {
    // A single channel marked as centre is mono in effect, so it counts as implied too.
    if (map.size() == 1)
        return map[0] == SF_CHANNEL_MAP_MONO || map[0] == SF_CHANNEL_MAP_CENTER ||
               map[0] == SF_CHANNEL_MAP_FRONT_CENTER;
    return map.size() == 2 && ((map[0] == SF_CHANNEL_MAP_LEFT && map[1] == SF_CHANNEL_MAP_RIGHT) ||
                               (map[0] == SF_CHANNEL_MAP_FRONT_LEFT && map[1] == SF_CHANNEL_MAP_FRONT_RIGHT));
}
bool holdsInstrument(int format) {
    return isWave(format);
}
bool holdsChannelMap(int format) {
    switch (containerOf(format)) {
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_CAF:
        return true;
    default:
        return false;
    }
}

const char* stringName(int kind) {
    switch (kind) {
    case SF_STR_TITLE:
        return "title";
    case SF_STR_COPYRIGHT:
        return "copyright";
    case SF_STR_SOFTWARE:
        return "software";
    case SF_STR_ARTIST:
        return "artist";
    case SF_STR_COMMENT:
        return "comment";
    case SF_STR_DATE:
        return "date";
    case SF_STR_ALBUM:
        return "album";
    case SF_STR_LICENSE:
        return "license";
    case SF_STR_TRACKNUMBER:
        return "track number";
    case SF_STR_GENRE:
        return "genre";
    default:
        return "text";
    }
}
} // namespace

// Kinds refused here are reported by writeMetadata as dropped, and a container not listed holds no
// strings at all.
bool containerHoldsString(int format, int kind) {
    switch (containerOf(format)) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
        return kind != SF_STR_LICENSE;
    case SF_FORMAT_AIFF:
        return kind == SF_STR_TITLE || kind == SF_STR_COPYRIGHT || kind == SF_STR_SOFTWARE ||
               kind == SF_STR_ARTIST || kind == SF_STR_COMMENT;
    case SF_FORMAT_MPEG:
        return kind != SF_STR_COPYRIGHT && kind != SF_STR_LICENSE;
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_CAF:
        return true;
    default:
        return false;
    }
}

// Whatever the file lacks is left empty in the result, which writeMetadata takes as nothing to
// carry over. The riffChunks are not filled here, as libsndfile's commands are not where they come
// from.
FileMetadata readMetadata(SNDFILE* in, int channels) {
    FileMetadata m;
    // An empty string counts as absent, so it is neither written nor reported as dropped.
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
        if (const char* text = sf_get_string(in, kind); text && *text)
            m.strings.emplace_back(kind, text);

    // On the heap because the structure is about 16 KiB, and zeroed so that no stray bytes are
    // carried along.
    auto broadcast = std::make_unique<BroadcastInfo>();
    std::memset(broadcast.get(), 0, sizeof(BroadcastInfo));
    if (sf_command(in, SFC_GET_BROADCAST_INFO, broadcast.get(), sizeof(BroadcastInfo)) == SF_TRUE) {
        // Only as much as the history uses: libsndfile refuses a larger structure.
        const std::size_t history = std::min<std::size_t>(broadcast->coding_history_size, kMaxCodingHistory);
        // Never less than the standard structure, whose history field has 256 characters: a
        // history of 100 bytes still gives sizeof(SF_BROADCAST_INFO), one of 1000 gives the offset
        // of the history plus 1000.
        const std::size_t used =
            std::max(sizeof(SF_BROADCAST_INFO), offsetof(BroadcastInfo, coding_history) + history);
        m.broadcast.resize(used);
        std::memcpy(m.broadcast.data(), broadcast.get(), used);
    }

    std::uint32_t cueCount = 0;
    if (sf_command(in, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount) == SF_TRUE && cueCount > 0) {
        std::vector<std::byte> cues = cueBuffer(cueCount);
        if (sf_command(in, SFC_GET_CUE, cues.data(), static_cast<int>(cues.size())) == SF_TRUE) {
            std::uint32_t got = 0;
            std::memcpy(&got, cues.data(), sizeof got);
            // The count that comes back is capped at the one the buffer was sized for, so the copy
            // stays inside it.
            m.cues.resize(std::min(got, cueCount));
            std::memcpy(m.cues.data(), cues.data() + kCuePointsOffset, m.cues.size() * sizeof(SF_CUE_POINT));
        }
    }

    SF_INSTRUMENT instrument{};
    if (sf_command(in, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE)
        m.instrument = instrument;

    // libsndfile wants exactly one int per channel, so `channels` has to be the count of the
    // opened file.
    std::vector<int> map(static_cast<std::size_t>(channels));
    if (sf_command(in, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
        SF_TRUE)
        m.channelMap = map;
    return m;
}

bool holdsRiffChunks(int format) {
    return isRiff(format);
}
std::string describeChunk(const RiffChunk& chunk) {
    return chunkName(chunk);
}

// Call it before any audio is written, since libsndfile does not accept new broadcast information
// after that. `append` is added to, not cleared, and its chunks are the caller's to write.
std::vector<std::string> writeMetadata(SNDFILE* out, int format, const FileMetadata& m,
                                       const std::string& software, std::vector<RiffChunk>& append) {
    std::vector<std::string> dropped;
    for (const auto& [kind, text] : m.strings) {
        // The source's software string names the program that made the source; the output gets
        // `software` instead, so this is not reported as a loss.
        if (kind == SF_STR_SOFTWARE)
            continue;
        if (containerHoldsString(format, kind)) {
            sf_set_string(out, kind, text.c_str());
            // "2021-05-14" has ten characters and is reported as shortened, while "2021" passes
            // whole.
            if (kind == SF_STR_DATE && containerOf(format) == SF_FORMAT_MPEG && text.size() > 4)
                dropped.emplace_back("the date's month and day (an MP3's ID3 tag keeps the year)");
        } else
            dropped.push_back(std::string("the ") + stringName(kind) + " string");
    }
    if (containerHoldsString(format, SF_STR_SOFTWARE))
        sf_set_string(out, SF_STR_SOFTWARE, software.c_str());

    if (!m.broadcast.empty()) {
        if (holdsBroadcast(format))
            sf_command(out, SFC_SET_BROADCAST_INFO, const_cast<std::byte*>(m.broadcast.data()),
                       static_cast<int>(m.broadcast.size()));
        else
            dropped.emplace_back("the broadcast information (bext)");
    }

    if (!m.cues.empty()) {
        // For RF64 the points go out as a chunk built here, keeping just each cue's index and
        // sample offset.
        if (containerOf(format) == SF_FORMAT_RF64) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> points;
            for (const auto& c : m.cues)
                points.emplace_back(static_cast<std::uint32_t>(c.indx), c.sample_offset);
            append.push_back({"cue ", cueChunk(points)});
        } else if (holdsCues(format)) {
            std::vector<std::byte> cues = cueBuffer(static_cast<std::uint32_t>(m.cues.size()));
            for (std::size_t i = 0; i < m.cues.size(); ++i) {
                SF_CUE_POINT c = m.cues[i];
                // AIFF markers carry only the sample offset; WAV cues also name their chunk.
                if (c.fcc_chunk == 0 && isWave(format)) {
                    // Read from an AIFF marker at frame 48000, the cue then names the data chunk
                    // and has position 48000 as well.
                    c.fcc_chunk = 0x61746164; // "data"
                    c.position = c.sample_offset;
                }
                if (c.chunk_start == -1) // as libsndfile's RF64 reader gives it: the one data chunk
                    c.chunk_start = 0;
                // Copied bytewise, as the buffer is plain bytes and not an array of SF_CUE_POINT.
                std::memcpy(cues.data() + kCuePointsOffset + i * sizeof c, &c, sizeof c);
            }
            sf_command(out, SFC_SET_CUE, cues.data(), static_cast<int>(cues.size()));
        } else {
            dropped.emplace_back("the cue points");
        }
    }

    // The whole instrument is kept or dropped as one, and the message mentions loops only when
    // there are some.
    if (m.instrument) {
        if (holdsInstrument(format))
            sf_command(out, SFC_SET_INSTRUMENT, const_cast<SF_INSTRUMENT*>(&*m.instrument),
                       sizeof(SF_INSTRUMENT));
        else
            dropped.emplace_back(m.instrument->loop_count > 0 ? "the loops and instrument data"
                                                              : "the instrument data");
    }

    // Plain stereo going to FLAC passes without a note, since two channels already mean left and
    // right there. A surround layout going to FLAC is reported, and a container that stores
    // layouts is given even the plain ones.
    if (!m.channelMap.empty() && !(impliedLayout(m.channelMap) && !holdsChannelMap(format))) {
        // libsndfile's AIFF and CAF writers know only the common layouts, and say so.
        if (!holdsChannelMap(format) ||
            sf_command(out, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(m.channelMap.data()),
                       static_cast<int>(m.channelMap.size() * sizeof(int))) != SF_TRUE)
            dropped.emplace_back("the channel layout");
    }

    // A RIFF output takes each chunk unchanged, after the RF64 cue chunk if one was added above.
    // For other containers the chunk is named as dropped, except cue labels going to AIFF.
    for (const auto& c : m.riffChunks)
        if (!isRiff(format)) {
            // AIFF markers take the cue labels as their names.
            if (!(containerOf(format) == SF_FORMAT_AIFF && c.id == "LIST" &&
                  c.payload.compare(0, 4, "adtl") == 0))
                dropped.push_back(chunkName(c));
        } else {
            append.push_back(c);
        }
    return dropped;
}

} // namespace ferrovox::render
