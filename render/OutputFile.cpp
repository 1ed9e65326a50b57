#include "OutputFile.h"

#include "Errors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ferrovox::render {

namespace {
fs::path folderOf(const std::string& target) {
    const fs::path parent = fs::path(target).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Whether two names lead to the same file: the same inode when both exist, otherwise the
// same absolute path once links and "." and ".." are resolved.
bool samePlace(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec))
        return fs::equivalent(a, b, ec);
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec)
        return false;
    const fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}
} // namespace

void checkOutputTarget(const std::string& target, const std::vector<std::string>& inputs) {
    if (target.empty())
        throw RenderError("output", "the file name is empty");
    std::error_code ec;
    const fs::path folder = folderOf(target);
    if (!fs::is_directory(folder, ec))
        throw RenderError(target, "the output folder \"" + folder.string() + "\" does not exist");
    if (fs::is_directory(target, ec))
        throw RenderError(target, "is a folder, not a file");
    for (const auto& in : inputs)
        if (samePlace(target, in))
            throw RenderError(target, "is the same file as \"" + in + "\"; refusing to overwrite it");
}

TempFile::TempFile(std::string target) : target_(std::move(target)) {
    const fs::path t(target_);
    std::string name = ".";
    name.append(t.filename().string()).append(".XXXXXX");
    std::string pattern = (folderOf(target_) / name).string();
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0)
        throw RenderError(target_, std::string("cannot create a file beside it: ") + std::strerror(errno));
    path_ = pattern;
    // mkstemp makes the file private; give it the permissions a plain new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, static_cast<mode_t>(0666 & ~mask));
}

TempFile::~TempFile() {
    closeFd();
    if (!committed_ && !path_.empty())
        ::unlink(path_.c_str());
}

void TempFile::closeFd() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void TempFile::write(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw RenderError(target_, std::string("cannot write: ") + std::strerror(errno),
                              kWriteFailureExit);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TempFile::commit() {
    if (::fsync(fd_) != 0 && errno != EINVAL)
        throw RenderError(target_, std::string("cannot write: ") + std::strerror(errno), kWriteFailureExit);
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0)
        throw RenderError(target_, std::string("cannot write: ") + std::strerror(errno), kWriteFailureExit);
    if (::rename(path_.c_str(), target_.c_str()) != 0)
        throw RenderError(target_, std::string("cannot replace: ") + std::strerror(errno), kWriteFailureExit);
    committed_ = true;
}

} // namespace ferrovox::render
