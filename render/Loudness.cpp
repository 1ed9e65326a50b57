/*
 * Measures loudness, loudness range and true peak while audio passes through in blocks. Added
 * frames are cut into chunks, cleaned of values that are not finite, and sent both to the
 * resampler, which feeds the true peak, and to libebur128, which gathers the loudness blocks. With
 * a timeline, the same pass also closes a level point at each full window. Call finish() after the
 * last frames and before asking for figures, or the peaks still inside the resampler are missed.
 * Figures for one file and for a batch share one path, together().
 */
#include "Loudness.h"

#include <ebur128.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace ferrovox::render {

struct LoudnessMeter::State {
    ebur128_state* st;
};

// `out` is scratch space kept between calls, and `ratio` is output frames per input frame, 4 for a
// 48 kHz file. `started` marks that the first soxr_process call, which has to hold the setup lock,
// is over.
struct LoudnessMeter::Resampler {
    soxr_t soxr;
    double ratio;
    std::vector<double> out;
    bool started = false;
};

namespace {
// Bounds clean_ and the resampler's output buffer, however many frames a caller hands over at
// once.
constexpr std::int64_t kChunkFrames = 4096;
constexpr double kTruePeakRate = 192000.0;

// libsoxr may build shared tables when a resampler is made or first runs; files of a batch
// rendering side by side once read garbage true peaks on ARM. Making, first running and
// deleting a resampler go one at a time; later calls run freely.
std::mutex& resamplerSetupLock() {
    static std::mutex lock;
    return lock;
}

double decibels(double linear) {
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}
} // namespace

// The window is a tenth of a second in whole frames, 4410 at 44100 Hz, and at least 1 so that a
// rate below 10 cannot give an empty window that never advances.
LoudnessMeter::LoudnessMeter(int channels, int sampleRate, bool timeline)
    : channels_(channels), windowFrames_(std::max(1, sampleRate / 10)), keepTimeline_(timeline),
      sampleRate_(sampleRate) {
    if (channels > 0 && sampleRate > 0)
        if (ebur128_state* st =
                ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                             EBUR128_MODE_I | EBUR128_MODE_LRA | (timeline ? EBUR128_MODE_S : 0)))
            state_ = new State{st};
    // At 192 kHz and above there is no resampler, and the true peak is the largest sample itself.
    // The same holds when libsoxr cannot make one; the loudness is measured either way.
    if (state_ && sampleRate < kTruePeakRate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        soxr_error_t error = nullptr;
        const std::lock_guard guard(resamplerSetupLock());
        soxr_t soxr = soxr_create(sampleRate, kTruePeakRate, static_cast<unsigned>(channels), &error, &io,
                                  &quality, nullptr);
        if (soxr && !error)
            resampler_ = new Resampler{soxr, kTruePeakRate / sampleRate, {}};
        else if (soxr)
            soxr_delete(soxr);
    }
}

// ebur128_destroy takes the address of the pointer, as it also clears it. The resampler is deleted
// under the lock that guards its making, since other meters may be setting theirs up.
LoudnessMeter::~LoudnessMeter() {
    if (state_) {
        ebur128_destroy(&state_->st);
        delete state_;
    }
    if (resampler_) {
        const std::lock_guard guard(resamplerSetupLock());
        soxr_delete(resampler_->soxr);
        delete resampler_;
    }
}

