/*
 * Turns each host call into a ComponentParameters record and passes it, with the instance's
 * storage, to the entry function kept in that instance. OpenAComponent creates the instance record
 * and sends the open request, during which the entry may set the storage; later requests deliver
 * that pointer back. CloseComponent sends the last request and frees the record, so the handle is
 * dead afterwards.
 */
#include "AudioComponent.h"

#include <new>

namespace {
// The comma fold adds arguments left to right, so the receiver must Get each one by the same index
// and type. The wrappers below pass at most five, within kMaxParams; Add itself does no bounds
// check.
template <class... Args> OSStatus Call(ComponentInstance instance, SInt16 what, Args... args) {
    if (!instance || !instance->entry)
        return badComponentInstance;
    ComponentParameters p;
    p.what = what;
    (p.Add(args), ...);
    return instance->entry(&p, instance->storage);
}
} // namespace

void* GetComponentInstanceStorage(ComponentInstance instance) noexcept {
    return instance ? instance->storage : nullptr;
}

void SetComponentInstanceStorage(ComponentInstance instance, void* storage) noexcept {
    if (instance)
        instance->storage = storage;
}

// For a live instance the reference points into its record and ends with CloseComponent; for null
// it points to a static, all-zero description.
const AudioComponentDescription& GetComponentDescription(ComponentInstance instance) noexcept {
    static const AudioComponentDescription kNone{};
    return instance ? instance->description : kNone;
}

OSStatus OpenAComponent(ComponentEntryProc entry, const AudioComponentDescription& description,
                        AudioComponentInstance* outInstance) {
    if (!outInstance)
        return paramErr;
    *outInstance = nullptr;
    auto* record = new (std::nothrow) ComponentInstanceRecord{entry, description, nullptr};
    if (!record)
        return memFullErr;
    // Storage is still null here, so the record itself travels as argument 0 for the entry to
    // attach its object to. A null entry makes Call return badComponentInstance, which takes the
    // failure path below.
    const OSStatus result = Call(record, kComponentOpenSelect, record);
    if (result != noErr) {
        delete record;
        return result;
    }
    *outInstance = record;
    return noErr;
}

OSStatus CloseComponent(AudioComponentInstance instance) {
    if (!instance)
        return badComponentInstance;
    const OSStatus result = Call(instance, kComponentCloseSelect, instance);
    // Freed only after the request, which still uses the record, and whatever status came back.
    delete instance;
    return result;
}

OSStatus AudioUnitInitialize(AudioUnit unit) {
    return Call(unit, kAudioUnitInitializeSelect);
}
OSStatus AudioUnitUninitialize(AudioUnit unit) {
    return Call(unit, kAudioUnitUninitializeSelect);
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable) {
    return Call(unit, kAudioUnitGetPropertyInfoSelect, id, scope, element, outDataSize, outWritable);
}
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize) {
    return Call(unit, kAudioUnitGetPropertySelect, id, scope, element, outData, ioDataSize);
}
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize) {
    return Call(unit, kAudioUnitSetPropertySelect, id, scope, element, inData, inDataSize);
}
OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue) {
    return Call(unit, kAudioUnitGetParameterSelect, id, scope, element, outValue);
}
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset) {
    // The float travels as its bits: 0.5 becomes 0x3F000000 at index 3, where a plain integer
    // conversion would give 0.
    return Call(unit, kAudioUnitSetParameterSelect, id, scope, element, value, bufferOffset);
}
OSStatus AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* events,
                                     UInt32 numEvents) {
    return Call(unit, kAudioUnitScheduleParametersSelect, events, numEvents);
}
OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element) {
    return Call(unit, kAudioUnitResetSelect, scope, element);
}
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                         AudioBufferList* ioData) {
    // Flags, time stamp and buffer list go by address, so the entry works on the caller's own
    // objects.
    return Call(unit, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames,
                ioData);
}
