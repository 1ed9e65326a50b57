#include "AudioRender.h"

#include "Errors.h"
#include "OutputFile.h"
#include "StripEngine.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace ferrovox::render {

namespace {

constexpr double kProgressMinSeconds = 5.0;
constexpr int kCancelledExit = 130;

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SoundFile = std::unique_ptr<SNDFILE, SndfileCloser>;

// "flac" for "Take 1.FLAC".
std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    for (auto& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Output container by file extension (a few common aliases first, then libsndfile's own list).
int containerFor(const std::string& path) {
    const std::string ext = lowerExtension(path);
    struct Alias {
        const char* ext;
        int format;
    };
    static constexpr Alias kAliases[] = {
        {"wav", SF_FORMAT_WAV},   {"wave", SF_FORMAT_WAV},  {"aif", SF_FORMAT_AIFF}, {"aiff", SF_FORMAT_AIFF},
        {"aifc", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC}, {"caf", SF_FORMAT_CAF},  {"w64", SF_FORMAT_W64},
        {"rf64", SF_FORMAT_RF64}, {"au", SF_FORMAT_AU},     {"snd", SF_FORMAT_AU},   {"ogg", SF_FORMAT_OGG},
        {"oga", SF_FORMAT_OGG},   {"opus", SF_FORMAT_OGG},  {"mp3", SF_FORMAT_MPEG},
    };
    for (const auto& a : kAliases)
        if (ext == a.ext)
            return a.format;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count && !ext.empty(); ++i) {
        SF_FORMAT_INFO fi{};
        fi.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &fi, sizeof fi);
        if (fi.extension && ext == fi.extension)
            return fi.format;
    }
    return 0;
}

std::string formatName(int format, int command) {
    SF_FORMAT_INFO fi{};
    fi.format = format;
    if (sf_command(nullptr, command, &fi, sizeof fi) != 0 || !fi.name)
        return "unknown";
    return fi.name;
}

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
    return 0;
}

// The output's container from OUT's name, its sample format from --format or the input's;
// when the container cannot hold the input's format the nearest one it can is taken.
SF_INFO outputInfo(const RenderJob& job, const SF_INFO& in) {
    SF_INFO out{};
    out.samplerate = in.samplerate;
    out.channels = in.channels;
    const int container = containerFor(job.output);
    if (container == 0)
        throw RenderError(job.output, "unsupported output format \"" +
                                          std::filesystem::path(job.output).extension().string() +
                                          "\" (use .wav, .aiff, .flac, .caf, .w64, .rf64 or .ogg)");
    const bool opus = lowerExtension(job.output) == "opus";
    std::vector<int> candidates;
    if (job.format != SampleFormat::Input) {
        candidates.push_back(subtypeFor(job.format));
    } else if (container == SF_FORMAT_OGG) {
        candidates = {opus ? SF_FORMAT_OPUS : SF_FORMAT_VORBIS};
    } else {
        candidates = {in.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16,
                      SF_FORMAT_MPEG_LAYER_III};
    }
    for (int subtype : candidates) {
        out.format = container | subtype;
        if (sf_format_check(&out))
            return out;
    }
    const std::string files = formatName(container, SFC_GET_FORMAT_INFO) + " files";
    if (job.format != SampleFormat::Input)
        throw RenderError("--format " + job.formatName,
                          job.output + ": " + files + " cannot hold " +
                              formatName(subtypeFor(job.format), SFC_GET_FORMAT_INFO) + " samples");
    throw RenderError(job.output, files + " cannot hold " + std::to_string(in.channels) + " channels at " +
                                      std::to_string(in.samplerate) + " Hz");
}

