/*
 * Connects the C-style component interface to the C++ unit. Lookup turns a selector into one of
 * the functions here, and the host then calls that function with the instance as its first
 * argument. Each one finds the AUBase inside the instance, checks the arguments where needed and
 * forwards the call. Apart from rendering, exceptions are caught at this border and turned into
 * status codes, because the caller expects an OSStatus.
 */
#include <AudioUnitSDK/AUBase.h>
#include <AudioUnitSDK/AUPlugInDispatch.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace ausdk {

namespace {
// The unit lives inside the component instance, in storage that begins at mInstanceStorage. The
// address of that member is therefore the address of the AUBase, not a pointer to be followed.
AUBase* AUInstance(void* self) {
    return reinterpret_cast<AUBase*>(&static_cast<AudioComponentPlugInInstance*>(self)->mInstanceStorage);
}

// AudioToolbox hands units finite values only.
bool IsValidParameterValue(AudioUnitParameterValue value) {
    // Rejects infinities as well as NaN.
    return std::isfinite(value);
}

// One bad value refuses the whole batch before the unit has seen an event. A null array passes
// whatever the count, which leaves that case to the unit's ScheduleParameter.
bool AreValidParameterEvents(const AudioUnitParameterEvent* events, UInt32 numEvents) {
    if (!events)
        return true;
    for (UInt32 i = 0; i < numEvents; ++i) {
        const auto& event = events[i];
        // The event values are a union, so the type decides which member may be read. A ramp is
        // checked at both ends; other event types pass unchecked.
        if (event.eventType == kParameterEvent_Immediate &&
            !IsValidParameterValue(event.eventValues.immediate.value))
            return false;
        if (event.eventType == kParameterEvent_Ramped &&
            (!IsValidParameterValue(event.eventValues.ramp.startValue) ||
             !IsValidParameterValue(event.eventValues.ramp.endValue)))
            return false;
    }
    return true;
}

OSStatus AUMethodInitialize(void* self) {
    OSStatus result = noErr;
    try {
        result = AUInstance(self)->DoInitialize();
    }
    // The macro supplies the catch clauses, which store an error code in result. The return after
    // it serves the normal path and the caught one.
    AUSDK_Catch(result) return result;
}

OSStatus AUMethodUninitialize(void* self) {
    OSStatus result = noErr;
    try {
        AUInstance(self)->DoCleanup();
    }
    AUSDK_Catch(result) return result;
}

OSStatus AUMethodGetPropertyInfo(void* self, AudioUnitPropertyID prop, AudioUnitScope scope,
                                 AudioUnitElement elem, UInt32* outDataSize, Boolean* outWritable) {
    OSStatus result = noErr;
    try {
        // Locals stand in for the two outputs, either of which the caller may leave null. They
        // start as 0 and false, and are copied out even when the dispatch returns an error.
        UInt32 dataSize = 0;
        bool writable = false;
        result = AUInstance(self)->DispatchGetPropertyInfo(prop, scope, elem, dataSize, writable);
        if (outDataSize)
            *outDataSize = dataSize;
        if (outWritable)
            *outWritable = static_cast<Boolean>(writable);
    }
    AUSDK_Catch(result) return result;
}

// A null buffer asks for the size; a buffer smaller than the property gets its first bytes.
OSStatus AUMethodGetProperty(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
    OSStatus result = noErr;
    try {
        bool writable = false;
        if (!ioDataSize)
            return kAudio_ParamError;
        if (!outData) {
            UInt32 dataSize = 0;
            result = AUInstance(self)->DispatchGetPropertyInfo(inID, inScope, inElement, dataSize, writable);
            *ioDataSize = dataSize;
            return result;
        }
        // The size is read as the buffer's capacity here and written back below as the number of
        // bytes delivered.
        const UInt32 clientBufferSize = *ioDataSize;
        if (clientBufferSize == 0)
            return kAudio_ParamError;
        UInt32 actualPropertySize = 0;
        // The real size is needed before the data is fetched. If this query fails, the function
        // returns at once and the caller's size stays unchanged.
        AUSDK_Require_noerr(AUInstance(self)->DispatchGetPropertyInfo(inID, inScope, inElement,
                                                                      actualPropertySize, writable));
        std::vector<std::byte> tempBuffer;
        void* destBuffer = outData;
        // DispatchGetProperty is not told how large the destination is, so a short buffer would be
        // overrun. The full value goes to temporary memory instead.
        if (clientBufferSize < actualPropertySize) {
            tempBuffer.resize(actualPropertySize);
            destBuffer = tempBuffer.data();
        }
        result = AUInstance(self)->DispatchGetProperty(inID, inScope, inElement, destBuffer);
        if (result == noErr) {
            // For an 8-byte property and a 4-byte buffer, 4 bytes are copied and the size stays 4.
            // With a 16-byte buffer the value was written directly, and the size is lowered to 8.
            if (clientBufferSize < actualPropertySize && !tempBuffer.empty())
                std::memcpy(outData, tempBuffer.data(), clientBufferSize);
            else
                *ioDataSize = actualPropertySize;
        } else {
            *ioDataSize = 0;
        }
    }
    AUSDK_Catch(result) return result;
}

// Data with a size sets the property; no data and size 0 removes its value.
OSStatus AUMethodSetProperty(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    OSStatus result = noErr;
    try {
        // Pointer and size have to agree. Data with size 0, or a size without data, is neither a
        // set nor a removal and gives kAudio_ParamError.
        if (inData && inDataSize != 0u)
            result = AUInstance(self)->DispatchSetProperty(inID, inScope, inElement, inData, inDataSize);
        else if (!inData && inDataSize == 0)
            result = AUInstance(self)->DispatchRemovePropertyValue(inID, inScope, inElement);
        else
            return kAudio_ParamError;
    }
    AUSDK_Catch(result) return result;
}

OSStatus AUMethodGetParameter(void* self, AudioUnitParameterID param, AudioUnitScope scope,
                              AudioUnitElement elem, AudioUnitParameterValue* value) {
    OSStatus result = noErr;
    try {
        // The unit writes through a reference, so a null pointer has to be turned away before it
        // is dereferenced.
        result =
            value == nullptr ? kAudio_ParamError : AUInstance(self)->GetParameter(param, scope, elem, *value);
    }
    AUSDK_Catch(result) return result;
}

OSStatus AUMethodSetParameter(void* self, AudioUnitParameterID param, AudioUnitScope scope,
                              AudioUnitElement elem, AudioUnitParameterValue value, UInt32 bufferOffset) {
    // Checked ahead of the unit, so a value that is not finite never reaches SetParameter and the
    // old value stays in force.
    AUSDK_Require(IsValidParameterValue(value), kAudioUnitErr_InvalidParameterValue);
    OSStatus result = noErr;
    try {
        result = AUInstance(self)->SetParameter(param, scope, elem, value, bufferOffset);
    }
    AUSDK_Catch(result) return result;
}

OSStatus AUMethodScheduleParameters(void* self, const AudioUnitParameterEvent* events, UInt32 numEvents) {
    // The events are checked together first, so a refused batch is not left half scheduled.
    AUSDK_Require(AreValidParameterEvents(events, numEvents), kAudioUnitErr_InvalidParameterValue);
    OSStatus result = noErr;
    try {
        result = AUInstance(self)->ScheduleParameter(events, numEvents);
    }
    AUSDK_Catch(result) return result;
}

// Unlike its neighbours, this function has no catch and is noexcept: an exception leaving DoRender
// would terminate the process, so errors have to come back as status codes.
OSStatus AUMethodRender(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                        const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                        AudioBufferList* ioData) noexcept {
    AudioUnitRenderActionFlags tempFlags{};
    if (!inTimeStamp || !ioData)
        return kAudio_ParamError;
    // The flags are optional for the caller, but DoRender needs a word to read and write. The
    // local one starts at zero and its final value is dropped.
    if (!ioActionFlags)
        ioActionFlags = &tempFlags;
    return AUInstance(self)->DoRender(*ioActionFlags, *inTimeStamp, inOutputBusNumber, inNumberFrames,
                                      *ioData);
}

OSStatus AUMethodReset(void* self, AudioUnitScope scope, AudioUnitElement elem) {
    OSStatus result = noErr;
    try {
        result = AUInstance(self)->DoReset(scope, elem);
    }
    AUSDK_Catch(result) return result;
}
} // namespace

