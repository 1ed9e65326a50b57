/*
 * Turns floating-point samples into integers of the chosen width, placed in the top bits of 32-bit
 * words. Noise state and clip counts are kept per channel and carry over between calls, so
 * splitting a stream into blocks does not change the result.
 */
#include "SampleQuantiser.h"

#include <cmath>

namespace ferrovox::render {

SampleQuantiser::SampleQuantiser(int bits, int channels, bool dither)
    : bits_(bits), channels_(channels), dither_(dither && bits <= 24), scale_(std::ldexp(1.0, bits - 1)),
      low_(-scale_), high_(scale_ - 1.0), noiseState_(static_cast<std::size_t>(channels)),
      clipped_(static_cast<std::size_t>(channels), 0) {
    // Different starting points keep the channels' noise from being identical.
    for (std::size_t c = 0; c < noiseState_.size(); ++c)
        noiseState_[c] = 0x9E3779B97F4A7C15ull * (c + 1);
}

// A uniform value in [0, 1) from a splitmix64 step.
double SampleQuantiser::noise(std::size_t channel) noexcept {
    std::uint64_t z = (noiseState_[channel] += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits fill a double's precision exactly, so the result stays below 1.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

template <class Sample>
void SampleQuantiser::quantise(const Sample* in, std::int32_t* out, std::int64_t frames) {
    const auto channels = static_cast<std::size_t>(channels_);
    const double justify = std::ldexp(1.0, 32 - bits_);
    for (std::int64_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c) {
            const std::size_t at = static_cast<std::size_t>(i) * channels + c;
            double v = static_cast<double>(in[at]) * scale_;
            if (dither_)
                v += noise(c) - noise(c);
            v = std::nearbyint(v);
            // At 16 bits the range is -32768 to 32767, so an input of 1.0 scales to 32768, is
            // limited and counted. NaN becomes 0 and is not counted.
            if (!(v >= low_)) { // NaN too
                clipped_[c] += v < low_;
                v = v < low_ ? low_ : 0.0;
            } else if (v > high_) {
                ++clipped_[c];
                v = high_;
            }
            out[at] = static_cast<std::int32_t>(v * justify);
        }
}

template void SampleQuantiser::quantise<float>(const float*, std::int32_t*, std::int64_t);
template void SampleQuantiser::quantise<double>(const double*, std::int32_t*, std::int64_t);

} // namespace ferrovox::render
