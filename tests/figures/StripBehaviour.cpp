#include "StripBehaviour.h"

#include "Analysis.h"

#include "ParameterSet.h"
#include "StripEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ferrovox::behaviour {
namespace {

constexpr double kRate = 44100.0;
constexpr std::size_t kBlock = 512; // a common host buffer

// One strip fed the same signal on both sides, as a host would run it: controls set between
// calls, the 32-bit entry, the left output read back.
class Strip {
  public:
    // A strip that continues from another's state and controls.
    Strip(const Strip& other) : rate_(other.rate_), engine_(std::make_unique<StripEngine>(*other.engine_)) {
        for (const auto& p : kParameters)
            controls.set(p.id, other.controls.get(p.id));
    }

    explicit Strip(double sampleRate) : rate_(sampleRate), engine_(std::make_unique<StripEngine>()) {
        engine_->resetWithSeeds({0x9e3779b9u, 0x7f4a7c15u});
        // The flat setting: neither console curve is heard, so each measurement hears one stage.
        controls.set(Param::ChaBus, 0.5f);
    }

    ParameterSet controls;

    // `beforeCall(frame)` runs before the call that starts at `frame`. Calls are `block` frames
    // long, the first `firstCall` frames when that is given.
    std::vector<double> run(std::span<const double> input, std::size_t block,
                            const std::function<void(std::size_t)>& beforeCall = {},
                            std::size_t firstCall = 0) {
        std::vector<double> out(input.size());
        std::vector<float> inL(block), inR(block), outL(block), outR(block);
        for (std::size_t start = 0; start < input.size();) {
            const std::size_t n =
                std::min(start == 0 && firstCall > 0 ? firstCall : block, input.size() - start);
            for (std::size_t i = 0; i < n; ++i)
                inL[i] = inR[i] = static_cast<float>(input[start + i]);
            if (beforeCall)
                beforeCall(start);
            const float* in[2] = {inL.data(), inR.data()};
            float* outs[2] = {outL.data(), outR.data()};
            engine_->processReplacing(controls, rate_, in, outs, static_cast<std::int64_t>(n));
            for (std::size_t i = 0; i < n; ++i)
                out[start + i] = outL[i];
            start += n;
        }
        return out;
    }

