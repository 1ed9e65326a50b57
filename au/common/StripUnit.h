// What both Audio Units share: the SDK effect base with the unit's parameters, in the unit's own
// ID order (the stereo unit's IDs are the parameter table's indices, the mono unit's its mono
// IDs). Names, unit names and defaults come from the engine's parameter table. Each unit adds
// its channels and its processing.
//
// Every value a host hands in (SetParameter, scheduled events, a restored state) is held to
// 0..1 and a NaN keeps the value as it was, as in every other shell. The SDK stores values as
// they come, so the unit applies the rule itself.
#pragma once

#include "ParameterTable.h"

#include <AudioUnitSDK/AUEffectBase.h>
#include <CoreFoundation/CoreFoundation.h>

#include <array>
#include <cstddef>
#include <span>

namespace ferrovox::au {

// A unit's controls in parameter-ID order.
using ParameterOrder = std::span<const Param>;

class StripUnit : public ausdk::AUEffectBase {
  public:
    ~StripUnit() override;

    // The flags (readable, writable), then for a global-scope ID of the unit its name, unit,
    // unit name, range 0..1 and default; an unknown scope or ID sets only the flags and fails.
    OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                              AudioUnitParameterInfo& outParameterInfo) override;
    // No parameter has named values.
    OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      CFArrayRef* outStrings) override;

    // For one of the unit's parameters the rule above, against the value it has now; anything
    // else is passed on for the SDK to refuse.
    using ausdk::AUEffectBase::SetParameter;
    OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                          AudioUnitParameterValue inValue,
                          UInt32 inBufferOffsetInFrames) AUSDK_RTSAFE override;

    // An immediate event takes effect before the whole buffer, whatever its offset, as the last
    // value of a block does in every other format: of several events for one parameter the one
    // with the latest offset holds. The SDK would apply the value at once too, but also keep the
    // event and split the render at its offset, each slice a processing call of its own (which
    // changes the compressor's output) for a value that is already set; nothing is kept, so the
    // render is never split and nothing is allocated. Ramps are refused
    // (kAudio_UnimplementedError): no parameter can ramp. Events for anything but the unit's
    // global parameters are refused with kAudioUnitErr_InvalidParameter; the others still apply.
    OSStatus ScheduleParameter(const AudioUnitParameterEvent* inParameterEvent,
                               UInt32 inNumEvents) AUSDK_RTSAFE override;

    // A state whose parameter data would read past its end, or name a scope that does not
    // exist, is refused before anything changes; otherwise the SDK restores it, the rule is
    // applied to every parameter against its value before, and the parameter listeners are
    // told that every parameter may have changed.
    OSStatus RestoreState(CFPropertyListRef inData) override;

    // No latency and a tail of length zero, whatever the rate (the SDK accepts a rate of 0).
    Float64 GetLatency() AUSDK_RTSAFE override { return 0.0; }
    Float64 GetTailTime() AUSDK_RTSAFE override { return 0.0; }
    bool SupportsTail() AUSDK_RTSAFE override { return true; }

  protected:
    // Creates the elements and the global parameters of the order, each at its default. The
    // order outlives the unit and names each control at most once.
    template <std::size_t N>
    requires(N <= static_cast<std::size_t>(kNumParams))
        StripUnit(AudioComponentInstance component, const std::array<Param, N>& order)
        : StripUnit(component, ParameterOrder(order)) {}

  private:
    StripUnit(AudioComponentInstance component, ParameterOrder order);

    bool IsUnitParameter(AudioUnitScope scope, AudioUnitElement element,
                         AudioUnitParameterID id) const noexcept {
        return scope == kAudioUnitScope_Global && element == 0 && id < mOrder.size();
    }

    ParameterOrder mOrder;
};

} // namespace ferrovox::au
