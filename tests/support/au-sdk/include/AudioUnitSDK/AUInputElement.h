// Our stand-in for the SDK's input element: input comes from a host's render callback (the
// stand-in has no unit-to-unit connections).
#pragma once

#include <AudioUnitSDK/AUConfig.h>
#include <AudioUnitSDK/AUScopeElement.h>

#include <AudioToolbox/AUComponent.h>
#include <AudioToolbox/AudioUnitProperties.h>

namespace ausdk {

class AUInputElement : public AUIOElement {
  public:
    using AUIOElement::AUIOElement;

    OSStatus SetStreamFormat(const AudioStreamBasicDescription& fmt) override;
    [[nodiscard]] bool NeedsBufferSpace() const override { return IsCallback(); }
    // A null procedure disconnects the input.
    void SetInputCallback(AURenderCallback proc, void* refCon);
    [[nodiscard]] bool IsActive() const noexcept { return mInputProc != nullptr; }
    [[nodiscard]] bool IsCallback() const noexcept { return mInputProc != nullptr; }
    [[nodiscard]] bool HasConnection() const noexcept { return false; }

    // Asks the callback for nFrames frames into this element's buffers (which the callback may
    // point at its own memory instead).
    OSStatus PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                       AudioUnitElement inElement, UInt32 nFrames);

  private:
    AURenderCallback mInputProc{nullptr};
    void* mInputProcRefCon{nullptr};
};

} // namespace ausdk
