// Integer output (8-, 16-, 24- and 32-bit PCM, FLAC): each sample is scaled by 2^(bits-1),
// rounded to the nearest step (ties to even) and limited to the format's range, and every
// sample that had to be limited is counted per channel, for the report's clipping figures.
// With dither, TPDF noise (the sum of two independent uniform values, ±1 step at most) is
// added before the rounding, for outputs of 24 bits or fewer. The noise comes from a fixed
// generator per channel, so a render gives the same bytes every time.
#pragma once

#include <cstdint>
#include <vector>

namespace ferrovox::render {

class SampleQuantiser {
  public:
    SampleQuantiser(int bits, int channels, bool dither);

    bool dithers() const noexcept { return dither_; }

    // Interleaved samples to left-justified 32-bit integers (what libsndfile's int writer takes).
    template <class Sample> void quantise(const Sample* in, std::int32_t* out, std::int64_t frames);

    const std::vector<std::int64_t>& clipped() const noexcept { return clipped_; }

  private:
    double noise(std::size_t channel) noexcept;

    int bits_;
    int channels_;
    bool dither_;
    double scale_;
    double low_, high_;
    std::vector<std::uint64_t> noiseState_;
    std::vector<std::int64_t> clipped_;
};

} // namespace ferrovox::render
