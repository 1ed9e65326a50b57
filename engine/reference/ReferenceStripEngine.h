// The plain engine: every per-sample stage written as directly as its definition reads, with
// no hoisting, no vector lanes and no shortcuts. It is not built into any plug-in; the tests
// run it beside the optimised engine and require bit-identical output and state. The per-call
// derivations (timings, targets, stage counts, seeding) are shared with the engine: they run
// once per call or per smoothing update and are not optimised.
#pragma once

#include "../BandSplitEq.h"
#include "../ControlTargets.h"
#include "../FilterCascade.h"
#include "../IntervalTiming.h"
#include "../NoiseDither.h"
#include "../ParameterTable.h"
#include "../PortableMath.h"
#include "../Precision.h"
#include "../StripCompressor.h"
#include "../StripEngine.h"
#include "../StripLayout.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ferrovox::reference {

using ferrovox::CallSettings;
using ferrovox::CompressorSettings;
using ferrovox::EqControls;
using ferrovox::IntervalTiming;
using ferrovox::kCascadeSlots;
using ferrovox::kMaxCascadeStages;
using ferrovox::kWetLimit;
using ferrovox::SplitTerms;
using ferrovox::SplitTimings;
using ferrovox::usableSampleRate;

// ---- plain SmoothedControl
// Quadratic Bezier through (oldest, middle, newest) plus the middle point once more, summed in
// exactly this order. Half of it is the B-spline segment the smoothed controls follow; the
// crossovers and the compressor envelope use it whole.
inline double bezierBlend(double oldest, double middle, double newest, double t) noexcept {
    const double u = 1.0 - t;
    return (((u * u) * oldest + middle) + middle * ((u + u) * t)) + (t * t) * newest;
}

struct SmoothedControl {
    double newest = 0.0;
    double middle = 0.0;
    double oldest = 0.0;
    double current = 0.0;

    void shift() noexcept {
        oldest = middle;
        middle = newest;
    }
    void evaluate(double t) noexcept { current = 0.5 * bezierBlend(oldest, middle, newest, t); }
};

// ---- plain ResidualCorrector
struct ResidualCorrector {
    double h0 = 0.0; // previous residue
    double h1 = 0.0; // previous first difference
    double h2 = 0.0; // previous second difference
    double h3 = 0.0; // previous third difference

    // Returns `shaped` times the correction factor and advances the histories.
    double apply(double before, double shaped) noexcept {
        const double r = before - shaped;
        const double d1 = h0 - r;
        const double d2 = h1 - d1;
        const double d3 = h2 - d2;
        const double factor =
            ((0.0618 * std::fabs(d2) + 1.0) - 0.05982 * std::fabs(d3)) + 0.0206 * std::fabs(h3 - d3);
        h0 = r;
        h1 = d1;
        h2 = d2;
        h3 = d3;
        return shaped * factor;
    }
};

// ---- plain NoiseDither

// Base-2 exponent of v rounded to a 32-bit float, frexp convention (0 for zero). A value
// that does not fit a float (it is written as an infinity) counts as exponent 0.
inline int ditherExponent(double v) noexcept {
    const float f = static_cast<float>(v);
    if (!std::isfinite(f))
        return 0;
    int e = 0;
    std::frexp(f, &e);
    return e;
}

// v + 2^(e+62) * ((s - 2147483647) * 3.553e-44), with the noise scaled and added in E.
template <class E> inline double addDither(double v, std::uint32_t s) noexcept {
    const int e = ditherExponent(v);
    const double centred = static_cast<double>(s) - 2147483647.0;
    if constexpr (sizeof(E) == sizeof(double)) {
        return v + std::ldexp(centred * 3.553e-44, e + 62);
    } else {
        constexpr E amplitude = 3.553e-44L;
        const E noise = std::ldexp(static_cast<E>(centred) * amplitude, e + 62);
        return static_cast<double>(static_cast<E>(v) + noise);
    }
}

// The 1.18e-23 guard: values that small are replaced by the side's noise state * 1.18e-17,
// so no stage ever sees zeros or denormals from the input.
inline double guardNearZero(double v, std::uint32_t state) noexcept {
    return std::fabs(v) < 1.18e-23 ? static_cast<double>(state) * 1.18e-17 : v;
}

