// The namespace of the code compiled once per instruction set: the lane types, the stages and the
// chain. The engine library compiles its chain sources twice, for the baseline (SSE2 on x86, NEON
// on 64-bit ARM) and, on x86, as a whole for AVX2 with FERROVOX_ISA_AVX2 (engine/CMakeLists.txt).
// Each file's inline and template code then lives in its own namespace, ferrovox::baseline or
// ferrovox::avx2, so the linker can never take an AVX2-compiled copy of an inline function for a
// baseline caller. Both are inline namespaces, so code names the types as ferrovox::F64x2,
// ferrovox::StripChain, and gets the ones of the file it is compiled in.
//
// Code that is the same on every instruction set (the parameter table and texts, the state chunk,
// the instruction set test, the engine interface of StripEngine.h) stays outside, and is compiled
// once, for the baseline.
#pragma once

#if defined(FERROVOX_ISA_AVX2)
#define FERROVOX_ISA_BEGIN inline namespace avx2 {
#define FERROVOX_BASELINE_BEGIN namespace baseline {
#define FERROVOX_AVX2_BEGIN inline namespace avx2 {
#else
#define FERROVOX_ISA_BEGIN inline namespace baseline {
#define FERROVOX_BASELINE_BEGIN inline namespace baseline {
#define FERROVOX_AVX2_BEGIN namespace avx2 {
#endif
#define FERROVOX_ISA_END }
// FERROVOX_BASELINE_BEGIN and FERROVOX_AVX2_BEGIN open either namespace by its name, from the
// code of any file (inline where it is this file's own, as it was first declared).
#define FERROVOX_BASELINE_END }
#define FERROVOX_AVX2_END }

// Both namespaces declared before any use, inline or not as this file takes them.
namespace ferrovox {
#if defined(FERROVOX_ISA_AVX2)
inline namespace avx2 {}
namespace baseline {}
#else
inline namespace baseline {}
namespace avx2 {}
#endif
} // namespace ferrovox
