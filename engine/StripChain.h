// The strip's chain as templates: StripChain, the state and its stages, over a channel layout
// (stereo, or the single side of the mono plug-in) and an arithmetic policy (plain double, or the
// extended type for the tape polynomial and the dither); StripEngineT, the entries around it.
// Per sample, in this order: near-zero guard, bus curve, smoothing tick, input trim, EQ pass,
// compressor, EQ pass, tape, EQ pass, hipass and lowpass cascades, output gains, channel curve,
// dither and write. Each stage's per-side arithmetic exists once; the policies are resolved at
// compile time.
//
// Only the engine's own sources (engine/StripEngine*.cpp, MonoStripEngine.cpp), the tests and the
// benchmarks include this header; the shells use the compiled engines of StripEngine.h. Its code
// lives in the namespace of the instruction set it is compiled for (InstructionSetNamespace.h),
// and takes its lane forms from that file's ChainForms (FourLanes.h): StripEngineCores.cpp
// compiles it once for the baseline and, on x86, once for AVX2.
//
// Parameters are read through any type with `float get(Param) const`: 14 reads at the start of
// each call, 12 (mono: 10) at each smoothing update, in a fixed order, and never per sample.
//
// The engine never allocates, locks or throws; construction leaves all state at rest (zero,
// the compressor's gain at unity) and the noise states unseeded, so an owner calls reset() once
// before the first block.
#pragma once

