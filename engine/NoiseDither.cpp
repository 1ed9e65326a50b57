/*
 * Draws a noise state from rand(), repeating until it reaches 16386.
 */
#include "NoiseDither.h"

#include <cstdlib>

namespace ferrovox {
FERROVOX_ISA_BEGIN

std::uint32_t drawNoiseSeed() noexcept {
    std::uint32_t s = 1;
    while (s < 16386u) {
        const int r = std::rand();
        // Unsigned wrap: 1 gives 4294967295, 0 gives 0 and loops.
        s = 0u - static_cast<std::uint32_t>(r);
    }
    return s;
}

FERROVOX_ISA_END
} // namespace ferrovox
