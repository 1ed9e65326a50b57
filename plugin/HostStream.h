// Moving bytes (the state chunk) through a host's stream, which may take or give fewer bytes
// than asked for in one call.
#pragma once

#include <cstddef>

namespace ferrovox::plugin {

// Calls `step(at, left)` until all `size` bytes from `bytes` on have gone through. `step` moves
// up to `left` bytes at `at` and returns how many it moved; 0 or less is a failure, and the
// transfer stops there with false.
template <class Byte, class Step> bool transferAll(Byte* bytes, std::size_t size, Step step) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const auto n = step(bytes + done, size - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace ferrovox::plugin
