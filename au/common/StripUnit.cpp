#include "au/common/StripUnit.h"

#include "ParameterSet.h"

#include <AudioToolbox/AudioUnitProperties.h>
#include <AudioToolbox/AudioUnitUtilities.h>

#include <array>
#include <string>

namespace ferrovox::au {

namespace {
// The name and unit name (null for the generic unit) hosts are given for a control.
struct ParameterDescription {
    CFStringRef name;
    CFStringRef unitName;
};

CFStringRef MakeString(std::string_view text) {
    return CFStringCreateWithCString(kCFAllocatorDefault, std::string(text).c_str(), kCFStringEncodingUTF8);
}

// Every control's strings, indexed by the table's index and made from it when the bundle loads:
// a control with a label has that unit name, the others report the generic unit. They live as
// long as the program, so parameter records never ask hosts to release them.
const std::array<ParameterDescription, kNumParams> kDescriptions = [] {
    std::array<ParameterDescription, kNumParams> descriptions{};
    for (const ParameterInfo& p : kParameters)
        descriptions[static_cast<std::size_t>(index(p.id))] = {MakeString(p.name),
                                                               p.hasUnit() ? MakeString(p.label) : nullptr};
    return descriptions;
}();

UInt32 ReadBigEndian(const UInt8* p) noexcept {
    return (UInt32{p[0]} << 24) | (UInt32{p[1]} << 16) | (UInt32{p[2]} << 8) | UInt32{p[3]};
}

// The SDK reads saved parameter data as records of scope, element and count, then count pairs
// of ID and value, without checking any length. True when every record lies inside the data
// and names one of the SDK's four scopes.
bool WellFormedParameterData(const UInt8* bytes, CFIndex length) noexcept {
    constexpr CFIndex kHeader = 12, kEntry = 8, kScopes = 4;
    CFIndex at = 0;
    while (at < length) {
        if (length - at < kHeader || ReadBigEndian(bytes + at) >= kScopes)
            return false;
        const CFIndex count = ReadBigEndian(bytes + at + 8);
        at += kHeader;
        if ((length - at) / kEntry < count)
            return false;
        at += count * kEntry;
    }
    return true;
}
} // namespace

StripUnit::StripUnit(AudioComponentInstance component, ParameterOrder order)
    : AUEffectBase(component, true), mOrder(order) {
    CreateElements();
    Globals()->UseIndexedParameters(static_cast<UInt32>(mOrder.size()));
    for (AudioUnitParameterID id = 0; id < mOrder.size(); ++id)
        SetParameter(id, info(mOrder[id]).defaultValue);
}

StripUnit::~StripUnit() = default;

OSStatus StripUnit::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                     AudioUnitParameterInfo& outParameterInfo) {
    outParameterInfo.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (inScope != kAudioUnitScope_Global || inParameterID >= mOrder.size())
        return kAudioUnitErr_InvalidParameter;
    const Param p = mOrder[inParameterID];
    const ParameterDescription& d = kDescriptions[static_cast<std::size_t>(index(p))];
    if (d.unitName) {
        outParameterInfo.unit = kAudioUnitParameterUnit_CustomUnit;
        outParameterInfo.unitName = d.unitName;
    } else {
        outParameterInfo.unit = kAudioUnitParameterUnit_Generic;
    }
    outParameterInfo.minValue = 0.0f;
    outParameterInfo.maxValue = 1.0f;
    outParameterInfo.defaultValue = info(p).defaultValue;
    FillInParameterName(outParameterInfo, d.name, false);
    return noErr;
}

OSStatus StripUnit::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus StripUnit::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                                 AudioUnitElement inElement, AudioUnitParameterValue inValue,
                                 UInt32 inBufferOffsetInFrames) AUSDK_RTSAFE {
    const AudioUnitParameterValue value =
        IsUnitParameter(inScope, inElement, inID) ? sanitizeHostValue(GetParameter(inID), inValue) : inValue;
    return AUEffectBase::SetParameter(inID, inScope, inElement, value, inBufferOffsetInFrames);
}

OSStatus StripUnit::ScheduleParameter(const AudioUnitParameterEvent* inParameterEvent,
                                      UInt32 inNumEvents) AUSDK_RTSAFE {
    if (inNumEvents > 0 && !inParameterEvent)
        return kAudio_ParamError;
    // The latest event of each parameter (the later one of two at the same offset).
    std::array<const AudioUnitParameterEvent*, kNumParams> latest{};
    OSStatus result = noErr;
    for (UInt32 i = 0; i < inNumEvents; ++i) {
        const AudioUnitParameterEvent& event = inParameterEvent[i];
        if (event.eventType != kParameterEvent_Immediate) {
            result = kAudio_UnimplementedError; // no parameter ramps
            continue;
        }
        if (!IsUnitParameter(event.scope, event.element, event.parameter)) {
            result = kAudioUnitErr_InvalidParameter;
            continue;
        }
        const AudioUnitParameterEvent*& last = latest[event.parameter];
        if (!last || event.eventValues.immediate.bufferOffset >= last->eventValues.immediate.bufferOffset)
            last = &event;
    }
    // Through SetParameter, which holds the value to 0..1 and keeps it for a NaN.
    for (AudioUnitParameterID id = 0; id < mOrder.size(); ++id)
        if (latest[id])
            SetParameter(id, kAudioUnitScope_Global, 0, latest[id]->eventValues.immediate.value, 0);
    return result;
}

OSStatus StripUnit::RestoreState(CFPropertyListRef inData) {
    if (!inData || CFGetTypeID(inData) != CFDictionaryGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
    const void* data = CFDictionaryGetValue(static_cast<CFDictionaryRef>(inData), CFSTR(kAUPresetDataKey));
    if (data && CFGetTypeID(data) == CFDataGetTypeID()) {
        const auto bytes = static_cast<CFDataRef>(data);
        if (!WellFormedParameterData(CFDataGetBytePtr(bytes), CFDataGetLength(bytes)))
            return kAudioUnitErr_InvalidPropertyValue;
    }

    std::array<AudioUnitParameterValue, kNumParams> before{};
    for (AudioUnitParameterID id = 0; id < mOrder.size(); ++id)
        before[id] = GetParameter(id);
    const OSStatus result = AUBase::RestoreState(inData);
    if (result != noErr)
        return result;
    for (AudioUnitParameterID id = 0; id < mOrder.size(); ++id)
        SetParameter(id, sanitizeHostValue(before[id], GetParameter(id)));
    // The values changed without SetParameter calls from the host: generic views and
    // automation lanes hear of every parameter at once.
    const AudioUnitParameter everyParameter{GetComponentInstance(), kAUParameterListener_AnyParameter,
                                            kAudioUnitScope_Global, 0};
    AUParameterListenerNotify(nullptr, nullptr, &everyParameter);
    return noErr;
}

} // namespace ferrovox::au
