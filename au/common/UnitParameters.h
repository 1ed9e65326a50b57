// What both Audio Units tell hosts about their parameters, and how they take values from hosts.
// Names, unit names and defaults come from the engine's parameter table; a unit passes its ID
// order (the stereo unit's IDs are the table's indices, the mono unit's its mono IDs).
//
// Every value a host hands in (SetParameter, scheduled events, a restored state) is held to
// 0..1 and a NaN keeps the value as it was, as in every other shell. The SDK stores values as
// they come, so the units apply the rule themselves.
#pragma once

#include "ParameterTable.h"

#include <AudioUnitSDK/AUEffectBase.h>
#include <CoreFoundation/CoreFoundation.h>

#include <span>

namespace ferrovox::au {

// A unit's controls in parameter-ID order.
using ParameterOrder = std::span<const Param>;

// The name and unit name (null for the generic unit) of a control. The strings are made once
// and live as long as the program, so parameter records never ask hosts to release them.
struct ParameterDescription {
    CFStringRef name;
    CFStringRef unitName;
};
const ParameterDescription& Describe(Param p) noexcept;

// GetParameterInfo's record: the flags (readable, writable), then for a global-scope ID of the
// unit its unit, unit name, range 0..1 and default. Returns the name for the unit to store with
// AUBase::FillInParameterName, or null for an unknown scope or ID (only the flags were set).
CFStringRef DescribeParameter(ParameterOrder order, AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& info) noexcept;

// The value a host's SetParameter stores: for one of the unit's parameters the rule above,
// against the value it has now; anything else is passed on for the SDK to refuse.
AudioUnitParameterValue HostValue(ausdk::AUEffectBase& unit, ParameterOrder order, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterID id,
                                  AudioUnitParameterValue value) AUSDK_RTSAFE;

// ScheduleParameter. An immediate event takes effect before the whole buffer, whatever its
// offset, as the last value of a block does in every other format: of several events for one
// parameter the one with the latest offset holds. The SDK would apply the value at once too,
// but also keep the event and split the render at its offset, each slice a processing call of
// its own (which changes the compressor's output) for a value that is already set; nothing is
// kept, so the render is never split and nothing is allocated. Ramps are refused
// (kAudio_UnimplementedError): no parameter can ramp. Events for anything but the unit's global
// parameters are refused with kAudioUnitErr_InvalidParameter; the others still apply.
OSStatus ScheduleHostEvents(ausdk::AUEffectBase& unit, ParameterOrder order,
                            const AudioUnitParameterEvent* events, UInt32 count) AUSDK_RTSAFE;

// RestoreState: a state whose parameter data would read past its end, or name a scope that
// does not exist, is refused before anything changes; otherwise the SDK restores it, the rule
// is applied to every parameter against its value before, and the parameter listeners are told
// that every parameter may have changed.
OSStatus RestoreHostState(ausdk::AUEffectBase& unit, ParameterOrder order, CFPropertyListRef state);

} // namespace ferrovox::au
