// Byte-order helpers (inline, as in Core Foundation). macOS targets are little-endian.
#pragma once

#include <CoreFoundation/CFBase.h>

static inline UInt32 CFSwapInt32(UInt32 arg) {
    return __builtin_bswap32(arg);
}
static inline UInt32 CFSwapInt32BigToHost(UInt32 arg) {
    return CFSwapInt32(arg);
}
static inline UInt32 CFSwapInt32HostToBig(UInt32 arg) {
    return CFSwapInt32(arg);
}
static inline UInt32 CFSwapInt32LittleToHost(UInt32 arg) {
    return arg;
}
static inline UInt32 CFSwapInt32HostToLittle(UInt32 arg) {
    return arg;
}
