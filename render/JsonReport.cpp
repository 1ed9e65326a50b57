/*
 * Turns render summaries into one JSON object and returns it as text, ending in a newline. Small
 * helpers build the value for a file, a channel or a set of loudness figures, writing null where a
 * figure has no finite number, and the keys keep the order they are set in because ordered_json
 * does. Batch totals are a separate step: they are gathered from the written files' summaries
 * first, then handed to the report.
 */
#include "JsonReport.h"

#include "Report.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ferrovox::render {

namespace {
using Json = nlohmann::ordered_json;

Json finite(double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

// Linear 1.0 gives 0 dB and 0.5 about -6.02; zero has no finite logarithm and gives null.
Json decibels(double linear) {
    return linear > 0.0 && std::isfinite(linear) ? Json(20.0 * std::log10(linear)) : Json(nullptr);
}

Json loudness(const LoudnessFigures& f) {
    return {{"integratedLufs", finite(f.integrated)},
            {"rangeLu", finite(f.range)},
            {"truePeakDbtp", finite(f.truePeak)}};
}

// One infinite sample is enough to make peak and RMS null, whatever l.peak holds; peakText still
// says what was there.
Json levels(const ChannelLevels& l, std::int64_t frames) {
    return {{"peakDbfs", l.infinite > 0 ? Json(nullptr) : decibels(l.peak)},
            {"rmsDbfs", l.infinite > 0 ? Json(nullptr) : decibels(rmsOf(l, frames))},
            {"peakText", levelText(l.peak, l)},
            {"nanSamples", l.nan},
            {"infiniteSamples", l.infinite}};
}

Json fileJson(const JsonFile& f) {
    Json j{{"input", f.input}, {"output", f.output}};
    // A failed file has just its two paths and the error, so a script can tell it by the "error"
    // key.
    if (!f.summary) {
        j["error"] = f.error;
        return j;
    }
    const RenderSummary& s = *f.summary;
    j["sampleRate"] = s.sampleRate;
    j["channels"] = s.channels;
    j["frames"] = s.frames;
    j["seconds"] = s.sampleRate > 0 ? static_cast<double>(s.frames) / s.sampleRate : 0.0;
    j["monoStrips"] = s.monoStrips;
    j["precision"] = s.precision == Precision::Entry64 ? 64 : 32;
    j["block"] = s.block;
    j["glideIn"] = s.glideIn;
    j["outputFormat"] = s.outputFormat;
    j["written"] = !s.discarded;
    j["dithered"] = s.dithered;
    j["incomplete"] = s.incomplete;
    Json channels = Json::array();
    // The input's channel count drives the loop, so s.out needs at least as many entries;
    // s.clipped may be shorter, and a channel beyond it gets no clippedSamples key.
    for (std::size_t c = 0; c < s.in.size(); ++c) {
        Json ch{{"in", levels(s.in[c], s.frames)}, {"out", levels(s.out[c], s.frames)}};
        if (c < s.clipped.size())
            ch["clippedSamples"] = s.clipped[c];
        channels.push_back(ch);
    }
    j["levels"] = channels;
    if (s.loudnessIn && s.loudnessIn->usable())
        j["loudness"] = {{"in", loudness(s.loudIn)}, {"out", loudness(s.loudOut)}};
    else
        j["loudness"] = nullptr;
    j["picture"] = s.plot.empty() ? Json(nullptr) : Json(s.plot);
    j["notes"] = s.notes;
    j["warnings"] = s.warnings;
    j["renderSeconds"] = s.seconds;
    return j;
}
} // namespace

// The summaries must not be null, but their meters may be, as together() leaves those out. The
// fields failed and seconds are not set here and keep their zeros.
BatchTotals batchLoudness(const std::vector<const RenderSummary*>& written) {
    std::vector<const LoudnessMeter*> in, out;
    BatchTotals t;
    for (const RenderSummary* s : written) {
        in.push_back(s->loudnessIn.get());
        out.push_back(s->loudnessOut.get());
        t.audioSeconds += s->sampleRate > 0 ? static_cast<double>(s->frames) / s->sampleRate : 0.0;
    }
    t.written = written.size();
    t.in = LoudnessMeter::together(in);
    t.out = LoudnessMeter::together(out);
    return t;
}

std::string jsonReport(const std::vector<JsonFile>& files, const std::optional<BatchTotals>& batch) {
    Json j;
    j["files"] = Json::array();
    for (const auto& f : files)
        j["files"].push_back(fileJson(f));
    // "files" counts the whole list, failed files included, while "written" and "failed" come from
    // the totals passed in.
    if (batch)
        j["batch"] = {{"files", files.size()},
                      {"written", batch->written},
                      {"failed", batch->failed},
                      {"audioSeconds", batch->audioSeconds},
                      {"renderSeconds", batch->seconds},
                      {"loudness", {{"in", loudness(batch->in)}, {"out", loudness(batch->out)}}}};
    return j.dump(2) + "\n";
}

} // namespace ferrovox::render
