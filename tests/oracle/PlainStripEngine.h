// The plain engine, the test oracle: every per-sample stage written as directly as its
// definition reads, with no hoisting, no vector lanes and no shortcuts, run inside the engine's
// own frame (StripEngineT: entries, reset, seeding). The tests run it beside the engine and
// require bit-identical output and state. It shares what runs once per call or per smoothing
// update: the per-call derivation and the update's targets, computed afresh on every call
// where the engine reuses unchanged results.
#pragma once

#include "BandSplitEq.h"
#include "CallSettings.h"
#include "ControlTargets.h"
#include "FilterCascade.h"
#include "IntervalTiming.h"
#include "NoiseDither.h"
#include "ParameterTable.h"
#include "PortableMath.h"
#include "Precision.h"
#include "StripChain.h"
#include "StripCompressor.h"
#include "StripLayout.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ferrovox::oracle {

// A memo slot that never remembers: every value is computed from its arguments.
template <class Result, int Arity> struct Recompute {
    template <class F, class... A> Result operator()(F f, A... a) const noexcept { return f(a...); }
};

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
    SmoothingTargets<Layout, Recompute> targets;

    double operator[](Smoothed c) const noexcept { return controls[slot(c)].current; }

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
        double newest[Layout::kControls];
        targets.compute(params, terms, rateScale, newest, thresholdRoot);
        for (std::size_t k = 0; k < controls.size(); ++k)
            controls[k].newest = newest[k];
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
    double compGain = 1.0; // unity before anything was detected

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
    constexpr E c3 = static_cast<E>(0.16666666666666666);
    constexpr E c5 = static_cast<E>(0.008333333333333333);
    constexpr E c7 = static_cast<E>(0.0001984126984126984);
    constexpr E c9 = static_cast<E>(2.7557319223985893e-06);
    constexpr E c11 = static_cast<E>(2.505210838544172e-08);
    constexpr E c13 = static_cast<E>(1.6059043836821613e-10);
    constexpr E c15 = static_cast<E>(7.647163731819816e-13);
    constexpr E c17 = static_cast<E>(2.8114572543455206e-15);
    constexpr E c19 = static_cast<E>(8.22063524662433e-18);
    constexpr E c21 = static_cast<E>(1.957294106339126e-20);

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

// ---- the plain chain
// The same state as the engine's chain, under the same names, and the chain one frame at a time.
template <class Layout, class Math> struct PlainChain {
    static constexpr int kSides = Layout::kSides;
    static constexpr bool kFourLanes = false; // one form: the definition, frame by frame
    using Extended = typename Math::Extended;

    ControlSmoothing<Layout> smoothing;
    BandSplitEq<kSides> eqPreComp;
    BandSplitEq<kSides> eqPostComp;
    BandSplitEq<kSides> eqPostTape;
    StripCompressor compressor;
    TapeStage<kSides, Extended> tape;
    FilterCascade<kSides> hipassCascade;
    FilterCascade<kSides> lowpassCascade;
    ConsoleStage<kSides> console;
    CallTargets<Recompute> callTargets;
    std::array<std::uint32_t, kSides> noise{};

    template <class Sample, class Params>
    void run(const Params& params, double sampleRate, const Sample* const* inputs, Sample* const* outputs,
             std::int64_t frames, std::ptrdiff_t stride) noexcept {
        const CallSettings cs = deriveCallSettings(params, sampleRate, smoothing[Smoothed::CompThreshold],
                                                   smoothing[Smoothed::CompDryMix], callTargets);
        double thresholdRoot = 1.0;
        if (cs.compressor.bypass) // switched out: back to rest
            compressor = StripCompressor{};

        for (std::int64_t i = 0; i < frames; ++i) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) * stride;
            double x[kSides];
            for (int s = 0; s < kSides; ++s) {
                const double v = readableInput(static_cast<double>(inputs[s][at]));
                x[s] = guardNearZero(v, noise[static_cast<std::size_t>(s)]);
            }

            if (cs.chaBus > 0.5)
                console.applyBus(x, cs.chaBus);

            smoothing.tick(cs.smoothing, params, cs.terms, cs.rateScale, thresholdRoot);
            const auto& c = smoothing;

            if (cs.trim != 1.0)
                for (int s = 0; s < kSides; ++s)
                    x[s] = x[s] * cs.trim;

            const EqControls eq{c[Smoothed::HighGain],      c[Smoothed::HmidGain],
                                c[Smoothed::LmidGain],      c[Smoothed::BassGain],
                                c[Smoothed::HighSplitTrim], c[Smoothed::MidSplitTrim],
                                c[Smoothed::BassSplitTrim]};
            eqPreComp.process(cs.splits, eq, x);
            if (!cs.compressor.bypass)
                compressor.process<kSides>(cs.compressor, thresholdRoot, x);
            eqPostComp.process(cs.splits, eq, x);
            if (!cs.tapeBypass)
                tape.process(c[Smoothed::TapeDrive], x);
            eqPostTape.process(cs.splits, eq, x);

            hipassCascade.hipass(c[Smoothed::HipassCoeff], cs.hipassStages, x);
            lowpassCascade.lowpass(c[Smoothed::LowpassCoeff], cs.lowpassStages, x);

            if constexpr (kSides == 2) {
                x[0] = x[0] * c[Smoothed::GainL];
                x[1] = x[1] * c[Smoothed::GainR];
            } else {
                x[0] = x[0] * c[Smoothed::FaderGain];
            }

            if (cs.chaBus <= 0.5)
                console.applyChannel(x, cs.chaBus);

            ditherAndWrite(x, outputs, at);
        }
    }

    template <class Sample>
    void ditherAndWrite(double (&x)[kSides], Sample* const* outputs, std::ptrdiff_t at) noexcept {
        constexpr bool kDither = sizeof(Sample) == sizeof(float);
        noise[0] = xorshift32(noise[0]);
        if constexpr (kDither)
            x[0] = addDither<Extended>(x[0], noise[0]);
        if constexpr (kSides == 2) {
            noise[1] = xorshift32(noise[1]);
            if (noiseStatesClose(noise[0], noise[1]))
                noise[1] = xorshift32(noise[1]);
            if constexpr (kDither)
                x[1] = addDither<Extended>(x[1], noise[1]);
        }
        for (int s = 0; s < kSides; ++s)
            outputs[s][at] = static_cast<Sample>(x[s]);
    }
};

// The VST build: stereo, IEEE double throughout.
using PlainStripEngine = StripEngineT<PlainChain<StereoLayout, DoubleMath>>;
// The stereo Audio Unit: tape polynomial and dither noise in the 80-bit extended type.
using PlainStripEngineExtended = StripEngineT<PlainChain<StereoLayout, ExtendedMath>>;
// One channel of the mono plug-in, with the mono band-gain curve, fader law and single noise state.
using PlainMonoStripEngine = StripEngineT<PlainChain<MonoLayout, ExtendedMath>>;

} // namespace ferrovox::oracle
