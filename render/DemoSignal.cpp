#include "DemoSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace ferrovox::render {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct Noise {
    std::uint32_t state = 0x2545F491u;
    double next() { // uniform in -1..1
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

double midiHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}
} // namespace

std::vector<float> makeDemoSignal(double sampleRate, double seconds) {
    const auto frames = static_cast<std::size_t>(sampleRate * seconds);
    std::vector<double> mix(frames * 2, 0.0);
    constexpr double kBeat = 0.5; // 120 beats per minute
    Noise noise;
    double hatLow = 0.0; // one-pole lowpass, subtracted from the noise to leave its top end
    // A bar of four beats per chord: A minor, F, C, G, bass on the roots.
    constexpr int kRoots[4] = {45, 41, 48, 43};
    constexpr int kChords[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};

    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double beatPos = std::fmod(t, kBeat);
        const auto beat = static_cast<int>(t / kBeat);
        const int bar = (beat / 4) % 4;

        // Kick on beats 1 and 3: a falling sine with a short click.
        // Its pitch falls from 135 Hz to 45 Hz; the phase is the integral of that sweep.
        double kick = 0.0;
        if (beat % 2 == 0) {
            const double phase = kTwoPi * (45.0 * beatPos + 3.0 * (1.0 - std::exp(-beatPos * 30.0)));
            kick = std::sin(phase) * std::exp(-beatPos * 7.0);
        }
        // Snare on beats 2 and 4: a noise burst over a 190 Hz body.
        const double n = noise.next();
        double snare = 0.0;
        if (beat % 2 == 1)
            snare = 0.5 * std::sin(kTwoPi * 190.0 * beatPos) * std::exp(-beatPos * 25.0) +
                    0.6 * n * std::exp(-beatPos * 18.0);
        // Hats on every eighth note, the off-beats a little open.
        const double eighth = std::fmod(t, kBeat / 2.0);
        const bool offBeat = static_cast<int>(t / (kBeat / 2.0)) % 2 == 1;
        hatLow += 0.35 * (n - hatLow);
        const double hat = (n - hatLow) * std::exp(-eighth * (offBeat ? 22.0 : 60.0)) * 0.35;

        // Bass: eighth-note plucks of a bright, slightly square tone on the bar's root.
        const double bassHz = midiHz(kRoots[bar] - 12 + ((beat % 4 == 3 && offBeat) ? 12 : 0));
        double bass = 0.0;
        for (int h = 1; h <= 5; ++h)
            bass += std::sin(kTwoPi * bassHz * h * t) / (h * (h % 2 ? 1.0 : 2.0));
        bass *= 0.35 * (0.4 + 0.6 * std::exp(-eighth * 9.0));

        // Chord pad: three detuned tones per side, swelling in over each bar.
        const double barPos = std::fmod(t, 4.0 * kBeat);
        const double swell = 1.0 - std::exp(-barPos * 3.0);
        double padL = 0.0, padR = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double hz = midiHz(kChords[bar][k]);
            padL += std::sin(kTwoPi * hz * 0.998 * t + k);
            padR += std::sin(kTwoPi * hz * 1.002 * t + 2 * k);
        }
        const double pad = 0.07 * swell;

        const double fadeOut = std::min(1.0, (seconds - t) / 0.4);
        const double center = 0.9 * kick + 0.55 * snare + bass;
        mix[2 * i] = fadeOut * (center + 0.8 * hat + pad * padL);
        mix[2 * i + 1] = fadeOut * (center + 0.6 * hat + pad * padR);
    }

    double peak = 0.0;
    for (double v : mix)
        peak = std::max(peak, std::fabs(v));
    const double gain = peak > 0.0 ? 0.7079457843841379 / peak : 0.0; // -3 dBFS
    std::vector<float> out(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        out[i] = static_cast<float>(mix[i] * gain);
    return out;
}

} // namespace ferrovox::render
