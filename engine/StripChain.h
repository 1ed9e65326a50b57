// The strip's chain as templates: StripChain, the state and its stages, over a channel layout
// (stereo, or the single side of the mono plug-in) and an arithmetic policy (plain double, or the
// extended type for the tape polynomial and the dither); StripEngineT, the entries around it.
// Per sample, in this order: near-zero guard, bus curve, smoothing tick, input trim, EQ pass,
// compressor, EQ pass, tape, EQ pass, hipass and lowpass cascades, output gains, channel curve,
// dither and write. Each stage's per-side arithmetic exists once; the policies are resolved at
// compile time.
//
// Only the engine's own sources (engine/StripEngine*.cpp, MonoStripEngine.cpp), the tests and the
// benchmarks include this header; the shells use the compiled engines of StripEngine.h.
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
#include "InstructionSet.h"
#include "Lanes.h"
#include "NoiseDither.h"
#include "ParameterSet.h"
#include "ParameterTable.h"
#include "Precision.h"
#include "StripCompressor.h"
#include "StripEngine.h"
#include "StripLayout.h"
#include "TapeStage.h"

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace ferrovox {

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

    // State at rest; the noise states are seeded by reset(). The lane forms every call of this
    // instance runs are chosen here, once (InstructionSet.h).
    StripEngineT() noexcept : fourLanes_(Chain::kHasFourLanes && fourLanesUsable()) {}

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
        chain_.template run<float>(fourLanes_, params, sampleRate, inputs, outputs, frames, 1);
    }

    // 64-bit entry: the same chain on the same state, without dither (the noise states still step).
    template <class Params>
    void processDoubleReplacing(const Params& params, double sampleRate, const double* const* inputs,
                                double* const* outputs, std::int64_t frames) noexcept {
        if (frames <= 0)
            return;
        const FloatingPoint standard;
        chain_.template run<double>(fourLanes_, params, sampleRate, inputs, outputs, frames, 1);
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
        chain_.template run<float>(fourLanes_, params, sampleRate, in, out, frames, stride);
    }

    // Read access for tests and tools.
    std::uint32_t noiseState(int side) const noexcept { return chain_.noise[static_cast<std::size_t>(side)]; }
    const auto& smoothing() const noexcept { return chain_.smoothing; }
    const Chain& state() const noexcept { return chain_; }
    // Whether this instance runs the four-lane (AVX2) forms.
    bool usesFourLanes() const noexcept { return fourLanes_; }

  private:
    Chain chain_;
    bool fourLanes_ = false;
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

    // The stereo strip has four-lane forms of its memoryless stages where the build has AVX2.
#if defined(FERROVOX_HAS_AVX2_PATH)
    static constexpr bool kHasFourLanes = kSides == 2;
#else
    static constexpr bool kHasFourLanes = false;
#endif

    template <class Sample, class Params>
    void run(bool fourLanes, const Params& params, double sampleRate, const Sample* const* inputs,
             Sample* const* outputs, std::int64_t frames, std::ptrdiff_t stride) noexcept {
#if defined(FERROVOX_HAS_AVX2_PATH)
        if constexpr (kHasFourLanes) {
            if (fourLanes) {
                runAvx2(params, sampleRate, inputs, outputs, frames, stride);
                return;
            }
        }
#endif
        (void)fourLanes;
        runChunks<TwoLaneForms>(params, sampleRate, inputs, outputs, frames, stride);
    }

    // ---- The chain's stages, one chunk at a time (public for the stage benchmark)

    // Which lane forms a call's chunks go through.
    struct TwoLaneForms {
        static constexpr bool kFourLanes = false;
        using CascadeLanes = void; // the cascades' stages on two lanes
    };
#if defined(FERROVOX_HAS_AVX2_PATH)
    struct Avx2Forms {
        static constexpr bool kFourLanes = true;
        using V4 = Avx2F64x4;
        using CascadeLanes = Avx2F64x4; // two stages per vector
    };

    template <class Sample, class Params>
    [[gnu::noinline]] FERROVOX_AVX2 void runAvx2(const Params& params, double sampleRate,
                                                 const Sample* const* inputs, Sample* const* outputs,
                                                 std::int64_t frames, std::ptrdiff_t stride) noexcept {
        runChunks<Avx2Forms>(params, sampleRate, inputs, outputs, frames, stride);
    }
