// Opening an input: a file, or standard input ("-"). Standard input that is not a regular file
// (a pipe) is first kept whole in a hidden temporary file, so every format libsndfile reads
// from files also comes through a pipe, with its length known before the render starts.
#pragma once

#include "SoundFile.h"

#include <string>

namespace ferrovox::render {

struct InputFile {
    std::string name; // as given ("-" for standard input)
    SoundFile file;
    SF_INFO info{};
    bool fromPipe = false;
    // The file ends before its header says (libsndfile read what is there and noted it).
    bool shorterThanHeader = false;
};

// Throws RenderError (exit 2) naming the input.
InputFile openInput(const std::string& name);

} // namespace ferrovox::render
