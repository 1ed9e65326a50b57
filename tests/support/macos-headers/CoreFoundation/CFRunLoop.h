// Run loops, as far as the parameter listeners name them (AudioToolbox/AudioUnitUtilities.h).
#pragma once

#include <CoreFoundation/CFBase.h>

typedef struct __CFRunLoop* CFRunLoopRef;
