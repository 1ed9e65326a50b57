// Which lane forms a processing call runs: every x86-64 processor runs the two-lane SSE2 forms;
// where the build has the four-lane AVX2 forms (FourLanes.h: x86-64 Linux, 64-bit Windows), each
// engine instance asks once, at construction, whether this processor and its operating system
// run AVX2, and then takes the AVX2 forms for every call. Both give the same bits.
#pragma once

namespace ferrovox {

// True when the build has the four-lane forms and this processor runs them (AVX2 present and the
// 256-bit registers enabled by the operating system). Found once per process. A build with
// FERROVOX_FORCE_SSE2_PATH (the tests of the two-lane forms on AVX2 machines) always says false.
bool fourLanesUsable() noexcept;

} // namespace ferrovox