SoundFile openInput(const std::string& path, SF_INFO& info) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        throw RenderError(path, "no such file");
    if (std::filesystem::is_directory(path, ec))
        throw RenderError(path, "is a folder, not an audio file");
    info = SF_INFO{};
    SoundFile f(sf_open(path.c_str(), SFM_READ, &info));
    if (!f)
        throw RenderError(path, std::string("cannot read it as audio: ") + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1)
        throw RenderError(path, "has no channels or no sample rate");
    return f;
}

// A bar on stderr, redrawn when the shown percentage changes.
class ProgressBar {
  public:
    ProgressBar(bool enabled, std::int64_t total, std::string label)
        : enabled_(enabled && total > 0), total_(total), label_(std::move(label)) {}
    ~ProgressBar() {
        if (enabled_ && drawn_)
            std::fputs("\r\033[K", stderr);
    }
    void update(std::int64_t done) {
        if (!enabled_)
            return;
        const int percent = static_cast<int>(std::min<std::int64_t>(done * 100 / total_, 100));
        if (percent == shown_)
            return;
        shown_ = percent;
        drawn_ = true;
        constexpr int kWidth = 30;
        char bar[kWidth + 1];
        const int filled = percent * kWidth / 100;
        for (int i = 0; i < kWidth; ++i)
            bar[i] = i < filled ? '#' : '-';
        bar[kWidth] = '\0';
        std::fprintf(stderr, "\r[%s] %3d%%  %s", bar, percent, label_.c_str());
        std::fflush(stderr);
    }

  private:
    bool enabled_;
    std::int64_t total_;
    std::string label_;
    int shown_ = -1;
    bool drawn_ = false;
};

sf_count_t readFrames(SNDFILE* f, float* p, sf_count_t n) {
    return sf_readf_float(f, p, n);
}
sf_count_t readFrames(SNDFILE* f, double* p, sf_count_t n) {
    return sf_readf_double(f, p, n);
}
sf_count_t writeFrames(SNDFILE* f, const float* p, sf_count_t n) {
    return sf_writef_float(f, p, n);
}
sf_count_t writeFrames(SNDFILE* f, const double* p, sf_count_t n) {
    return sf_writef_double(f, p, n);
}

