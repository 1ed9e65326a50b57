/*
 * Runs a file's interleaved audio through one stereo strip or one mono strip per channel; which of
 * stereo_ and mono_ is set decides the path. The constructor seeds and activates the strips,
 * settle() then runs silence through process() to bring them to their targets, and process() takes
 * the audio itself. The strips carry their state from call to call, so settle() belongs before the
 * first audio and blocks must come in file order. The split buffers are shared by all calls, so
 * one bank serves one thread at a time.
 */
#include "StripBank.h"

#include "CallSettings.h"
#include "NoiseDither.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

namespace ferrovox::render {

std::vector<std::uint32_t> freshProcessSeeds(std::size_t count) {
    // The generator behind rand() belongs to the whole process. Resetting it and drawing must be
    // one step, or banks built in parallel would take numbers from each other's sequence.
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::srand(1); // the state rand() starts a process in
    std::vector<std::uint32_t> seeds(count);
    for (auto& s : seeds)
        s = drawNoiseSeed();
    return seeds;
}

StripBank::StripBank(bool mono, int channels, const ParameterSet& params, double rate)
    : channels_(channels), leadIn_(3 * std::int64_t{smoothingPeriod(params, rate)} - 1) {
    if (mono) {
        // Channel c gets the c-th number of the sequence, so its seed does not depend on how many
        // channels follow.
        const auto seeds = freshProcessSeeds(static_cast<std::size_t>(channels));
        mono_ = std::make_unique<Mono[]>(static_cast<std::size_t>(channels));
        for (std::size_t c = 0; c < seeds.size(); ++c) {
            mono_[c].setValues(params);
            mono_[c].activate(rate, {seeds[c]});
        }
    } else {
        const auto seeds = freshProcessSeeds(2);
        stereo_ = std::make_unique<Stereo>();
        stereo_->setValues(params);
        stereo_->activate(rate, {seeds[0], seeds[1]});
    }
}

std::int64_t StripBank::leadInFrames() const {
    return leadIn_;
}

double StripBank::gainReductionDb() const noexcept {
    if (stereo_)
        return stereo_->readings().gainReductionDb;
    // Starting from 0 means the mono result cannot be negative.
    double most = 0.0;
    for (int k = 0; k < channels_; ++k)
        most = std::max(most, mono_[static_cast<std::size_t>(k)].readings().gainReductionDb);
    return most;
}

template <class Sample> void StripBank::settle(std::int64_t block) {
    const std::int64_t total = leadInFrames();
    // Since total is 3N - 1, (total + 1) / 3 gives N back. With N = 480 and a block of 512, the
    // calls are 480, 480 and 479 frames, 1439 in all. The block must be at least 1, or the loop
    // would not advance.
    const std::int64_t call = std::min<std::int64_t>(block, (total + 1) / 3);
    const auto size = static_cast<std::size_t>(call) * static_cast<std::size_t>(channels_);
    const std::vector<Sample> silence(size, Sample(0));
    std::vector<Sample> discarded(size);
    for (std::int64_t done = 0; done < total;) {
        const std::int64_t n = std::min(call, total - done);
        process(silence.data(), discarded.data(), n);
        done += n;
    }
}

template <class Sample> std::vector<Sample>& StripBank::split(int k) {
    if constexpr (sizeof(Sample) == sizeof(float))
        return splitF_[static_cast<std::size_t>(k)];
    else
        return splitD_[static_cast<std::size_t>(k)];
}

template <class Sample> void StripBank::process(const Sample* in, Sample* out, std::int64_t frames) {
    const auto n = static_cast<std::size_t>(frames);
    if (stereo_) {
        // Sized before the pointers below are taken, because growing a vector can move its data.
        // Buffers 0 and 1 hold the input, 2 and 3 the output.
        for (int k = 0; k < 4; ++k)
            split<Sample>(k).resize(n);
        Sample* l = split<Sample>(0).data();
        Sample* r = split<Sample>(1).data();
        for (std::size_t i = 0; i < n; ++i) {
            // This path reads exactly two samples per frame, whatever channels_ says. The input is
            // copied out completely before any output is written.
            l[i] = in[2 * i];
            r[i] = in[2 * i + 1];
        }
        const Sample* ins[2] = {l, r};
        Sample* outs[2] = {split<Sample>(2).data(), split<Sample>(3).data()};
        stereo_->process(ins, outs, frames);
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] = outs[0][i];
            out[2 * i + 1] = outs[1][i];
        }
        return;
    }
    const auto stride = static_cast<std::size_t>(channels_);
    for (std::size_t c = 0; c < stride; ++c) {
        auto& strip = mono_[c];
        if constexpr (sizeof(Sample) == sizeof(float)) {
            // Float samples are processed where they lie, stepping channels_ samples from frame to
            // frame, with no copy.
            strip.processStrided(in + c, out + c, frames, channels_);
        } else {
            // Doubles are gathered into one buffer that is both input and output of the call, then
            // spread back. Each channel reuses it in turn.
            auto& x = split<Sample>(0);
            x.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                x[i] = in[i * stride + c];
            const Sample* ins[1] = {x.data()};
            Sample* outs[1] = {x.data()};
            strip.process(ins, outs, frames);
            for (std::size_t i = 0; i < n; ++i)
                out[i * stride + c] = x[i];
        }
    }
}

// The template bodies exist only here, so other code can link against just these two sample types.
template void StripBank::settle<float>(std::int64_t);
template void StripBank::settle<double>(std::int64_t);
template void StripBank::process<float>(const float*, float*, std::int64_t);
template void StripBank::process<double>(const double*, double*, std::int64_t);

} // namespace ferrovox::render
