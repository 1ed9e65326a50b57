/*
 * Both functions loop because a single read or write may move only part of the data. Failures come
 * back as errno values, not exceptions, and copyAll passes each block it reads to writeAll.
 */
#include "Descriptors.h"

#include <cerrno>
#include <unistd.h>

namespace ferrovox::render {

std::size_t writeAll(int fd, const void* data, std::size_t size, int& error) noexcept {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, and retrying it could loop forever, so it
            // counts as a failure.
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

CopyFailure copyAll(int from, int to) noexcept {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {errno, true};
        if (got == 0)
            return {};
        int error = 0;
        if (writeAll(to, buffer, static_cast<std::size_t>(got), error) < static_cast<std::size_t>(got))
            return {error, false};
    }
}

} // namespace ferrovox::render