  private:
    double rate_;
    std::unique_ptr<StripEngine> engine_;
};

std::vector<double> tone(double hertz, double amplitude, std::size_t frames, double sampleRate) {
    std::vector<double> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = amplitude * std::sin(2.0 * kPi * hertz * static_cast<double>(i) / sampleRate);
    return x;
}

std::span<const double> window(const std::vector<double>& x, std::size_t begin, std::size_t length) {
    if (begin + length > x.size())
        throw std::logic_error("measurement window beyond the render");
    return std::span<const double>(x).subspan(begin, length);
}

std::size_t frames(double seconds, double sampleRate) {
    return static_cast<std::size_t>(std::lround(seconds * sampleRate));
}

// Level of `hertz` relative to `carrier` in the same window, in dB.
double relativeLevel(std::span<const double> x, double hertz, double carrier, double sampleRate) {
    return decibels(toneAmplitude(x, hertz, sampleRate) / toneAmplitude(x, carrier, sampleRate));
}

Figure figure(std::string label, double value, std::string unit, int decimals, bool signedValue = false,
              bool bound = false) {
    return {std::move(label), value, std::move(unit), decimals, signedValue, bound};
}

// The compressor's threshold root starts at 1 in every call and takes the threshold's root only
// from the call's first smoothing update on, so how the host cuts the stream into calls shapes
// the gain. A hot tone, settled for two seconds, rendered in calls of 2048 and of 64 frames.
void compressorCallSize(std::vector<Figure>& out) {
    // The compressor's state follows its attack period (535 frames here), the smoothing
    // interval (512) and the call; their relative phase drifts, and the steady state with it. A
    // window of 12 s averages over that drift, so the figures do not hang on where the envelope's
    // periods happen to start.
    const std::size_t lead = frames(2.0, kRate), length = 524288;
    const auto input = tone(100.0, 1.0, lead + length, kRate);
    auto render = [&](std::size_t block) {
        Strip s(kRate);
        s.controls.set(Param::Thresh, 0.3f);
        return s.run(input, block);
    };
    const auto large = render(2048), small = render(64);
    std::vector<double> difference(length);
    for (std::size_t i = 0; i < length; ++i)
        difference[i] = large[lead + i] - small[lead + i];
    out.push_back(figure("Compressor (Thresh 0.3), 100 Hz at 0 dBFS: 2048- against 64-frame calls, "
                         "rms of the difference",
                         decibels(rms(difference) / rms(window(small, lead, length))), "dB", 0));
    const auto w = window(large, lead, length);
    const double callRate = kRate / 2048.0;
    const double sideband = std::max(relativeLevel(w, 100.0 + callRate, 100.0, kRate),
                                     relativeLevel(w, 100.0 - callRate, 100.0, kRate));
    out.push_back(figure("The same in 2048-frame calls: sideband at the call rate (100 ± 21.5 Hz)", sideband,
                         "dBc", 0));
}

// The tape stage switches in at the call where More passes 0.0001: its small-signal gain of
// 1.27 arrives in one step.
void tapeSwitch(std::vector<Figure>& out) {
    const std::size_t at = 87 * kBlock, length = 4096;
    const auto input = tone(1000.0, 0.1, at + 2048 + length, kRate);
    Strip s(kRate);
    const auto y = s.run(input, kBlock, [&](std::size_t frame) {
        if (frame == at)
            s.controls.set(Param::More, 0.001f);
    });
    const double before = toneAmplitude(window(y, at - length, length), 1000.0, kRate);
    const double after = toneAmplitude(window(y, at + 2048, length), 1000.0, kRate);
    out.push_back(figure("More 0 to 0.001 (tape in), 1 kHz at −20 dBFS: level", decibels(after / before),
                         "dB", 1, true));
}

// Input is a factor read at the start of each call, not glided.
void inputStep(std::vector<Figure>& out) {
    const std::size_t at = 87 * kBlock;
    const std::vector<double> input(at + kBlock, 0.1);
    Strip s(kRate);
    const auto y = s.run(input, kBlock, [&](std::size_t frame) {
        if (frame == at)
            s.controls.set(Param::Input, 1.0f);
    });
    out.push_back(
        figure("Input 0.5 to 1 under a DC offset: from the last sample of one call to the first of the "
               "next",
               decibels(y[at] / y[at - 1]), "dB", 1, true));
}

// An Input sweep as a host automates it, one value per call: the gain is a staircase, and its
// steps put lines beside the tone at multiples of the call rate.
void inputZipper(std::vector<Figure>& out) {
    const std::size_t block = 2048, start = 2 * block, length = frames(1.0, kRate);
    const auto input = tone(1000.0, 0.1, start + length, kRate);
    Strip s(kRate);
    const auto y = s.run(input, block, [&](std::size_t frame) {
        const double done = std::clamp((static_cast<double>(frame) - static_cast<double>(start)) /
                                           static_cast<double>(length),
                                       0.0, 1.0);
        s.controls.set(Param::Input, static_cast<float>(0.5 + 0.5 * done));
    });
    const auto w = window(y, start, length);
    const double callRate = kRate / static_cast<double>(block);
    const double line = std::max(relativeLevel(w, 1000.0 + callRate, 1000.0, kRate),
                                 relativeLevel(w, 1000.0 - callRate, 1000.0, kRate));
    out.push_back(figure("Input swept 0.5 to 1 over 1 s in 2048-frame calls, 1 kHz: lines at ± 21.5 Hz", line,
                         "dBc", 0));
}

// The hipass runs while its glided coefficient is above 0; turned to 0 it passes everything
// again at the sample where the glide lands on 0, two smoothing intervals after the next update:
// soonest when a call starts on an update, latest when it starts just after one.
void hipassOff(std::vector<Figure>& out) {
    double share = 0.0;
    for (const bool onUpdate : {true, false}) {
        // Updates fall on every 512th frame, the first on frame 511.
        const std::size_t firstCall = onUpdate ? kBlock - 1 : kBlock;
        const std::size_t at = firstCall + 86 * kBlock;
        const std::vector<double> input(at + 8 * kBlock, 0.1);
        Strip s(kRate);
        s.controls.set(Param::Hipass, 0.5f);
        const auto y = s.run(
            input, kBlock,
            [&](std::size_t frame) {
                if (frame == at)
                    s.controls.set(Param::Hipass, 0.0f);
            },
            firstCall);
        std::size_t n = at;
        while (n < y.size() && y[n] < 0.05)
            ++n;
        if (n == y.size())
            throw std::runtime_error("the offset never came back after Hipass 0");
        out.push_back(
            figure(std::string("Hipass 0.5 to 0 under a DC offset (Smooth 0.5): the offset returns after, ") +
                       (onUpdate ? "soonest" : "latest"),
                   1000.0 * static_cast<double>(n - at) / kRate, "ms", 1));
        share = std::max(share, 100.0 * (y[n] - y[n - 1]) / 0.1);
    }
    out.push_back(figure("The same: share of the offset that returns in one sample", share, "%", 0));
}

// Gain of the strip at `hertz` once settled, relative to its input.
double gainAt(double hertz, double sampleRate, const std::function<void(ParameterSet&)>& set) {
    const std::size_t lead = frames(0.1, sampleRate), length = frames(0.2, sampleRate);
    const auto input = tone(hertz, 0.1, lead + length, sampleRate);
    Strip s(sampleRate);
    set(s.controls);
    const auto y = s.run(input, kBlock);
    return toneAmplitude(window(y, lead, length), hertz, sampleRate) /
           toneAmplitude(window(input, lead, length), hertz, sampleRate);
}

// The lowest frequency where the gain falls to half power: a coarse logarithmic scan for the
// first crossing, then bisection.
double halfPowerCorner(double sampleRate, const std::function<void(ParameterSet&)>& set) {
    const double target = std::sqrt(0.5);
    double lo = 20.0;
    if (gainAt(lo, sampleRate, set) < target)
        throw std::runtime_error("below half power at 20 Hz");
    double hi = lo;
    for (;;) {
        hi = lo * 1.25;
        if (hi > 0.45 * sampleRate)
            throw std::runtime_error("no half-power corner");
        if (gainAt(hi, sampleRate, set) < target)
            break;
        lo = hi;
    }
    while (hi / lo > 1.0 + 1e-6) {
        const double mid = std::sqrt(lo * hi);
        (gainAt(mid, sampleRate, set) < target ? hi : lo) = mid;
    }
    return std::sqrt(lo * hi);
}

void lowpassCorners(std::vector<Figure>& out) {
    auto lowpass = [](ParameterSet& c) { c.set(Param::Lowpass, 0.3f); };
    out.push_back(figure("Lowpass 0.3 (LowpasQ 0): half-power corner at 44.1 kHz",
                         halfPowerCorner(44100.0, lowpass), "Hz", 0));
    out.push_back(figure("Lowpass 0.3 (LowpasQ 0): half-power corner at 96 kHz",
                         halfPowerCorner(96000.0, lowpass), "Hz", 0));
}

// The compressor's envelope sums the detector over whole attack periods, so how soon it
// answers a step up in level depends on where in a period the step falls. A step at every call
// boundary over 22050 frames (more than one attack period at Attack 1, which is counted in
// frames and hardly grows with the rate), each from the same settled quiet state: the time
// until the gain has made 63 % of its change, read from output over input level in 10 ms
// blocks (whole periods of the 1 kHz tone at every rate) and interpolated between block
// centres. Gives the soonest and the latest, in seconds.
std::pair<double, double> attackSpread(double sampleRate) {
    constexpr double kQuiet = 0.01, kLoud = 0.1; // −40 and −20 dBFS
    const std::size_t blockFrames = frames(0.01, sampleRate);
    const std::size_t lead = kBlock * (frames(5.0, sampleRate) / kBlock);
    const std::size_t spacing = kBlock, steps = 22050 / kBlock + 1;
    auto toneFrom = [&](std::size_t from, std::size_t length, double amplitude) {
        std::vector<double> x(length);
        for (std::size_t i = 0; i < length; ++i)
            x[i] = amplitude * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(from + i) / sampleRate);
        return x;
    };
    auto gains = [&](const std::vector<double>& in, const std::vector<double>& y) {
        std::vector<double> g;
        for (std::size_t b = 0; (b + 1) * blockFrames <= in.size(); ++b)
            g.push_back(rms(window(y, b * blockFrames, blockFrames)) /
                        rms(window(in, b * blockFrames, blockFrames)));
        return g;
    };
    auto mean = [](std::span<const double> v) {
        double sum = 0.0;
        for (double x : v)
            sum += x;
        return sum / static_cast<double>(v.size());
    };

