// One channel of the mono plug-in.
#include "StripEngine.h"

#include "StripChain.h"

namespace ferrovox {

MonoStripEngine::MonoStripEngine() : StripEngineBase(std::make_unique<StripEngineCoreOf<Chain>>()) {}

const ControlSmoothing<MonoLayout>& MonoStripEngine::smoothing() const noexcept {
    return state().smoothing;
}

} // namespace ferrovox