#include "BandSplitEq.h"
#include "CallSettings.h"
#include "ConsoleCurves.h"
#include "ControlSmoothing.h"
#include "FilterCascade.h"
#include "FloatingPointMode.h"
#include "FourLanes.h"
#include "InstructionSetNamespace.h"
#include "Lanes.h"
#include "NoiseDither.h"
#include "ParameterSet.h"
#include "ParameterTable.h"
#include "Precision.h"
#include "StripCompressor.h"
#include "StripEngine.h"
#include "StripEngineCore.h"
#include "StripLayout.h"
#include "TapeStage.h"

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace ferrovox {
FERROVOX_ISA_BEGIN

// The engine's entries, the same whatever form the chain takes. Chain holds the whole state
// (its initial value is its value-initialised one, noise states aside) and runs a call of one
// or more frames on it with `run`.
template <class Chain> class StripEngineT {
  public:
    static constexpr int kSides = Chain::kSides;
    // The floating-point environment of every call (FloatingPointMode.h); the x87 unit's too
    // where the extended type is its long double.
    using FloatingPoint =
        StandardFloatingPoint<std::is_same_v<typename Chain::Extended, long double> && LDBL_MANT_DIG == 64>;

    // State at rest; the noise states are seeded by reset().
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
        if (frames <= 0)
            return;
        const FloatingPoint standard;
        chain_.template run<float>(params, sampleRate, inputs, outputs, frames, 1);
    }

    // 64-bit entry: the same chain on the same state, without dither (the noise states still step).
    template <class Params>
    void processDoubleReplacing(const Params& params, double sampleRate, const double* const* inputs,
                                double* const* outputs, std::int64_t frames) noexcept {
        if (frames <= 0)
            return;
        const FloatingPoint standard;
        chain_.template run<double>(params, sampleRate, inputs, outputs, frames, 1);
    }

    // Single-side engines: one channel read from source[i * stride], written to destination[i * stride].
    template <class Params>
    void processStrided(const Params& params, double sampleRate, const float* source, float* destination,
                        std::int64_t frames, std::ptrdiff_t stride) noexcept requires(kSides == 1) {
        const float* in[1] = {source};
        float* out[1] = {destination};
        if (frames <= 0)
            return;
        const FloatingPoint standard;
        chain_.template run<float>(params, sampleRate, in, out, frames, stride);
    }

    // Read access for tests and tools.
    std::uint32_t noiseState(int side) const noexcept { return chain_.noise[static_cast<std::size_t>(side)]; }
    const auto& smoothing() const noexcept { return chain_.smoothing; }
    const Chain& state() const noexcept { return chain_; }
    // Whether this chain runs four-lane (AVX2) forms.
    static constexpr bool usesFourLanes() noexcept { return Chain::kFourLanes; }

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

    // Both layouts take the four-lane forms of this file's instruction set where it has them
    // (ChainForms, FourLanes.h): two frames of both sides per vector, or four frames of one side.
    static constexpr bool kFourLanes = ChainForms::kFourLanes;
    using V4 = typename ChainForms::V4;
    // The cascades' stages on four-lane vectors (stereo: two stages per vector; one side: four),
    // or (void) on their two-lane form.
    using CascadeV4 = std::conditional_t<kFourLanes, V4, void>;

    template <class Sample, class Params>
    void run(const Params& params, double sampleRate, const Sample* const* inputs, Sample* const* outputs,
             std::int64_t frames, std::ptrdiff_t stride) noexcept {
        const CallSettings cs = deriveCallSettings(params, sampleRate, smoothing[Smoothed::CompThreshold],
                                                   smoothing[Smoothed::CompDryMix], callTargets);
        double thresholdRoot = 1.0;
        // A compressor switched out comes back from rest, as if engaged afresh: resuming the gain
        // reduction of the last loud passage it saw would silence a quiet one.
        if (cs.compressor.bypass)
            compressor = StripCompressor{};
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

            stepNoise(c);
            readInput(inputs, stride, c);
            if (cs.chaBus > 0.5)
                busCurve(c, cs.chaBus);
            tickSmoothing(params, cs, thresholdRoot, c);
            trimInput(cs.trim, c);
            eqPreComp.schedule(cs.splits, c.splits, c.frames);
            equalise(eqPreComp, c);
            if (!cs.compressor.bypass)
                compress(cs, c);
            equalise(eqPostComp, c);
            if (!cs.tapeBypass)
                saturate(c);
            equalise(eqPostTape, c);
            cascades(hipass, lowpass, cs, hipassShare, c);
            outputGains(c);
            if (cs.chaBus <= 0.5)
                channelCurve(c, cs.chaBus);
            ditherAndWrite(c, outputs, stride);
        }
        hipass.store(hipassCascade);
        lowpass.store(lowpassCascade);
    }

    // ---- The chain's stages, one chunk at a time (public for the stage benchmark)

    static constexpr int kChunk = 64;

    // One chunk on its way through the chain: the signal in lanes, and per frame the noise
    // states around it and the smoothed values its stages read (recorded by the smoothing tick).
    struct Chunk {
        int frames = 0;
        std::ptrdiff_t first = 0; // where the chunk's first frame sits in the channel arrays
        V x[kChunk];
        std::array<std::uint32_t, kSides> guardNoise[kChunk];  // states as the previous frame left them
        std::array<std::uint32_t, kSides> ditherNoise[kChunk]; // states after this frame's steps
        typename ControlSmoothing<Layout>::template Frames<kChunk> glide; // every glided value per frame
        SplitSchedules<kSides, kChunk> splits; // the crossovers' phases, shared by the three passes

        EqControlFrames<kSides> eq() const noexcept {
            auto row = [this](Smoothed k) { return glide.lanes[slot(k)]; };
            return {row(Smoothed::HighGain),     row(Smoothed::HmidGain),      row(Smoothed::LmidGain),
                    row(Smoothed::BassGain),     row(Smoothed::HighSplitTrim), row(Smoothed::MidSplitTrim),
                    row(Smoothed::BassSplitTrim)};
        }
    };

    // The console curves: the four-lane forms out of line, as every stage with a loop of its own
    // on them; the two-lane forms inline.
    FERROVOX_LANES_INLINE void busCurve(Chunk& c, double chaBus) noexcept {
        if constexpr (kFourLanes)
            busCurveFourLanes(c, chaBus);
        else
            console.template busChunk<kChunk>(c.x, c.frames, chaBus);
    }
    FERROVOX_LANES_INLINE void channelCurve(Chunk& c, double chaBus) noexcept {
        if constexpr (kFourLanes)
            channelCurveFourLanes(c, chaBus);
        else
            console.template channelChunk<kChunk>(c.x, c.frames, chaBus);
    }
    [[gnu::noinline]] void busCurveFourLanes(Chunk& c, double chaBus) noexcept {
        console.template busChunkFourLanes<V4, kChunk>(c.x, c.frames, chaBus);
    }
    [[gnu::noinline]] void channelCurveFourLanes(Chunk& c, double chaBus) noexcept {
        console.template channelChunkFourLanes<V4, kChunk>(c.x, c.frames, chaBus);
    }

    // The compressor's wet path, and the tape (four lanes where its polynomial is IEEE double).
    FERROVOX_LANES_INLINE void compress(const CallSettings& cs, Chunk& c) noexcept {
        if constexpr (kFourLanes)
            compressFourLanes(cs, c);
        else
            compressor.processChunk<kSides>(cs.compressor, c.glide.thresholdRoot, c.x, c.frames);
    }
    [[gnu::noinline]] void compressFourLanes(const CallSettings& cs, Chunk& c) noexcept {
        compressor.processChunkFourLanes<V4, kChunk>(cs.compressor, c.glide.thresholdRoot, c.x, c.frames);
    }
    static constexpr bool kTapeFourLanes = kFourLanes && sizeof(Extended) == sizeof(double);
    // The stereo tape on the baseline lanes goes out of line as well: it has loops of its own.
    static constexpr bool kTapeStereoRuns = !kFourLanes && kSides == 2 && sizeof(Extended) == sizeof(double);
    FERROVOX_LANES_INLINE void saturate(Chunk& c) noexcept {
        if constexpr (kTapeFourLanes)
            saturateFourLanes(c);
        else if constexpr (kTapeStereoRuns)
            saturateStereoRuns(c);
        else
            tape.processChunk(c.glide[Smoothed::TapeDrive], c.x, c.frames);
    }
    [[gnu::noinline]] void saturateStereoRuns(Chunk& c) noexcept {
        tape.processChunk(c.glide[Smoothed::TapeDrive], c.x, c.frames);
    }
    [[gnu::noinline]] void saturateFourLanes(Chunk& c) noexcept {
        if constexpr (kTapeFourLanes)
            tape.template processChunkFourLanes<V4, kChunk>(c.glide[Smoothed::TapeDrive], c.x, c.frames);
    }

    // One equaliser pass over the chunk, on the chunk's crossover schedules.
    using EqLanes = std::conditional_t<kFourLanes, V4, V>;
    [[gnu::noinline]] static void equalise(BandSplitEq<kSides>& eq, Chunk& c) noexcept {
        eq.template processSweeps<EqLanes>(c.splits, c.eq(), c.x, c.frames);
    }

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

    // The smoothing tick of every frame (and the updates that fall in the chunk), the controls
    // blended four per register where this file has four lanes. Out of line, as every stage with
    // a loop of its own; tickSmoothingOn takes the lanes as given (the stage benchmark).
    using SmoothingLanes = std::conditional_t<kFourLanes, V4, F64x2>;
    template <class Params>
    [[gnu::noinline]] void tickSmoothing(const Params& params, const CallSettings& cs, double& thresholdRoot,
                                         Chunk& c) noexcept {
        tickSmoothingOn<SmoothingLanes>(params, cs, thresholdRoot, c);
    }
    template <class W, class Params>
    FERROVOX_LANES_INLINE void tickSmoothingOn(const Params& params, const CallSettings& cs,
                                               double& thresholdRoot, Chunk& c) noexcept {
        smoothing.template tickFrames<W, kChunk>(cs.smoothing, params, cs.terms, cs.rateScale, thresholdRoot,
                                                 c.frames, c.glide);
    }

    // The input trim, the call's factor; 1 leaves the signal untouched.
    static void trimInput(double trim, Chunk& c) noexcept {
        if (trim != 1.0)
            for (int f = 0; f < c.frames; ++f)
                c.x[f] = c.x[f] * trim;
    }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// GCC cannot see that the cascades read only the frames written below (it says so for NEON and
