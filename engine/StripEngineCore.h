// The state and entries one engine instance owns, behind the engines of StripEngine.h: one
// implementation per chain and instruction set (StripEngineCoreOf, StripChain.h), built by the
// engine's constructor from the chain file its processor runs (InstructionSet.h). This interface
// is the same on every instruction set; its few out-of-line parts are in StripEngine.cpp.
#pragma once

#include "InstructionSet.h"
#include "StripEngine.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ferrovox {

class StripEngineCore {
  public:
    // Every engine's state is allocated at this alignment, whatever the heap promises: the
    // lanes need 16 bytes (32 for the four-lane state), and the 32-bit Windows heap gives 8
    // where MinGW's compiler takes 16 for granted.
    static constexpr std::size_t kAlignment = 64;
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    StripEngineCore() noexcept;
    StripEngineCore(const StripEngineCore&) noexcept;
    StripEngineCore& operator=(const StripEngineCore&) = delete;
    virtual ~StripEngineCore();

    // A new core with this one's state (owned by the caller).
    virtual StripEngineCore* clone() const = 0;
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
    // The whole state laid out as the baseline chain of `size` bytes (StripEngine::state()), or
    // null where this chain's state has another size.
    virtual const void* chain(std::size_t size) const noexcept = 0;
    virtual double compressorGain() const noexcept = 0;
    virtual double compressorDryMix() const noexcept = 0;
};

// The core of an engine (StripEngine, StripEngineExtended, MonoStripEngine) on the chain this
// processor runs: the AVX2 file's where the library has it and the processor runs AVX2.
template <class Engine> std::unique_ptr<StripEngineCore> newCoreFor() {
#if defined(FERROVOX_HAS_AVX2_CHAIN)
    if (chainInstructionSet() == InstructionSet::Avx2)
        return std::unique_ptr<StripEngineCore>(Engine::template newCore<InstructionSet::Avx2>());
#endif
    return std::unique_ptr<StripEngineCore>(Engine::template newCore<InstructionSet::Baseline>());
}

} // namespace ferrovox
