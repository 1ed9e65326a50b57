// StripEngine: one console channel strip. Per sample, in this order: near-zero guard, bus
// curve, smoothing tick, input trim, EQ pass, compressor, EQ pass, tape, EQ pass, hipass and
// lowpass cascades, output gains, channel curve, dither and write.
//
// The class is a template over a channel layout (stereo, or the single side of the mono
// plug-in) and an arithmetic policy (plain double, or the extended type the Audio Unit builds
// use for the tape polynomial and the dither). Each stage's per-side arithmetic exists once;
// the policies are resolved at compile time, so the stereo VST path pays nothing for them.
//
// Parameters are read through any type with `float get(Param) const` (the VST ParameterSet,
// an Audio Unit's GetParameter): 14 reads at the start of each call, 12 (mono: 10) at each
// smoothing update, in a fixed order, and never per sample.
//
// The engine never allocates, locks or throws; construction leaves all state zero and the
// noise states unseeded, so an owner calls reset() once before the first block.
#pragma once

#include "BandSplitEq.h"
#include "ConsoleCurves.h"
#include "ControlSmoothing.h"
#include "FilterCascade.h"
#include "Lanes.h"
#include "LastResult.h"
#include "NoiseDither.h"
#include "ParameterSet.h"
#include "ParameterTable.h"
#include "Precision.h"
#include "StripCompressor.h"
#include "StripLayout.h"
#include "TapeStage.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ferrovox {

inline constexpr double kDefaultSampleRate = 44100.0;

// A sample rate that is zero, negative or not finite runs as 44100 Hz.
inline double usableSampleRate(double sampleRate) noexcept {
    return (sampleRate > 0.0 && std::isfinite(sampleRate)) ? sampleRate : kDefaultSampleRate;
}

