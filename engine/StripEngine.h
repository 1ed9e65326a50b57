// StripEngine: one console channel strip. Per sample, in this order: near-zero guard, bus
// curve, smoothing tick, input trim, EQ pass, compressor, EQ pass, tape, EQ pass, hipass and
// lowpass cascades, output gains, channel curve, dither and write.
//
// The chain is a template over a channel layout (stereo, or the single side of the mono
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
#include "CallSettings.h"
#include "ConsoleCurves.h"
#include "ControlSmoothing.h"
#include "FilterCascade.h"
#include "Lanes.h"
#include "NoiseDither.h"
#include "ParameterSet.h"
#include "ParameterTable.h"
#include "Precision.h"
#include "StripCompressor.h"
#include "StripLayout.h"
#include "TapeStage.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace ferrovox {

// The engine's entries, the same whatever form the chain takes. Chain holds the whole state
// (its initial value is its value-initialised one, noise states aside) and runs a call of one
// or more frames on it with `run`.
template <class Chain> class StripEngineT {
  public:
    static constexpr int kSides = Chain::kSides;

    // Zero state; the noise states are seeded by reset().
    StripEngineT() noexcept = default;

    // Back to the constructed state, with noise states freshly drawn from rand() (left first).
    void reset() noexcept { resetWithSeeds(drawNoiseSeeds<kSides>()); }

    // The same, with given noise states (golden renders, tests).
    void resetWithSeeds(const std::array<std::uint32_t, kSides>& seeds) noexcept {
        chain_ = Chain{};
        chain_.noise = seeds;
    }

    // 32-bit entry: two (or, mono, one) channel arrays each way; outputs may alias inputs. A
    // count of zero or less does nothing.
    template <class Params>
    void processReplacing(const Params& params, double sampleRate, const float* const* inputs,
                          float* const* outputs, std::int64_t frames) noexcept {
        if (frames > 0)
            chain_.template run<float>(params, sampleRate, inputs, outputs, frames, 1);
    }

    // 64-bit entry: the same chain on the same state, without dither (the noise states still step).
    template <class Params>
    void processDoubleReplacing(const Params& params, double sampleRate, const double* const* inputs,
                                double* const* outputs, std::int64_t frames) noexcept {
        if (frames > 0)
            chain_.template run<double>(params, sampleRate, inputs, outputs, frames, 1);
    }

    // Single-side engines: one channel read from source[i * stride], written to destination[i * stride].
    template <class Params>
    void processStrided(const Params& params, double sampleRate, const float* source, float* destination,
                        std::int64_t frames, std::ptrdiff_t stride) noexcept requires(kSides == 1) {
        const float* in[1] = {source};
        float* out[1] = {destination};
        if (frames > 0)
            chain_.template run<float>(params, sampleRate, in, out, frames, stride);
    }

    // Read access for tests and tools.
    std::uint32_t noiseState(int side) const noexcept { return chain_.noise[static_cast<std::size_t>(side)]; }
    const auto& smoothing() const noexcept { return chain_.smoothing; }
    const Chain& state() const noexcept { return chain_; }

  private:
    Chain chain_;
};

