/*
 * Builds one table of parameter strings at load time and answers hosts' parameter queries, value
 * changes, scheduled events and state restores for a unit that passes itself and its ID order.
 * Host IDs are positions in that order, which yields the table's control; values stay in the SDK's
 * unit, and nothing here changes after loading. Incoming values meet the value the unit holds at
 * that moment, so each path reads the current value before it is overwritten. Scheduled events and
 * restored states both end in the unit's own SetParameter.
 */
#include "au/common/UnitParameters.h"

#include "ParameterSet.h"

#include <AudioToolbox/AudioUnitProperties.h>
#include <AudioToolbox/AudioUnitUtilities.h>

#include <array>
#include <string>

using ferrovox::Param;

namespace {
// The copy into a std::string supplies the terminating null the C-string call needs, which a
// string_view does not promise. The Create call hands ownership to the caller, and the statics
// below keep that reference.
CFStringRef MakeString(std::string_view text) {
    return CFStringCreateWithCString(kCFAllocatorDefault, std::string(text).c_str(), kCFStringEncodingUTF8);
}
CFStringRef Name(Param p) {
    return MakeString(ferrovox::info(p).name);
}
// Null marks a control without a label; DescribeParameter picks the generic unit from it.
CFStringRef UnitName(Param p) {
    return ferrovox::info(p).hasUnit() ? MakeString(ferrovox::info(p).label) : nullptr;
}
} // namespace

// Parameter names and unit names handed to hosts, made from the table when the bundle loads.
// Eight controls have a unit name; the others report the generic unit.
static const CFStringRef kParameterHIGName = Name(Param::High);
// These strings must stay above kDescriptions. Statics in one file are initialized from top to
// bottom, and the table copies the pointers, so a string defined below it would be copied while
// still null.
static const CFStringRef kParameterHIGUnit = UnitName(Param::High);
static const CFStringRef kParameterHMGName = Name(Param::HMid);
static const CFStringRef kParameterLMGName = Name(Param::LMid);
static const CFStringRef kParameterBSGName = Name(Param::Bass);
static const CFStringRef kParameterHIFName = Name(Param::HighF);
static const CFStringRef kParameterHIFUnit = UnitName(Param::HighF);
static const CFStringRef kParameterHMFName = Name(Param::HMidF);
static const CFStringRef kParameterLMFName = Name(Param::LMidF);
static const CFStringRef kParameterBSFName = Name(Param::BassF);
static const CFStringRef kParameterTHRName = Name(Param::Thresh);
static const CFStringRef kParameterTHRUnit = UnitName(Param::Thresh);
static const CFStringRef kParameterATKName = Name(Param::Attack);
static const CFStringRef kParameterRLSName = Name(Param::Release);
static const CFStringRef kParameterRATName = Name(Param::InvWet);
static const CFStringRef kParameterTRMName = Name(Param::Input);
static const CFStringRef kParameterTRMUnit = UnitName(Param::Input);
static const CFStringRef kParameterMDEName = Name(Param::ChaBus);
static const CFStringRef kParameterMDEUnit = UnitName(Param::ChaBus);
static const CFStringRef kParameterSMOName = Name(Param::Smooth);
static const CFStringRef kParameterMORName = Name(Param::More);
static const CFStringRef kParameterMORUnit = UnitName(Param::More);
static const CFStringRef kParameterLOPName = Name(Param::Lowpass);
static const CFStringRef kParameterLPQName = Name(Param::LowpasQ);
static const CFStringRef kParameterHIPName = Name(Param::Hipass);
static const CFStringRef kParameterHPQName = Name(Param::HipassQ);
static const CFStringRef kParameterPANName = Name(Param::Pan);
static const CFStringRef kParameterPANUnit = UnitName(Param::Pan);
static const CFStringRef kParameterFADName = Name(Param::Fader);
static const CFStringRef kParameterFADUnit = UnitName(Param::Fader);

