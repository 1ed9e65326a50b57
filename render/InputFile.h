// Opening an input: a file, or standard input ("-"). A WAV or AU stream on standard input is
// read as it comes; a pipe carrying any other format is first kept whole in a hidden temporary
// file (in $TMPDIR), as libsndfile reads those only from files. A WAV whose data size cannot be
// right (0, 0xFFFFFFFF, a streaming writer's placeholder on a stream, a size that disagrees
// with the file's length, any 32-bit size of a file past 4 GiB) is read to the end of its file
// or stream, or to the chunks that follow its audio, with a warning.
#pragma once

#include "InputSource.h"
#include "RiffChunks.h"
#include "SoundFile.h"

#include <memory>
#include <string>
#include <vector>

namespace ferrovox::render {

struct InputFile {
    std::string name; // as given ("-" for standard input)
    std::unique_ptr<InputSource> source;
    SoundFile file; // reads from `source`, so declared after it
    SF_INFO info{}; // frames is SF_COUNT_MAX where the length is not known before the end
    bool fromPipe = false;
    bool spooled = false; // a pipe kept in a temporary file first
    // The file ends before its header says (libsndfile read what is there and noted it).
    bool shorterThanHeader = false;
    // The file is cut off in a way its decoder does not report (an Ogg stream without its last page).
    std::string cutOff;
    // Why the header's data size was not used ("" when it was).
    std::string mended;
    // A RIFF input's chunks beside its audio (before it, and after it where libsndfile did not read them).
    std::vector<RiffChunk> chunks;
    std::vector<RiffChunk> trailingChunks; // found after audio of unknown length
    // Where the audio of a RIFF stream whose data size is right ends (its pad byte included); -1 otherwise.
    std::int64_t streamAudioEnd = -1;
    bool lengthKnown() const { return info.frames != SF_COUNT_MAX; }
};

// Throws RenderError (exit 2) naming the input.
InputFile openInput(const std::string& name);

// The folder for temporary files ($TMPDIR, else /tmp); throws RenderError naming `subject`
// and `purpose` when it is missing or not a folder.
std::string temporaryFolder(const std::string& subject, const std::string& purpose);

} // namespace ferrovox::render