// Everything derived from the controls once per processing call.
struct CallSettings {
    double rateScale = 1.0;
    IntervalTiming smoothing;
    double trim = 1.0;
    SplitTerms terms;
    SplitTimings splits;
    CompressorSettings compressor;
    bool tapeBypass = true;
    double chaBus = 0.0;
    std::int32_t lowpassStages = 1;
    std::int32_t hipassStages = 1;
};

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
        callTargets_ = {};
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
        CallTargets fresh;
        return beginCall(params, sampleRate, fresh);
    }

  private:
    // The per-call values that call pow, reused while their controls and the rate stay put.
    struct CallTargets {
        LastResult<IntervalTiming, 2> attackTiming;
        LastResult<double, 2> releaseStep;
        LastResult<std::int32_t, 1> lowpassStages;
        LastResult<std::int32_t, 1> hipassStages;
    };

    template <class Params>
    CallSettings beginCall(const Params& params, double sampleRate, CallTargets& targets) const noexcept {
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
        cs.compressor.attackTiming =
            targets.attackTiming(compressorAttackTiming, read(Param::Attack), cs.rateScale);
        cs.compressor.releaseStep =
            targets.releaseStep(compressorReleaseStep, read(Param::Release), cs.rateScale);
        cs.compressor.threshold = smoothing_[kCompThreshold];
        cs.compressor.dryMix = smoothing_[kCompDryMix];
        cs.compressor.wetSide = read(Param::InvWet) > 0.499999;
        // While the glided threshold is still exactly 0 (the first calls after a reset) the
        // detector has no reference level and would divide by zero: the stage sits out.
        cs.compressor.bypass = read(Param::Thresh) > 0.9999 || cs.compressor.threshold == 0.0;
        cs.tapeBypass = read(Param::More) < 0.0001;
        cs.chaBus = read(Param::ChaBus);
        cs.lowpassStages = targets.lowpassStages(cascadeStageCount, read(Param::LowpasQ));
        cs.hipassStages = targets.hipassStages(cascadeStageCount, read(Param::HipassQ));
        return cs;
    }

    using V = Lane<kSides>;

    // Frames per stage pass. The call is cut into chunks of this size and each chunk runs
    // stage by stage (every stage over all its frames before the next stage starts). Every
    // stage still sees its frames in order and its own state only, so the arithmetic is the
    // per-frame chain's; but each loop holds one stage's state in registers, and the frames'
    // independent work overlaps instead of waiting on the whole chain of the previous frame.
    static constexpr int kChunk = 64;

    // The smoothed values a chunk's stages read, recorded per frame by the smoothing pass.
    struct FrameControls {
        EqControls eq;
        double tapeDrive, hipassCoeff, lowpassCoeff, gainL, gainR, thresholdRoot;
    };

    template <class Sample, class Params>
    void run(const Params& params, double sampleRate, const Sample* const* inputs, Sample* const* outputs,
             std::int64_t frames, std::ptrdiff_t stride) noexcept {
        if (frames <= 0)
            return;
        const CallSettings cs = beginCall(params, sampleRate, callTargets_);
        double thresholdRoot = 1.0;
        const double hipassShare = 1.0 / cs.hipassStages;
        // The cascades run on lane copies of their state for the whole call.
        CascadeLanes<kSides> hipass;
        CascadeLanes<kSides> lowpass;
        hipass.load(hipassCascade_);
        lowpass.load(lowpassCascade_);

        V x[kChunk];
        FrameControls fc[kChunk];
        std::array<std::uint32_t, kSides> guardNoise[kChunk];  // states as the previous frame left them
        std::array<std::uint32_t, kSides> ditherNoise[kChunk]; // states after this frame's steps

        for (std::int64_t start = 0; start < frames; start += kChunk) {
            const int n = static_cast<int>(frames - start < kChunk ? frames - start : kChunk);
            const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(start) * stride;

            // Noise states: they advance independently of the signal.
            {
                std::array<std::uint32_t, kSides> st = noise_;
                for (int f = 0; f < n; ++f) {
                    guardNoise[f] = st;
                    st[0] = xorshift32(st[0]);
                    if constexpr (kSides == 2) {
                        st[1] = xorshift32(st[1]);
                        if (noiseStatesClose(st[0], st[1]))
                            st[1] = xorshift32(st[1]);
                    }
                    ditherNoise[f] = st;
                }
                noise_ = st;
            }

            // Read, with the near-zero guard.
            for (int f = 0; f < n; ++f) {
                const std::ptrdiff_t at = base + static_cast<std::ptrdiff_t>(f) * stride;
                double in[kSides];
                for (int s = 0; s < kSides; ++s) {
                    const double v = readableInput(static_cast<double>(inputs[s][at]));
                    in[s] = guardNearZero(v, guardNoise[f][static_cast<std::size_t>(s)]);
                }
                x[f] = toLane<kSides>(in);
            }

            if (cs.chaBus > 0.5) {
                V shaped[kChunk];
                auto console = console_;
                console.template applyBusFrames<kChunk>(x, shaped, n, cs.chaBus);
                console_ = console;
            }

            // Smoothing tick (and updates), recording what the stages read in each frame.
            for (int f = 0; f < n; ++f) {
                smoothing_.tick(cs.smoothing, params, cs.terms, cs.rateScale, thresholdRoot);
                const auto& c = smoothing_;
                fc[f].eq = EqControls{c[kHighGain],      c[kHmidGain],     c[kLmidGain],     c[kBassGain],
                                      c[kHighSplitTrim], c[kMidSplitTrim], c[kBassSplitTrim]};
                fc[f].tapeDrive = c[kTapeDrive];
                fc[f].hipassCoeff = c[kHipassCoeff];
                fc[f].lowpassCoeff = c[kLowpassCoeff];
                fc[f].gainL = c[kGainL];
                fc[f].gainR = kSides == 2 ? c[kGainR] : 0.0;
                fc[f].thresholdRoot = thresholdRoot;
            }

            if (cs.trim != 1.0)
                for (int f = 0; f < n; ++f)
                    x[f] = x[f] * cs.trim;

            runEq(eqPreComp_, cs.splits, fc, x, n);
            if (!cs.compressor.bypass) {
                StripCompressor comp = compressor_;
                for (int f = 0; f < n; ++f)
                    x[f] = comp.process<kSides>(cs.compressor, fc[f].thresholdRoot, x[f]);
                compressor_ = comp;
            }
            runEq(eqPostComp_, cs.splits, fc, x, n);
            if (!cs.tapeBypass) {
                auto tape = tape_;
                for (int f = 0; f < n; ++f)
                    x[f] = tape.process(fc[f].tapeDrive, x[f]);
                tape_ = tape;
            }
            runEq(eqPostTape_, cs.splits, fc, x, n);

            {
                // Each frame's coefficient in both lanes, and 1 - c once per frame.
                double c[kChunk];
                V cLanes[kChunk], oneMinusC[kChunk], scratch[kChunk];
                for (int f = 0; f < n; ++f) {
                    c[f] = fc[f].hipassCoeff;
                    cLanes[f] = laneAll<kSides>(c[f]);
                    oneMinusC[f] = laneAll<kSides>(1.0 - c[f]);
                }
                hipass.hipassFrames(c, cLanes, oneMinusC, cs.hipassStages, hipassShare, x, scratch, n);
                for (int f = 0; f < n; ++f) {
                    c[f] = fc[f].lowpassCoeff;
                    cLanes[f] = laneAll<kSides>(c[f]);
                    oneMinusC[f] = laneAll<kSides>(1.0 - c[f]);
                }
                lowpass.lowpassFrames(c, cLanes, oneMinusC, cs.lowpassStages, x, n);
            }

            for (int f = 0; f < n; ++f) {
                if constexpr (kSides == 2)
                    x[f] = x[f] * F64x2::of(fc[f].gainL, fc[f].gainR);
                else
                    x[f] = x[f] * fc[f].gainL;
            }

            if (cs.chaBus <= 0.5) {
                V shaped[kChunk];
                auto console = console_;
                console.template applyChannelFrames<kChunk>(x, shaped, n, cs.chaBus);
                console_ = console;
            }

            for (int f = 0; f < n; ++f) {
                double out[kSides];
                fromLane<kSides>(x[f], out);
                ditherAndWrite(out, ditherNoise[f], outputs, base + static_cast<std::ptrdiff_t>(f) * stride);
            }
        }
        hipass.store(hipassCascade_);
        lowpass.store(lowpassCascade_);
    }

    static void runEq(BandSplitEq<kSides>& pass, const SplitTimings& splits, const FrameControls* fc, V* x,
                      int n) noexcept {
        BandSplitEq<kSides> eq = pass;
        for (int f = 0; f < n; ++f)
            x[f] = eq.process(splits, fc[f].eq, x[f]);
        pass = eq;
    }

    template <class Sample>
    static void ditherAndWrite(double (&x)[kSides], const std::array<std::uint32_t, kSides>& noise,
                               Sample* const* outputs, std::ptrdiff_t at) noexcept {
        if constexpr (sizeof(Sample) == sizeof(float))
            for (int s = 0; s < kSides; ++s)
                x[s] = addDither<Extended>(x[s], noise[static_cast<std::size_t>(s)]);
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
    CallTargets callTargets_;
    std::array<std::uint32_t, kSides> noise_{};
};

// The VST build: stereo, IEEE double throughout.
using StripEngine = StripEngineT<StereoLayout, DoubleMath>;
// The stereo Audio Unit: tape polynomial and dither noise in the 80-bit extended type.
using StripEngineExtended = StripEngineT<StereoLayout, ExtendedMath>;
// One channel of the mono plug-in, with the mono band-gain curve, fader law and single noise state.
using MonoStripEngine = StripEngineT<MonoLayout, ExtendedMath>;

} // namespace ferrovox
