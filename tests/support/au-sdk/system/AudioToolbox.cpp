// The host side of AudioToolbox on Linux, as macOS provides it to a host: components
// registered with their factory function, instances made by calling the factory and opening
// the returned plug-in interface, and every AudioUnit call looked up by its selector on that
// interface. A component that a bundle's Info.plist would declare is registered here by the
// host (a test) with the factory the bundle exports.
#include "AudioComponentHost.h"

#include <AudioToolbox/AudioUnit.h>
#include <AudioToolbox/AudioUnitUtilities.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

// What an AudioComponent handle points to. The registry owns these records and has no way to
// remove one, so a handle stays valid while the registry exists.
struct OpaqueAudioComponent {
    AudioComponentDescription description;
    CFStringRef name;
    UInt32 version;
    AudioComponentFactoryFunction factory;
};

// What an AudioComponentInstance or AudioUnit handle points to: it ties the component to the
// plug-in interface its factory returned. AudioComponentInstanceNew creates it and
// AudioComponentInstanceDispose deletes it.
struct ComponentInstanceRecord {
    AudioComponent component;
    AudioComponentPlugInInterface* plugIn;
};

namespace {
struct Registry {
    std::mutex lock;
    // Held through unique_ptr so that growing the vector does not move the records, whose
    // addresses are handed out as handles.
    std::vector<std::unique_ptr<OpaqueAudioComponent>> components;
};
// Built on first use, so a component can be registered during static initialization, whatever
// order the source files are initialized in.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Zero fields of the description match anything.
bool Matches(const AudioComponentDescription& want, const AudioComponentDescription& have) {
    return (want.componentType == 0 || want.componentType == have.componentType) &&
           (want.componentSubType == 0 || want.componentSubType == have.componentSubType) &&
           (want.componentManufacturer == 0 || want.componentManufacturer == have.componentManufacturer);
}

// Common path of the AudioUnit calls. Proc must be the function type that belongs to the selector,
// because the looked-up method is cast to it unchecked. The interface goes in as the first
// argument, where the method expects its own object. A null unit and a selector the plug-in does
// not implement give different errors.
template <class Proc, class... Args> OSStatus Call(AudioUnit unit, SInt16 selector, Args... args) {
    if (!unit)
        return kAudio_ParamError;
    const AudioComponentMethod method = unit->plugIn->Lookup(selector);
    if (!method)
        return kAudio_UnimplementedError;
    return reinterpret_cast<Proc>(method)(unit->plugIn, args...);
}
} // namespace

extern "C" {

// Registering the same description and factory again returns the first registration.
AudioComponent AudioComponentRegister(const AudioComponentDescription* inDesc, CFStringRef inName,
                                      UInt32 inVersion, AudioComponentFactoryFunction inFactory) {
    if (!inDesc || !inFactory)
        return nullptr;
    Registry& r = TheRegistry();
    const std::lock_guard guard(r.lock);
    // Matching in both directions turns the wildcard test into equality of the three codes. If one
    // type is 0 and the other is not, one direction passes and the other fails, so the two remain
    // separate components. The name and version of a repeated registration are ignored.
    for (const auto& c : r.components)
        if (c->factory == inFactory && Matches(*inDesc, c->description) && Matches(c->description, *inDesc))
            return c.get();
    // The record keeps its own reference to the name, so the caller may release its string
    // afterwards.
    if (inName)
        CFRetain(inName);
    r.components.push_back(
        std::make_unique<OpaqueAudioComponent>(OpaqueAudioComponent{*inDesc, inName, inVersion, inFactory}));
    return r.components.back().get();
}

// Walks the components in registration order, starting after inComponent, or at the first one when
// it is null. A null description accepts any component. The result is null at the end of the list,
// and also when inComponent is not registered.
AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc) {
    Registry& r = TheRegistry();
    const std::lock_guard guard(r.lock);
    bool past = inComponent == nullptr;
    for (const auto& c : r.components) {
        if (past && (!inDesc || Matches(*inDesc, c->description)))
            return c.get();
        // Updated after the test above, so inComponent itself is not returned again. With A, B and
        // C registered and B passed in, B only sets the flag and C is the first candidate.
        past = past || c.get() == inComponent;
    }
    return nullptr;
}

// Takes the lock anew for each step, since AudioComponentFindNext locks the registry itself and
// its mutex is not recursive.
UInt32 AudioComponentCount(const AudioComponentDescription* inDesc) {
    UInt32 count = 0;
    for (AudioComponent c = AudioComponentFindNext(nullptr, inDesc); c; c = AudioComponentFindNext(c, inDesc))
        ++count;
    return count;
}

// The caller owns the returned reference and must release it. A component registered without a
// name gives null together with noErr.
OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName) {
    if (!inComponent || !outName)
        return kAudio_ParamError;
    *outName = inComponent->name ? static_cast<CFStringRef>(CFRetain(inComponent->name)) : nullptr;
    return noErr;
}

OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc) {
    if (!inComponent || !outDesc)
        return kAudio_ParamError;
    *outDesc = inComponent->description;
    return noErr;
}

OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion) {
    if (!inComponent || !outVersion)
        return kAudio_ParamError;
    *outVersion = inComponent->version;
    return noErr;
}

// The factory makes the plug-in interface, Open builds the implementation object. When Open
// fails the plug-in has released the interface itself.
OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance) {
    if (!inComponent || !outInstance)
        return kAudio_ParamError;
    *outInstance = nullptr;
    // A new interface comes from the factory for each instance; a null one is reported as a lack
    // of memory.
    AudioComponentPlugInInterface* plugIn = inComponent->factory(&inComponent->description);
    if (!plugIn)
        return kAudio_MemFullError;
    // The record must exist before Open, which receives its address as the instance handle and may
    // already use it to look up the component. On failure the unique_ptr deletes it and the
    // caller's handle stays null.
    auto instance = std::make_unique<ComponentInstanceRecord>(ComponentInstanceRecord{inComponent, plugIn});
    const OSStatus result = plugIn->Open(plugIn, instance.get());
    if (result != noErr)
        return result;
    *outInstance = instance.release();
    return noErr;
}

// Close runs before the record is deleted because the implementation may still use its instance
// handle while shutting down. The record goes even when Close reports an error, so the handle must
// not be used again.
OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance) {
    if (!inInstance)
        return kAudio_ParamError;
    const OSStatus result = inInstance->plugIn->Close(inInstance->plugIn);
    delete inInstance;
    return result;
}

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance) {
    return inInstance ? inInstance->component : nullptr;
}

// This and the AudioUnit functions below pass their arguments through unchanged. Apart from the
// two errors Call produces itself, the status is the plug-in's own.
OSStatus AudioUnitInitialize(AudioUnit inUnit) {
    return Call<AudioUnitInitializeProc>(inUnit, kAudioUnitInitializeSelect);
}

OSStatus AudioUnitUninitialize(AudioUnit inUnit) {
    return Call<AudioUnitUninitializeProc>(inUnit, kAudioUnitUninitializeSelect);
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable) {
    return Call<AudioUnitGetPropertyInfoProc>(inUnit, kAudioUnitGetPropertyInfoSelect, inID, inScope,
                                              inElement, outDataSize, outWritable);
}

OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
    return Call<AudioUnitGetPropertyProc>(inUnit, kAudioUnitGetPropertySelect, inID, inScope, inElement,
                                          outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    return Call<AudioUnitSetPropertyProc>(inUnit, kAudioUnitSetPropertySelect, inID, inScope, inElement,
                                          inData, inDataSize);
}

OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue) {
    return Call<AudioUnitGetParameterProc>(inUnit, kAudioUnitGetParameterSelect, inID, inScope, inElement,
                                           outValue);
}

// The frame offset is handed on as it is; whether it delays the change is up to the plug-in's
// method.
OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames) {
    return Call<AudioUnitSetParameterProc>(inUnit, kAudioUnitSetParameterSelect, inID, inScope, inElement,
                                           inValue, inBufferOffsetInFrames);
}

OSStatus AudioUnitScheduleParameters(AudioUnit inUnit, const AudioUnitParameterEvent* inParameterEvent,
                                     UInt32 inNumParamEvents) {
    return Call<AudioUnitScheduleParametersProc>(inUnit, kAudioUnitScheduleParametersSelect, inParameterEvent,
                                                 inNumParamEvents);
}

// Runs the plug-in's render method directly on the calling thread.
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                         AudioBufferList* ioData) {
    return Call<AudioUnitRenderProc>(inUnit, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp,
                                     inOutputBusNumber, inNumberFrames, ioData);
}

OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement) {
    return Call<AudioUnitResetProc>(inUnit, kAudioUnitResetSelect, inScope, inElement);
}

} // extern "C"

// ---- parameter listeners -------------------------------------------------------------------
// The stand-in calls the listeners at once, on the notifying thread; AudioToolbox delivers on
// the listener's run loop, at most once per notification interval.

struct AUListenerBase {
    AUParameterListenerProc proc;
    void* userData;
    // The object is passed back to the callback and is part of the registration's identity, so one
    // listener can watch the same parameter for several objects.
    struct Registration {
        void* object;
        AudioUnitParameter parameter;
    };
    std::vector<Registration> parameters;
};

