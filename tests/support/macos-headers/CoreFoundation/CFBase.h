// Core Foundation's base: the object reference types, retain and release, type IDs, allocators.
#pragma once

#include <MacTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef signed long CFIndex;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;

typedef const void* CFTypeRef;
typedef CFTypeRef CFPropertyListRef;

typedef const struct __CFString* CFStringRef;
// Points to the same struct without const, so a mutable string converts implicitly to CFStringRef
// but not the other way round.
typedef struct __CFString* CFMutableStringRef;
typedef const struct __CFAllocator* CFAllocatorRef;

typedef struct {
    CFIndex location;
    CFIndex length;
} CFRange;

typedef enum : CFIndex {
    kCFCompareLessThan = -1,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1
} CFComparisonResult;

extern const CFAllocatorRef kCFAllocatorDefault;

// Returns its argument. Each retain, and each reference from a Create or Copy function, needs one
// matching CFRelease.
CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
// Objects that CFEqual finds equal must hash alike, or dictionary lookups would miss them.
CFHashCode CFHash(CFTypeRef cf);

#ifdef __cplusplus
}
#endif
