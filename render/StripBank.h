// The strips for one file: one stereo engine, or one mono engine per channel, and how they
// start.
//
// A plug-in instance glides in from silence: every glided control starts at 0 and reaches its
// target over the first three smoothing intervals (N samples each, set by Smooth and the
// rate), so a host hears nothing for the first N samples. That is right for an instance that
// joins a running session and wrong for a file, whose first frame would be lost. So by default
// each strip first runs 3N - 1 frames of silence, in calls of at most min(block, N) frames, and
// the file's first frame meets the third smoothing update: every glided control then sits
// exactly at its target, and the compressor has run on silence. The silence's output is
// discarded. With glide-in the strips start as a fresh plug-in instance does.
//
// The noise seeds are those a fresh process draws: rand() from its initial state, left before
// right, channel after channel. So a file renders the same alone or among others in a batch.
//
// Each strip is a plug-in instance (StripInstance.h), activated at the file's rate with those
// seeds and given the file's settings.
#pragma once

#include "ParameterSet.h"
#include "StripEngine.h"
#include "StripInstance.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ferrovox::render {

// The first `count` noise seeds of a fresh process. Thread-safe.
std::vector<std::uint32_t> freshProcessSeeds(std::size_t count);

class StripBank {
  public:
    // The strips for `channels` channels at `rate`, every one with the settings in `params`.
    StripBank(bool mono, int channels, const ParameterSet& params, double rate);

    // The silent lead-in described above (nothing with glide-in).
    template <class Sample> void settle(std::int64_t block);

    // One processing call per strip over `frames` interleaved frames.
    template <class Sample> void process(const Sample* in, Sample* out, std::int64_t frames);

    // The gain reduction the last call left (dB), the largest of the strips' readings: read from
    // their state, the calls do nothing for it.
    double gainReductionDb() const noexcept;

    // Frames of silence the lead-in runs: 3N - 1.
    std::int64_t leadInFrames() const;

  private:
    using Stereo = plugin::StripInstance<StripEngine>;
    using Mono = plugin::StripInstance<MonoStripEngine>;

    template <class Sample> std::vector<Sample>& split(int k);

    int channels_;
    std::int64_t leadIn_;
    std::unique_ptr<Stereo> stereo_;
    std::unique_ptr<Mono[]> mono_;
    std::vector<float> splitF_[4];
    std::vector<double> splitD_[4];
};

} // namespace ferrovox::render
