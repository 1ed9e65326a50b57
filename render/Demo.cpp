/*
 * Produces a folder of demo material: it generates a signal, writes it as input.wav, then saves
 * and renders each built-in preset from that one file, and finally writes a report. runDemo drives
 * the steps in that order, as renderFile needs the input on disk. The WAV and the report go
 * through an OutputFile that is committed last, after the writing has succeeded. Failures surface
 * as RenderError and end the demo at that step, leaving the files finished before it in place.
 */
#include "Demo.h"

#include "AudioRender.h"
#include "DemoSignal.h"
#include "Errors.h"
#include "OutputFile.h"
#include "Presets.h"
#include "Report.h"
#include "SoundSink.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace ferrovox::render {

namespace {
// A double for the signal generator and a whole number, so the cast to int for the WAV header
// loses nothing. With 8 seconds it makes 352800 frames, or 705600 interleaved samples.
constexpr double kDemoRate = 44100.0;
constexpr double kDemoSeconds = 8.0;

// settings lists just the controls that differ from a fresh ParameterSet; an empty list means the
// defaults. name also serves as the stem of the preset, audio and picture files, so it must be
// unique and fit for a file name.
struct DemoPreset {
    const char* name;
    const char* description;
    std::vector<std::pair<Param, float>> settings;
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<DemoPreset>& demoPresets() {
    static const std::vector<DemoPreset> presets{
        {"defaults", "every control at its default: the channel curve, unity EQ, no compression or tape", {}},
        {"bus-glue",
         "bus curve on the input, slow gentle compression with some dry signal, a touch of top and bottom",
         {{Param::ChaBus, 0.9f},
          {Param::Thresh, 0.45f},
          {Param::Attack, 0.3f},
          {Param::Release, 0.5f},
          {Param::InvWet, 0.8f},
          {Param::High, 0.55f},
          {Param::Bass, 0.55f}}},
        {"tape-push",
         "input pushed into the tape stage, filtered top and bottom, fader pulled back",
         {{Param::Input, 0.6f},
          {Param::More, 0.35f},
          {Param::Hipass, 0.15f},
          {Param::HipassQ, 0.3f},
          {Param::Lowpass, 0.8f},
          {Param::LowpasQ, 0.3f},
          {Param::Fader, 0.7f}}},
    };
    return presets;
}

// Writes interleaved float samples as a 32-bit float WAV, through a temporary file.
void writeWav(const std::string& path, const std::vector<float>& samples, int channels, int rate) {
    OutputFile temp(checkOutputTarget(path, {}));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SoundSink sink(temp.fd());
    SNDFILE* f = sink.open(info);
    // With no handle to ask, sf_strerror(nullptr) gives the reason the last open failed.
    if (!f)
        throw RenderError(path, std::string("cannot write: ") + sf_strerror(nullptr), kWriteFailureExit);
    // libsndfile counts frames, one sample per channel, so the sample count is divided by
    // channels; samples must hold whole frames.
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    const bool written = sf_writef_float(f, samples.data(), frames) == frames;
    // Closing completes the header and can itself fail to write, so the sink's error is read after
    // it. That error is tested first because it carries the system's reason, where the other
    // message is general.
    const bool closed = sf_close(f) == 0;
    if (sink.error() != 0)
        throw RenderError(path, "cannot write: " + describeSystemError(sink.error()), kWriteFailureExit);
    if (!written || !closed)
        throw RenderError(path, "cannot write the demo input", kWriteFailureExit);
    // Reached only when writing and closing both succeeded; the throws above leave the temporary
    // file uncommitted.
    temp.commit();
}

// Builds text such as "Input=0.6 More=0.35", with names from the parameter table. %g rounds to six
// significant digits, so 0.6f prints as 0.6 and not as its longer stored value.
std::string describe(const DemoPreset& p) {
    std::string s;
    for (const auto& [param, value] : p.settings) {
        char v[32];
        std::snprintf(v, sizeof v, "%g", static_cast<double>(value));
        if (!s.empty())
            s += ' ';
        s.append(info(param).name).append("=").append(v);
    }
    return s.empty() ? "(defaults)" : s;
}
} // namespace

std::string runDemo(const std::string& dir, const std::string& program) {
    std::error_code ec;
    // An existing folder is no error here, so the demo can be run again into the same place;
    // is_directory then makes sure the path is not some other kind of file.
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir))
        throw RenderError(dir, "cannot create the demo folder: " +
                                   (ec ? ec.message() : std::string("not a folder")));

    const std::string input = (fs::path(dir) / "input.wav").string();
    writeWav(input, makeDemoSignal(kDemoRate, kDemoSeconds), 2, static_cast<int>(kDemoRate));

    std::string report = "Ferrovox demo: " + std::to_string(static_cast<int>(kDemoSeconds)) +
                         " s of generated drums, bass and chords through three presets.\n"
                         "Input: " +
                         input + "\n";
    for (const auto& preset : demoPresets()) {
        ParameterSet params;
        // params is new for each preset, so controls set for one do not carry over into the next.
        for (const auto& [param, value] : preset.settings)
            params.set(param, value);
        const std::string presetFile = (fs::path(dir) / (std::string(preset.name) + ".preset")).string();
        savePresetFile(presetFile, params);

        // Each render's strips take a fresh process's noise seeds, so its output matches a
        // stand-alone run with the saved preset.
        RenderJob job;
        job.input = input;
        job.output = (fs::path(dir) / (std::string(preset.name) + ".wav")).string();
        // The job holds a pointer, not a copy, so params has to live until renderFile returns.
        job.params = &params;
        job.plot = (fs::path(dir) / (std::string(preset.name) + ".png")).string();
        const RenderSummary summary = renderFile(job);
        report.append("\n").append(preset.name).append(": ").append(preset.description).append("\n");
        report += "  controls: " + describe(preset) + " (saved as " + presetFile + ")\n";
        report += formatReport(summary);
    }
    report
        .append("\nListen to the .wav files side by side, and look at the .png beside each; render your own\n"
                "files with\n  ")
        .append(program)
        .append(" IN.wav OUT.wav --preset ")
        .append((fs::path(dir) / "bus-glue.preset").string())
        .append("\n");

    const std::string reportFile = (fs::path(dir) / "report.txt").string();
    OutputFile temp(checkOutputTarget(reportFile, {}));
    temp.write(report.data(), report.size());
    temp.commit();
    // The closing line goes to the caller alone: report.txt is already committed and does not
    // mention itself.
    return report + "Report written to " + reportFile + "\n";
}

} // namespace ferrovox::render
