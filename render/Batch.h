// Several inputs in one command (`ferrovox-render IN... -o FOLDER`): each file renders as it
// would alone (its own strips, seeded as in a fresh process, so the output is the same bytes),
// on --jobs threads at a time (fewer, with a note, where the limit of open files allows fewer).
// A file that fails is named on stderr and the others go on. The reports come in the order of
// the inputs, then a summary: files written and failed, the audio's total length and the
// real-time factor. A signal names the outputs that were complete but not yet reported: they
// stay. An input without an extension gives an output of its own type, under its own name.
#pragma once

#include "CommandLine.h"
#include "ParameterSet.h"

#include <string>
#include <vector>

namespace ferrovox::render {

// The output of each input; throws RenderError (exit 2) when an input is listed twice, two
// inputs would write one file, or an output would replace an input or a preset.
std::vector<std::string> planBatchOutputs(const Options& o);

// Renders every input into its output of `outputs` (from planBatchOutputs); returns the exit code
// (0, or kBatchFailureExit when any file failed). `keep` lists further files no output may
// replace (the presets). The summary gives the batch's loudness, all inputs and all outputs
// each measured as one programme; `json` (if given) receives the JSON report.
int runBatch(const Options& o, const std::vector<std::string>& outputs, const ParameterSet& params,
             const std::vector<std::string>& keep, bool progress, std::string* json = nullptr);

} // namespace ferrovox::render
