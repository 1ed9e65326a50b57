// AudioToolbox's parameter listeners: a unit (or a host) announces a changed parameter value
// with AUParameterListenerNotify, and every listener registered for that parameter hears of it;
// the parameter ID kAUParameterListener_AnyParameter announces every parameter of the unit.
#pragma once

#include <AudioToolbox/AUComponent.h>
#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

enum : AudioUnitParameterID { kAUParameterListener_AnyParameter = 0xFFFFFFFF };

typedef struct AUListenerBase* AUParameterListenerRef;

typedef void (*AUParameterListenerProc)(void* inUserData, void* inObject,
                                        const AudioUnitParameter* inParameter,
                                        AudioUnitParameterValue inValue);

OSStatus AUListenerCreate(AUParameterListenerProc inProc, void* inUserData, CFRunLoopRef inRunLoop,
                          CFStringRef inRunLoopMode, Float32 inNotificationInterval,
                          AUParameterListenerRef* outListener);
OSStatus AUListenerDispose(AUParameterListenerRef inListener);
OSStatus AUListenerAddParameter(AUParameterListenerRef inListener, void* inObject,
                                const AudioUnitParameter* inParameter);
OSStatus AUListenerRemoveParameter(AUParameterListenerRef inListener, void* inObject,
                                   const AudioUnitParameter* inParameter);
OSStatus AUParameterListenerNotify(AUParameterListenerRef inSendingListener, void* inSendingObject,
                                   const AudioUnitParameter* inParameter);

#ifdef __cplusplus
}
#endif