// 10000 frames go over as 4096, 4096 and 1808. The offset is in samples, hence the factor
// channels_.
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
    // An unusable meter swallows its audio, so callers need not test usable() before adding.
    if (!state_)
        return;
    const auto count = static_cast<std::size_t>(frames * channels_);
    clean_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double v = static_cast<double>(interleaved[i]);
        clean_[i] = std::isfinite(v) ? v : 0.0;
    }
    resample(clean_.data(), static_cast<std::size_t>(frames));
    if (!keepTimeline_) {
        ebur128_add_frames_double(state_->st, clean_.data(), static_cast<std::size_t>(frames));
        return;
    }
    for (std::int64_t done = 0; done < frames;) {
        // Take up to the end of the window or of the chunk, whichever is nearer. At 48 kHz the
        // window is 4800 frames: the first chunk of 4096 fits, the second is split into 704 and
        // 3392. inWindow_ and windowPeak_ carry an open window over to the next call.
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
            // The negated comparison catches NaN as well as -inf, so a point holds a real value or
            // exactly -inf.
            if (ebur128_loudness_shortterm(state_->st, &shortTerm) != EBUR128_SUCCESS ||
                !(shortTerm > -HUGE_VAL))
                shortTerm = -std::numeric_limits<double>::infinity();
            // The time comes from the count of all frames, not from adding up 0.1 s, so it stays
            // exact where the window was rounded down: at 11025 Hz the window is 1102 frames and
            // the first point lies at 1102/11025 s.
            timeline_.push_back({static_cast<double>(framesSeen_) / sampleRate_, shortTerm, windowPeak_});
            inWindow_ = 0;
            windowPeak_ = 0.0;
        }
    }
}

// The largest sample of the frames and of their resampled stream. Null input flushes the
// resampler's tail.
void LoudnessMeter::resample(const double* interleaved, std::size_t frames) {
    // The samples themselves count too: a resampled stream need not pass through them.
    if (interleaved)
        for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels_); ++i)
            truePeak_ = std::max(truePeak_, std::fabs(interleaved[i]));
    if (!resampler_)
        return;
    // Room for what the input should yield and a little more: 4096 frames at ratio 4 give 16448. A
    // flush brings no frames, so the floor of 1024 is what gives its output space.
    auto& r = *resampler_;
    const std::size_t room =
        static_cast<std::size_t>(static_cast<double>(std::max<std::size_t>(frames, 1024)) * r.ratio) + 64;
    r.out.resize(room * static_cast<std::size_t>(channels_));
    std::size_t done = 0;
    for (int rounds = 0;; ++rounds) {
        std::size_t used = 0, made = 0;
        // A null pointer tells libsoxr that the input has ended. Once all input is taken but
        // output may be waiting, the pointer stays non-null with a count of 0, which asks for more
        // without ending the stream.
        const double* in = interleaved ? interleaved + done * static_cast<std::size_t>(channels_) : nullptr;
        soxr_error_t error = nullptr;
        if (!r.started) {
            const std::lock_guard guard(resamplerSetupLock());
            error =
                soxr_process(r.soxr, in, interleaved ? frames - done : 0, &used, r.out.data(), room, &made);
            r.started = true;
        } else {
            error =
                soxr_process(r.soxr, in, interleaved ? frames - done : 0, &used, r.out.data(), room, &made);
        }
        if (error)
            return;
        for (std::size_t i = 0; i < made * static_cast<std::size_t>(channels_); ++i)
            truePeak_ = std::max(truePeak_, std::fabs(r.out[i]));
        done += used;
        // With input, stop when all is taken and the output buffer was not filled, as a full one
        // may mean more is waiting. When flushing, stop at the first round that gives nothing.
        if (interleaved ? done >= frames && made < room : made == 0)
            return;
        if (rounds > 1000000) // never: each round takes input or gives output
            return;
    }
}

void LoudnessMeter::finish() {
    if (resampler_)
        resample(nullptr, 0);
}

namespace {
// libebur128 gates over the blocks of all states together, so this is not a mean of the files'
// loudnesses. No states, an error or silence give -inf.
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

} // namespace

LoudnessFigures LoudnessMeter::figures() const {
    return together({this});
}

// Meters are only borrowed and null ones are skipped. With none usable the result is -inf, 0 and
// -inf.
LoudnessFigures LoudnessMeter::together(const std::vector<const LoudnessMeter*>& meters) {
    std::vector<ebur128_state*> states;
    double peak = 0.0;
    for (const LoudnessMeter* m : meters)
        if (m && m->state_) {
            states.push_back(m->state_->st);
            peak = std::max(peak, m->truePeak_);
        }
    LoudnessFigures f;
    f.integrated = integratedOf(states);
    f.range = rangeOf(states);
    f.truePeak = decibels(peak);
    return f;
}

} // namespace ferrovox::render
