// What a file carries beside its audio, taken from the input into the output wherever the
// output's container has a place for it: the channel layout (a WAVE_FORMAT_EXTENSIBLE mask, an
// AIFF or CAF channel layout), Broadcast WAV information (bext: time reference, originator,
// description, coding history), cue points, loops and the other instrument data, and the
// strings (title, artist, comment, date, ...). The software string becomes ferrovox-render's.
// The WAV chunks libsndfile does not carry (iXML, acid, cue labels, INFO items it does not
// know) are copied as they are into RIFF outputs (WAV and RF64), and so are the cue points of
// an RF64 output, which libsndfile's RF64 writer leaves out; they go after the audio once the
// file is complete, with their exact sizes.
// Everything else goes in before the first frame is written, as some writers require.
#pragma once

#include "RiffChunks.h"

#include <sndfile.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ferrovox::render {

struct FileMetadata {
    std::vector<std::pair<int, std::string>> strings; // SF_STR_* and text
    std::vector<std::byte> broadcast;                 // an SF_BROADCAST_INFO_VAR, empty if none
    std::vector<SF_CUE_POINT> cues;
    std::optional<SF_INSTRUMENT> instrument;
    std::vector<int> channelMap;        // SF_CHANNEL_MAP_* per channel, empty if none
    std::vector<RiffChunk> riffChunks;  // copied as they are into RIFF outputs
    std::vector<std::string> notCopied; // the input's chunks that describe its audio or are unknown
};

FileMetadata readMetadata(SNDFILE* in, int channels);

// Whether `format` is RIFF-based (WAV, RF64), so that copied WAV chunks can be added to it.
bool holdsRiffChunks(int format);
// A copied chunk as the report names it ("the cue labels (LIST adtl)", "the \"iXML\" chunk").
std::string describeChunk(const RiffChunk& chunk);

// Writes what `format`'s container can hold, with `software` as the software string, and
// returns what it could not (for the report), such as "cue points" or "the album string".
// `append` gets the chunks to add to a RIFF output once libsndfile has finished it.
std::vector<std::string> writeMetadata(SNDFILE* out, int format, const FileMetadata& metadata,
                                       const std::string& software, std::vector<RiffChunk>& append);

// Which SF_STR_* strings a container keeps.
bool containerHoldsString(int format, int kind);

} // namespace ferrovox::render
