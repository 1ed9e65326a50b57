/*
 * Renders one audio input through the channel strips into one output and reports what happened.
 * renderFile() drives it: it opens the input, refuses what can be refused early, opens the output
 * through a sink, lets Renderer::run() carry the audio block by block, then completes, commits and
 * optionally plots. RenderSummary is the shared record that run(), checkInputEnd() and
 * addLevelWarnings() fill in turn. Failures found here leave as RenderError, while an input that
 * breaks off after some frames only adds a warning. The order near the end matters: chunks after
 * the audio, close, edits to the closed file, commit.
 */
#include "AudioRender.h"

#include "Errors.h"
#include "InputFile.h"
#include "Metadata.h"
#include "OutputFile.h"
#include "OutputFormat.h"
#include "Plot.h"
#include "ProductIdentity.h"
#include "ProgressBar.h"
#include "RiffChunks.h"
#include "SampleQuantiser.h"
#include "SoundSink.h"
#include "StripBank.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <unistd.h>

namespace ferrovox::render {

namespace {

constexpr double kProgressMinSeconds = 5.0;

constexpr double kHugeSample = 1e4; // +80 dBFS
// What follows a stream's audio is read as chunks up to this size, no further.
constexpr std::size_t kMaxChunksAfterAudio = 16 << 20;

sf_count_t writeFrames(SNDFILE* f, const float* p, sf_count_t n) {
    return sf_writef_float(f, p, n);
}
sf_count_t writeFrames(SNDFILE* f, const double* p, sf_count_t n) {
    return sf_writef_double(f, p, n);
}

// Fills the block unless the file ends first, so every call but the last has the full size.
// Samples are read as doubles whatever the entry, so the report sees what the file holds.
sf_count_t readBlock(SNDFILE* f, double* buffer, sf_count_t frames, int channels) {
    sf_count_t got = 0;
    while (got < frames) {
        const sf_count_t n = sf_readf_double(f, buffer + got * channels, frames - got);
        // Either the end or an error stops the loop; checkInputEnd() tells them apart afterwards
        // through sf_error().
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

// Adds to running totals, so it is called once for each block and needs levels sized to the
// channel count beforehand. NaN and infinite samples are counted but kept out of peak and sums,
// which one of them would spoil. A sample of 1e39 counts as huge and as beyondFloat, since neither
// test excludes the other.
template <class Sample>
void measure(std::vector<ChannelLevels>& levels, const Sample* interleaved, sf_count_t frames, int channels) {
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double v = static_cast<double>(interleaved[i * channels + c]);
            auto& l = levels[static_cast<std::size_t>(c)];
            if (std::isnan(v)) {
                ++l.nan;
            } else if (std::isinf(v)) {
                ++l.infinite;
            } else {
                if (std::fabs(v) > kHugeSample)
                    ++l.huge;
                if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
                    ++l.beyondFloat;
                l.peak = std::max(l.peak, std::fabs(v));
                l.sumSquares += v * v;
                // The scaled sum stays finite where the plain one overflows: 1e200 squared is past
                // the range of double, but times 2^-512 it is about 7.5e45, whose square is about
                // 5.6e91.
                l.sumScaledSquares += (v * 0x1p-512) * (v * 0x1p-512);
            }
        }
}

std::string shown(const std::string& name, const char* stream) {
    return name == "-" ? stream : name;
}

// The output type: --type, else OUT's extension; a stream or device without one takes the
// input's, as does an output named after an input that has none.
std::string outputType(const RenderJob& job, const OutputTarget& target, int inputFormat) {
    if (!job.type.empty())
        return job.type;
    const std::string ext = job.output == "-" ? std::string() : lowerExtension(job.output);
    if (ext.empty() && (target.kind != OutputKind::File || job.typeFromInput))
        return extensionOf(inputFormat);
    return ext;
}

// A failure while writing OUT: the system's reason when the sink met one, else libsndfile's,
// and where a stream was being kept until complete.
[[noreturn]] void failWriting(const std::string& output, const SoundSink& sink,
                              const std::string& libraryReason, const std::string& spoolFolder = {}) {
    // The temporary file is mentioned only when a spool folder is in use and the sink holds an
    // error; otherwise the text is just "cannot write" and the reason.
    throw RenderError(
        output,
        "cannot write" +
            (spoolFolder.empty() || sink.error() == 0
                 ? std::string()
                 : " the temporary file in \"" + spoolFolder + "\" that keeps it until it is complete") +
            ": " + (sink.error() != 0 ? describeSystemError(sink.error()) : libraryReason),
        kWriteFailureExit);
}

// The buffers of one render: input, output and (for integer output) the converted block.
template <class Sample> struct Buffers {
    std::vector<double> read;
    std::vector<Sample> in, out;
    std::vector<std::int32_t> ints;
    Buffers(const RenderJob& job, int channels, bool integer) {
        // Samples, not frames: a block of 512 in stereo needs 1024. Widening before the product
        // keeps it from overflowing int.
        const auto size = static_cast<std::size_t>(job.block) * static_cast<std::size_t>(channels);
        // All memory is taken here, before the first block is read, so a shortage shows up at once
        // and names the option to lower.
        try {
            read.resize(size);
            in.resize(size);
            out.resize(size);
            if (integer)
                ints.resize(size);
        } catch (const std::bad_alloc&) {
            throw RenderError("--block " + std::to_string(job.block),
                              "there is not enough memory for blocks of " + std::to_string(job.block) +
                                  " frames of " + std::to_string(channels) +
                                  " channels; give a smaller block");
        }
    }
};

// Carries the audio of one render from reader to writer. It holds references to objects that
// renderFile() owns, so it must not outlive them, and it neither opens nor closes anything.
class Renderer {
  public:
    Renderer(const RenderJob& job, InputFile& in, SNDFILE* out, const SoundSink& sink, int format,
             RenderSummary& summary, const std::string& spoolFolder, LoudnessMeter& loudIn,
             LoudnessMeter& loudOut)
        : job_(job), in_(in), out_(out), sink_(sink), format_(format), summary_(summary),
          spoolFolder_(spoolFolder), loudIn_(loudIn), loudOut_(loudOut), keepReduction_(!job.plot.empty()) {}

    // One pass for each block: read as double, measure and meter the input, convert to Sample,
    // process, measure and meter the output, quantise if needed, write, check. Sample is the type
    // the strips see; integer output goes through the quantiser from either type.
    template <class Sample> void run(StripBank& strips, ProgressBar& ownBar) {
        const int channels = in_.info.channels;
        const int bits = integerBits(format_);
        Buffers<Sample> b(job_, channels, bits > 0);
        std::optional<SampleQuantiser> quantiser;
        if (bits > 0)
            quantiser.emplace(bits, channels, job_.dither);
        summary_.dithered = quantiser && quantiser->dithers();

        // Has to come before the first process() call; nothing in the loop makes up for it later.
        if (!job_.glideIn)
            strips.settle<Sample>(job_.block);

        SF_INFO outInfo{};
        outInfo.format = format_;
        outInfo.channels = channels;
        const std::int64_t frameBytes = bytesPerFrame(outInfo);
        // A negative limit means that the format has none to watch, as the test in the loop shows.
        const std::int64_t limit = maxAudioBytes(format_);
        const auto block = static_cast<sf_count_t>(job_.block);
        for (;;) {
            // With a block of 512, 1000 frames come as 512 and 488 and the short block ends the
            // loop; 1024 come as two full blocks, and the third read gives 0.
            const sf_count_t frames = readBlock(in_.file.get(), b.read.data(), block, channels);
            if (frames == 0)
                break;
            measure(summary_.in, b.read.data(), frames, channels);
            loudIn_.add(b.read.data(), frames);
            // The 32-bit entry takes floats: beyond its range a sample becomes infinite, as it would in a
            // host.
            std::transform(b.read.begin(), b.read.begin() + frames * channels, b.in.begin(),
                           [](double v) { return static_cast<Sample>(v); });
            strips.process(b.in.data(), b.out.data(), frames);
            // Taken before quantising, so the output figures can show a peak above full scale that
            // the written integers no longer have.
            measure(summary_.out, b.out.data(), frames, channels);
            loudOut_.add(b.out.data(), frames);
            if (keepReduction_)
                recordReduction(strips.gainReductionDb());
            sf_count_t written = 0;
            if (quantiser) {
                quantiser->quantise(b.out.data(), b.ints.data(), frames);
                written = sf_writef_int(out_, b.ints.data(), frames);
            } else {
                written = writeFrames(out_, b.out.data(), frames);
            }
            summary_.frames += frames;
            checkWritten(written == frames);
            // A WAV that passes 4 GiB becomes RF64 once it is complete; AIFF and AU cannot.
            if (limit >= 0 && summary_.frames * frameBytes > limit && !isWaveContainer(format_))
                throw RenderError(job_.output,
                                  "the audio passes the 4 GiB a " + containerName(format_) +
                                      " file can hold; write .rf64, .w64 or .caf instead",
                                  kWriteFailureExit);
            if (job_.sharedProgress)
                job_.sharedProgress->advance(frames);
            ownBar.advance(frames);
            ownBar.redraw();
            if (frames < block)
                break;
        }
        // With float output clipped stays empty, so no clipping is reported.
        if (quantiser)
            summary_.clipped = quantiser->clipped();
    }

    // The gain reduction after each call, as the largest of the calls that ended in each 100 ms
    // of the output's timeline (a call over several windows gives its value to each).
    void recordReduction(double db) {
        // Suppose calls give 2 and 5 dB before a window closes and the one that closes it gives 3:
        // the window gets 5, and 3 starts the next, as that call may reach into it.
        pendingReduction_ = std::max(pendingReduction_, db);
        const std::size_t windows = loudOut_.timeline().size();
        if (reduction_.size() < windows) {
            reduction_.resize(windows, pendingReduction_);
            pendingReduction_ = db;
        }
    }
    const std::vector<double>& reduction() const noexcept { return reduction_; }

    // The sink, the frame count and libsndfile are all asked, and a failure seen by any one of
    // them ends the render.
    void checkWritten(bool complete) const {
        if (sink_.error() != 0 || !complete || sf_error(out_) != SF_ERR_NO_ERROR)
            failWriting(job_.output, sink_, sf_strerror(out_), spoolFolder_);
    }

  private:
    const RenderJob& job_;
    InputFile& in_;
    SNDFILE* out_;
    const SoundSink& sink_;
    int format_;
    RenderSummary& summary_;
    const std::string& spoolFolder_;
    LoudnessMeter& loudIn_;
    LoudnessMeter& loudOut_;
    bool keepReduction_;
    double pendingReduction_ = 0.0;
    std::vector<double> reduction_;
};

std::string percentOf(std::int64_t part, std::int64_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%",
                  100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

// What the reading found about the input's end, and whether there was anything to render.
// An input that ends before its stated end, or on an error, is incomplete.
void checkInputEnd(const InputFile& in, RenderSummary& summary) {
    // Runs after the last block and after any trailing chunks are read, because it uses both the
    // final frame count and those chunks.
    const std::string name = shown(in.name, "standard input");
    const std::string frames = std::to_string(summary.frames);
    // True when a known length exceeds what was read: 1000 stated and 900 read leaves "100 of its
    // 1000 frames (10.0 %)" missing.
    const bool promised =
        in.lengthKnown() && in.info.frames > summary.frames &&
        (in.info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG; // an MP3's count may be an estimate
    const std::string missing =
        promised
            ? std::to_string(in.info.frames - summary.frames) + " of its " + std::to_string(in.info.frames) +
                  " frames (" + percentOf(in.info.frames - summary.frames, in.info.frames) + ") are missing"
            : "the rest is missing";
    const auto incomplete = [&](const std::string& why) {
        summary.incomplete = true;
        summary.warnings.push_back(name + ": " + why + "; rendered the " + frames + " frames read, " +
                                   missing);
    };
    // One cause at most is reported, in this order: a libsndfile error, a failed read, the
    // header's frame count, then the notes that InputFile carries.
    if (sf_error(in.file.get()) != SF_ERR_NO_ERROR) {
        const std::string why = sf_strerror(in.file.get());
        // With no frames at all there is nothing to keep, so the error ends the render instead of
        // becoming a warning.
        if (summary.frames == 0)
            throw RenderError(name, "cannot read: " + why);
        incomplete("reading stopped after " + frames + " frames (" + why + ")");
    } else if (in.source->readError() != 0) {
        incomplete("reading failed after " + frames + " frames (" +
                   describeSystemError(in.source->readError()) + ")");
    } else if (promised) {
        incomplete("ends before its header says (cut off?)");
    } else if (in.shorterThanHeader) {
        incomplete("is shorter than its header says (cut off?)");
    } else if (!in.cutOff.empty()) {
        incomplete(in.cutOff);
    }
    // Independent of the chain above: a mended input alone does not mark the render as incomplete.
    if (!in.mended.empty()) {
        const auto& after = in.source->trailingChunks();
        std::string chunks;
        for (const auto& c : after)
            chunks += (chunks.empty() ? "" : ", ") + std::string("\"") + c.id + "\"";
        summary.warnings.push_back(
            name + ": " + in.mended + "; rendered the " + frames + " frames up to the end of the " +
            (in.source->stream() ? "stream" : "file") +
            (chunks.empty() ? std::string()
                            : " and read the chunks after them (" + chunks + ") as metadata"));
    }
}

void addLevelWarnings(RenderSummary& s) {
    std::int64_t nan = 0, infinite = 0, huge = 0, beyondFloat = 0;
    for (const auto& l : s.in) {
        nan += l.nan;
        infinite += l.infinite;
        huge += l.huge;
        beyondFloat += l.beyondFloat;
    }
    if (nan + infinite > 0)
        s.warnings.push_back(shown(s.input, "standard input") + ": " + std::to_string(nan + infinite) +
                             " input samples are not finite numbers (" + std::to_string(nan) + " NaN, " +
                             std::to_string(infinite) + " infinite); the strip reads them as silence");
    // beyondFloat is part of huge, and it matters only with the 32-bit entry, where the conversion
    // makes such samples infinite.
    if (huge > 0)
        s.warnings.push_back(shown(s.input, "standard input") + ": " + std::to_string(huge) +
                             " input samples lie beyond +80 dBFS (a misread or damaged file?)" +
                             (s.precision == Precision::Entry32 && beyondFloat > 0
                                  ? "; " + std::to_string(beyondFloat) +
                                        " of them pass the 32-bit range, reach the strip as infinite and are "
                                        "read as silence"
                                  : std::string()));
    std::int64_t clipped = 0;
    std::string perChannel;
    for (std::size_t c = 0; c < s.clipped.size(); ++c) {
        clipped += s.clipped[c];
        perChannel += (c ? ", " : "") + std::to_string(s.clipped[c]);
    }
    if (clipped > 0)
        s.warnings.push_back(shown(s.output, "standard output") + ": " + std::to_string(clipped) +
                             " samples clipped at full scale (per channel: " + perChannel +
                             "); lower the Fader or Input, or write float");
}

} // namespace

// params is kept as a pointer, so the set must live as long as the job. The fields plot, keep,
// progress, sharedProgress and namedOnSignal are not set here and keep their defaults.
RenderJob renderJobFor(const Options& o, const ParameterSet& params, const std::string& input,
                       const std::string& output) {
    RenderJob job;
    job.input = input;
    job.output = output;
    job.type = o.type;
    job.typeFromInput = !o.outputDir.empty();
    job.params = &params;
    job.precision = o.precision;
    job.format = o.format;
    job.formatName = o.formatName;
    job.block = o.block;
    job.mono = o.mono;
    job.glideIn = o.glideIn;
    job.dither = o.dither;
    job.force = o.force;
    return job;
}

std::string softwareName() {
    return "ferrovox-render " + std::string(identity::kVersion);
}

// Refusals come first, while no OutputFile exists yet: terminal, output name, picture name,
// format, empty input. A failure while rendering or completing the file throws before commit() is
// reached.
RenderSummary renderFile(const RenderJob& job) {
    const auto started = std::chrono::steady_clock::now();
    if (job.output == "-" && ::isatty(STDOUT_FILENO))
        throw RenderError("-", "standard output is a terminal; redirect it into a file or a program");
    InputFile in = openInput(job.input);
    std::vector<std::string> keep{job.input};
    keep.insert(keep.end(), job.keep.begin(), job.keep.end());
    const OutputTarget target = checkOutputTarget(job.output, keep, job.force);
    if (!job.plot.empty()) { // refused now, before any audio is rendered
        if (!isPlotName(job.plot))
            throw RenderError("--plot " + job.plot, "the picture's name must end in .png or .svg");
        std::vector<std::string> taken = keep;
        // The picture must not land on the audio written by this same render either, so OUT joins
        // the names to check.
        taken.push_back(job.output);
        checkOutputTarget(job.plot, taken);
    }
    FileMetadata metadata = readMetadata(in.file.get(), in.info.channels);
    // Chunks before and after the audio are joined, so chunksToCopy() decides over both; what it
    // turns down it names in notCopied, which is reported below.
    std::vector<RiffChunk> chunks = in.chunks;
    chunks.insert(chunks.end(), in.trailingChunks.begin(), in.trailingChunks.end());
    metadata.riffChunks = chunksToCopy(chunks, metadata.notCopied);
    // Strings already in the metadata win; those after the audio only fill in kinds that are
    // missing.
    for (const auto& string : infoStrings(in.trailingChunks))
        if (std::none_of(metadata.strings.begin(), metadata.strings.end(),
                         [&](const auto& s) { return s.first == string.first; }))
            metadata.strings.push_back(string);

    FormatRequest request;
    request.name = job.output;
    request.type = outputType(job, target, in.info.format);
    request.sampleFormat = job.format;
    request.sampleFormatName = job.formatName;
    request.input = in.info;
    request.channelMap = !metadata.channelMap.empty();
    // The stated length counts as reliable only if the input was neither mended nor short and
    // integerBits() or bytesPerFrame() knows its encoding; FLAC is left out too.
    request.lengthTrusted = in.lengthKnown() && in.mended.empty() && !in.shorterThanHeader &&
                            integerBits(in.info.format) + bytesPerFrame(in.info) > 0 &&
                            (in.info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC;
    const FormatChoice choice = chooseOutputFormat(request);
    SF_INFO outInfo{};
    outInfo.samplerate = in.info.samplerate;
    outInfo.channels = in.info.channels;
    outInfo.format = choice.format;
    // Tried before an OutputFile is made, so a combination that the library refuses ends the job
    // before any output is set up.
    tryWriter(job.output, outInfo);
    // Built once and thrown from two places: here if the header already states 0 frames, and after
    // the rendering if none arrived.
    const RenderError emptyRefusal(shown(job.input, "standard input"),
                                   "holds no audio frames, and " + containerName(choice.format) +
                                       " files cannot be empty; write " + shown(job.output, "the output") +
                                       " as .wav or another type instead");
    if (in.info.frames == 0 && needsAudio(choice.format))
        throw emptyRefusal;

    RenderSummary summary;
    summary.input = job.input;
    summary.output = job.output;
    summary.sampleRate = in.info.samplerate;
    summary.channels = in.info.channels;
    // Only stereo without --mono gets the stereo strip; 1 or 6 channels both run as mono strips.
    summary.monoStrips = job.mono || in.info.channels != 2;
    summary.precision = job.precision;
    summary.block = job.block;
    summary.glideIn = job.glideIn;
    summary.outputFormat = describeFormat(choice.format);
    summary.discarded = target.kind == OutputKind::Discard;
    if (summary.monoStrips && job.params->get(Param::Pan) != info(Param::Pan).defaultValue)
        summary.notes.push_back("Pan has no effect: a mono strip has no pan (give a stereo file, "
                                "without --mono, to pan)");
    if (!choice.note.empty())
        summary.notes.push_back(choice.note);
    if (job.dither && !(integerBits(choice.format) > 0 && integerBits(choice.format) <= 24))
        summary.notes.push_back(
            "--dither has no effect: only integer output of 24 bits or fewer is dithered");
    // measure() indexes these by channel, so they are sized before the first block.
    summary.in.resize(static_cast<std::size_t>(in.info.channels));
    summary.out.resize(static_cast<std::size_t>(in.info.channels));

    StripBank strips(summary.monoStrips, in.info.channels, *job.params,
                     static_cast<double>(in.info.samplerate));
    // A stream gets the output as it is rendered where the type allows it and nothing has to be
    // added to the finished file; otherwise the finished file is copied out.
    const bool direct = target.kind == OutputKind::Stream && canStream(choice.format) &&
                        !(isWaveContainer(choice.format) && !metadata.riffChunks.empty());
    // file, sink and out are declared in this order because each uses the one before; on an
    // exception they go in reverse, so the libsndfile handle is gone before the sink it writes
    // through and the descriptor under that.
    OutputFile file(target, direct);
    SoundSink sink(file.fd(), direct ? choice.format : 0);
    SoundFile out;
    {
        // sf_strerror(nullptr) reports an error state shared by the whole library, so the lock is
        // held until that text has been read.
        std::lock_guard guard(sndfileOpenLock());
        out.reset(sink.open(outInfo));
        if (!out)
            failWriting(job.output, sink, sf_strerror(nullptr), file.spoolFolder());
    }
    // Chunks that have to wait for the closed file: writeMetadata() may put some here, and those
    // after a stream's audio can join them.
    std::vector<RiffChunk> appended;
    const std::vector<std::string> dropped =
        writeMetadata(out.get(), choice.format, metadata, softwareName(), appended);
    if (!dropped.empty()) {
        std::string list;
        for (const auto& d : dropped)
            list += (list.empty() ? "" : ", ") + d;
        summary.warnings.push_back(shown(job.output, "standard output") + ": not kept, as " +
                                   containerName(choice.format) + " files have no place for them: " + list);
    }
    if (!metadata.notCopied.empty()) {
        std::string list;
        for (const auto& d : metadata.notCopied)
            list += (list.empty() ? "" : ", ") + d;
        summary.warnings.push_back(
            shown(job.output, "standard output") +
            ": not copied from the input, as they describe its audio or are not known here: " + list);
    }
    // Float samples beyond full scale clip in the integer-like encodings (A-law, u-law) instead of wrapping.
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // No PEAK chunk: it holds the time of writing, and a render is to give the same bytes every time.
    sf_command(out.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    // Shared pointers, because the summary keeps the meters after this function returns. The last
    // argument is true only when a plot needs the timeline.
    auto loudIn = std::make_shared<LoudnessMeter>(in.info.channels, in.info.samplerate, !job.plot.empty());
    auto loudOut = std::make_shared<LoudnessMeter>(in.info.channels, in.info.samplerate, !job.plot.empty());
    std::vector<double> reduction;
    {
        // At 48000 Hz the bar needs more than 240000 frames, and an input of known length.
        ProgressBar ownBar(job.progress && in.lengthKnown() &&
                               static_cast<double>(in.info.frames) >
                                   kProgressMinSeconds * static_cast<double>(in.info.samplerate),
                           in.info.frames, std::filesystem::path(job.input).filename().string());
        Renderer renderer(job, in, out.get(), sink, choice.format, summary, file.spoolFolder(), *loudIn,
                          *loudOut);
        if (job.precision == Precision::Entry64)
            renderer.run<double>(strips, ownBar);
        else
            renderer.run<float>(strips, ownBar);
        reduction = renderer.reduction();
    }
    loudIn->finish();
    loudOut->finish();
    summary.loudIn = loudIn->figures();
    summary.loudOut = loudOut->figures();
    if (!loudIn->usable())
        summary.notes.push_back("no loudness figures: the loudness meter does not take " +
                                std::to_string(in.info.samplerate) + " Hz");
    // From here on loudIn and loudOut are null; the plot reaches the meters through the summary.
    summary.loudnessIn = std::move(loudIn);
    summary.loudnessOut = std::move(loudOut);
    // A stream's chunks after audio of a stated size (LIST INFO, iXML, ...) come once it is read.
    if (in.streamAudioEnd >= 0 && !in.source->readError())
        in.source->readChunksAfterAudio(in.streamAudioEnd, kMaxChunksAfterAudio);
    // Has to follow readChunksAfterAudio(), whose chunks it lists for a mended stream.
    checkInputEnd(in, summary);
    if (summary.frames == 0 && needsAudio(choice.format))
        throw emptyRefusal;
    // Chunks after a stream's audio come too late for the header: WAV and AIFF writers still
    // take strings at the end; the rest is named.
    if (in.source->stream() && !in.source->trailingChunks().empty()) {
        const auto& trailing = in.source->trailingChunks();
        std::vector<std::string> late;
        const auto strings = infoStrings(trailing);
        if (direct && !strings.empty()) // after audio of unknown size, a reader would take them for audio
            late.emplace_back("the strings");
        bool stringsDropped = false;
        // sf_set_string() stands before the || so that every string is tried even after one has
        // failed. The software string is skipped, which keeps this program's own name in place.
        for (const auto& [kind, text] : strings)
            if (!direct && kind != SF_STR_SOFTWARE && containerHoldsString(choice.format, kind))
                stringsDropped =
                    sf_set_string(out.get(), kind, text.c_str()) != SF_ERR_NO_ERROR || stringsDropped;
        if (stringsDropped)
            late.emplace_back("the strings");
        // A RIFF output completed in a file still takes them at its end.
        const bool appendable = !direct && file.fd() >= 0 && holdsRiffChunks(choice.format);
        // chunksToCopy() adds the names of chunks it turns down to late itself; the others are
        // appended to the file or, where that cannot be done, named there as well.
        for (const auto& c : chunksToCopy(trailing, late))
            if (appendable)
                appended.push_back(c);
            else
                late.push_back(describeChunk(c));
        if (!late.empty()) {
            std::string list;
            for (const auto& d : late)
                list += (list.empty() ? "" : ", ") + d;
            summary.warnings.push_back(shown(job.output, "standard output") +
                                       ": not kept, as they came after the audio of a stream: " + list);
        }
    }

    // release() hands the handle over so that it is not closed a second time. Closing may still
    // write, mainly the final header, so the sink is flushed and the errors are checked only
    // afterwards.
    const int closed = sf_close(out.release());
    sink.flush();
    if (sink.error() != 0 || closed != 0)
        failWriting(job.output, sink, sf_error_number(closed), file.spoolFolder());
    // libsndfile's RF64 writer adds a PEAK chunk (with the time of writing) whatever it is told;
    // a render is to give the same bytes every time.
    if (file.fd() >= 0 && (choice.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        if (const int error = blankChunksBeforeAudio(file.fd(), "PEAK"); error != 0)
            failWriting(job.output, sink, describeSystemError(error) + " (leaving out its PEAK chunk)");
    // Runs after sf_close(), when libsndfile no longer writes to the file, and before the RF64
    // conversion below.
    if (file.fd() >= 0 && !direct)
        if (const int error = appendRiffChunks(file.fd(), appended); error != 0)
            failWriting(job.output, sink, describeSystemError(error) + " (adding the chunks it keeps)");
    SF_INFO written{};
    written.format = choice.format;
    written.channels = in.info.channels;
    const std::int64_t audioBytes = summary.frames * bytesPerFrame(written);
    // The same limit at which the loop stopped other containers; a WAV was let through there
    // because it can be turned into RF64 here.
    if (isWaveContainer(choice.format) && audioBytes > maxAudioBytes(choice.format) && !direct) {
        // Without a descriptor there is nothing to convert, but the summary names RF64 all the
        // same.
        if (file.fd() >= 0)
            if (const int error = convertWavToRf64(file.fd(), static_cast<std::uint64_t>(audioBytes));
                error != 0)
                failWriting(job.output, sink, describeSystemError(error) + " (turning it into RF64)");
        summary.outputFormat = describeFormat(SF_FORMAT_RF64 | (choice.format & SF_FORMAT_SUBMASK));
        summary.notes.push_back("written as RF64: the audio passed the 4 GiB a WAV file can hold");
    }
    // Last step on the file: every edit through its descriptor is done by now, and a failure
    // before this line leaves it uncommitted.
    file.commit(job.namedOnSignal);
    addLevelWarnings(summary);
    if (!job.plot.empty()) {
        // Drawn after the commit, so the audio is in place even if the picture cannot be written.
        PlotData plot;
        plot.title = std::filesystem::path(shown(job.input, "standard input")).filename().string() + " -> " +
                     std::filesystem::path(shown(job.output, "standard output")).filename().string();
        plot.in = summary.loudnessIn->timeline();
        plot.out = summary.loudnessOut->timeline();
        plot.gainReduction = std::move(reduction);
        plot.response =
            measureResponse(*job.params, static_cast<double>(in.info.samplerate), summary.monoStrips);
        writePlot(job.plot, plot, keep);
        summary.plot = job.plot;
    }
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return summary;
}

} // namespace ferrovox::render