// ---- plain ConsoleCurves
// 1 - (1 - x)^a for 0 < x <= 1 and -(1 - (1 + x)^a) for -1 <= x < 0, via expm1/log1p;
// values beyond +-1 become +-1, zero and NaN pass unchanged.
inline double consoleCurve(double x, double a) noexcept {
    if (x > 1.0)
        return 1.0;
    double y = x > 0.0 ? -math::expm1(math::log1p(-x) * a) : x;
    if (y < -1.0)
        y = -1.0;
    else if (y < 0.0)
        y = math::expm1(math::log1p(y) * a);
    return y;
}
inline double busCurve(double x) noexcept {
    return consoleCurve(x, 0.6180339887498949);
}
inline double channelCurve(double x) noexcept {
    return consoleCurve(x, 1.618033988749895);
}

template <int Sides> struct ConsoleStage {
    std::array<ResidualCorrector, Sides> corrector{};

    void reset() noexcept { *this = {}; }

    // Input step, in a call where Cha/Bus > 0.5.
    void applyBus(double (&x)[Sides], double chaBus) noexcept {
        double y[Sides];
        for (int s = 0; s < Sides; ++s)
            y[s] = corrector[s].apply(x[s], busCurve(x[s]));
        if (chaBus < 1.0) {
            const double g = (chaBus - 0.5) * 2.0;
            for (int s = 0; s < Sides; ++s)
                x[s] = (1.0 - g) * x[s] + g * y[s];
        } else {
            for (int s = 0; s < Sides; ++s)
                x[s] = y[s];
        }
    }

    // Output step, in a call where Cha/Bus <= 0.5.
    void applyChannel(double (&x)[Sides], double chaBus) noexcept {
        double y[Sides];
        for (int s = 0; s < Sides; ++s)
            y[s] = corrector[s].apply(x[s], channelCurve(x[s]));
        if (chaBus > 0.0) {
            const double w = 2.0 * chaBus;
            for (int s = 0; s < Sides; ++s)
                x[s] = w * x[s] + (1.0 - w) * y[s];
        } else {
            for (int s = 0; s < Sides; ++s)
                x[s] = y[s];
        }
    }
};

// ---- plain BezierLowpass
template <int Sides> struct BezierLowpass {
    double phase = 0.0;
    std::array<double, Sides> accumulator{};
    std::array<double, Sides> newest{};
    std::array<double, Sides> middle{};
    std::array<double, Sides> oldest{};

    void process(const IntervalTiming& timing, double trim, const double (&in)[Sides],
                 double (&out)[Sides]) noexcept {
        phase = phase + timing.step;
        for (int s = 0; s < Sides; ++s)
            accumulator[s] = accumulator[s] + in[s] * timing.step;
        if (phase > timing.threshold) {
            const double k = 0.5 - timing.step * 0.082;
            for (int s = 0; s < Sides; ++s) {
                oldest[s] = middle[s];
                middle[s] = newest[s];
                newest[s] = k * accumulator[s];
                accumulator[s] = 0.0;
            }
            phase = 0.0;
        }
        const double t = phase;
        for (int s = 0; s < Sides; ++s)
            out[s] = trim * bezierBlend(oldest[s], middle[s], newest[s], t);
    }
};

// ---- plain BandSplitEq

template <int Sides> struct BandSplitEq {
    BezierLowpass<Sides> highLowpass;
    BezierLowpass<Sides> midLowpass;
    BezierLowpass<Sides> bassLowpass;

    void reset() noexcept { *this = {}; }

    void process(const SplitTimings& splits, const EqControls& c, double (&x)[Sides]) noexcept {
        double lp1[Sides], lp2[Sides], lp3[Sides];
        highLowpass.process(splits.high, c.highSplitTrim, x, lp1);
        midLowpass.process(splits.mid, c.midSplitTrim, lp1, lp2);
        bassLowpass.process(splits.bass, c.bassSplitTrim, lp2, lp3);
        for (int s = 0; s < Sides; ++s) {
            const double high = x[s] - lp1[s];
            const double hmid = lp1[s] - lp2[s];
            const double lmid = lp2[s] - lp3[s];
            const double bass = lp3[s];
            x[s] = ((c.hmidGain * hmid + c.highGain * high) + c.lmidGain * lmid) + c.bassGain * bass;
        }
    }
};

