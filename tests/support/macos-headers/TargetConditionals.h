// Target conditionals of a macOS build (x86-64 or arm64).
#pragma once

// Each macro has a value, 0 or 1, so code can write #if TARGET_OS_IOS and get an answer on a Mac
// build without first testing whether the name exists.
#define TARGET_OS_MAC 1
#define TARGET_OS_OSX 1
#define TARGET_OS_IPHONE 0
#define TARGET_OS_IOS 0
#define TARGET_OS_MACCATALYST 0
#define TARGET_OS_TV 0
#define TARGET_OS_WATCH 0
#define TARGET_OS_VISION 0
#define TARGET_OS_SIMULATOR 0
#define TARGET_OS_WIN32 0
#define TARGET_OS_UNIX 0

#if defined(__x86_64__)
#define TARGET_CPU_X86 0
#define TARGET_CPU_X86_64 1
#define TARGET_CPU_ARM64 0
#elif defined(__aarch64__) || defined(__arm64__)
#define TARGET_CPU_X86 0
#define TARGET_CPU_X86_64 0
#define TARGET_CPU_ARM64 1
#else
#error "macOS targets are x86-64 and arm64"
#endif

// Holds for both processors accepted above.
#define TARGET_RT_LITTLE_ENDIAN 1
#define TARGET_RT_BIG_ENDIAN 0
#define TARGET_RT_64_BIT 1
