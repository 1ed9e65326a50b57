// What the behaviour measurements read off a signal: the level of a tone through a windowed
// transform at exactly its frequency, rms levels and decibels.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace ferrovox::behaviour {

inline constexpr double kPi = 3.14159265358979323846;

inline double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

// The four-term Blackman-Harris window (sidelobes 92 dB down): a tone's neighbours more than
// four bins away leak nothing measurable into its reading. The last length asked for is kept,
// since a measurement reads many tones off one window.
inline const std::vector<double>& blackmanHarris(std::size_t length) {
    static std::vector<double> w;
    if (w.size() != length) {
        w.resize(length);
        const double n = static_cast<double>(length);
        for (std::size_t i = 0; i < length; ++i) {
            const double x = 2.0 * kPi * static_cast<double>(i) / n;
            w[i] =
                0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) - 0.01168 * std::cos(3.0 * x);
        }
    }
    return w;
}

// Peak amplitude of the component at `hertz` in x: the windowed transform evaluated at that
// frequency (not at the nearest bin), scaled so that a sine of amplitude A reads A. The
// transform's phasor turns by multiplication and is set exactly every 1024 samples, which
// keeps its rounding far below the smallest line measured.
inline double toneAmplitude(std::span<const double> x, double hertz, double sampleRate) {
    const std::vector<double>& w = blackmanHarris(x.size());
    const double step = 2.0 * kPi * hertz / sampleRate;
    const double turnRe = std::cos(step), turnIm = -std::sin(step);
    double re = 0.0, im = 0.0, sum = 0.0, pRe = 1.0, pIm = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % 1024 == 0) {
            pRe = std::cos(step * static_cast<double>(i));
            pIm = -std::sin(step * static_cast<double>(i));
        }
        re += w[i] * x[i] * pRe;
        im += w[i] * x[i] * pIm;
        sum += w[i];
        const double nextRe = pRe * turnRe - pIm * turnIm;
        pIm = pRe * turnIm + pIm * turnRe;
        pRe = nextRe;
    }
    return 2.0 * std::hypot(re, im) / sum;
}

inline double rms(std::span<const double> x) {
    double sum = 0.0;
    for (double v : x)
        sum += v * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

} // namespace ferrovox::behaviour
