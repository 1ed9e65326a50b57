// The engines' cores on this file's chain. Compiled once per instruction set
// (InstructionSetNamespace.h): each copy defines the newCore of its own instruction set.
#include "StripChain.h"
#include "StripEngineCore.h"

namespace ferrovox {

namespace {
constexpr InstructionSet kThisFile = ChainForms::kBaseline ? InstructionSet::Baseline : InstructionSet::Avx2;
} // namespace

#if !defined(FERROVOX_EXTENDED_AS_DOUBLE)
template <> StripEngineCore* StripEngine::newCore<kThisFile>() {
    return new StripEngineCoreOf<StripChain<StereoLayout, DoubleMath>>();
}
#endif

template <> StripEngineCore* StripEngineExtended::newCore<kThisFile>() {
    return new StripEngineCoreOf<StripChain<StereoLayout, ExtendedMath>>();
}

template <> StripEngineCore* MonoStripEngine::newCore<kThisFile>() {
    return new StripEngineCoreOf<StripChain<MonoLayout, ExtendedMath>>();
}

} // namespace ferrovox
