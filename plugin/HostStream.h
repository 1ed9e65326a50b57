// Moving bytes (the state) through a host's stream, which may take or give fewer bytes than
// asked for in one call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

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

// Reads a state of `least` to `most` bytes into `bytes`: calls `step(at, left)` until `most`
// bytes have come or the stream ends (0 or less). Gives the count read, or 0 when the stream
// ended before `least` bytes. A stream that claims more than it was asked for counts as giving
// what was asked.
template <class Step>
std::size_t readUpTo(std::uint8_t* bytes, std::size_t least, std::size_t most, Step step) noexcept {
    std::size_t done = 0;
    while (done < most) {
        const auto n = step(bytes + done, most - done);
        if (n <= 0)
            break;
        done += std::min(static_cast<std::size_t>(n), most - done);
    }
    return done >= least ? done : 0;
}

} // namespace ferrovox::plugin
