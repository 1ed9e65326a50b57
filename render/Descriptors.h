// Whole writes and copies on file descriptors, with calls a signal interrupted retried: the
// loops every output path (the temporary file, standard output, a kept pipe) goes through.
#pragma once

#include <cstddef>

namespace ferrovox::render {

// Writes all `size` bytes. Returns the bytes written: `size`, or fewer with `error` set to the
// failure's errno (EIO for a write that took nothing).
std::size_t writeAll(int fd, const void* data, std::size_t size, int& error) noexcept;

struct CopyFailure {
    int error = 0;        // the errno of the failed call, 0 when everything was copied
    bool reading = false; // reading `from` failed, not writing `to`
};

// Copies everything from `from`'s position to its end into `to`.
CopyFailure copyAll(int from, int to) noexcept;

} // namespace ferrovox::render
