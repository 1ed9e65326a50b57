// Included first in every file of the Mac object build (cmake/toolchains/macos-objects.cmake).
// On a Mac the 64-bit fixed-width integers are long long; in Debian's C library headers, which
// stand in for the Mac's there, they are long. The difference matters: overloads and the NEON
// types' mangled names depend on it. Darwin's definitions are made here and the C library's
// own ones skipped.
#pragma once

#define _BITS_STDINT_INTN_H 1
#define _BITS_STDINT_UINTN_H 1

typedef signed char int8_t;
typedef short int16_t;
typedef int int32_t;
typedef long long int64_t;
typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef unsigned int uint32_t;
typedef unsigned long long uint64_t;
