// The report as JSON for scripts (--json): per file every figure of the text report (levels per
// channel in dBFS, clipped samples, loudness, the picture, notes and warnings), a failed file's
// error, and for several files the batch's loudness together. Levels that are not finite
// (silence, infinite samples) are null; "-inf"/"+inf"/"NaN" say which in the text fields.
#pragma once

#include "AudioRender.h"

#include <optional>
#include <string>
#include <vector>

namespace ferrovox::render {

struct JsonFile {
    std::string input, output;
    const RenderSummary* summary = nullptr; // null when the file failed
    std::string error;
};

struct BatchTotals {
    std::size_t written = 0, failed = 0;
    double audioSeconds = 0.0, seconds = 0.0;
    LoudnessFigures in, out;
};

std::string jsonReport(const std::vector<JsonFile>& files, const std::optional<BatchTotals>& batch);

// The figures of the written files' inputs and outputs measured together.
BatchTotals batchLoudness(const std::vector<const RenderSummary*>& written);

} // namespace ferrovox::render