// The functions have different signatures and are cast to one common pointer type, so the caller
// must call each with the arguments that belong to its selector. A new selector needs a function
// above and a case here.
AudioComponentMethod AUBaseLookup::Lookup(SInt16 selector) {
    switch (selector) {
    case kAudioUnitInitializeSelect:
        return reinterpret_cast<AudioComponentMethod>(AUMethodInitialize);
    case kAudioUnitUninitializeSelect:
        return reinterpret_cast<AudioComponentMethod>(AUMethodUninitialize);
    case kAudioUnitGetPropertyInfoSelect:
        return reinterpret_cast<AudioComponentMethod>(AUMethodGetPropertyInfo);
    case kAudioUnitGetPropertySelect:
        return reinterpret_cast<AudioComponentMethod>(AUMethodGetProperty);
    case kAudioUnitSetPropertySelect:
        return reinterpret_cast<AudioComponentMethod>(AUMethodSetProperty);
    case kAudioUnitGetParameterSelect:
        return reinterpret_cast<AudioComponentMethod>(AUMethodGetParameter);
    case kAudioUnitSetParameterSelect:
        return reinterpret_cast<AudioComponentMethod>(AUMethodSetParameter);
    case kAudioUnitScheduleParametersSelect:
        return reinterpret_cast<AudioComponentMethod>(AUMethodScheduleParameters);
    case kAudioUnitRenderSelect:
        return reinterpret_cast<AudioComponentMethod>(AUMethodRender);
    case kAudioUnitResetSelect:
        return reinterpret_cast<AudioComponentMethod>(AUMethodReset);
    default:
        // Null tells the caller that the selector is not supported.
        return nullptr;
    }
}

} // namespace ausdk