#endif

    template <class Forms, class Sample, class Params>
    FERROVOX_LANES_INLINE void runChunks(const Params& params, double sampleRate, const Sample* const* inputs,
                                         Sample* const* outputs, std::int64_t frames,
                                         std::ptrdiff_t stride) noexcept {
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
            const int n = c.frames;

            stepNoise(c);
            readInput(inputs, stride, c);
            if (cs.chaBus > 0.5) {
#if defined(FERROVOX_HAS_AVX2_PATH)
                if constexpr (Forms::kFourLanes)
                    busCurveAvx2(c, cs.chaBus);
                else
#endif
                    console.template busChunk<kChunk>(c.x, n, cs.chaBus);
            }
#if defined(FERROVOX_HAS_AVX2_PATH)
            if constexpr (Forms::kFourLanes)
                tickSmoothingAvx2(params, cs, thresholdRoot, c);
            else
#endif
                tickSmoothingTwoLanes(params, cs, thresholdRoot, c);
            trimInput(cs.trim, c);
            eqPreComp.schedule(cs.splits, c.splits, n);
            equalise<Forms>(eqPreComp, c);
            if (!cs.compressor.bypass) {
#if defined(FERROVOX_HAS_AVX2_PATH)
                if constexpr (Forms::kFourLanes)
                    compressAvx2(cs, c);
                else
#endif
                    compressor.processChunk<kSides>(cs.compressor, c.glide.thresholdRoot, c.x, n);
            }
            equalise<Forms>(eqPostComp, c);
            if (!cs.tapeBypass) {
#if defined(FERROVOX_HAS_AVX2_PATH)
                if constexpr (Forms::kFourLanes && sizeof(Extended) == sizeof(double))
                    saturateAvx2(c);
                else
#endif
                    tape.processChunk(c.glide[Smoothed::TapeDrive], c.x, n);
            }
            equalise<Forms>(eqPostTape, c);
#if defined(FERROVOX_HAS_AVX2_PATH)
            if constexpr (Forms::kFourLanes)
                cascadesAvx2(hipass, lowpass, cs, hipassShare, c);
            else
#endif
                cascades(hipass, lowpass, cs, hipassShare, c);
            outputGains(c);
            if (cs.chaBus <= 0.5) {
#if defined(FERROVOX_HAS_AVX2_PATH)
                if constexpr (Forms::kFourLanes)
                    channelCurveAvx2(c, cs.chaBus);
                else
#endif
                    console.template channelChunk<kChunk>(c.x, n, cs.chaBus);
            }
            ditherAndWrite(c, outputs, stride);
        }
        hipass.store(hipassCascade);
        lowpass.store(lowpassCascade);
    }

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

#if defined(FERROVOX_HAS_AVX2_PATH)
    // The glided controls four per register.
    template <class Params>
    [[gnu::noinline]] FERROVOX_AVX2 void tickSmoothingAvx2(const Params& params, const CallSettings& cs,
                                                           double& thresholdRoot, Chunk& c) noexcept {
        tickSmoothing<Params, Avx2F64x4>(params, cs, thresholdRoot, c);
    }
    // The compressor's wet path and the tape (IEEE double) on four lanes.
    [[gnu::noinline]] FERROVOX_AVX2 void compressAvx2(const CallSettings& cs, Chunk& c) noexcept {
        compressor.processChunkFourLanes<Avx2F64x4, kChunk>(cs.compressor, c.glide.thresholdRoot, c.x,
                                                            c.frames);
    }
    [[gnu::noinline]] FERROVOX_AVX2 void saturateAvx2(Chunk& c) noexcept {
        if constexpr (sizeof(Extended) == sizeof(double))
            tape.template processChunkFourLanes<Avx2F64x4, kChunk>(c.glide[Smoothed::TapeDrive], c.x,
                                                                   c.frames);
    }
    // The console curves on four lanes.
    [[gnu::noinline]] FERROVOX_AVX2 void busCurveAvx2(Chunk& c, double chaBus) noexcept {
        console.template busChunkFourLanes<Avx2F64x4, kChunk>(c.x, c.frames, chaBus);
    }
    [[gnu::noinline]] FERROVOX_AVX2 void channelCurveAvx2(Chunk& c, double chaBus) noexcept {
        console.template channelChunkFourLanes<Avx2F64x4, kChunk>(c.x, c.frames, chaBus);
    }