// ---- plain ControlSmoothing
template <class Layout> struct ControlSmoothing {
    std::array<SmoothedControl, Layout::kControls> controls{};
    double phase = 0.0; // smoothPhase

    void reset() noexcept { *this = {}; }

    double operator[](int i) const noexcept { return controls[static_cast<std::size_t>(i)].current; }

    // One tick: advance the phase, update when it passes the threshold, then evaluate every
    // control at the (possibly reset) phase. thresholdRoot follows each new compThreshold target.
    template <class Params>
    void tick(const IntervalTiming& timing, const Params& params, const SplitTerms& terms, double rateScale,
              double& thresholdRoot) noexcept {
        phase = timing.step + phase;
        if (phase > timing.threshold)
            update(params, terms, rateScale, thresholdRoot);
        for (auto& c : controls)
            c.evaluate(phase);
    }

    template <class Params>
    void update(const Params& params, const SplitTerms& terms, double rateScale,
                double& thresholdRoot) noexcept {
        for (auto& c : controls)
            c.shift();
        phase = 0.0;

        auto read = [&](Param p) { return static_cast<double>(params.get(p)); };
        auto bandGain = [](double v) {
            if constexpr (Layout::kSides == 1)
                return monoBandGainTarget(v);
            else
                return bandGainTarget(v);
        };
        controls[kHighGain].newest = bandGain(read(Param::High));
        controls[kHmidGain].newest = bandGain(read(Param::HMid));
        controls[kLmidGain].newest = bandGain(read(Param::LMid));
        controls[kBassGain].newest = bandGain(read(Param::Bass));
        controls[kHighSplitTrim].newest = splitTrimTarget(terms.hmid, terms.high);
        controls[kMidSplitTrim].newest = splitTrimTarget(terms.lmid, terms.hmid);
        controls[kBassSplitTrim].newest = splitTrimTarget(terms.bass, terms.lmid);
        controls[kCompThreshold].newest = compThresholdTarget(read(Param::Thresh));
        thresholdRoot = std::sqrt(controls[kCompThreshold].newest);
        controls[kCompDryMix].newest = compDryMixTarget(read(Param::InvWet));
        controls[kTapeDrive].newest = tapeDriveTarget(read(Param::More));
        controls[kLowpassCoeff].newest = lowpassCoeffTarget(read(Param::Lowpass), rateScale);
        controls[kHipassCoeff].newest = hipassCoeffTarget(read(Param::Hipass), rateScale);
        const double fader = read(Param::Fader);
        if constexpr (Layout::kSides == 1) {
            controls[kFaderGain].newest = faderGainTarget(fader);
        } else {
            // Pan is read once per output gain, as a host may change it in between.
            controls[kGainL].newest = gainLTarget(read(Param::Pan), fader);
            controls[kGainR].newest = gainRTarget(read(Param::Pan), fader);
        }
    }
};

// ---- plain StripCompressor
// Odd polynomial soft clipper with the strip's own divisors (not the factorials).
inline double polyClip(double a) noexcept {
    const double a2 = a * a;
    const double a3 = a * a2;
    const double a5 = a3 * a2;
    const double a7 = a5 * a2;
    const double a9 = a7 * a2;
    const double a11 = a9 * a2;
    return ((((a - a3 / 6.0) + a5 / 69.0) - a7 / 2530.08) + a9 / 224985.6) - a11 / 9979200.0;
}

struct StripCompressor {
    double peak = 0.0;
    double envSum = 0.0;
    double envPhase = 0.0;
    double envNewest = 0.0;
    double envMiddle = 0.0;
    double envOldest = 0.0;
    double compGain = 0.0;

    void reset() noexcept { *this = {}; }

    template <int Sides>
    void process(const CompressorSettings& cs, double thresholdRoot, double (&x)[Sides]) noexcept {
        const double T = cs.threshold;
        const double m = cs.dryMix;
        const double gPrev = compGain;

        double d[Sides];
        if (cs.wetSide) {
            for (int s = 0; s < Sides; ++s)
                d[s] = x[s] * (gPrev / T);
        } else {
            for (int s = 0; s < Sides; ++s)
                d[s] = x[s] / T;
        }
        double level = std::fabs(d[0]);
        for (int s = 1; s < Sides; ++s)
            level = std::fmax(level, std::fabs(d[s]));
        level = std::fmin(level, thresholdRoot * gPrev * 0.6180339887498949);

        peak = std::fmax(peak - cs.releaseStep, level);
        envSum = envSum + peak * cs.attackTiming.step;
        envPhase = envPhase + cs.attackTiming.step;
        if (envPhase > cs.attackTiming.threshold) {
            envPhase = 0.0;
            envOldest = envMiddle;
            envMiddle = envNewest;
            envNewest = envSum;
            envSum = 0.0;
        }
        const double env = bezierBlend(envOldest, envMiddle, envNewest, envPhase);
        const double g = 1.0 - std::fmin(env, 0.9999);
        compGain = g;

        for (int s = 0; s < Sides; ++s) {
            double a = cs.wetSide ? (1.0 - m) * d[s] * g * T : d[s] / (T + 0.1) * (1.0 - m) / g;
            a = std::fmin(a, kWetLimit);
            a = std::fmax(a, -kWetLimit);
            const double wet = polyClip(a);
            x[s] = wet + (1.0 - g * (1.0 - m)) * (x[s] * m);
        }
    }
};

