// SIGINT, SIGTERM and SIGHUP end the tool at once, wherever it is (reading a pipe, writing,
// between files), with exit code 128 + the signal's number, and leave no temporary file and
// no output that was not complete before the signal. A signal that was ignored when the tool
// started (nohup, a script's background job) stays ignored.
//
// The three signals are blocked in every thread and taken by one watcher thread, which
// removes the registered temporary files and ends the process while holding the registry's
// lock. A commit (the rename that puts a finished output in place) takes the same lock, so it
// happens either completely before the signal is handled or never.
#pragma once

#include <functional>
#include <string>

namespace ferrovox::render {

// Call first in main(), before any other thread exists. Also ignores SIGPIPE and SIGXFSZ, so
// a closed pipe or an exceeded file size limit is a write error the tool reports.
void startSignalWatcher();

// Runs `create` (which returns the path of the file it made, or "" if it made none) and
// registers the path for removal on a signal, both under the registry's lock.
std::string createRegisteredFile(const std::function<std::string()>& create);
// Removes a registered file now (a failed or abandoned output).
void removeRegisteredFile(const std::string& path) noexcept;
// Runs `commit` and forgets `path`, under the lock; false if `commit` returned false (the
// file stays registered, for the caller to remove). A non-empty `kept` is noted as a kept
// output (below) in the same step, so no signal falls between the two.
bool commitRegisteredFile(const std::string& path, const std::function<bool()>& commit,
                          const std::string& kept = {});

// A complete output whose report has not been printed yet (a batch prints in input order): a
// signal names it as kept, so no finished file goes unmentioned. Forget it once reported.
void forgetKeptOutput(const std::string& path) noexcept;

// Whether a progress line is on the terminal, for the watcher to clear it first.
void setProgressLineShown(bool shown) noexcept;

} // namespace ferrovox::render
