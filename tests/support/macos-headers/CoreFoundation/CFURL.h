// URLs (the SDK's icon location; no unit of ours has one).
#pragma once

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFURL* CFURLRef;

CFTypeID CFURLGetTypeID(void);

#ifdef __cplusplus
}
#endif