// Fills the block unless the file ends first, so every call but the last has the full size.
sf_count_t readBlock(SNDFILE* f, auto* buffer, sf_count_t frames, int channels) {
    sf_count_t got = 0;
    while (got < frames) {
        const sf_count_t n = readFrames(f, buffer + got * channels, frames - got);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

template <class Sample>
void measure(std::vector<ChannelLevels>& levels, const Sample* interleaved, sf_count_t frames, int channels) {
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            double v = static_cast<double>(interleaved[i * channels + c]);
            if (!std::isfinite(v))
                v = 0.0; // the engine reads these as silence too
            auto& l = levels[static_cast<std::size_t>(c)];
            l.peak = std::max(l.peak, std::fabs(v));
            l.sumSquares += v * v;
        }
}

// The strips for one file: one stereo engine, or one mono engine per channel (reset in
// channel order, so each draws its noise seed from rand() in turn).
class Strips {
  public:
    Strips(bool mono, int channels) : channels_(channels) {
        if (mono) {
            mono_.resize(static_cast<std::size_t>(channels));
            for (auto& e : mono_)
                e.reset();
        } else {
            stereo_ = std::make_unique<StripEngine>();
            stereo_->reset();
        }
    }

    // One processing call per engine over `frames` interleaved frames.
    template <class Sample>
    void process(const ParameterSet& params, double rate, const Sample* in, Sample* out, sf_count_t frames) {
        const auto n = static_cast<std::size_t>(frames);
        if (stereo_) {
            split_<Sample>(0).resize(n);
            split_<Sample>(1).resize(n);
            split_<Sample>(2).resize(n);
            split_<Sample>(3).resize(n);
            Sample* l = split_<Sample>(0).data();
            Sample* r = split_<Sample>(1).data();
            for (std::size_t i = 0; i < n; ++i) {
                l[i] = in[2 * i];
                r[i] = in[2 * i + 1];
            }
            const Sample* ins[2] = {l, r};
            Sample* outs[2] = {split_<Sample>(2).data(), split_<Sample>(3).data()};
            if constexpr (sizeof(Sample) == sizeof(float))
                stereo_->processReplacing(params, rate, ins, outs, frames);
            else
                stereo_->processDoubleReplacing(params, rate, ins, outs, frames);
            for (std::size_t i = 0; i < n; ++i) {
                out[2 * i] = outs[0][i];
                out[2 * i + 1] = outs[1][i];
            }
            return;
        }
        const auto stride = static_cast<std::size_t>(channels_);
        for (std::size_t c = 0; c < stride; ++c) {
            auto& engine = mono_[c];
            if constexpr (sizeof(Sample) == sizeof(float)) {
                engine.processStrided(params, rate, in + c, out + c, frames, channels_);
            } else {
                auto& x = split_<Sample>(0);
                x.resize(n);
                for (std::size_t i = 0; i < n; ++i)
                    x[i] = in[i * stride + c];
                const Sample* ins[1] = {x.data()};
                Sample* outs[1] = {x.data()};
                engine.processDoubleReplacing(params, rate, ins, outs, frames);
                for (std::size_t i = 0; i < n; ++i)
                    out[i * stride + c] = x[i];
            }
        }
    }

  private:
    template <class Sample> std::vector<Sample>& split_(int k) {
        if constexpr (sizeof(Sample) == sizeof(float))
            return splitF_[static_cast<std::size_t>(k)];
        else
            return splitD_[static_cast<std::size_t>(k)];
    }

    int channels_;
    std::unique_ptr<StripEngine> stereo_;
    std::vector<MonoStripEngine> mono_;
    std::vector<float> splitF_[4];
    std::vector<double> splitD_[4];
};

template <class Sample>
void renderSamples(const RenderJob& job, SNDFILE* in, SNDFILE* out, const SF_INFO& info, Strips& strips,
                   RenderSummary& summary) {
    const auto block = static_cast<sf_count_t>(job.block);
    const auto size = static_cast<std::size_t>(block) * static_cast<std::size_t>(info.channels);
    std::vector<Sample> input(size), output(size);
    ProgressBar progress(job.progress && static_cast<double>(info.frames) >
                                             kProgressMinSeconds * static_cast<double>(info.samplerate),
                         info.frames, std::filesystem::path(job.input).filename().string());
    const double rate = static_cast<double>(info.samplerate);
    for (;;) {
        if (job.cancel && *job.cancel)
            throw RenderError(job.output, "interrupted; nothing written", kCancelledExit);
        const sf_count_t frames = readBlock(in, input.data(), block, info.channels);
        if (frames == 0)
            break;
        measure(summary.in, input.data(), frames, info.channels);
        strips.process(*job.params, rate, input.data(), output.data(), frames);
        measure(summary.out, output.data(), frames, info.channels);
        if (writeFrames(out, output.data(), frames) != frames)
            throw RenderError(job.output, std::string("cannot write: ") + sf_strerror(out),
                              kWriteFailureExit);
        summary.frames += frames;
        progress.update(summary.frames);
        if (frames < block)
            break;
    }
    if (sf_error(in) != SF_ERR_NO_ERROR)
        throw RenderError(job.input, std::string("cannot read: ") + sf_strerror(in));
}

std::string dbfs(double linear) {
    if (!(linear > 0.0))
        return "-inf";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", 20.0 * std::log10(linear));
    return buf;
}

} // namespace