    Strip quiet(sampleRate);
    quiet.controls.set(Param::Thresh, 0.3f);
    quiet.controls.set(Param::Attack, 1.0f);
    const auto leadIn = toneFrom(0, lead, kQuiet);
    const auto leadGains = gains(leadIn, quiet.run(leadIn, kBlock));
    const double before = mean(std::span<const double>(leadGains).last(20));

    // The first step runs on until the gain has settled, which sets the target; each later one
    // until half as long again as the first took to reach it.
    double target = 0.0, earliest = 0.0, latest = 0.0;
    std::size_t length = frames(6.0, sampleRate);
    for (std::size_t k = 0; k < steps; ++k) {
        const std::size_t at = lead + k * spacing;
        if (k > 0)
            quiet.run(toneFrom(at - spacing, spacing, kQuiet), kBlock);
        Strip loud(quiet);
        const auto in = toneFrom(at, length, kLoud);
        const auto g = gains(in, loud.run(in, kBlock));
        if (k == 0)
            target = before - 0.63 * (before - mean(std::span<const double>(g).last(20)));
        std::size_t b = 0;
        while (b < g.size() && g[b] > target)
            ++b;
        if (b == g.size())
            throw std::runtime_error("the compressor's gain never made 63 % of its change");
        // Block b's centre lies b + 0.5 blocks after the step; the level before the step stands at 0.
        const double previous = b == 0 ? before : g[b - 1];
        const double previousCentre = b == 0 ? 0.0 : static_cast<double>(b) - 0.5;
        const double centre = static_cast<double>(b) + 0.5;
        const double reached =
            0.01 * (previousCentre + (centre - previousCentre) * (previous - target) / (previous - g[b]));
        if (k == 0) {
            earliest = latest = reached;
            length = frames(1.5 * reached, sampleRate);
        }
        earliest = std::min(earliest, reached);
        latest = std::max(latest, reached);
    }
    return {earliest, latest};
}

