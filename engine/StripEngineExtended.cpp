// The stereo strip with the extended type (the stereo Audio Unit).
#include "StripEngine.h"

#include "StripChain.h"

namespace ferrovox {

StripEngineExtended::StripEngineExtended() : StripEngineBase(std::make_unique<StripEngineCoreOf<Chain>>()) {}

const ControlSmoothing<StereoLayout>& StripEngineExtended::smoothing() const noexcept {
    return state().smoothing;
}

} // namespace ferrovox
