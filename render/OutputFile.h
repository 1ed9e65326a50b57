// Safe output: a target is checked before any work starts, written under a temporary name in
// its own folder, and renamed into place only once it is complete. A target is never written
// in place and never left half-written.
#pragma once

#include <string>
#include <vector>

namespace ferrovox::render {

// Refuses a target whose folder does not exist, that is a folder, or that is (by any spelling
// or link) one of `inputs`. Throws RenderError naming the target.
void checkOutputTarget(const std::string& target, const std::vector<std::string>& inputs);

class TempFile {
  public:
    // Creates ".<name>.XXXXXX" beside `target`; throws RenderError naming the target.
    explicit TempFile(std::string target);
    ~TempFile(); // removes the temporary file unless committed
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const noexcept { return fd_; }
    const std::string& path() const noexcept { return path_; }
    const std::string& target() const noexcept { return target_; }

    // Writes all bytes; throws RenderError (exit 1) on failure.
    void write(const void* data, std::size_t size);
    // Flushes to disk, closes and renames over the target; throws RenderError (exit 1).
    void commit();

  private:
    void closeFd() noexcept;
    std::string target_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace ferrovox::render