void attackTimes(std::vector<Figure>& out) {
    const std::string what = "Attack 1 (Thresh 0.3), 1 kHz from −40 to −20 dBFS: 63 % of the gain change at ";
    for (double rate : {44100.0, 96000.0}) {
        const auto [earliest, latest] = attackSpread(rate);
        const std::string at = rate == 44100.0 ? "44.1 kHz" : "96 kHz";
        out.push_back(figure(what + at + ", soonest", earliest, "s", 2));
        out.push_back(figure(what + at + ", latest", latest, "s", 2));
    }
}

// Components above half the sample rate fold back into the audible band.
double aliasLevel(double hertz, double amplitude, double alias,
                  const std::function<void(ParameterSet&)>& set) {
    const std::size_t lead = 4096, length = 16384;
    const auto input = tone(hertz, amplitude, lead + length, kRate);
    Strip s(kRate);
    set(s.controls);
    const auto y = s.run(input, kBlock);
    return relativeLevel(window(y, lead, length), alias, hertz, kRate);
}

void aliasing(std::vector<Figure>& out) {
    // The third harmonic of 15 kHz, 45 kHz, folds to 900 Hz.
    out.push_back(figure("15 kHz at −6 dBFS, More 1: alias at 900 Hz",
                         aliasLevel(15000.0, 0.5, 900.0, [](ParameterSet& c) { c.set(Param::More, 1.0f); }),
                         "dBc", 0));
    out.push_back(figure("15 kHz at −6 dBFS, defaults (channel curve alone): alias at 900 Hz",
                         aliasLevel(15000.0, 0.5, 900.0, [](ParameterSet& c) { c.set(Param::ChaBus, 0.0f); }),
                         "dBc", 1));
    // The bass crossover sums 6-sample periods at 44.1 kHz: its output carries images of a
    // tone around multiples of 7350 Hz, which the boosted band no longer cancels.
    out.push_back(figure("3 kHz at −20 dBFS, Bass 1: image at 4350 Hz",
                         aliasLevel(3000.0, 0.1, 4350.0, [](ParameterSet& c) { c.set(Param::Bass, 1.0f); }),
                         "dBc", 1));
}

