// How the renderer reports a failure: one line naming the file or option and the problem.
// A user error (bad argument, unreadable file, refused output) exits with 2; a failure while
// writing (disk full, rename refused) exits with 1; a batch in which some files failed exits
// with 3; an input that ended early (cut off, a decoder error) exits with 4 after its render
// was written, unless --allow-partial; a termination signal ends the tool with 128 + the
// signal's number. Whatever the reason, no incomplete output file is left behind.
#pragma once

#include <stdexcept>
#include <string>

namespace ferrovox::render {

inline constexpr int kSuccessExit = 0;
inline constexpr int kWriteFailureExit = 1;
inline constexpr int kUserErrorExit = 2;
inline constexpr int kBatchFailureExit = 3;
inline constexpr int kIncompleteInputExit = 4;
inline constexpr int kSignalExitBase = 128;

class RenderError : public std::runtime_error {
  public:
    RenderError(std::string subject, const std::string& problem, int exitCode = kUserErrorExit)
        : std::runtime_error(subject.empty() ? problem : subject + ": " + problem),
          subject_(std::move(subject)), exitCode_(exitCode) {}

    const std::string& subject() const noexcept { return subject_; }
    int exitCode() const noexcept { return exitCode_; }

  private:
    std::string subject_;
    int exitCode_;
};

// The text for a failed system call on `what`, with the common cases said plainly.
std::string describeSystemError(int error);

} // namespace ferrovox::render
