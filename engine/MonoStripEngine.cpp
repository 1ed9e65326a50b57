// One channel of the mono plug-in.
#include "StripEngine.h"

#include "StripChain.h"
#include "StripEngineCore.h"

#include <new>

namespace ferrovox {

MonoStripEngine::MonoStripEngine() : StripEngineBase(newCoreFor<MonoStripEngine>()) {}

const MonoStripEngine::Chain& MonoStripEngine::state() const noexcept {
    // The cast treats the storage from chainState as a Chain, so a live Chain must already be
    // there; std::launder yields a pointer to that object.
    return *std::launder(static_cast<const Chain*>(chainState(sizeof(Chain))));
}

const ControlSmoothing<MonoLayout>& MonoStripEngine::smoothing() const noexcept {
    return state().smoothing;
}

} // namespace ferrovox
