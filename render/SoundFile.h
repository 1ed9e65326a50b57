// An open libsndfile handle that closes itself, and the lock around opening: libsndfile
// reports a failed open through process-wide state, so parallel renders open one at a time
// and read that report before the next open.
#pragma once

#include <sndfile.h>

#include <memory>
#include <mutex>

namespace ferrovox::render {

struct SndfileCloser {
    void operator()(SNDFILE* f) const noexcept { sf_close(f); }
};
using SoundFile = std::unique_ptr<SNDFILE, SndfileCloser>;

inline std::mutex& sndfileOpenLock() {
    static std::mutex lock;
    return lock;
}

} // namespace ferrovox::render