// ---- plain TapeStage
// sin(x * r) / r with r = sqrt|x|, the sine summed from its Taylor series to the 21st power.
// E is the type the series is formed in: double, or long double for the extended builds.
template <class E> inline double tapeShape(double x) noexcept {
    constexpr E c3 = 0.16666666666666666;
    constexpr E c5 = 0.008333333333333333;
    constexpr E c7 = 0.0001984126984126984;
    constexpr E c9 = 2.7557319223985893e-06;
    constexpr E c11 = 2.505210838544172e-08;
    constexpr E c13 = 1.6059043836821613e-10;
    constexpr E c15 = 7.647163731819816e-13;
    constexpr E c17 = 2.8114572543455206e-15;
    constexpr E c19 = 8.22063524662433e-18;
    constexpr E c21 = 1.957294106339126e-20;

    const double r = std::sqrt(std::fabs(x));
    const E G = static_cast<E>(x) * static_cast<E>(r);
    const E G2 = G * G;
    const E G3 = G * G2;
    const E G5 = G3 * G2;
    const E G7 = G5 * G2;
    const E G9 = G7 * G2;
    const E G11 = G9 * G2;
    const E G13 = G11 * G2;
    const E G15 = G13 * G2;
    const E G17 = G15 * G2;
    const E G19 = G17 * G2;
    const E G21 = G19 * G2;
    E s = G - G3 * c3;
    s = s + G5 * c5;
    s = s - G7 * c7;
    s = s + G9 * c9;
    s = s - G11 * c11;
    s = s + G13 * c13;
    s = s - G15 * c15;
    s = s + G17 * c17;
    s = s - G19 * c19;
    s = s + G21 * c21;
    return static_cast<double>(s / static_cast<E>(r));
}

template <int Sides, class E> struct TapeStage {
    std::array<ResidualCorrector, Sides> corrector{};

    void reset() noexcept { *this = {}; }

    void process(double drive, double (&x)[Sides]) noexcept {
        for (int s = 0; s < Sides; ++s) {
            const double driven = x[s] * drive;
            double shaped = driven;
            if (driven != 0.0) {
                double v = std::fmin(driven, 1.0);
                v = std::fmax(v, -1.0);
                shaped = tapeShape<E>(v * 1.27);
            }
            x[s] = corrector[s].apply(driven, shaped);
        }
    }
};

// ---- plain FilterCascade

template <int Sides> struct FilterCascade {
    std::array<std::array<double, kCascadeSlots>, Sides> level{};
    std::array<std::array<double, kCascadeSlots>, Sides> slope{};
    bool cleared = false;

    void reset() noexcept { *this = {}; }

    static double stage(double c, double x, double& lvl, double& slp) noexcept {
        const double a = (x - lvl) * c + (1.0 - c) * slp;
        slp = a;
        const double b = (a * c + lvl) * (1.0 - c);
        const double y = c * x + b;
        lvl = c * y + b;
        return y;
    }

    void clearOnce() noexcept {
        if (!cleared) {
            level = {};
            slope = {};
            cleared = true;
        }
    }

    // Hipass step: active while c > 0.
    void hipass(double c, std::int32_t stages, double (&x)[Sides]) noexcept {
        if (c > 0.0) {
            const double w = 1.0 / stages;
            for (int s = 0; s < Sides; ++s) {
                double in = x[s];
                double out = x[s];
                for (std::int32_t i = 0; i < stages; ++i) {
                    const double y = stage(c, in, level[s][i], slope[s][i]);
                    out = out - w * y;
                    in = y;
                }
                x[s] = out;
            }
            cleared = false;
        } else {
            clearOnce();
        }
    }

    // Lowpass step: active while c < 1.
    void lowpass(double c, std::int32_t stages, double (&x)[Sides]) noexcept {
        if (c < 1.0) {
            for (int s = 0; s < Sides; ++s) {
                double v = x[s];
                for (std::int32_t i = 0; i < stages; ++i)
                    v = stage(c, v, level[s][i], slope[s][i]);
                x[s] = v;
            }
            cleared = false;
        } else {
            clearOnce();
        }
    }
};