// The strip's state and its chain, run in chunks of frames: each chunk goes through the chain
// stage by stage, every stage over all the chunk's frames before the next stage starts. Every
// stage still sees its frames in order and its own state only, so the arithmetic is the
// per-frame chain's; but each stage's loop holds that stage's state in registers, and the
// frames' independent work overlaps instead of waiting on the whole chain of the frame before.
template <class Layout, class Math> struct StripChain {
    static constexpr int kSides = Layout::kSides;
    using Extended = typename Math::Extended;
    using V = Lane<kSides>;

    ControlSmoothing<Layout> smoothing;
    BandSplitEq<kSides> eqPreComp;
    BandSplitEq<kSides> eqPostComp;
    BandSplitEq<kSides> eqPostTape;
    StripCompressor compressor;
    TapeStage<kSides, Extended> tape;
    FilterCascade<kSides> hipassCascade;
    FilterCascade<kSides> lowpassCascade;
    ConsoleStage<kSides> console;
    CallTargets<> callTargets; // the last per-call values that call pow, with their arguments
    std::array<std::uint32_t, kSides> noise{};

    template <class Sample, class Params>
    void run(const Params& params, double sampleRate, const Sample* const* inputs, Sample* const* outputs,
             std::int64_t frames, std::ptrdiff_t stride) noexcept {
        const CallSettings cs = deriveCallSettings(params, sampleRate, smoothing[Smoothed::CompThreshold],
                                                   smoothing[Smoothed::CompDryMix], callTargets);
        double thresholdRoot = 1.0;
        const double hipassShare = 1.0 / cs.hipassStages;
        // The cascades run on lane copies of their state for the whole call.
        CascadeLanes<kSides> hipass;
        CascadeLanes<kSides> lowpass;
        hipass.load(hipassCascade);
        lowpass.load(lowpassCascade);

        Chunk c;
        for (std::int64_t start = 0; start < frames; start += kChunk) {
            c.frames = static_cast<int>(frames - start < kChunk ? frames - start : kChunk);
            c.first = static_cast<std::ptrdiff_t>(start) * stride;
            const int n = c.frames;

            stepNoise(c);
            readInput(inputs, stride, c);
            if (cs.chaBus > 0.5)
                console.template busChunk<kChunk>(c.x, n, cs.chaBus);
            tickSmoothing(params, cs, thresholdRoot, c);
            trimInput(cs.trim, c);
            eqPreComp.processChunk(cs.splits, c.eq, c.x, n);
            if (!cs.compressor.bypass)
                compressor.processChunk<kSides>(cs.compressor, c.thresholdRoot, c.x, n);
            eqPostComp.processChunk(cs.splits, c.eq, c.x, n);
            if (!cs.tapeBypass)
                tape.processChunk(c.tapeDrive, c.x, n);
            eqPostTape.processChunk(cs.splits, c.eq, c.x, n);
            cascades(hipass, lowpass, cs, hipassShare, c);
            outputGains(c);
            if (cs.chaBus <= 0.5)
                console.template channelChunk<kChunk>(c.x, n, cs.chaBus);
            ditherAndWrite(c, outputs, stride);
        }
        hipass.store(hipassCascade);
        lowpass.store(lowpassCascade);
    }

  private:
    static constexpr int kChunk = 64;

    // One chunk on its way through the chain: the signal in lanes, and per frame the noise
    // states around it and the smoothed values its stages read (recorded by the smoothing tick).
    struct Chunk {
        int frames = 0;
        std::ptrdiff_t first = 0; // where the chunk's first frame sits in the channel arrays
        V x[kChunk];
        std::array<std::uint32_t, kSides> guardNoise[kChunk];  // states as the previous frame left them
        std::array<std::uint32_t, kSides> ditherNoise[kChunk]; // states after this frame's steps
        EqControls eq[kChunk];
        double tapeDrive[kChunk], hipassCoeff[kChunk], lowpassCoeff[kChunk];
        double gainL[kChunk], gainR[kChunk], thresholdRoot[kChunk];
    };

    void stepNoise(Chunk& c) noexcept {
        stepNoiseStates<kSides>(noise, c.guardNoise, c.ditherNoise, c.frames);
    }

    // Read, with the near-zero guard.
    template <class Sample>
    void readInput(const Sample* const* inputs, std::ptrdiff_t stride, Chunk& c) noexcept {
        for (int f = 0; f < c.frames; ++f) {
            const std::ptrdiff_t at = c.first + static_cast<std::ptrdiff_t>(f) * stride;
            double in[kSides];
            for (int s = 0; s < kSides; ++s) {
                const double v = readableInput(static_cast<double>(inputs[s][at]));
                in[s] = guardNearZero(v, c.guardNoise[f][static_cast<std::size_t>(s)]);
            }
            c.x[f] = toLane<kSides>(in);
        }
    }

    // The smoothing tick of every frame (and the updates that fall in the chunk).
    template <class Params>
    void tickSmoothing(const Params& params, const CallSettings& cs, double& thresholdRoot,
                       Chunk& c) noexcept {
        for (int f = 0; f < c.frames; ++f) {
            smoothing.tick(cs.smoothing, params, cs.terms, cs.rateScale, thresholdRoot);
            const auto& s = smoothing;
            c.eq[f] =
                EqControls{s[Smoothed::HighGain],     s[Smoothed::HmidGain],      s[Smoothed::LmidGain],
                           s[Smoothed::BassGain],     s[Smoothed::HighSplitTrim], s[Smoothed::MidSplitTrim],
                           s[Smoothed::BassSplitTrim]};
            c.tapeDrive[f] = s[Smoothed::TapeDrive];
            c.hipassCoeff[f] = s[Smoothed::HipassCoeff];
            c.lowpassCoeff[f] = s[Smoothed::LowpassCoeff];
            c.gainL[f] = s[Smoothed::GainL];
            c.gainR[f] = kSides == 2 ? s[Smoothed::GainR] : 0.0;
            c.thresholdRoot[f] = thresholdRoot;
        }
    }

    // The input trim, the call's factor; 1 leaves the signal untouched.
    static void trimInput(double trim, Chunk& c) noexcept {
        if (trim != 1.0)
            for (int f = 0; f < c.frames; ++f)
                c.x[f] = c.x[f] * trim;
    }

    // The hipass, then the lowpass; each frame's coefficient goes to them in every lane, with 1 - c.
    // Kept out of line: inlined into the chain, the cascades' loops compete with the other
    // stages for registers, which cost the mono strip with every stage engaged about 9 % per frame.
    [[gnu::noinline]] static void cascades(CascadeLanes<kSides>& hipass, CascadeLanes<kSides>& lowpass,
                                           const CallSettings& cs, double hipassShare, Chunk& c) noexcept {
        V coeff[kChunk], oneMinusCoeff[kChunk], scratch[kChunk];
        for (int f = 0; f < c.frames; ++f) {
            coeff[f] = laneAll<kSides>(c.hipassCoeff[f]);
            oneMinusCoeff[f] = laneAll<kSides>(1.0 - c.hipassCoeff[f]);
        }
        hipass.hipassFrames(c.hipassCoeff, coeff, oneMinusCoeff, cs.hipassStages, hipassShare, c.x, scratch,
                            c.frames);
        for (int f = 0; f < c.frames; ++f) {
            coeff[f] = laneAll<kSides>(c.lowpassCoeff[f]);
            oneMinusCoeff[f] = laneAll<kSides>(1.0 - c.lowpassCoeff[f]);
        }
        lowpass.lowpassFrames(c.lowpassCoeff, coeff, oneMinusCoeff, cs.lowpassStages, c.x, c.frames);
    }

    static void outputGains(Chunk& c) noexcept {
        for (int f = 0; f < c.frames; ++f) {
            if constexpr (kSides == 2)
                c.x[f] = c.x[f] * F64x2::of(c.gainL[f], c.gainR[f]);
            else
                c.x[f] = c.x[f] * c.gainL[f];
        }
    }

    // Dither (32-bit entry only) and write; the 64-bit entry writes the values as they are.
    template <class Sample>
    static void ditherAndWrite(const Chunk& c, Sample* const* outputs, std::ptrdiff_t stride) noexcept {
        for (int f = 0; f < c.frames; ++f) {
            const std::ptrdiff_t at = c.first + static_cast<std::ptrdiff_t>(f) * stride;
            double x[kSides];
            fromLane<kSides>(c.x[f], x);
            if constexpr (sizeof(Sample) == sizeof(float))
                for (int s = 0; s < kSides; ++s)
                    x[s] = addDither<Extended>(x[s], c.ditherNoise[f][static_cast<std::size_t>(s)]);
            for (int s = 0; s < kSides; ++s)
                outputs[s][at] = static_cast<Sample>(x[s]);
        }
    }
};

// The VST build: stereo, IEEE double throughout.
using StripEngine = StripEngineT<StripChain<StereoLayout, DoubleMath>>;
// The stereo Audio Unit: tape polynomial and dither noise in the 80-bit extended type.
using StripEngineExtended = StripEngineT<StripChain<StereoLayout, ExtendedMath>>;
// One channel of the mono plug-in, with the mono band-gain curve, fader law and single noise state.
using MonoStripEngine = StripEngineT<StripChain<MonoLayout, ExtendedMath>>;

} // namespace ferrovox
