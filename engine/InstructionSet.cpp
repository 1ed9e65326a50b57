/*
 * Asks the processor, through CPUID and XGETBV, whether the AVX2 chain can run, and keeps the
 * answer for the process; fourLanesUsable derives its own from it.
 */
#include "InstructionSet.h"

#if defined(FERROVOX_HAS_AVX2_CHAIN)
#include <cpuid.h>
#include <cstdint>
#endif

namespace ferrovox {

namespace {

#if defined(FERROVOX_HAS_AVX2_CHAIN)
bool processorRunsAvx2() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
    // xgetbv raises an invalid-opcode fault unless OSXSAVE is set, so this test has to come before
    // it.
    if ((c & kOsXsave) == 0 || (c & kAvx) == 0)
        return false;
    // The operating system saves and restores the SSE and AVX register state (XCR0 bits 1, 2).
    std::uint32_t xcr0Low = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    // Both bits must be set: 0x7 masks to 0x6 and passes, 0x3 masks to 0x2 and fails.
    if ((xcr0Low & 0x6u) != 0x6u)
        return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    constexpr unsigned kAvx2 = 1u << 5;
    return (b & kAvx2) != 0;
}
#endif

} // namespace

InstructionSet chainInstructionSet() noexcept {
#if defined(FERROVOX_HAS_AVX2_CHAIN)
    // Initialised on the first call, thread-safely; later calls only read it.
    static const InstructionSet chosen =
        processorRunsAvx2() ? InstructionSet::Avx2 : InstructionSet::Baseline;
    return chosen;
#else
    return InstructionSet::Baseline;
#endif
}

bool fourLanesUsable() noexcept {
    return chainInstructionSet() == InstructionSet::Avx2;
}

} // namespace ferrovox
