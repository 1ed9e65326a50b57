/*
 * Waits for termination signals on a thread of its own and removes unfinished files before ending
 * the process. Render threads list their temporary files and finished outputs in two shared
 * containers, and one mutex guards both. The watcher takes that mutex and does not give it back,
 * so a file operation is either done before the clean-up or does not start.
 */
#include "TerminationSignals.h"

#include "Errors.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ferrovox::render {

namespace {
std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}
std::set<std::string>& registry() {
    static std::set<std::string> files;
    return files;
}
std::vector<std::string>& keptOutputs() {
    static std::vector<std::string> files;
    return files;
}
// Atomic because render threads set it without the registry's lock.
std::atomic<bool> gProgressShown{false};

void writeLine(const std::string& text) {
    (void)!::write(STDERR_FILENO, text.data(), text.size());
}

// The termination signals this process was not told to ignore: a signal ignored at start
// (nohup's SIGHUP, SIGINT in a shell's background job) stays ignored, as in every Unix tool.
// Blocking an ignored signal would queue it for sigwait instead of discarding it.
sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaddset(&set, signal);
    }
    return set;
}

// Runs on the watcher thread after sigwait, not in a signal handler, so it may lock a mutex and
// build strings. It leaves through _exit, which skips static destructors that other threads' data
// may depend on. SIGTERM, number 15, gives exit code 143.
[[noreturn]] void endOnSignal(int signal) {
    registryLock().lock(); // held until the process ends: no commit can follow
    for (const auto& path : registry())
        ::unlink(path.c_str());
    if (gProgressShown.load())
        (void)!::write(STDERR_FILENO, "\r\033[K", 4);
    char line[96];
    // Gives the name without its prefix, "INT" for SIGINT, or null for a number it does not know.
    const char* name = sigabbrev_np(signal);
    const int n =
        std::snprintf(line, sizeof line, "ferrovox-render: stopped by SIG%s; unfinished output removed\n",
                      name ? name : "?");
    if (n > 0)
        (void)!::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
    for (const auto& path : keptOutputs())
        writeLine("ferrovox-render: " + path + ": complete before the signal; kept\n");
    ::_exit(kSignalExitBase + signal);
}
} // namespace

void startSignalWatcher() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    const sigset_t set = terminationSignals();
    // With all three signals ignored there is nothing to wait for, and no thread is started.
    if (sigisemptyset(&set))
        return;
    // Must come before the thread below: sigwait needs the signals blocked, and an unblocked
    // thread would take the default action and end the process without clean-up.
    pthread_sigmask(SIG_BLOCK, &set, nullptr); // inherited by every thread started later
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) == 0)
                endOnSignal(signal);
        }
    }).detach();
}

std::string createRegisteredFile(const std::function<std::string()>& create) {
    // Held across `create`, so no signal finds a file that exists but is not listed. The mutex is
    // not recursive: a callback that calls back into these functions would deadlock.
    std::lock_guard guard(registryLock());
    std::string path = create();
    if (!path.empty())
        registry().insert(path);
    return path;
}

void removeRegisteredFile(const std::string& path) noexcept {
    std::lock_guard guard(registryLock());
    ::unlink(path.c_str());
    // Unlisted under the same lock as the unlink, so the watcher cannot later delete a new file
    // that took the same name.
    registry().erase(path);
}

bool commitRegisteredFile(const std::string& path, const std::function<bool()>& commit,
                          const std::string& kept) {
    std::lock_guard guard(registryLock());
    // On failure the path stays listed, so a signal before the caller's own removal still deletes
    // the file.
    if (!commit())
        return false;
    registry().erase(path);
    if (!kept.empty())
        keptOutputs().push_back(kept);
    return true;
}

void forgetKeptOutput(const std::string& path) noexcept {
    std::lock_guard guard(registryLock());
    auto& kept = keptOutputs();
    // Drops every entry equal to the path; one that is not listed changes nothing.
    kept.erase(std::remove(kept.begin(), kept.end(), path), kept.end());
}

void setProgressLineShown(bool shown) noexcept {
    gProgressShown.store(shown);
}

} // namespace ferrovox::render
