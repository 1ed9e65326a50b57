// Renders one audio file through the strip: libsndfile reads the input block by block, the
// stereo engine (or one mono engine per channel) processes each block as one processing call,
// and the result goes to a temporary file that replaces OUT only when everything succeeded.
// What the input carries beside its audio goes along (Metadata.h); the output's format is
// chosen by OutputFormat.h; the strips start as StripBank.h describes.
#pragma once

#include "CommandLine.h"
#include "Loudness.h"
#include "ParameterSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ferrovox::render {

class ProgressBar;

struct RenderJob {
    std::string input;             // a file, or "-" for standard input
    std::string output;            // a file, "-" for standard output, or a device
    std::string type;              // the output type (--type); "" for OUT's extension
    std::vector<std::string> keep; // other files OUT must not replace (the presets, a batch's inputs)
    const ParameterSet* params = nullptr;
    Precision precision = Precision::Entry32;
    SampleFormat format = SampleFormat::Input;
    std::string formatName; // as the user gave it, for messages
    int block = 512;
    bool mono = false;
    bool glideIn = false;                  // start as a fresh plug-in instance, gliding in from silence
    bool dither = false;                   // TPDF dither for integer output of 24 bits or fewer
    bool force = false;                    // replace a write-protected output
    bool progress = false;                 // a bar of its own on stderr for inputs longer than a few seconds
    ProgressBar* sharedProgress = nullptr; // or frames counted into a batch's bar
    std::string plot;                      // a picture of the render (.png or .svg); "" for none

    // OUT is named after the input (-o): without an extension, it takes the input's type.
    bool typeFromInput = false;
    // Once OUT is written, a signal names it as kept (a batch's files not yet reported).
    bool namedOnSignal = false;
};

struct ChannelLevels {
    double peak = 0.0;
    double sumSquares = 0.0;
    double sumScaledSquares = 0.0; // of the samples times 2^-512, for levels whose squares overflow
    std::int64_t nan = 0;          // samples that are not numbers
    std::int64_t infinite = 0;     // and infinities (both left out of peak and RMS)
    std::int64_t huge = 0;         // finite samples beyond +80 dBFS
    std::int64_t beyondFloat = 0;  // and of them, those a float cannot hold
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
    bool glideIn = false;
    std::string outputFormat;
    bool discarded = false; // the output was /dev/null: nothing was written
    bool dithered = false;
    std::vector<ChannelLevels> in;
    std::vector<ChannelLevels> out;
    std::vector<std::int64_t> clipped; // per channel, for integer output; empty otherwise
    std::vector<std::string> notes;    // the format chosen and why, metadata that had no place
    std::vector<std::string> warnings; // clipping, a cut-off input, input that is not finite
    // The input ended before its stated end, or on a decoder's or the system's error: what was
    // read was rendered, and a warning says how much is missing.
    bool incomplete = false;
    double seconds = 0.0; // wall-clock time of reading, processing and writing
    // EBU R128 loudness of input and output; the meters stay for a batch's figures.
    std::shared_ptr<const LoudnessMeter> loudnessIn, loudnessOut;
    LoudnessFigures loudIn, loudOut;
    std::string plot; // the picture written, if any
};

// A job with the command line's settings for one input and its output.
RenderJob renderJobFor(const Options& o, const ParameterSet& params, const std::string& input,
                       const std::string& output);

// Throws RenderError: exit code 2 for user errors (found before any output exists), 1 for
// failures while writing.
RenderSummary renderFile(const RenderJob& job);

// The software string written into outputs: "ferrovox-render <version>".
std::string softwareName();

} // namespace ferrovox::render
