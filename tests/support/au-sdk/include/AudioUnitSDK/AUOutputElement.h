// Our stand-in for the SDK's output element: a stream format and buffers of its own.
#pragma once

#include <AudioUnitSDK/AUConfig.h>
#include <AudioUnitSDK/AUScopeElement.h>

namespace ausdk {

class AUOutputElement : public AUIOElement {
  public:
    explicit AUOutputElement(AUBase& audioUnit);
    OSStatus SetStreamFormat(const AudioStreamBasicDescription& desc) override;
    [[nodiscard]] bool NeedsBufferSpace() const override { return true; }
};

} // namespace ausdk
