// The stereo strip with the extended type (the stereo Audio Unit).
#include "StripEngine.h"

#include "StripChain.h"
#include "StripEngineCore.h"

#include <new>

namespace ferrovox {

StripEngineExtended::StripEngineExtended() : StripEngineBase(newCoreFor<StripEngineExtended>()) {}

const StripEngineExtended::Chain& StripEngineExtended::state() const noexcept {
    return *std::launder(static_cast<const Chain*>(chainState(sizeof(Chain))));
}

const ControlSmoothing<StereoLayout>& StripEngineExtended::smoothing() const noexcept {
    return state().smoothing;
}

} // namespace ferrovox
