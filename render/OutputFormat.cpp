/*
 * Decides which libsndfile container and sample format an output gets, and answers questions about
 * a format value: its names, extension, frame size and size limit. chooseOutputFormat leads the
 * way: the type text becomes a container, candidate sample formats are tried in order against
 * libsndfile's check, and the expected audio size may then turn a WAV into RF64. tryWriter goes
 * further than that check by really encoding a frame. A format int holds the container under
 * SF_FORMAT_TYPEMASK and the samples under SF_FORMAT_SUBMASK, so the halves are joined with | and
 * must be masked before comparing.
 */
#include "OutputFormat.h"

#include "Errors.h"
#include "SoundFile.h"
#include "SoundSink.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace ferrovox::render {

namespace {
// Room left in a 32-bit size for the header and the metadata chunks beside the audio.
constexpr std::int64_t kHeaderReserve = 1 << 20;

int subtypeFor(SampleFormat f) {
    switch (f) {
    case SampleFormat::Float:
        return SF_FORMAT_FLOAT;
    case SampleFormat::Double:
        return SF_FORMAT_DOUBLE;
    case SampleFormat::Pcm24:
        return SF_FORMAT_PCM_24;
    case SampleFormat::Pcm16:
        return SF_FORMAT_PCM_16;
    case SampleFormat::Input:
        break;
    }
    // Input names no format of its own and yields 0; chooseOutputFormat calls this only for an
    // explicitly requested sample format.
    return 0;
}

// Sample formats stored as they are, which another container may hold as well.
bool isPlainSamples(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return true;
    default:
        return false;
    }
}

// A fresh SF_INFO carries the candidate format with the input's rate and channel count, so the
// input's own format plays no part in the answer.
bool checks(int format, const SF_INFO& input) {
    SF_INFO info{};
    info.samplerate = input.samplerate;
    info.channels = input.channels;
    info.format = format;
    return sf_format_check(&info) != 0;
}

std::string gib(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    return text;
}
} // namespace

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // extension() keeps the dot, so "Take.WAV" gives ".WAV" and ends as "wav"; a name without an
    // extension stays empty.
    if (!ext.empty())
        ext.erase(0, 1);
    for (auto& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Comparisons are exact, so the type must already be in lower case. Returns 0 when neither the
// aliases nor libsndfile's own list knows it.
int containerForType(const std::string& type) {
    struct Alias {
        const char* type;
        int format;
    };
    // Looked up before libsndfile's list, so these win. "ogg" and "opus" give the same container,
    // which is why chooseOutputFormat looks at the type text again to pick the codec.
    static constexpr Alias kAliases[] = {
        {"wav", SF_FORMAT_WAV},   {"wave", SF_FORMAT_WAV},  {"aif", SF_FORMAT_AIFF}, {"aiff", SF_FORMAT_AIFF},
        {"aifc", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC}, {"caf", SF_FORMAT_CAF},  {"w64", SF_FORMAT_W64},
        {"rf64", SF_FORMAT_RF64}, {"au", SF_FORMAT_AU},     {"snd", SF_FORMAT_AU},   {"ogg", SF_FORMAT_OGG},
        {"oga", SF_FORMAT_OGG},   {"opus", SF_FORMAT_OGG},  {"mp3", SF_FORMAT_MPEG},
    };
    for (const auto& a : kAliases)
        if (type == a.type)
            return a.format;
    // If the command fails, count stays 0 and the loop is skipped; an empty type skips it too.
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count && !type.empty(); ++i) {
        SF_FORMAT_INFO fi{};
        // The field is an index going in; the call overwrites it with the container's format
        // value.
        fi.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &fi, sizeof fi);
        if (fi.extension && type == fi.extension)
            return fi.format;
    }
    return 0;
}

std::string extensionOf(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAVEX:
        return "wav";
    case SF_FORMAT_MPEG:
        return "mp3";
    default:
        break;
    }
    // Opus is a sample format inside Ogg, so it needs both masks; the lookup below sees the
    // container alone.
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS)
        return "opus";
    SF_FORMAT_INFO fi{};
    fi.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) != 0 || !fi.extension)
        return "wav";
    return fi.extension;
}

// Callers pass one half of a format, container or samples, never both joined, so the name
// describes just that half.
std::string formatName(int format) {
    SF_FORMAT_INFO fi{};
    fi.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) != 0 || !fi.name)
        return "unknown";
    return fi.name;
}

std::string describeFormat(int format) {
    return formatName(format & SF_FORMAT_TYPEMASK) + ", " + formatName(format & SF_FORMAT_SUBMASK);
}

std::string containerName(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
        return "WAV";
    case SF_FORMAT_AIFF:
        return "AIFF";
    case SF_FORMAT_AU:
        return "AU";
    case SF_FORMAT_FLAC:
        return "FLAC";
    case SF_FORMAT_CAF:
        return "CAF";
    case SF_FORMAT_W64:
        return "W64";
    case SF_FORMAT_RF64:
        return "RF64";
    case SF_FORMAT_OGG:
        return "Ogg";
    case SF_FORMAT_MPEG:
        return "MP3";
    default:
        return formatName(format & SF_FORMAT_TYPEMASK);
    }
}

int integerBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    default:
        return 0;
    }
}

// Compressed formats give 0, so the size limit in chooseOutputFormat never stops them. 24-bit
// stereo gives 24 / 8 * 2 = 6.
std::int64_t bytesPerFrame(const SF_INFO& info) {
    std::int64_t bytes = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        bytes = 1;
        break;
    case SF_FORMAT_FLOAT:
        bytes = 4;
        break;
    case SF_FORMAT_DOUBLE:
        bytes = 8;
        break;
    default:
        bytes = integerBits(info.format) / 8;
        break;
    }
    return bytes * info.channels;
}

