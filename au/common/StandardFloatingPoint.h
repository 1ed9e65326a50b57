// The SDK's render flushes denormal numbers to zero on Intel Macs (it sets the SSE control
// register's flush-to-zero and denormals-are-zero bits around every render), which changes the
// strip's output where its filters decay through the denormal range. The units process with the
// standard IEEE behaviour instead, so they write the same bits as every other build: this guard
// clears the two bits for one processing call and puts the register back afterwards.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace ferrovox::au {

class StandardFloatingPoint {
  public:
#if defined(__SSE2__) || defined(_M_X64)
    StandardFloatingPoint() noexcept : saved_(_mm_getcsr()) {
        if (saved_ & kFlushBits)
            _mm_setcsr(saved_ & ~kFlushBits);
    }
    ~StandardFloatingPoint() {
        if (saved_ & kFlushBits)
            _mm_setcsr(saved_);
    }
#else
    StandardFloatingPoint() noexcept = default;
#endif
    StandardFloatingPoint(const StandardFloatingPoint&) = delete;
    StandardFloatingPoint& operator=(const StandardFloatingPoint&) = delete;

  private:
#if defined(__SSE2__) || defined(_M_X64)
    static constexpr unsigned kFlushBits = 0x8040; // flush to zero (bit 15), denormals are zero (bit 6)
    unsigned saved_;
#endif
};

} // namespace ferrovox::au
