// ferrovox-render: the Ferrovox channel strip on audio files, without a plug-in host.
#include "AudioRender.h"
#include "CommandLine.h"
#include "Demo.h"
#include "Errors.h"
#include "OutputFile.h"
#include "Presets.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
volatile std::sig_atomic_t gCancel = 0;

extern "C" void onSignal(int) {
    gCancel = 1;
}

int run(int argc, char** argv) {
    using namespace ferrovox::render;
    const Options o = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (o.action) {
    case Options::Action::Help:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case Options::Action::Version:
        std::fputs(versionText().c_str(), stdout);
        return 0;
    case Options::Action::List:
        std::fputs(controlListText().c_str(), stdout);
        return 0;
    case Options::Action::Demo: {
        const std::string report = runDemo(o.demoDir, argc > 0 ? argv[0] : "ferrovox-render", &gCancel);
        std::fputs(report.c_str(), stdout);
        return 0;
    }
    case Options::Action::Render:
    case Options::Action::SavePresetOnly:
        break;
    }

    ferrovox::ParameterSet params;
    for (const auto& file : o.presets)
        loadPresetFile(file, params);
    for (const auto& [param, value] : o.settings)
        params.set(param, value);

    if (o.action == Options::Action::SavePresetOnly) {
        savePresetFile(o.savePreset, params);
        return 0;
    }
    // Refuse a preset target that would replace the audio files before rendering anything.
    if (!o.savePreset.empty())
        checkOutputTarget(o.savePreset, {o.input, o.output});

    RenderJob job;
    job.input = o.input;
    job.output = o.output;
    job.keep = o.presets;
    job.params = &params;
    job.precision = o.precision;
    job.format = o.format;
    job.formatName = o.formatName;
    job.block = o.block;
    job.mono = o.mono;
    job.progress = !o.quiet && ::isatty(STDERR_FILENO);
    job.cancel = &gCancel;
    const RenderSummary summary = renderFile(job);
    if (!o.savePreset.empty())
        savePresetFile(o.savePreset, params);
    if (!o.quiet)
        std::fputs(formatReport(summary).c_str(), stdout);
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        return run(argc, argv);
    } catch (const ferrovox::render::RenderError& e) {
        std::fprintf(stderr, "ferrovox-render: %s\n", e.what());
        return e.exitCode();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferrovox-render: %s\n", e.what());
        return ferrovox::render::kWriteFailureExit;
    }
}
