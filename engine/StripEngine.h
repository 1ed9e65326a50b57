// The compiled channel-strip engines every shell, the renderer and the tools use:
//
//   StripEngine          the stereo strip, IEEE double throughout (VST2, VST3, CLAP, LV2, the
//                        renderer's stereo files)
//   StripEngineExtended  the stereo Audio Unit: tape polynomial and dither noise in the extended
//                        type (Precision.h)
//   MonoStripEngine      one channel of the mono plug-in: the mono band-gain curve, fader law and
//                        a single noise state, with the extended type
//
// The chain itself (StripChain.h) is compiled in the engine library, once per instruction set
// (InstructionSetNamespace.h); this header holds only the entries, the same on every
// instruction set. Each instance chooses its chain once, at construction (InstructionSet.h),
// and then takes it for every call.
//
// Parameters are read through a ParameterSource, a view of any object with
// `float get(Param) const` (the ParameterSet, an Audio Unit's parameter reader, a test's plain
// values): 14 reads at the start of each call, 12 (mono: 10) at each smoothing update, in a
// fixed order, and never per sample.
//
// Construction allocates the engine's state once, aligned to 64 bytes on every target;
// processing never allocates, locks or throws.
// The noise states are unseeded until reset(), which an owner calls once before the first block.
#pragma once

#include "InstructionSet.h"
#include "InstructionSetNamespace.h"
#include "ParameterTable.h"
#include "Precision.h"
#include "SampleRate.h"
#include "StripLayout.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ferrovox {

// The baseline chain's types: the state every engine shows (state(), smoothing()), whichever
// instruction set's chain it runs.
FERROVOX_BASELINE_BEGIN
template <class Layout, class Math> struct StripChain;
template <class Layout> struct ControlSmoothing;
FERROVOX_BASELINE_END

// A view of the values a call reads: it refers to an object with `float get(Param) const`, which
// outlives the call. It converts implicitly, so a call takes such an object as it is.
class ParameterSource {
  public:
    template <class Source>
    ParameterSource(const Source& source) noexcept : source_(&source), read_(&readFrom<Source>) {}

    float get(Param p) const noexcept { return read_(source_, p); }

  private:
    template <class Source> static float readFrom(const void* source, Param p) noexcept {
        return static_cast<const Source*>(source)->get(p);
    }

    const void* source_;
    float (*read_)(const void*, Param) noexcept;
};

// The state and entries one engine instance owns (StripChain.h implements it per engine).
class StripEngineCore;

// The entries every engine has.
class StripEngineBase {
  public:
    StripEngineBase(const StripEngineBase& other);
    StripEngineBase& operator=(const StripEngineBase& other);
    StripEngineBase(StripEngineBase&&) noexcept;
    StripEngineBase& operator=(StripEngineBase&&) noexcept;
    ~StripEngineBase();

    // Back to the constructed state, with noise states freshly drawn from rand() (left first).
    void reset() noexcept;

    // 32-bit entry: two (mono: one) channel arrays each way; outputs may alias inputs. A count
    // of zero or less does nothing.
    void processReplacing(const ParameterSource& params, double sampleRate, const float* const* inputs,
                          float* const* outputs, std::int64_t frames) noexcept;
    // 64-bit entry: the same chain on the same state, without dither (the noise states still step).
    void processDoubleReplacing(const ParameterSource& params, double sampleRate, const double* const* inputs,
                                double* const* outputs, std::int64_t frames) noexcept;

    // Read access for tests and tools.
    std::uint32_t noiseState(int side) const noexcept;
    // Whether this instance runs the four-lane (AVX2) forms.
    bool usesFourLanes() const noexcept;