// The limit is 4294967295 - 1048576 = 4293918719 bytes for containers with 32-bit sizes; -1 means
// no limit is applied.
std::int64_t maxAudioBytes(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
        return 0xFFFFFFFFll - kHeaderReserve;
    default:
        return -1;
    }
}

bool isWaveContainer(int format) {
    return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV || (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX;
}

// FLAC and MP3 are told by container but Opus by its samples, so Vorbis in the same Ogg container
// gives false.
bool needsAudio(int format) {
    return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ||
           (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS;
}

FormatChoice chooseOutputFormat(const FormatRequest& r) {
    int container = containerForType(r.type);
    if (container == 0)
        throw RenderError(r.name,
                          r.type.empty()
                              ? "has no extension to choose the output type from (add one, or give --type)"
                              : "unsupported output format \"." + r.type +
                                    "\" (use .wav, .aiff, .flac, .caf, .w64, .rf64, .ogg or .mp3)");
    // Only the extensible header has a place for a channel mask. Switching here makes the checks
    // below test the container really written.
    if (container == SF_FORMAT_WAV && r.channelMap)
        container = SF_FORMAT_WAVEX;

    const int inputSubtype = r.input.format & SF_FORMAT_SUBMASK;
    std::vector<int> candidates;
    // An explicit request is the sole candidate, so it is met or refused, never replaced by
    // another format.
    if (r.sampleFormat != SampleFormat::Input)
        candidates = {subtypeFor(r.sampleFormat)};
    else if (container == SF_FORMAT_OGG)
        candidates = {r.type == "opus" ? SF_FORMAT_OPUS : SF_FORMAT_VORBIS};
    else if (container == SF_FORMAT_MPEG)
        candidates = {SF_FORMAT_MPEG_LAYER_III};
    else {
        if (isPlainSamples(inputSubtype))
            candidates.push_back(inputSubtype);
        // Fallbacks in order of preference, after the input's own format. A float input going to
        // FLAC is refused as float twice, then accepted as 24-bit.
        candidates.insert(candidates.end(), {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16});
    }

    FormatChoice choice;
    for (int subtype : candidates)
        if (checks(container | subtype, r.input)) {
            choice.format = container | subtype;
            break;
        }
    const std::string files = containerName(container) + " files";
    // A format still 0 means every candidate was refused.
    if (choice.format == 0) {
        if (r.sampleFormat != SampleFormat::Input)
            throw RenderError("--format " + r.sampleFormatName, r.name + ": " + files + " cannot hold " +
                                                                    formatName(subtypeFor(r.sampleFormat)) +
                                                                    " samples");
        throw RenderError(r.name, files + " cannot hold " + std::to_string(r.input.channels) +
                                      " channels at " + std::to_string(r.input.samplerate) + " Hz");
    }
    const int subtype = choice.format & SF_FORMAT_SUBMASK;
    // Ogg and MP3 always re-encode, so a changed sample format is worth a note only elsewhere.
    if (r.sampleFormat == SampleFormat::Input && subtype != inputSubtype && container != SF_FORMAT_OGG &&
        container != SF_FORMAT_MPEG)
        choice.note =
            formatName(subtype) + ", as " + files + " cannot hold the input's " + formatName(inputSubtype);

    SF_INFO out{};
    out.format = choice.format;
    out.channels = r.input.channels;
    // A length that is not trusted counts as 0 bytes, so it neither raises the error nor switches
    // to RF64.
    const std::int64_t bytes =
        r.lengthTrusted ? bytesPerFrame(out) * static_cast<std::int64_t>(r.input.frames) : 0;
    const std::int64_t limit = maxAudioBytes(choice.format);
    if (limit >= 0 && bytes > limit) {
        if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX)
            throw RenderError(r.name, files + " hold at most 4 GiB of audio and this one needs " +
                                          gib(bytes) + "; write .rf64, .w64 or .caf instead");
        // Five hours of 24-bit stereo at 48000 Hz is 864000000 frames * 6 = 5184000000 bytes, over
        // the limit, so WAV becomes RF64 with the same sample format.
        choice.format = SF_FORMAT_RF64 | subtype;
        const std::string why =
            "written as RF64: the audio (" + gib(bytes) + ") passes the 4 GiB a WAV file can hold";
        choice.note = choice.note.empty() ? why : choice.note + "; " + why;
    }
    return choice;
}

void tryWriter(const std::string& name, const SF_INFO& info) {
    // Declared before f, so f is destroyed first: closing a writer can still send bytes to its
    // sink.
    SoundSink sink(-1);
    SF_INFO trial = info;
    SoundFile f;
    std::string why;
    {
        // With no handle, sf_strerror reads an error shared by the whole process, so it is fetched
        // before the lock is released and another open can replace it.
        std::lock_guard guard(sndfileOpenLock());
        f.reset(sink.open(trial));
        if (!f)
            why = sf_strerror(nullptr);
    }
    if (f) {
        std::vector<float> silence(static_cast<std::size_t>(info.channels), 0.0f);
        // An encoder may open and still refuse data, so one silent frame is written; a short count
        // or a set error both count as failure.
        if (sf_writef_float(f.get(), silence.data(), 1) != 1 || sf_error(f.get()) != SF_ERR_NO_ERROR)
            why = sf_strerror(f.get());
        else
            return;
    }
    throw RenderError(name, containerName(info.format) + " " + formatName(info.format & SF_FORMAT_SUBMASK) +
                                " cannot be written with " + std::to_string(info.channels) + " channel" +
                                (info.channels == 1 ? "" : "s") + " at " + std::to_string(info.samplerate) +
                                " Hz (" + why + ")");
}

} // namespace ferrovox::render
