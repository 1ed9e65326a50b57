#include "OutputFile.h"

#include "Descriptors.h"
#include "Errors.h"
#include "InputFile.h"
#include "TerminationSignals.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ferrovox::render {

namespace {
constexpr int kMaxLinkHops = 40;

fs::path folderOf(const fs::path& target) {
    const fs::path parent = target.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

mode_t processUmask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

// The file a name finally leads to when its last part is a symbolic link (a dangling link
// leads to the file it would create).
fs::path followLinks(const std::string& name) {
    fs::path p(name);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)))
            return p;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec)
            return p;
        p = to.is_absolute() ? to : folderOf(p) / to;
    }
    throw RenderError(name, "too many levels of symbolic links");
}

bool isDevNull(const struct stat& st) {
    return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

long nameMax(const fs::path& folder) {
    const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? max : 255;
}

// ".<name>.XXXXXX", with the name shortened when the whole would be longer than the folder allows.
std::string temporaryPattern(const fs::path& target) {
    const fs::path folder = folderOf(target);
    std::string stem(1, '.');
    stem += target.filename().string();
    const auto room = static_cast<std::size_t>(nameMax(folder)) - 7;
    if (stem.size() > room)
        stem.resize(room);
    return (folder / (stem + ".XXXXXX")).string();
}
} // namespace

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

OutputTarget checkOutputTarget(const std::string& name, const std::vector<std::string>& inputs, bool force) {
    if (name.empty())
        throw RenderError("output", "the file name is empty");
    OutputTarget t;
    t.name = name;
    t.mode = 0666 & ~processUmask();
    if (name == "-") {
        t.path.assign(1, '-');
        t.kind = OutputKind::Stream;
        return t;
    }
    std::error_code ec;
    if (name.back() == '/') {
        std::string bare = name;
        while (bare.size() > 1 && bare.back() == '/')
            bare.pop_back();
        if (fs::is_directory(name, ec))
            throw RenderError(name,
                              "is a folder; name a file in it (or render several inputs with -o FOLDER)");
        if (fs::exists(bare, ec))
            throw RenderError(name, "ends in \"/\", which names a folder, but \"" + bare + "\" is a file");
        throw RenderError(name, "ends in \"/\", which names a folder; give a file name");
    }

    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw RenderError(name, "is a folder, not a file");
        if (!S_ISREG(st.st_mode)) { // a pipe or a device, opened by its name at the end
            t.path = name;
            t.kind = isDevNull(st) ? OutputKind::Discard : OutputKind::Stream;
            return t;
        }
    }
    const fs::path path = followLinks(name);
    t.path = path.string();
    if (::stat(path.c_str(), &st) == 0) {
        if (!force && ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0))
            throw RenderError(name, "is write-protected; give --force to replace it");
        t.mode = st.st_mode & 07777;
    }
    const fs::path folder = folderOf(path);
    if (!fs::is_directory(folder, ec))
        throw RenderError(name, fs::exists(folder, ec)
                                    ? "\"" + folder.string() + "\" is a file, not a folder"
                                    : "the output folder \"" + folder.string() + "\" does not exist");
    const auto max = static_cast<std::size_t>(nameMax(folder));
    if (path.filename().string().size() > max)
        throw RenderError(name, "the file name is too long (" +
                                    std::to_string(path.filename().string().size()) +
                                    " bytes; the file system allows " + std::to_string(max) + ")");
    for (const auto& in : inputs)
        if (in != "-" && samePlace(t.path, in))
            throw RenderError(name, "is the same file as \"" + in + "\"; refusing to overwrite it");
    return t;
}

OutputFile::OutputFile(OutputTarget target, bool direct) : target_(std::move(target)) {
    switch (target_.kind) {
    case OutputKind::Discard:
        return;
    case OutputKind::Stream: {
        if (direct) {
            direct_ = true;
            fd_ = target_.path == "-" ? STDOUT_FILENO : ::open(target_.path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0)
                fail("cannot open it for writing", errno);
            return;
        }
        spoolFolder_ = temporaryFolder(target_.name, "to keep the output in until it is complete");
        std::string pattern = (fs::path(spoolFolder_) / "ferrovox-render-XXXXXX").string();
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0)
            fail("cannot create a temporary file in \"" + spoolFolder_ + "\"", errno);
        ::unlink(pattern.c_str()); // nothing to clean up, whatever ends the process
        return;
    }
    case OutputKind::File:
        break;
    }
    int error = 0;
    tempPath_ = createRegisteredFile([&] {
        std::string pattern = temporaryPattern(target_.path);
        fd_ = ::mkstemp(pattern.data());
        error = errno;
        return fd_ < 0 ? std::string() : pattern;
    });
    if (fd_ < 0)
        fail("cannot create a file beside it", error);
    ::fchmod(fd_, static_cast<mode_t>(target_.mode)); // mkstemp makes it private
}

OutputFile::~OutputFile() {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO)
        ::close(fd_);
    if (!committed_ && !tempPath_.empty())
        removeRegisteredFile(tempPath_);
}

void OutputFile::fail(const std::string& what, int error) const {
    throw RenderError(target_.name, what + ": " + describeSystemError(error), kWriteFailureExit);
}

void OutputFile::write(const void* data, std::size_t size) {
    if (fd_ < 0)
        return;
    int error = 0;
    if (writeAll(fd_, data, size, error) < size)
        fail("cannot write", error);
}

// Copies the finished stream from the hidden temporary file to its destination.
void OutputFile::copyOut() {
    const bool toStdout = target_.path == "-";
    const int out = toStdout ? STDOUT_FILENO : ::open(target_.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0)
        fail("cannot open it for writing", errno);
    const std::string where = toStdout ? "cannot write to standard output" : "cannot write";
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        fail(where, errno);
    if (const CopyFailure copy = copyAll(fd_, out); copy.error != 0)
        fail(where, copy.error);
    if (!toStdout && ::close(out) != 0)
        fail(where, errno);
}

void OutputFile::commit() {
    switch (target_.kind) {
    case OutputKind::Discard:
        break;
    case OutputKind::Stream:
        if (!direct_) {
            copyOut();
        } else if (fd_ != STDOUT_FILENO) {
            const int closed = ::close(fd_);
            fd_ = -1;
            if (closed != 0)
                fail("cannot write", errno);
        }
        break;
    case OutputKind::File: {
        if (::fsync(fd_) != 0 && errno != EINVAL)
            fail("cannot write", errno);
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0)
            fail("cannot write", errno);
        int error = 0;
        if (!commitRegisteredFile(tempPath_, [&] {
                const bool ok = ::rename(tempPath_.c_str(), target_.path.c_str()) == 0;
                error = errno;
                return ok;
            }))
            fail("cannot replace it", error);
        break;
    }
    }
    committed_ = true;
}

} // namespace ferrovox::render
