// How the renderer reports a failure: one line naming the file or option and the problem.
// A user error (bad argument, unreadable file, refused output) exits with 2; a failure while
// writing (disk full, rename refused) exits with 1. Either way no output file is left behind.
#pragma once

#include <stdexcept>
#include <string>

namespace ferrovox::render {

class RenderError : public std::runtime_error {
  public:
    RenderError(std::string subject, const std::string& problem, int exitCode = 2)
        : std::runtime_error(subject + ": " + problem), subject_(std::move(subject)), exitCode_(exitCode) {}

    const std::string& subject() const noexcept { return subject_; }
    int exitCode() const noexcept { return exitCode_; }

  private:
    std::string subject_;
    int exitCode_;
};

inline constexpr int kUserErrorExit = 2;
inline constexpr int kWriteFailureExit = 1;

} // namespace ferrovox::render