// Indexed by the table's index; both units read it, each in its own ID order.
static const std::array<ferrovox::au::ParameterDescription, ferrovox::kNumParams> kDescriptions{{
    {kParameterHIGName, kParameterHIGUnit}, {kParameterHMGName, nullptr},
    {kParameterLMGName, nullptr},           {kParameterBSGName, nullptr},
    {kParameterHIFName, kParameterHIFUnit}, {kParameterHMFName, nullptr},
    {kParameterLMFName, nullptr},           {kParameterBSFName, nullptr},
    {kParameterTHRName, kParameterTHRUnit}, {kParameterATKName, nullptr},
    {kParameterRLSName, nullptr},           {kParameterRATName, nullptr},
    {kParameterTRMName, kParameterTRMUnit}, {kParameterMDEName, kParameterMDEUnit},
    {kParameterSMOName, nullptr},           {kParameterMORName, kParameterMORUnit},
    {kParameterLOPName, nullptr},           {kParameterLPQName, nullptr},
    {kParameterHIPName, nullptr},           {kParameterHPQName, nullptr},
    {kParameterPANName, kParameterPANUnit}, {kParameterFADName, kParameterFADUnit},
}};

namespace ferrovox::au {

namespace {
bool IsUnitParameter(ParameterOrder order, AudioUnitScope scope, AudioUnitElement element,
                     AudioUnitParameterID id) noexcept {
    return scope == kAudioUnitScope_Global && element == 0 && id < order.size();
}

// Each byte is widened to UInt32 before its shift, as a plain int would overflow for a top byte of
// 0x80 or more. The bytes 00 00 01 02 give 258 on any host byte order.
UInt32 ReadBigEndian(const UInt8* p) noexcept {
    return (UInt32{p[0]} << 24) | (UInt32{p[1]} << 16) | (UInt32{p[2]} << 8) | UInt32{p[3]};
}

// The SDK reads saved parameter data as records of scope, element and count, then count pairs
// of ID and value, without checking any length. True when every record lies inside the data
// and names one of the SDK's four scopes.
bool WellFormedParameterData(const UInt8* bytes, CFIndex length) noexcept {
    // A header is three 4-byte fields (scope, element, count), an entry two (ID, value). Scopes
    // are numbered from 0, so 3 is the last one accepted.
    constexpr CFIndex kHeader = 12, kEntry = 8, kScopes = 4;
    CFIndex at = 0;
    // Empty data passes without a turn of the loop. Position never exceeds length, so the
    // remaining byte count is never negative.
    while (at < length) {
        if (length - at < kHeader || ReadBigEndian(bytes + at) >= kScopes)
            return false;
        const CFIndex count = ReadBigEndian(bytes + at + 8);
        at += kHeader;
        // Dividing the remaining bytes compares whole entries without first multiplying an
        // unchecked count. With 28 bytes in all, 16 remain after the header: a count of 2 fits
        // exactly, a count of 3 is refused.
        if ((length - at) / kEntry < count)
            return false;
        at += count * kEntry;
    }
    return true;
}
} // namespace

// The cast does no range check, so the rows of kDescriptions must follow the order of Param; a
// control moved in one alone would show another control's name.
const ParameterDescription& Describe(Param p) noexcept {
    return kDescriptions[static_cast<std::size_t>(p)];
}

CFStringRef DescribeParameter(ParameterOrder order, AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& record) noexcept {
    record.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    // This test must come before the lookup, since a span does not check its index.
    if (scope != kAudioUnitScope_Global || id >= order.size())
        return nullptr;
    const Param p = order[id];
    const ParameterDescription& d = Describe(p);
    if (d.unitName) {
        record.unit = kAudioUnitParameterUnit_CustomUnit;
        record.unitName = d.unitName;
    } else {
        record.unit = kAudioUnitParameterUnit_Generic;
    }
    record.minValue = 0.0f;
    record.maxValue = 1.0f;
    record.defaultValue = info(p).defaultValue;
    return d.name;
}

AudioUnitParameterValue HostValue(ausdk::AUEffectBase& unit, ParameterOrder order, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterID id,
                                  AudioUnitParameterValue value) AUSDK_RTSAFE {
    if (!IsUnitParameter(order, scope, element, id))
        return value;
    // GetParameter supplies the value to fall back on, so this must run before the new value is
    // stored.
    return sanitizeHostValue(unit.GetParameter(id), value);
}

// Works in two passes: the first picks one event per parameter, the second applies the picks in ID
// order. The picks point into the caller's array and are not used after the call. The array has
// kNumParams slots, so the order must not be longer than that.
OSStatus ScheduleHostEvents(ausdk::AUEffectBase& unit, ParameterOrder order,
                            const AudioUnitParameterEvent* events, UInt32 count) AUSDK_RTSAFE {
    if (count > 0 && !events)
        return kAudio_ParamError;
    // The latest event of each parameter (the later one of two at the same offset).
    std::array<const AudioUnitParameterEvent*, kNumParams> latest{};
    // Refused events do not stop the loop; if several are refused, the last one's error is
    // returned.
    OSStatus result = noErr;
    for (UInt32 i = 0; i < count; ++i) {
        const AudioUnitParameterEvent& event = events[i];
        if (event.eventType != kParameterEvent_Immediate) {
            result = kAudio_UnimplementedError; // no parameter ramps
            continue;
        }
        if (!IsUnitParameter(order, event.scope, event.element, event.parameter)) {
            result = kAudioUnitErr_InvalidParameter;
            continue;
        }
        const AudioUnitParameterEvent*& last = latest[event.parameter];
        // For one parameter, events at offsets 64, 10 and 64 with values 0.2, 0.9 and 0.5 leave
        // 0.5: the second is earlier than the first, and the third ties and replaces it.
        if (!last || event.eventValues.immediate.bufferOffset >= last->eventValues.immediate.bufferOffset)
            last = &event;
    }
    // Through the unit's SetParameter, which holds the value to 0..1 and keeps it for a NaN.
    for (AudioUnitParameterID id = 0; id < order.size(); ++id)
        if (latest[id])
            unit.SetParameter(id, kAudioUnitScope_Global, 0, latest[id]->eventValues.immediate.value, 0);
    return result;
}

OSStatus RestoreHostState(ausdk::AUEffectBase& unit, ParameterOrder order, CFPropertyListRef state) {
    // Null is tested first because CFGetTypeID needs a real object, and the type before the cast
    // to a dictionary.
    if (!state || CFGetTypeID(state) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    const void* data = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR(kAUPresetDataKey));
    if (data && CFGetTypeID(data) == CFDataGetTypeID()) {
        const auto bytes = static_cast<CFDataRef>(data);
        if (!WellFormedParameterData(CFDataGetBytePtr(bytes), CFDataGetLength(bytes)))
            return kAudioUnitErr_InvalidPropertyValue;
    }

    // The SDK's restore overwrites the values, so they are copied first; otherwise a NaN in the
    // state would have nothing to fall back on.
    std::array<AudioUnitParameterValue, kNumParams> before{};
    for (AudioUnitParameterID id = 0; id < order.size(); ++id)
        before[id] = unit.GetParameter(id);
    // The qualified name bypasses virtual dispatch. A plain call would reach the unit's own
    // override, and one that forwards here would recurse without end.
    const OSStatus result = unit.ausdk::AUBase::RestoreState(state);
    if (result != noErr)
        return result;
    // A value of 0.3 before and NaN in the state ends as 0.3, while a restored 1.7 ends as 1.
    for (AudioUnitParameterID id = 0; id < order.size(); ++id)
        unit.SetParameter(id, sanitizeHostValue(before[id], unit.GetParameter(id)));
    // The values changed without SetParameter calls from the host: generic views and
    // automation lanes hear of every parameter at once.
    const AudioUnitParameter everyParameter{unit.GetComponentInstance(), kAUParameterListener_AnyParameter,
                                            kAudioUnitScope_Global, 0};
    // The null listener and object name no sender, so no listener is left out as the source of the
    // change.
    AUParameterListenerNotify(nullptr, nullptr, &everyParameter);
    return noErr;
}

} // namespace ferrovox::au