namespace {
struct Listeners {
    std::recursive_mutex lock; // a listener may add or remove parameters from its callback
    std::vector<AUListenerBase*> all;
};
// The one lock here guards the list of listeners and also the parameter list inside each of them.
Listeners& TheListeners() {
    static Listeners listeners;
    return listeners;
}
// All four fields must agree; a parameter with the same ID on another element is a different one.
bool SameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b) {
    return a.mAudioUnit == b.mAudioUnit && a.mParameterID == b.mParameterID && a.mScope == b.mScope &&
           a.mElement == b.mElement;
}
} // namespace

extern "C" {

// The run loop, its mode and the interval are ignored, because notifications are delivered
// directly. The caller owns the listener and must dispose of it.
OSStatus AUListenerCreate(AUParameterListenerProc inProc, void* inUserData, CFRunLoopRef, CFStringRef,
                          Float32, AUParameterListenerRef* outListener) {
    if (!inProc || !outListener)
        return kAudio_ParamError;
    Listeners& l = TheListeners();
    std::lock_guard<std::recursive_mutex> guard(l.lock);
    *outListener = new AUListenerBase{inProc, inUserData, {}};
    l.all.push_back(*outListener);
    return noErr;
}

OSStatus AUListenerDispose(AUParameterListenerRef inListener) {
    Listeners& l = TheListeners();
    std::lock_guard<std::recursive_mutex> guard(l.lock);
    // The pointer is looked up before it is used, so null or a listener that is not in the list
    // gives an error instead of a delete.
    const auto at = std::find(l.all.begin(), l.all.end(), inListener);
    if (at == l.all.end())
        return kAudio_ParamError;
    l.all.erase(at);
    delete inListener;
    return noErr;
}

OSStatus AUListenerAddParameter(AUParameterListenerRef inListener, void* inObject,
                                const AudioUnitParameter* inParameter) {
    if (!inListener || !inParameter)
        return kAudio_ParamError;
    std::lock_guard<std::recursive_mutex> guard(TheListeners().lock);
    // Duplicates are kept: adding the same object and parameter twice makes the callback run twice
    // for each notification.
    inListener->parameters.push_back({inObject, *inParameter});
    return noErr;
}

// Removes all registrations equal to the given pair, duplicates included, and returns noErr even
// if there was none.
OSStatus AUListenerRemoveParameter(AUParameterListenerRef inListener, void* inObject,
                                   const AudioUnitParameter* inParameter) {
    if (!inListener || !inParameter)
        return kAudio_ParamError;
    std::lock_guard<std::recursive_mutex> guard(TheListeners().lock);
    auto& p = inListener->parameters;
    p.erase(std::remove_if(p.begin(), p.end(),
                           [&](const AUListenerBase::Registration& r) {
                               return r.object == inObject && SameParameter(r.parameter, *inParameter);
                           }),
            p.end());
    return noErr;
}

// Every registration for the parameter hears of it (for kAUParameterListener_AnyParameter,
// every registration for a parameter of that unit, scope and element), with the parameter's
// value now, except the sender's own.
OSStatus AUParameterListenerNotify(AUParameterListenerRef inSendingListener, void* inSendingObject,
                                   const AudioUnitParameter* inParameter) {
    if (!inParameter)
        return kAudio_ParamError;
    Listeners& l = TheListeners();
    // Held while the callbacks run, so other threads that use the listener functions wait until
    // the last one has returned.
    std::lock_guard<std::recursive_mutex> guard(l.lock);
    const std::vector<AUListenerBase*> listeners = l.all;
    for (AUListenerBase* listener : listeners) {
        // Iterates over a copy, because a callback that adds or removes parameters changes the
        // listener's own vector and would invalidate the loop. A registration removed during the
        // pass can therefore still be called once.
        const auto registrations = listener->parameters;
        for (const auto& r : registrations) {
            const AudioUnitParameter& p = r.parameter;
            const bool matches = inParameter->mParameterID == kAUParameterListener_AnyParameter
                                     ? p.mAudioUnit == inParameter->mAudioUnit &&
                                           p.mScope == inParameter->mScope &&
                                           p.mElement == inParameter->mElement
                                     : SameParameter(p, *inParameter);
            // Both listener and object must be the sender's to be skipped; the same listener
            // registered with another object is still called. With a null sending listener no
            // registration is skipped.
            if (!matches || (listener == inSendingListener && r.object == inSendingObject))
                continue;
            AudioUnitParameterValue value = 0.0f;
            // Asks with the registration's own ID, since inParameter may carry the any-parameter
            // wildcard. If the call fails without writing a value, the callback gets 0.
            AudioUnitGetParameter(p.mAudioUnit, p.mParameterID, p.mScope, p.mElement, &value);
            listener->proc(listener->userData, r.object, &p, value);
        }
    }
    return noErr;
}

} // extern "C"

// Returns the interface without giving up ownership; it is valid until the instance is disposed
// of.
AudioComponentPlugInInterface* AudioComponentInstanceGetPlugIn(AudioComponentInstance inInstance) {
    return inInstance ? inInstance->plugIn : nullptr;
}