RenderSummary renderFile(const RenderJob& job) {
    const auto started = std::chrono::steady_clock::now();
    SF_INFO inInfo;
    SoundFile in = openInput(job.input, inInfo);
    std::vector<std::string> inputs{job.input};
    inputs.insert(inputs.end(), job.keep.begin(), job.keep.end());
    checkOutputTarget(job.output, inputs);
    SF_INFO outInfo = outputInfo(job, inInfo);

    RenderSummary summary;
    summary.input = job.input;
    summary.output = job.output;
    summary.sampleRate = inInfo.samplerate;
    summary.channels = inInfo.channels;
    summary.monoStrips = job.mono || inInfo.channels != 2;
    summary.precision = job.precision;
    summary.block = job.block;
    summary.outputFormat = formatName(outInfo.format & SF_FORMAT_TYPEMASK, SFC_GET_FORMAT_INFO) + ", " +
                           formatName(outInfo.format & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO);
    summary.in.resize(static_cast<std::size_t>(inInfo.channels));
    summary.out.resize(static_cast<std::size_t>(inInfo.channels));

    TempFile temp(job.output);
    {
        SoundFile out(sf_open_fd(temp.fd(), SFM_WRITE, &outInfo, SF_FALSE));
        if (!out) // the format check passed, but the writer refuses these settings (Opus at 44.1 kHz)
            throw RenderError(job.output, std::string("cannot write this format: ") + sf_strerror(nullptr));
        // Overs clip at full scale in integer formats instead of wrapping around.
        sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
        for (int s = SF_STR_FIRST; s <= SF_STR_LAST; ++s)
            if (const char* text = sf_get_string(in.get(), s))
                sf_set_string(out.get(), s, text);

        Strips strips(summary.monoStrips, inInfo.channels);
        if (job.precision == Precision::Entry64)
            renderSamples<double>(job, in.get(), out.get(), inInfo, strips, summary);
        else
            renderSamples<float>(job, in.get(), out.get(), inInfo, strips, summary);
        sf_write_sync(out.get());
        const int closed = sf_close(out.release());
        if (closed != 0)
            throw RenderError(job.output, std::string("cannot write: ") + sf_error_number(closed),
                              kWriteFailureExit);
    }
    temp.commit();
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return summary;
}

std::string formatReport(const RenderSummary& s) {
    std::string r;
    char line[256];
    const double duration = s.sampleRate > 0 ? static_cast<double>(s.frames) / s.sampleRate : 0.0;
    r.append(s.input).append(" -> ").append(s.output).append("\n");
    std::snprintf(line, sizeof line,
                  "  %.3f s (%lld frames) at %d Hz, %d channel%s, %s, %s entry, block %d\n", duration,
                  static_cast<long long>(s.frames), s.sampleRate, s.channels, s.channels == 1 ? "" : "s",
                  s.monoStrips ? "one mono strip per channel" : "stereo strip",
                  s.precision == Precision::Entry64 ? "64-bit" : "32-bit", s.block);
    r += line;
    r += "  written as " + s.outputFormat + "\n";
    r += "  channel    peak in    RMS in  peak out   RMS out  (dBFS)\n";
    for (std::size_t c = 0; c < s.in.size(); ++c) {
        const std::string name =
            !s.monoStrips && s.channels == 2 ? (c == 0 ? "L" : "R") : std::to_string(c + 1);
        auto rms = [&](const ChannelLevels& l) {
            return s.frames > 0 ? std::sqrt(l.sumSquares / static_cast<double>(s.frames)) : 0.0;
        };
        std::snprintf(line, sizeof line, "  %7s %10s %9s %9s %9s\n", name.c_str(), dbfs(s.in[c].peak).c_str(),
                      dbfs(rms(s.in[c])).c_str(), dbfs(s.out[c].peak).c_str(), dbfs(rms(s.out[c])).c_str());
        r += line;
    }
    if (s.seconds > 0.0 && duration > 0.0)
        std::snprintf(line, sizeof line, "  rendered in %.3f s: %.1fx real time\n", s.seconds,
                      duration / s.seconds);
    else
        std::snprintf(line, sizeof line, "  rendered in %.3f s\n", s.seconds);
    r += line;
    return r;
}

} // namespace ferrovox::render