    // The compressor's gain as the last call left it (1 at rest and while switched out), read
    // after the call: meters cost the call itself nothing.
    double compressorGain() const noexcept;
    // What a gain-reduction meter shows after a call, in dB: how far the stage's gain on a small
    // signal sits below its gain at rest. The wet path scales by the gain twice (the detector
    // signal and the wet value), the dry share m adds m (1 - g (1 - m)): (1 - m) g^2 + m (1 -
    // g (1 - m)) against its value at g = 1. In the inverse mode (Inv/Wet at or below the
    // middle) the wet path divides by the gain, raising the level instead, and the meter reads 0.
    double gainReductionDb(const ParameterSource& params) const noexcept {
        if (!(static_cast<double>(params.get(Param::InvWet)) > 0.499999))
            return 0.0;
        const double g = compressorGain();
        const double m = compressorDryMix();
        const double at = (1.0 - m) * g * g + m * (1.0 - g * (1.0 - m));
        const double rest = (1.0 - m) + m * m;
        return at > 0.0 && at < rest ? 20.0 * std::log10(rest / at) : 0.0;
    }

  protected:
    explicit StripEngineBase(std::unique_ptr<StripEngineCore> core) noexcept;
    void resetWithSeedArray(const std::uint32_t* seeds) noexcept;
    void processStridedSide(const ParameterSource& params, double sampleRate, const float* source,
                            float* destination, std::int64_t frames, std::ptrdiff_t stride) noexcept;
    // The whole state, laid out as the baseline chain of `size` bytes.
    const void* chainState(std::size_t size) const noexcept;
    // The compressor's dry share as the smoothing last left it.
    double compressorDryMix() const noexcept;

  private:
    std::unique_ptr<StripEngineCore> core_;
};

class StripEngine : public StripEngineBase {
  public:
    static constexpr int kSides = 2;
    using Chain = baseline::StripChain<StereoLayout, DoubleMath>;

    StripEngine();

    // A core on the chain of each instruction set (StripEngineCores.cpp).
    template <InstructionSet> static StripEngineCore* newCore();

    // Back to the constructed state, with given noise states (golden renders, tests).
    void resetWithSeeds(const std::array<std::uint32_t, kSides>& seeds) noexcept {
        resetWithSeedArray(seeds.data());
    }

    // The whole state and the smoothing (StripChain.h has their types), for tests and tools: the
    // baseline chain's types, a copy of the state where the instance runs another chain.
    const Chain& state() const noexcept;
    const baseline::ControlSmoothing<StereoLayout>& smoothing() const noexcept;
};

// Where the extended type is double by choice (Precision.h: the Apple arm64 build, which the
// ARM Linux Audio Unit tests reproduce), the extended engines are other classes, so that both
// choices can be linked into one program.
#if defined(FERROVOX_EXTENDED_AS_DOUBLE)
inline namespace extended_as_double {
#endif

class StripEngineExtended : public StripEngineBase {
  public:
    static constexpr int kSides = 2;
    using Chain = baseline::StripChain<StereoLayout, ExtendedMath>;

    StripEngineExtended();

    // A core on the chain of each instruction set (StripEngineCores.cpp).
    template <InstructionSet> static StripEngineCore* newCore();

    void resetWithSeeds(const std::array<std::uint32_t, kSides>& seeds) noexcept {
        resetWithSeedArray(seeds.data());
    }
    const Chain& state() const noexcept;
    const baseline::ControlSmoothing<StereoLayout>& smoothing() const noexcept;
};

class MonoStripEngine : public StripEngineBase {
  public:
    static constexpr int kSides = 1;
    using Chain = baseline::StripChain<MonoLayout, ExtendedMath>;

    MonoStripEngine();

    // A core on the chain of each instruction set (StripEngineCores.cpp).
    template <InstructionSet> static StripEngineCore* newCore();

    void resetWithSeeds(const std::array<std::uint32_t, kSides>& seeds) noexcept {
        resetWithSeedArray(seeds.data());
    }

    // One channel read from source[i * stride], written to destination[i * stride].
    void processStrided(const ParameterSource& params, double sampleRate, const float* source,
                        float* destination, std::int64_t frames, std::ptrdiff_t stride) noexcept {
        processStridedSide(params, sampleRate, source, destination, frames, stride);
    }

    const Chain& state() const noexcept;
    const baseline::ControlSmoothing<MonoLayout>& smoothing() const noexcept;
};

#if defined(FERROVOX_EXTENDED_AS_DOUBLE)
} // namespace extended_as_double
#endif

} // namespace ferrovox
