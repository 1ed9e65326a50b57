// The entries every engine shares, and the stereo strip in IEEE double.
#include "StripEngine.h"

#include "StripChain.h"
#include "StripEngineCore.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace ferrovox {

void* StripEngineCore::operator new(std::size_t size) {
    return ::operator new (size, std::align_val_t{kAlignment});
}
// Must name the same alignment as operator new, since memory from the aligned form may only be
// freed by the aligned form.
void StripEngineCore::operator delete(void* p) noexcept {
    ::operator delete (p, std::align_val_t{kAlignment});
}
// Defaulted here rather than in the header, so the chain files of every instruction set link to
// this one definition.
StripEngineCore::StripEngineCore() noexcept = default;
StripEngineCore::StripEngineCore(const StripEngineCore&) noexcept = default;
StripEngineCore::~StripEngineCore() = default;

StripEngineBase::StripEngineBase(std::unique_ptr<StripEngineCore> core) noexcept : core_(std::move(core)) {}
// A deep copy: both engines continue from the same state but share nothing. other must still own a
// core, so it may not have been moved from.
StripEngineBase::StripEngineBase(const StripEngineBase& other) : core_(other.core_->clone()) {}
StripEngineBase& StripEngineBase::operator=(const StripEngineBase& other) {
    // clone() finishes before reset() frees the old core, so a failed allocation leaves this
    // engine as it was; the test only spares self-assignment a needless copy.
    if (this != &other)
        core_.reset(other.core_->clone());
    return *this;
}
// Moving hands over the core pointer and leaves the source with null. The entries below use core_
// unchecked, so a moved-from engine may only be assigned to or destroyed.
StripEngineBase::StripEngineBase(StripEngineBase&&) noexcept = default;
StripEngineBase& StripEngineBase::operator=(StripEngineBase&&) noexcept = default;
StripEngineBase::~StripEngineBase() = default;

void StripEngineBase::reset() noexcept {
    core_->reset();
}

void StripEngineBase::resetWithSeedArray(const std::uint32_t* seeds) noexcept {
    // No length travels with the pointer: the engines' resetWithSeeds() pass arrays of kSides
    // values.
    core_->resetWithSeeds(seeds);
}

void StripEngineBase::processReplacing(const ParameterSource& params, double sampleRate,
                                       const float* const* inputs, float* const* outputs,
                                       std::int64_t frames) noexcept {
    core_->process(params, sampleRate, inputs, outputs, frames);
}

void StripEngineBase::processDoubleReplacing(const ParameterSource& params, double sampleRate,
                                             const double* const* inputs, double* const* outputs,
                                             std::int64_t frames) noexcept {
    // The pointer type picks the overload; 32-bit and 64-bit calls run on the same core, so they
    // may alternate on one stream.
    core_->process(params, sampleRate, inputs, outputs, frames);
}

void StripEngineBase::processStridedSide(const ParameterSource& params, double sampleRate,
                                         const float* source, float* destination, std::int64_t frames,
                                         std::ptrdiff_t stride) noexcept {
    core_->processStrided(params, sampleRate, source, destination, frames, stride);
}

std::uint32_t StripEngineBase::noiseState(int side) const noexcept {
    return core_->noiseState(side);
}

bool StripEngineBase::usesFourLanes() const noexcept {
    return core_->usesFourLanes();
}

double StripEngineBase::compressorGain() const noexcept {
    return core_->compressorGain();
}

double StripEngineBase::compressorDryMix() const noexcept {
    return core_->compressorDryMix();
}

// A chain whose state differs in size from the baseline chain's is a build fault: stop there
// rather than hand a reader something else.
const void* StripEngineBase::chainState(std::size_t size) const noexcept {
    const void* state = core_->chain(size);
    if (state == nullptr)
        std::abort();
    return state;
}

StripEngine::StripEngine() : StripEngineBase(newCoreFor<StripEngine>()) {}

const StripEngine::Chain& StripEngine::state() const noexcept {
    // Passing sizeof(Chain) lets the core answer null for a state of another size; chainState()
    // then aborts, so null never reaches this dereference.
    return *std::launder(static_cast<const Chain*>(chainState(sizeof(Chain))));
}

const ControlSmoothing<StereoLayout>& StripEngine::smoothing() const noexcept {
    return state().smoothing;
}

} // namespace ferrovox
