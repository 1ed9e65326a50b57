// Renders one audio file through the strip: libsndfile reads the input block by block, the
// stereo engine (or one mono engine per channel) processes each block as one processing call,
// and the result goes to a temporary file that replaces OUT only when everything succeeded.
#pragma once

#include "CommandLine.h"
#include "ParameterSet.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace ferrovox::render {

struct RenderJob {
    std::string input;
    std::string output;
    std::vector<std::string> keep; // other files OUT must not replace (the presets read)
    const ParameterSet* params = nullptr;
    Precision precision = Precision::Entry32;
    SampleFormat format = SampleFormat::Input;
    std::string formatName; // as the user gave it, for messages
    int block = 512;
    bool mono = false;
    bool progress = false; // a progress bar on stderr for inputs longer than a few seconds
    const volatile std::sig_atomic_t* cancel = nullptr; // set by a signal: stop, write nothing
};

struct ChannelLevels {
    double peak = 0.0;
    double sumSquares = 0.0;
};

struct RenderSummary {
    std::string input;
    std::string output;
    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    bool monoStrips = false;
    Precision precision = Precision::Entry32;
    int block = 0;
    std::string outputFormat;
    std::vector<ChannelLevels> in;
    std::vector<ChannelLevels> out;
    double seconds = 0.0; // wall-clock time of reading, processing and writing
};

// Throws RenderError: exit code 2 for user errors (checked before any output exists), 1 for
// failures while writing, 130 when cancelled.
RenderSummary renderFile(const RenderJob& job);

// Duration, peak and RMS in and out per channel (dBFS), and the real-time factor.
std::string formatReport(const RenderSummary& s);

} // namespace ferrovox::render
