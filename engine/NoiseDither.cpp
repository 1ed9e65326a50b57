/*
 * Draws nonzero starting states for the per-side noise generators.
 */
#include "NoiseDither.h"

#include <cstdlib>

namespace ferrovox {

std::uint32_t drawNoiseSeed() noexcept {
    std::uint32_t s = 1;
    while (s < 16386u) {
        const int r = std::rand();
        // Unsigned wraparound: r = 1 gives 4294967295.
        s = 0u - static_cast<std::uint32_t>(r);
    }
    return s;
}

} // namespace ferrovox
