// The output's libsndfile format: the container from OUT's extension (or --type), the sample
// format from --format or the input's, and the exceptions that keep every output able to hold
// its audio:
// - an input encoding the container has no form for (MP3, Vorbis or Opus into WAV) is written
//   as 32-bit float, or as 24-bit integers where the container holds no float (FLAC);
// - a WAV output whose audio passes 4 GiB is RF64: chosen at the start where the input's
//   length is known from plain samples, otherwise the finished WAV is turned into RF64 once it
//   is complete; AIFF and AU outputs that large are refused (their sizes are 32-bit);
// - a WAV output of an input that names its channels (a channel mask) is WAVE_FORMAT_EXTENSIBLE.
#pragma once

#include "CommandLine.h"

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace ferrovox::render {

struct FormatRequest {
    std::string name; // the output, for messages
    std::string type; // the output type: an extension such as "wav" or "flac" (lower case)
    SampleFormat sampleFormat = SampleFormat::Input;
    std::string sampleFormatName; // as given to --format, for messages
    SF_INFO input{};
    bool channelMap = false; // the input names its channels
    // input.frames is what the input holds (plain samples from a header that agrees with the
    // file), not an estimate or unknown
    bool lengthTrusted = false;
};

struct FormatChoice {
    int format = 0;
    std::string note; // why the container or sample format differs from what was asked, or ""
};

// Throws RenderError (exit 2) naming the output or the option.
FormatChoice chooseOutputFormat(const FormatRequest& request);

// The libsndfile container for a file extension or --type ("flac", "aif", ...); 0 if none.
int containerForType(const std::string& type);
// "flac" for "Take 1.FLAC"; "" without an extension.
std::string lowerExtension(const std::string& path);
// The extension libsndfile's own list gives a container ("wav", "aiff", ...).
std::string extensionOf(int format);

// libsndfile's name of a container or sample format ("WAV (Microsoft)", "32 bit float").
std::string formatName(int format);
std::string describeFormat(int format); // "WAV (Microsoft), 32 bit float"
// The short name of a format's container for messages: "WAV", "AIFF", "FLAC", "Ogg", "MP3", ...
std::string containerName(int format);

int integerBits(int format);                     // 8, 16, 24 or 32 for integer PCM, 0 otherwise
std::int64_t bytesPerFrame(const SF_INFO& info); // 0 for compressed formats
// The most audio data a container's 32-bit sizes can describe, or -1 for no such limit.
std::int64_t maxAudioBytes(int format);
// WAV, plain or WAVE_FORMAT_EXTENSIBLE.
bool isWaveContainer(int format);
// Formats whose writers give no valid file without audio (FLAC, MP3, Opus).
bool needsAudio(int format);

// Opens the format's writer on nothing and writes one silent frame, so an encoder's refusal
// of these settings (Vorbis at 384 kHz) shows before any work starts. Throws RenderError.
void tryWriter(const std::string& name, const SF_INFO& info);

} // namespace ferrovox::render
