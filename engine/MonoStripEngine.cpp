// One channel of the mono plug-in.
#include "StripEngine.h"

#include "StripChain.h"
#include "StripEngineCore.h"

namespace ferrovox {

MonoStripEngine::MonoStripEngine() : StripEngineBase(newCoreFor<MonoStripEngine>()) {}

const MonoStripEngine::Chain& MonoStripEngine::state() const noexcept {
    return *static_cast<const Chain*>(chainState(sizeof(Chain)));
}

const ControlSmoothing<MonoLayout>& MonoStripEngine::smoothing() const noexcept {
    return state().smoothing;
}

} // namespace ferrovox