// plain lanes); zeroing the arrays first would cost every chunk.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    // The hipass, then the lowpass; each frame's coefficient goes to them in every lane, with 1 - c.
    // A cascade that runs on no frame of the chunk only clears its state (once).
    // Kept out of line: inlined into the chain, the cascades' loops compete with the other
    // stages for registers, which cost the mono strip with every stage engaged about 9 % per frame.
    [[gnu::noinline]] static void cascades(CascadeLanes<kSides>& hipass, CascadeLanes<kSides>& lowpass,
                                           const CallSettings& cs, double hipassShare, Chunk& c) noexcept {
        const double* hipassCoeff = c.glide[Smoothed::HipassCoeff];
        const double* lowpassCoeff = c.glide[Smoothed::LowpassCoeff];
        V coeff[kChunk], oneMinusCoeff[kChunk], scratch[kChunk];
        if (CascadeLanes<kSides>::bothRunOneStage(hipassCoeff, cs.hipassStages, lowpassCoeff,
                                                  cs.lowpassStages, c.frames)) {
            V coeffL[kChunk], oneMinusCoeffL[kChunk];
            for (int f = 0; f < c.frames; ++f) {
                coeff[f] = laneAll<kSides>(hipassCoeff[f]);
                oneMinusCoeff[f] = laneAll<kSides>(1.0 - hipassCoeff[f]);
                coeffL[f] = laneAll<kSides>(lowpassCoeff[f]);
                oneMinusCoeffL[f] = laneAll<kSides>(1.0 - lowpassCoeff[f]);
            }
            CascadeLanes<kSides>::oneStageEach(hipass, lowpass, coeff, oneMinusCoeff, coeffL, oneMinusCoeffL,
                                               hipassShare, c.x, c.frames);
            return;
        }
        if (CascadeLanes<kSides>::hipassRuns(hipassCoeff, c.frames)) {
            for (int f = 0; f < c.frames; ++f) {
                coeff[f] = laneAll<kSides>(hipassCoeff[f]);
                oneMinusCoeff[f] = laneAll<kSides>(1.0 - hipassCoeff[f]);
            }
            hipass.template hipassFrames<CascadeV4>(hipassCoeff, coeff, oneMinusCoeff, cs.hipassStages,
                                                    hipassShare, c.x, scratch, c.frames);
        } else {
            hipass.clearOnce();
        }
        if (CascadeLanes<kSides>::lowpassRuns(lowpassCoeff, c.frames)) {
            for (int f = 0; f < c.frames; ++f) {
                coeff[f] = laneAll<kSides>(lowpassCoeff[f]);
                oneMinusCoeff[f] = laneAll<kSides>(1.0 - lowpassCoeff[f]);
            }
            lowpass.template lowpassFrames<CascadeV4>(lowpassCoeff, coeff, oneMinusCoeff, cs.lowpassStages,
                                                      c.x, c.frames);
        } else {
            lowpass.clearOnce();
        }
    }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    static void outputGains(Chunk& c) noexcept {
        for (int f = 0; f < c.frames; ++f) {
            if constexpr (kSides == 2)
                c.x[f] = c.x[f] * F64x2::of(c.glide[Smoothed::GainL][f], c.glide[Smoothed::GainR][f]);
            else
                c.x[f] = c.x[f] * c.glide[Smoothed::FaderGain][f];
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

// The compiled engines' state and entries (StripEngineCore.h), one implementation per chain.
template <class Chain> class StripEngineCoreOf final : public StripEngineCore {
  public:
    static constexpr int kSides = Chain::kSides;

    StripEngineCore* clone() const override { return new StripEngineCoreOf(*this); }
    void reset() noexcept override { engine_.reset(); }
    void resetWithSeeds(const std::uint32_t* seeds) noexcept override {
        std::array<std::uint32_t, kSides> s{};
        for (std::size_t k = 0; k < s.size(); ++k)
            s[k] = seeds[k];
        engine_.resetWithSeeds(s);
    }
    void process(const ParameterSource& params, double sampleRate, const float* const* inputs,
                 float* const* outputs, std::int64_t frames) noexcept override {
        engine_.processReplacing(params, sampleRate, inputs, outputs, frames);
    }
    void process(const ParameterSource& params, double sampleRate, const double* const* inputs,
                 double* const* outputs, std::int64_t frames) noexcept override {
        engine_.processDoubleReplacing(params, sampleRate, inputs, outputs, frames);
    }
    void processStrided(const ParameterSource& params, double sampleRate, const float* source,
                        float* destination, std::int64_t frames, std::ptrdiff_t stride) noexcept override {
        if constexpr (kSides == 1)
            engine_.processStrided(params, sampleRate, source, destination, frames, stride);
    }
    std::uint32_t noiseState(int side) const noexcept override { return engine_.noiseState(side); }
    bool usesFourLanes() const noexcept override { return engine_.usesFourLanes(); }
    const void* chain(std::size_t size) const noexcept override {
        if (size != sizeof(Chain))
            return nullptr;
        if constexpr (kBaseline) {
            return &engine_.state();
        } else {
            std::memcpy(static_cast<void*>(&view_), &engine_.state(), sizeof(Chain));
            return &view_;
        }
    }
    double compressorGain() const noexcept override { return engine_.state().compressor.compGain; }
    double compressorDryMix() const noexcept override {
        return engine_.state().smoothing[Smoothed::CompDryMix];
    }

  private:
    // The baseline chain's state is the public one (StripEngine::state()); the state of another
    // instruction set's chain has the same layout, and is shown to readers as a copy of its bytes.
    static constexpr bool kBaseline = ChainForms::kBaseline;
    static_assert(std::is_trivially_copyable_v<Chain>, "the state is shown as a copy of its bytes");
    struct NoView {};
    struct View {
        alignas(Chain) unsigned char bytes[sizeof(Chain)];
    };

    StripEngineT<Chain> engine_;
    [[no_unique_address]] mutable std::conditional_t<kBaseline, NoView, View> view_;
};

FERROVOX_ISA_END
} // namespace ferrovox
