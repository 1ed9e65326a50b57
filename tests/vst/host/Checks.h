// The checks the test host runs against one plug-in file. Each runs in a fresh process, so
// the first instance a golden check creates draws the noise seeds a fresh process gets.
#pragma once

#include "VstHost.h"

#include <string>
#include <vector>

namespace vsthost {

using pluginhost::Report;

void checkExports(const Module& module, Report& r);
void checkRecord(EntryProc entry, Report& r);
void checkIdentity(EntryProc entry, Report& r);
void checkTexts(EntryProc entry, Report& r);
void checkChunk(EntryProc entry, Report& r);
void checkIndexes(EntryProc entry, Report& r);
void checkProcessing(EntryProc entry, Report& r);

// States that every format exchanges: export-chunk sets control i to (i + 1) / 32 and writes the
// chunk to `path`; import-chunk loads each file (saved by any format and build) and checks that
// every parameter takes its value from it and the chunk saves back byte for byte.
void exportChunk(EntryProc entry, const std::string& path, Report& r);
void importChunks(EntryProc entry, const std::vector<std::string>& paths, Report& r);
// The factory preset programs (.fxp) of a folder, each with the 64-bit golden of its values: the
// program loads as a preset chunk, every index takes its value, and the instance renders the golden.
void checkPresets(EntryProc entry, const std::string& presetDir, const std::string& goldenDir, Report& r);

// Replays a golden render through the plug-in. mode: f32, f32-inplace, f64, f64-inplace, or
// alternate (even calls through the 32-bit entry out of place, odd calls through the 64-bit
// entry in place, each held to the golden of its width). `dumpPath` (may be empty) receives
// the output as raw little-endian doubles, channel after channel. Every sample must match
// exactly.
void checkGolden(EntryProc entry, const std::string& mode, const std::string& f32Path,
                 const std::string& f64Path, const std::string& dumpPath, Report& r);

} // namespace vsthost