// The default Cha/Bus 0 runs the full channel curve on the output: a gain of 1.618 for small
// signals that flattens towards full scale.
void defaults(std::vector<Figure>& out) {
    for (const double amplitude : {0.5, 0.01}) {
        const std::size_t lead = 4096, length = frames(1.0, kRate);
        const auto input = tone(1000.0, amplitude, lead + length, kRate);
        Strip s(kRate);
        s.controls.set(Param::ChaBus, 0.0f);
        const auto y = s.run(input, kBlock);
        const auto w = window(y, lead, length);
        const double fundamental = toneAmplitude(w, 1000.0, kRate);
        const std::string what = amplitude == 0.5 ? "Defaults (Cha/Bus 0), 1 kHz at −6 dBFS: "
                                                  : "Defaults (Cha/Bus 0), 1 kHz at −40 dBFS: ";
        out.push_back(figure(
            what + "gain", decibels(fundamental / toneAmplitude(window(input, lead, length), 1000.0, kRate)),
            "dB", 2, true));
        if (amplitude == 0.5) {
            double harmonics = 0.0;
            for (int k = 2; k * 1000.0 < kRate / 2; ++k)
                harmonics += std::pow(toneAmplitude(w, k * 1000.0, kRate), 2);
            out.push_back(figure(what + "THD", decibels(std::sqrt(harmonics) / fundamental), "dB", 0));
        }
    }
}

// Cha/Bus 0.5 with everything else at its default: the gain of every third-octave tone from
// 20 Hz to 20 kHz, all played at once at −40 dBFS each.
void flatSetting(std::vector<Figure>& out) {
    std::vector<double> tones;
    for (double f = 20.0; f < 20000.0; f *= std::cbrt(2.0))
        tones.push_back(f);
    tones.push_back(20000.0);
    const std::size_t lead = 4096, length = 65536;
    std::vector<double> input(lead + length, 0.0);
    for (double f : tones) {
        const auto t = tone(f, 0.01, input.size(), kRate);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] += t[i];
    }
    Strip s(kRate);
    const auto y = s.run(input, kBlock);
    double worst = 0.0;
    for (double f : tones)
        worst = std::max(worst, std::fabs(decibels(toneAmplitude(window(y, lead, length), f, kRate) /
                                                   toneAmplitude(window(input, lead, length), f, kRate))));
    out.push_back(figure("Cha/Bus 0.5, 20 Hz to 20 kHz: response", worst, "dB", 2, false, true));
}

} // namespace

std::vector<Figure> measureFigures() {
    std::vector<Figure> out;
    compressorCallSize(out);
    tapeSwitch(out);
    inputStep(out);
    inputZipper(out);
    hipassOff(out);
    lowpassCorners(out);
    attackTimes(out);
    aliasing(out);
    defaults(out);
    flatSetting(out);
    return out;
}

} // namespace ferrovox::behaviour