#endif

    // One equaliser pass over the chunk, on the chunk's crossover schedules.
    [[gnu::noinline]] static void equaliseTwoLanes(BandSplitEq<kSides>& eq, Chunk& c) noexcept {
        eq.template processSweeps<V>(c.splits, c.eq(), c.x, c.frames);
    }
#if defined(FERROVOX_HAS_AVX2_PATH)
    [[gnu::noinline]] FERROVOX_AVX2 static void equaliseAvx2(BandSplitEq<kSides>& eq, Chunk& c) noexcept {
        eq.template processSweeps<Avx2F64x4>(c.splits, c.eq(), c.x, c.frames);
    }
#endif
    template <class Forms>
    FERROVOX_LANES_INLINE static void equalise(BandSplitEq<kSides>& eq, Chunk& c) noexcept {
#if defined(FERROVOX_HAS_AVX2_PATH)
        if constexpr (Forms::kFourLanes)
            equaliseAvx2(eq, c);
        else
#endif
            equaliseTwoLanes(eq, c);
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

    // The smoothing tick of every frame (and the updates that fall in the chunk); W the lanes the
    // controls are blended in. Out of line on each path, as every stage with a loop of its own.
    template <class Params>
    [[gnu::noinline]] void tickSmoothingTwoLanes(const Params& params, const CallSettings& cs,
                                                 double& thresholdRoot, Chunk& c) noexcept {
        tickSmoothing<Params, F64x2>(params, cs, thresholdRoot, c);
    }
    template <class Params, class W = F64x2>
    FERROVOX_LANES_INLINE void tickSmoothing(const Params& params, const CallSettings& cs,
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
    template <class Forms>
    FERROVOX_LANES_INLINE static void cascadeSteps(CascadeLanes<kSides>& hipass,
                                                   CascadeLanes<kSides>& lowpass, const CallSettings& cs,
                                                   double hipassShare, Chunk& c) noexcept {
        using V4 = typename Forms::CascadeLanes;
        const double* hipassCoeff = c.glide[Smoothed::HipassCoeff];
        const double* lowpassCoeff = c.glide[Smoothed::LowpassCoeff];
        V coeff[kChunk], oneMinusCoeff[kChunk], scratch[kChunk];
        if constexpr (kSides == 2) {
            if (CascadeLanes<kSides>::bothRunOneStage(hipassCoeff, cs.hipassStages, lowpassCoeff,
                                                      cs.lowpassStages, c.frames)) {
                V coeffL[kChunk], oneMinusCoeffL[kChunk];
                for (int f = 0; f < c.frames; ++f) {
                    coeff[f] = laneAll<kSides>(hipassCoeff[f]);
                    oneMinusCoeff[f] = laneAll<kSides>(1.0 - hipassCoeff[f]);
                    coeffL[f] = laneAll<kSides>(lowpassCoeff[f]);
                    oneMinusCoeffL[f] = laneAll<kSides>(1.0 - lowpassCoeff[f]);
                }
                CascadeLanes<kSides>::oneStageEach(hipass, lowpass, coeff, oneMinusCoeff, coeffL,
                                                   oneMinusCoeffL, hipassShare, c.x, c.frames);
                return;
            }
        }
        if (CascadeLanes<kSides>::hipassRuns(hipassCoeff, c.frames)) {
            for (int f = 0; f < c.frames; ++f) {
                coeff[f] = laneAll<kSides>(hipassCoeff[f]);
                oneMinusCoeff[f] = laneAll<kSides>(1.0 - hipassCoeff[f]);
            }
            hipass.template hipassFrames<V4>(hipassCoeff, coeff, oneMinusCoeff, cs.hipassStages, hipassShare,
                                             c.x, scratch, c.frames);
        } else {
            hipass.clearOnce();
        }
        if (CascadeLanes<kSides>::lowpassRuns(lowpassCoeff, c.frames)) {
            for (int f = 0; f < c.frames; ++f) {
                coeff[f] = laneAll<kSides>(lowpassCoeff[f]);
                oneMinusCoeff[f] = laneAll<kSides>(1.0 - lowpassCoeff[f]);
            }
            lowpass.template lowpassFrames<V4>(lowpassCoeff, coeff, oneMinusCoeff, cs.lowpassStages, c.x,
                                               c.frames);
        } else {
            lowpass.clearOnce();
        }
    }

    // Kept out of line: inlined into the chain, the cascades' loops compete with the other
    // stages for registers, which cost the mono strip with every stage engaged about 9 % per frame.
    [[gnu::noinline]] static void cascades(CascadeLanes<kSides>& hipass, CascadeLanes<kSides>& lowpass,
                                           const CallSettings& cs, double hipassShare, Chunk& c) noexcept {
        cascadeSteps<TwoLaneForms>(hipass, lowpass, cs, hipassShare, c);
    }
#if defined(FERROVOX_HAS_AVX2_PATH)
    [[gnu::noinline]] FERROVOX_AVX2 static void cascadesAvx2(CascadeLanes<kSides>& hipass,
                                                             CascadeLanes<kSides>& lowpass,
                                                             const CallSettings& cs, double hipassShare,
                                                             Chunk& c) noexcept {
        cascadeSteps<Avx2Forms>(hipass, lowpass, cs, hipassShare, c);
    }
#endif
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

// The compiled engines' state and entries (StripEngine.h), one implementation per chain.
class StripEngineCore {
  public:
    // Every engine's state is allocated at this alignment, whatever the heap promises: the
    // lanes need 16 bytes (32 for the four-lane state), and the 32-bit Windows heap gives 8
    // where MinGW's compiler takes 16 for granted.
    static constexpr std::size_t kAlignment = 64;
    static void* operator new(std::size_t size) {
        return ::operator new (size, std::align_val_t{kAlignment});
    }
    static void operator delete(void* p) noexcept { ::operator delete (p, std::align_val_t{kAlignment}); }

    virtual ~StripEngineCore() = default;
    virtual std::unique_ptr<StripEngineCore> clone() const = 0;
    virtual void reset() noexcept = 0;
    virtual void resetWithSeeds(const std::uint32_t* seeds) noexcept = 0;
    virtual void process(const ParameterSource& params, double sampleRate, const float* const* inputs,
                         float* const* outputs, std::int64_t frames) noexcept = 0;
    virtual void process(const ParameterSource& params, double sampleRate, const double* const* inputs,
                         double* const* outputs, std::int64_t frames) noexcept = 0;
    virtual void processStrided(const ParameterSource& params, double sampleRate, const float* source,
                                float* destination, std::int64_t frames, std::ptrdiff_t stride) noexcept = 0;
    virtual std::uint32_t noiseState(int side) const noexcept = 0;
    virtual bool usesFourLanes() const noexcept = 0;
    virtual const void* chain() const noexcept = 0;
    virtual double compressorGain() const noexcept = 0;
    virtual double compressorDryMix() const noexcept = 0;
};

template <class Chain> class StripEngineCoreOf final : public StripEngineCore {
  public:
    static constexpr int kSides = Chain::kSides;

    std::unique_ptr<StripEngineCore> clone() const override {
        return std::make_unique<StripEngineCoreOf>(*this);
    }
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
    const void* chain() const noexcept override { return &engine_.state(); }
    double compressorGain() const noexcept override { return engine_.state().compressor.compGain; }
    double compressorDryMix() const noexcept override {
        return engine_.state().smoothing[Smoothed::CompDryMix];
    }

  private:
    StripEngineT<Chain> engine_;
};

} // namespace ferrovox
