// The floating-point environment a processing call runs in. The strip is defined on standard
// IEEE arithmetic: round to nearest, subnormal numbers kept, and for the extended type the
// x87 unit's full 64-bit precision. Hosts often change that on their audio threads (flush to
// zero and denormals are zero are common, some set a lower x87 precision), and the filters
// that decay through the subnormal range would then give other bits. Every engine entry holds
// a StandardFloatingPoint for the length of the call: it sets the standard behaviour where the
// thread's differs and puts the thread's own back at the end. Reading the control registers
// costs a few cycles a call; they are written only when they differ.
#pragma once

#include "InstructionSetNamespace.h"

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <xmmintrin.h>
#define FERROVOX_FP_MODE_SSE 1
#endif
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#define FERROVOX_FP_MODE_X87 1
#endif
#if defined(__aarch64__) && defined(__GNUC__)
#define FERROVOX_FP_MODE_AARCH64 1
#endif

namespace ferrovox {
FERROVOX_ISA_BEGIN

namespace fpmode {
#if defined(FERROVOX_FP_MODE_SSE)
// MXCSR: flush to zero (15), rounding control (13, 14), denormals are zero (6).
inline constexpr unsigned kSseNonStandard = 0x8000u | 0x6000u | 0x0040u;
#endif
#if defined(FERROVOX_FP_MODE_X87)
// x87 control word: rounding control (10, 11) must be 00, precision control (8, 9) 11.
inline constexpr std::uint16_t kX87Rounding = 0x0C00u, kX87Precision = 0x0300u;
inline std::uint16_t x87ControlWord() noexcept {
    std::uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
inline void setX87ControlWord(std::uint16_t cw) noexcept {
    __asm__ volatile("fldcw %0" : : "m"(cw));
}
#endif
#if defined(FERROVOX_FP_MODE_AARCH64)
// FPCR: flush to zero (24), rounding mode (22, 23), half-precision flush (19), and the
// alternate handling and input flush of newer cores (1, 0).
inline constexpr std::uint64_t kFpcrNonStandard = (1u << 24) | (3u << 22) | (1u << 19) | 3u;
inline std::uint64_t fpcr() noexcept {
    std::uint64_t v;
    __asm__ volatile("mrs %0, fpcr" : "=r"(v));
    return v;
}
inline void setFpcr(std::uint64_t v) noexcept {
    __asm__ volatile("msr fpcr, %0" : : "r"(v));
}
#endif
} // namespace fpmode

// Standard IEEE behaviour for the guard's lifetime. WithX87: the call also computes in the
// x87 unit's extended type, so its precision and rounding are set too.
template <bool WithX87 = false> class StandardFloatingPoint {
  public:
    StandardFloatingPoint() noexcept {
#if defined(FERROVOX_FP_MODE_SSE)
        sse_ = _mm_getcsr();
        if (sse_ & fpmode::kSseNonStandard)
            _mm_setcsr(sse_ & ~fpmode::kSseNonStandard);
#endif
#if defined(FERROVOX_FP_MODE_X87)
        if constexpr (WithX87) {
            x87_ = fpmode::x87ControlWord();
            const auto standard =
                static_cast<std::uint16_t>((x87_ & ~fpmode::kX87Rounding) | fpmode::kX87Precision);
            if (standard != x87_)
                fpmode::setX87ControlWord(standard);
        }
#endif
#if defined(FERROVOX_FP_MODE_AARCH64)
        fpcr_ = fpmode::fpcr();
        if (fpcr_ & fpmode::kFpcrNonStandard)
            fpmode::setFpcr(fpcr_ & ~fpmode::kFpcrNonStandard);
#endif
    }

    ~StandardFloatingPoint() {
#if defined(FERROVOX_FP_MODE_SSE)
        if (sse_ & fpmode::kSseNonStandard)
            _mm_setcsr(sse_);
#endif
#if defined(FERROVOX_FP_MODE_X87)
        if constexpr (WithX87) {
            if (static_cast<std::uint16_t>((x87_ & ~fpmode::kX87Rounding) | fpmode::kX87Precision) != x87_)
                fpmode::setX87ControlWord(x87_);
        }
#endif
#if defined(FERROVOX_FP_MODE_AARCH64)
        if (fpcr_ & fpmode::kFpcrNonStandard)
            fpmode::setFpcr(fpcr_);
#endif
    }

    StandardFloatingPoint(const StandardFloatingPoint&) = delete;
    StandardFloatingPoint& operator=(const StandardFloatingPoint&) = delete;

  private:
#if defined(FERROVOX_FP_MODE_SSE)
    unsigned sse_ = 0;
#endif
#if defined(FERROVOX_FP_MODE_X87)
    [[maybe_unused]] std::uint16_t x87_ = 0;
#endif
#if defined(FERROVOX_FP_MODE_AARCH64)
    std::uint64_t fpcr_ = 0;
#endif
};

FERROVOX_ISA_END
} // namespace ferrovox
