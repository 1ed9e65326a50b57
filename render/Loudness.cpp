#include "Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ferrovox::render {

struct LoudnessMeter::State {
    ebur128_state* st;
};

namespace {
constexpr std::int64_t kChunkFrames = 4096;

double decibels(double linear) {
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}
} // namespace

LoudnessMeter::LoudnessMeter(int channels, int sampleRate, bool timeline)
    : channels_(channels), windowFrames_(std::max(1, sampleRate / 10)), keepTimeline_(timeline),
      sampleRate_(sampleRate) {
    if (channels > 0 && sampleRate > 0)
        if (ebur128_state* st = ebur128_init(
                static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | (timeline ? EBUR128_MODE_S : 0)))
            state_ = new State{st};
}

LoudnessMeter::~LoudnessMeter() {
    if (state_) {
        ebur128_destroy(&state_->st);
        delete state_;
    }
}

void LoudnessMeter::add(const float* interleaved, std::int64_t frames) {
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t n = std::min(kChunkFrames, frames - done);
        addChunk(interleaved + done * channels_, n);
        done += n;
    }
}

void LoudnessMeter::add(const double* interleaved, std::int64_t frames) {
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t n = std::min(kChunkFrames, frames - done);
        addChunk(interleaved + done * channels_, n);
        done += n;
    }
}

// The samples go over as doubles, NaN and infinities as silence (libebur128 would carry them
// into every figure); with a timeline, in pieces that end on the 100 ms boundaries.
template <class Sample> void LoudnessMeter::addChunk(const Sample* interleaved, std::int64_t frames) {
    if (!state_)
        return;
    const auto count = static_cast<std::size_t>(frames * channels_);
    clean_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double v = static_cast<double>(interleaved[i]);
        clean_[i] = std::isfinite(v) ? v : 0.0;
    }
    if (!keepTimeline_) {
        ebur128_add_frames_double(state_->st, clean_.data(), static_cast<std::size_t>(frames));
        return;
    }
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t n = std::min(windowFrames_ - inWindow_, frames - done);
        const double* p = clean_.data() + done * channels_;
        for (std::int64_t i = 0; i < n * channels_; ++i)
            windowPeak_ = std::max(windowPeak_, std::fabs(p[i]));
        ebur128_add_frames_double(state_->st, p, static_cast<std::size_t>(n));
        done += n;
        inWindow_ += n;
        framesSeen_ += n;
        if (inWindow_ == windowFrames_) {
            double shortTerm = -std::numeric_limits<double>::infinity();
            if (ebur128_loudness_shortterm(state_->st, &shortTerm) != EBUR128_SUCCESS ||
                !(shortTerm > -HUGE_VAL))
                shortTerm = -std::numeric_limits<double>::infinity();
            timeline_.push_back({static_cast<double>(framesSeen_) / sampleRate_, shortTerm, windowPeak_});
            inWindow_ = 0;
            windowPeak_ = 0.0;
        }
    }
}

namespace {
double integratedOf(std::vector<ebur128_state*>& states) {
    double v = -HUGE_VAL;
    if (states.empty() ||
        ebur128_loudness_global_multiple(states.data(), states.size(), &v) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();
    return v > -HUGE_VAL ? v : -std::numeric_limits<double>::infinity();
}

double rangeOf(std::vector<ebur128_state*>& states) {
    double v = 0.0;
    if (states.empty() ||
        ebur128_loudness_range_multiple(states.data(), states.size(), &v) != EBUR128_SUCCESS)
        return 0.0;
    return v;
}

double truePeakOf(ebur128_state* st, int channels) {
    double highest = 0.0;
    for (int c = 0; c < channels; ++c) {
        double v = 0.0;
        if (ebur128_true_peak(st, static_cast<unsigned>(c), &v) == EBUR128_SUCCESS)
            highest = std::max(highest, v);
    }
    return highest;
}
} // namespace

LoudnessFigures LoudnessMeter::figures() const {
    return together({this});
}

LoudnessFigures LoudnessMeter::together(const std::vector<const LoudnessMeter*>& meters) {
    std::vector<ebur128_state*> states;
    double peak = 0.0;
    for (const LoudnessMeter* m : meters)
        if (m && m->state_) {
            states.push_back(m->state_->st);
            peak = std::max(peak, truePeakOf(m->state_->st, m->channels_));
        }
    LoudnessFigures f;
    f.integrated = integratedOf(states);
    f.range = rangeOf(states);
    f.truePeak = decibels(peak);
    return f;
}

} // namespace ferrovox::render
