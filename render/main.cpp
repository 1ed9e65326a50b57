// ferrovox-render: the Ferrovox channel strip on audio files, without a plug-in host.
#include "AudioRender.h"
#include "Batch.h"
#include "CommandLine.h"
#include "Demo.h"
#include "Errors.h"
#include "FactoryPresetOption.h"
#include "JsonReport.h"
#include "OutputFile.h"
#include "Presets.h"
#include "Report.h"
#include "TerminationSignals.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
using namespace ferrovox::render;

// Goes to stderr, so warnings cannot end up inside audio or a report on standard output.
void printWarnings(const RenderSummary& summary) {
    for (const auto& w : summary.warnings)
        std::fprintf(stderr, "ferrovox-render: warning: %s\n", w.c_str());
}

// Settles everything that can fail cheaply first: options, settings, then output targets. Only
// then does it render, and the preset and the JSON report are committed last. Errors leave as
// exceptions for main() to turn into an exit code, so a failed render skips both commits.
int run(int argc, char** argv) {
    const Options o = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (o.action) {
    case Options::Action::Help:
        std::fputs(usageText().c_str(), stdout);
        return kSuccessExit;
    case Options::Action::Version:
        std::fputs(versionText().c_str(), stdout);
        return kSuccessExit;
    case Options::Action::List:
        std::fputs(controlListText().c_str(), stdout);
        return kSuccessExit;
    case Options::Action::ListPresets:
        std::fputs(factoryPresetListText().c_str(), stdout);
        return kSuccessExit;
    case Options::Action::Demo: {
        const std::string report = runDemo(o.demoDir, argc > 0 ? argv[0] : "ferrovox-render");
        std::fputs(report.c_str(), stdout);
        return kSuccessExit;
    }
    case Options::Action::Render:
    case Options::Action::Batch:
    case Options::Action::SavePresetOnly:
        break;
    }

    ferrovox::ParameterSet params;
    // Presets load in the order given into the same set, and single settings follow, so an
    // explicit setting wins over a preset's value.
    for (const auto& preset : o.presets)
        loadPresetOrFactoryPreset(preset, params);
    for (const auto& [param, value] : o.settings)
        params.set(param, value);

    // Every output target is checked, and the preset written aside, before any audio is rendered.
    const std::vector<std::string> batchOutputs =
        o.action == Options::Action::Batch ? planBatchOutputs(o) : std::vector<std::string>();
    std::optional<OutputFile> preset;
    if (o.savePreset) {
        // The paths the preset must not overwrite: the inputs, the presets just read and the audio
        // outputs. A batch contributes its planned outputs instead of the single output name.
        std::vector<std::string> taken = o.inputs;
        taken.insert(taken.end(), o.presets.begin(), o.presets.end());
        if (o.action == Options::Action::Render)
            taken.push_back(o.output);
        taken.insert(taken.end(), batchOutputs.begin(), batchOutputs.end());
        // Both on standard output would mix the preset's bytes into the audio.
        if (*o.savePreset == "-" && o.output == "-")
            throw RenderError("--save-preset -", "the audio already goes to standard output");
        preset.emplace(checkOutputTarget(*o.savePreset, taken, o.force));
        const std::string bytes = presetFileBytes(*o.savePreset, params);
        // Written now but committed only after the render, so an error in between does not put a
        // new preset in place.
        preset->write(bytes.data(), bytes.size());
    }
    std::vector<std::string> keep = o.presets;
    if (o.savePreset)
        keep.push_back(*o.savePreset);
    std::optional<OutputFile> json;
    // Saving only a preset renders nothing, so there would be nothing to report.
    if (!o.json.empty() && o.action != Options::Action::SavePresetOnly) {
        if (o.json == "-" && o.output == "-")
            throw RenderError("--json -", "the audio already goes to standard output");
        std::vector<std::string> taken = o.inputs;
        taken.insert(taken.end(), keep.begin(), keep.end());
        if (o.action == Options::Action::Render)
            taken.push_back(o.output);
        taken.insert(taken.end(), batchOutputs.begin(), batchOutputs.end());
        json.emplace(checkOutputTarget(o.json, taken, o.force));
        // Added after the target's own check: `taken` is built from `keep`, and the report's path
        // would otherwise be refused or flagged as taken by itself.
        keep.push_back(o.json);
    }
    std::string jsonText;

    int exitCode = kSuccessExit;
    // A progress line rewrites itself, which makes sense on a terminal but would litter a log
    // file.
    const bool progress = !o.quiet && ::isatty(STDERR_FILENO);
    if (o.action == Options::Action::Batch) {
        // A null pointer tells the batch that no JSON text is wanted.
        exitCode = runBatch(o, batchOutputs, params, keep, progress, json ? &jsonText : nullptr);
    } else if (o.action == Options::Action::Render) {
        RenderJob job = renderJobFor(o, params, o.inputs.front(), o.output);
        job.keep = keep;
        job.progress = progress;
        job.plot = plotNameFor(o.output, o);
        const RenderSummary summary = renderFile(job);
        // The entry points at `summary`, which lives only in this block, so the text is built here
        // and written after the commit of the preset.
        if (json)
            jsonText = jsonReport({{o.inputs.front(), o.output, &summary, {}}}, std::nullopt);
        // Printed even when the report is silenced by the quiet option.
        printWarnings(summary);
        // An incomplete input changes just the exit code: the report is still printed, and the
        // preset and JSON are still committed.
        if (summary.incomplete && !o.allowPartial)
            exitCode = kIncompleteInputExit;
        if (!o.quiet) // beside audio on standard output, the report goes to stderr
            std::fputs(formatReport(summary).c_str(), o.output == "-" ? stderr : stdout);
    }
    // Reached by a preset-only run too, which passes both branches above. The preset goes first,
    // so a failure writing the JSON leaves it already in place.
    if (preset)
        preset->commit();
    if (json) {
        json->write(jsonText.data(), jsonText.size());
        json->commit();
    }
    return exitCode;
}
} // namespace

int main(int argc, char** argv) {
    startSignalWatcher();
    try {
        return run(argc, argv);
    } catch (const RenderError& e) {
        // Buffered report text goes out before the error message, so the two appear in order when
        // they share a terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "ferrovox-render: %s\n", e.what());
        return e.exitCode();
    } catch (const std::bad_alloc&) {
        // Has its own handler ahead of the general one, which would also catch it, to print a
        // plain message in place of the library's wording.
        std::fprintf(stderr, "ferrovox-render: not enough memory\n");
        return kWriteFailureExit;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferrovox-render: %s\n", e.what());
        return kWriteFailureExit;
    }
}