// ---- plain StripEngine

template <class Layout, class Math> class StripEngineT {
  public:
    static constexpr int kSides = Layout::kSides;
    using Extended = typename Math::Extended;

    // Zero state; the noise states are seeded by reset().
    StripEngineT() noexcept = default;

    // Back to the constructed state, with noise states freshly drawn from rand() (left first).
    void reset() noexcept {
        std::array<std::uint32_t, kSides> seeds{};
        for (auto& s : seeds)
            s = drawNoiseSeed();
        resetWithSeeds(seeds);
    }

    // The same, with given noise states (golden renders, tests).
    void resetWithSeeds(const std::array<std::uint32_t, kSides>& seeds) noexcept {
        smoothing_.reset();
        eqPreComp_.reset();
        eqPostComp_.reset();
        eqPostTape_.reset();
        compressor_.reset();
        tape_.reset();
        hipassCascade_.reset();
        lowpassCascade_.reset();
        console_.reset();
        noise_ = seeds;
    }

    // 32-bit entry: two (or, mono, one) channel arrays each way; outputs may alias inputs.
    template <class Params>
    void processReplacing(const Params& params, double sampleRate, const float* const* inputs,
                          float* const* outputs, std::int64_t frames) noexcept {
        run<float>(params, sampleRate, inputs, outputs, frames, 1);
    }

    // 64-bit entry: the same chain on the same state, without dither (the noise states still step).
    template <class Params>
    void processDoubleReplacing(const Params& params, double sampleRate, const double* const* inputs,
                                double* const* outputs, std::int64_t frames) noexcept {
        run<double>(params, sampleRate, inputs, outputs, frames, 1);
    }

    // Single-side engines: one channel read from source[i * stride], written to destination[i * stride].
    template <class Params>
    void processStrided(const Params& params, double sampleRate, const float* source, float* destination,
                        std::int64_t frames, std::ptrdiff_t stride) noexcept requires(kSides == 1) {
        const float* in[1] = {source};
        float* out[1] = {destination};
        run<float>(params, sampleRate, in, out, frames, stride);
    }

    // Read access for tests and tools.
    std::uint32_t noiseState(int side) const noexcept { return noise_[static_cast<std::size_t>(side)]; }
    const ControlSmoothing<Layout>& smoothing() const noexcept { return smoothing_; }
    const StripCompressor& compressor() const noexcept { return compressor_; }
    const FilterCascade<kSides>& hipassCascade() const noexcept { return hipassCascade_; }
    const FilterCascade<kSides>& lowpassCascade() const noexcept { return lowpassCascade_; }

    // The per-call values as the next call would derive them (reads the controls).
    template <class Params>
    CallSettings previewCallSettings(const Params& params, double sampleRate) const noexcept {
        return beginCall(params, sampleRate);
    }

  private:
    template <class Params> CallSettings beginCall(const Params& params, double sampleRate) const noexcept {
        auto read = [&](Param p) { return static_cast<double>(params.get(p)); };
        CallSettings cs;
        cs.rateScale = usableSampleRate(sampleRate) * 2.2675736961451248e-05;
        cs.smoothing = smoothingTiming(read(Param::Smooth), cs.rateScale);
        cs.trim = 2.0 * read(Param::Input);
        const double highF = read(Param::HighF);
        const double hmidF = read(Param::HMidF);
        const double lmidF = read(Param::LMidF);
        const double bassF = read(Param::BassF);
        cs.terms = splitTerms(highF, hmidF, lmidF, bassF);
        cs.splits = splitTimings(cs.terms, cs.rateScale);
        cs.compressor.attackTiming = compressorAttackTiming(read(Param::Attack), cs.rateScale);
        cs.compressor.releaseStep = compressorReleaseStep(read(Param::Release), cs.rateScale);
        cs.compressor.threshold = smoothing_[kCompThreshold];
        cs.compressor.dryMix = smoothing_[kCompDryMix];
        cs.compressor.wetSide = read(Param::InvWet) > 0.499999;
        // While the glided threshold is still exactly 0 (the first calls after a reset) the
        // detector has no reference level and would divide by zero: the stage sits out.
        cs.compressor.bypass = read(Param::Thresh) > 0.9999 || cs.compressor.threshold == 0.0;
        cs.tapeBypass = read(Param::More) < 0.0001;
        cs.chaBus = read(Param::ChaBus);
        cs.lowpassStages = cascadeStageCount(read(Param::LowpasQ));
        cs.hipassStages = cascadeStageCount(read(Param::HipassQ));
        return cs;
    }

    template <class Sample, class Params>
    void run(const Params& params, double sampleRate, const Sample* const* inputs, Sample* const* outputs,
             std::int64_t frames, std::ptrdiff_t stride) noexcept {
        if (frames <= 0)
            return;
        const CallSettings cs = beginCall(params, sampleRate);
        double thresholdRoot = 1.0;

        for (std::int64_t i = 0; i < frames; ++i) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) * stride;
            double x[kSides];
            for (int s = 0; s < kSides; ++s) {
                const double v = readableInput(static_cast<double>(inputs[s][at]));
                x[s] = guardNearZero(v, noise_[static_cast<std::size_t>(s)]);
            }

            if (cs.chaBus > 0.5)
                console_.applyBus(x, cs.chaBus);

            smoothing_.tick(cs.smoothing, params, cs.terms, cs.rateScale, thresholdRoot);
            const auto& c = smoothing_;

            if (cs.trim != 1.0)
                for (int s = 0; s < kSides; ++s)
                    x[s] = x[s] * cs.trim;

            const EqControls eq{c[kHighGain],      c[kHmidGain],     c[kLmidGain],     c[kBassGain],
                                c[kHighSplitTrim], c[kMidSplitTrim], c[kBassSplitTrim]};
            eqPreComp_.process(cs.splits, eq, x);
            if (!cs.compressor.bypass)
                compressor_.process<kSides>(cs.compressor, thresholdRoot, x);
            eqPostComp_.process(cs.splits, eq, x);
            if (!cs.tapeBypass)
                tape_.process(c[kTapeDrive], x);
            eqPostTape_.process(cs.splits, eq, x);

            hipassCascade_.hipass(c[kHipassCoeff], cs.hipassStages, x);
            lowpassCascade_.lowpass(c[kLowpassCoeff], cs.lowpassStages, x);

            if constexpr (kSides == 2) {
                x[0] = x[0] * c[kGainL];
                x[1] = x[1] * c[kGainR];
            } else {
                x[0] = x[0] * c[kFaderGain];
            }

            if (cs.chaBus <= 0.5)
                console_.applyChannel(x, cs.chaBus);

            ditherAndWrite(x, outputs, at);
        }
    }

    template <class Sample>
    void ditherAndWrite(double (&x)[kSides], Sample* const* outputs, std::ptrdiff_t at) noexcept {
        constexpr bool kDither = sizeof(Sample) == sizeof(float);
        noise_[0] = xorshift32(noise_[0]);
        if constexpr (kDither)
            x[0] = addDither<Extended>(x[0], noise_[0]);
        if constexpr (kSides == 2) {
            noise_[1] = xorshift32(noise_[1]);
            if (noiseStatesClose(noise_[0], noise_[1]))
                noise_[1] = xorshift32(noise_[1]);
            if constexpr (kDither)
                x[1] = addDither<Extended>(x[1], noise_[1]);
        }
        for (int s = 0; s < kSides; ++s)
            outputs[s][at] = static_cast<Sample>(x[s]);
    }

    ControlSmoothing<Layout> smoothing_;
    BandSplitEq<kSides> eqPreComp_;
    BandSplitEq<kSides> eqPostComp_;
    BandSplitEq<kSides> eqPostTape_;
    StripCompressor compressor_;
    TapeStage<kSides, Extended> tape_;
    FilterCascade<kSides> hipassCascade_;
    FilterCascade<kSides> lowpassCascade_;
    ConsoleStage<kSides> console_;
    std::array<std::uint32_t, kSides> noise_{};
};

// The VST build: stereo, IEEE double throughout.
using ReferenceStripEngine = StripEngineT<StereoLayout, DoubleMath>;
// The stereo Audio Unit: tape polynomial and dither noise in the 80-bit extended type.
using ReferenceStripEngineExtended = StripEngineT<StereoLayout, ExtendedMath>;
// One channel of the mono plug-in, with the mono band-gain curve, fader law and single noise state.
using ReferenceMonoStripEngine = StripEngineT<MonoLayout, ExtendedMath>;

} // namespace ferrovox::reference
