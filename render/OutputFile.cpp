#include "OutputFile.h"

#include "Descriptors.h"
#include "Errors.h"
#include "InputFile.h"
#include "TerminationSignals.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ferrovox::render {

namespace {
// Bounds followLinks, which would otherwise circle forever on a link that leads back to itself.
constexpr int kMaxLinkHops = 40;

// A bare "out.wav" has an empty parent path, which the folder checks could not use, so "." stands
// for the current folder.
fs::path folderOf(const fs::path& target) {
    const fs::path parent = target.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// The umask can only be read by setting it, so it is set to 0 and put back at once. The static
// keeps the answer, so this happens once per process.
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
        // symlink_status looks at the link itself. A name that does not exist is no link either,
        // which ends the walk at a dangling link's destination.
        if (!fs::is_symlink(fs::symlink_status(p, ec)))
            return p;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec)
            return p;
        // A relative link counts from the folder it lies in: "out/a.wav" pointing to "b.wav" leads
        // to "out/b.wav".
        p = to.is_absolute() ? to : folderOf(p) / to;
    }
    throw RenderError(name, "too many levels of symbolic links");
}

// Goes by Linux's device number for the null device, so another name or a link to it is recognised
// too.
bool isDevNull(const struct stat& st) {
    return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

bool isTerminal(const std::string& device) {
    const int fd = ::open(device.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return terminal;
}

long nameMax(const fs::path& folder) {
    const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? max : 255;
}

// Our temporary files are ".<name>.ferrovox-<pid>-XXXXXX": hidden, and named with the process
// that owns them, so one left by a process that was killed can be told from a live one's.
constexpr std::string_view kTemporaryMark = ".ferrovox-";

// ".<name>.ferrovox-<pid>-XXXXXX", with the name shortened when the whole would be longer than
// the folder allows.
std::string temporaryPattern(const fs::path& target) {
    const fs::path folder = folderOf(target);
    const std::string tail = std::string(kTemporaryMark) + std::to_string(::getpid()) + "-XXXXXX";
    std::string stem(1, '.');
    stem += target.filename().string();
    const auto room = static_cast<std::size_t>(nameMax(folder)) - tail.size();
    if (stem.size() > room)
        stem.resize(room);
    return (folder / (stem + tail)).string();
}

// The process that made a file of ours by its name, or nothing for any other name.
std::optional<pid_t> temporaryOwner(std::string_view name) {
    const auto at = name.rfind(kTemporaryMark);
    if (name.size() < 2 || name.front() != '.' || at == std::string_view::npos || at == 0)
        return std::nullopt;
    const std::string_view rest = name.substr(at + kTemporaryMark.size()); // "<pid>-XXXXXX"
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || rest.size() - dash - 1 != 6)
        return std::nullopt;
    for (const char c : rest.substr(dash + 1))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return std::nullopt;
    pid_t pid = 0;
    const auto r = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (r.ec != std::errc() || r.ptr != rest.data() + dash || pid <= 0)
        return std::nullopt;
    return pid;
}

// Removes the temporary files a killed run of ours left in `folder` (kill -9 or a crash gives
// no chance to clean up): regular files of this user whose owning process no longer exists.
// Each folder is looked at once per process.
void removeStaleTemporaries(const fs::path& folder) {
    static std::mutex lock;
    static std::set<std::string> seen;
    {
        std::lock_guard guard(lock);
        if (!seen.insert(fs::absolute(folder).lexically_normal().string()).second)
            return;
    }
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto owner = temporaryOwner(name);
        if (!owner || *owner == ::getpid() || ::kill(*owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(it->path().c_str());
    }
}

// Replacing or creating a file means making another in its folder and renaming it there: the
// folder must let this process write, and a sticky folder (like /tmp) lets only a file's owner
// (or the folder's) replace it. Checked before any work, so the render is not done in vain.
void checkFolderAllowsReplacing(const std::string& name, const fs::path& folder,
                                const struct stat* existing) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        throw RenderError(name, error == EROFS
                                    ? "the folder \"" + folder.string() + "\" is on a read-only file system"
                                    : "cannot write in the folder \"" + folder.string() + "\" (" +
                                          describeSystemError(error) + "); the output is made there");
    }
    struct stat dir {};
    if (existing && ::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && ::geteuid() != 0 &&
        existing->st_uid != ::geteuid() && dir.st_uid != ::geteuid())
        throw RenderError(name, "belongs to another user, and in the folder \"" + folder.string() +
                                    "\" (sticky, as /tmp is) only its owner can replace it");
}

// The regular file a standard stream is (a redirection "< file" or "> file"), if it is one.
std::optional<struct stat> streamFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return st;
}

bool sameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a file given by name is the regular file behind a standard stream.
bool isStreamFile(const std::string& name, int fd) {
    const auto stream = streamFile(fd);
    struct stat st {};
    return stream && ::stat(name.c_str(), &st) == 0 && sameInode(st, *stream);
}

// Refuses standard output ("-") when it is redirected into one of `inputs` or into the file
// standard input reads: writing it would destroy what is being read.
void checkStandardOutput(const std::vector<std::string>& inputs) {
    const auto out = streamFile(STDOUT_FILENO);
    if (!out)
        return;
    for (const auto& in : inputs) {
        if (in == "-") {
            const auto stdinFile = streamFile(STDIN_FILENO);
            if (stdinFile && sameInode(*stdinFile, *out))
                throw RenderError("-", "standard output is the file standard input reads; refusing to "
                                       "overwrite it");
        } else if (isStreamFile(in, STDOUT_FILENO)) {
            throw RenderError("-",
                              "standard output is redirected into \"" + in + "\"; refusing to overwrite it");
        }
    }
}
} // namespace

bool samePlace(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Existing files are compared by identity, which also catches hard links. Otherwise the
    // resolved paths are compared, so a file still to be created can match under two spellings; a
    // path that cannot be resolved counts as different.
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
        checkStandardOutput(inputs);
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
            if (S_ISCHR(st.st_mode) && !isDevNull(st) && isTerminal(name))
                throw RenderError(name, "is a terminal; name a file, or a program to pipe the audio into");
            t.path = name;
            t.kind = isDevNull(st) ? OutputKind::Discard : OutputKind::Stream;
            return t;
        }
    }
    const fs::path path = followLinks(name);
    t.path = path.string();
    const bool exists = ::stat(path.c_str(), &st) == 0;
    const fs::path folder = folderOf(path);
    if (!fs::is_directory(folder, ec))
        throw RenderError(name, fs::exists(folder, ec)
                                    ? "\"" + folder.string() + "\" is a file, not a folder"
                                    : "the output folder \"" + folder.string() + "\" does not exist");
    checkFolderAllowsReplacing(name, folder, exists ? &st : nullptr);
    if (exists) {
        if (!force &&
            ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0))
            throw RenderError(name, "is write-protected; give --force to replace it");
        t.mode = st.st_mode & 07777;
        t.owner = st.st_uid;
        t.group = st.st_gid;
        t.replaces = true;
    }
    const auto max = static_cast<std::size_t>(nameMax(folder));
    if (path.filename().string().size() > max)
        throw RenderError(name, "the file name is too long (" +
                                    std::to_string(path.filename().string().size()) +
                                    " bytes; the file system allows " + std::to_string(max) + ")");
    for (const auto& in : inputs) {
        if (in == "-" ? isStreamFile(t.path, STDIN_FILENO) : samePlace(t.path, in))
            throw RenderError(name, in == "-"
                                        ? "is the file standard input reads; refusing to overwrite it"
                                        : "is the same file as \"" + in + "\"; refusing to overwrite it");
    }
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
    removeStaleTemporaries(folderOf(target_.path));
    int error = 0;
    tempPath_ = createRegisteredFile([&] {
        std::string pattern = temporaryPattern(target_.path);
        fd_ = ::mkstemp(pattern.data());
        error = errno;
        return fd_ < 0 ? std::string() : pattern;
    });
    if (fd_ < 0)
        fail("cannot create a file beside it", error);
    // A replaced file keeps its owner where this process may give it (root; else the group, if
    // it is one of ours), then its mode (mkstemp makes the file private; chown clears set-ID bits).
    if (target_.replaces && ::fchown(fd_, target_.owner, target_.group) != 0)
        (void)!::fchown(fd_, static_cast<uid_t>(-1), target_.group);
    ::fchmod(fd_, static_cast<mode_t>(target_.mode));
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
    // Nothing is kept when the output is discarded.
    if (fd_ < 0)
        return;
    int error = 0;
    if (writeAll(fd_, data, size, error) < size)
        fail("cannot write", error);
}

// Copies the finished stream from the hidden temporary file to its destination.
void OutputFile::copyOut() {
    const bool toStdout = target_.path == "-";
    // No O_CREAT or O_TRUNC: the pipe or device already exists. Opening a named pipe waits here
    // until something reads it.
    const int out = toStdout ? STDOUT_FILENO : ::open(target_.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0)
        fail("cannot open it for writing", errno);
    const std::string where = toStdout ? "cannot write to standard output" : "cannot write";
    // The descriptor stands wherever the last write left it, so the copy has to start by going
    // back to the beginning.
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        fail(where, errno);
    if (const CopyFailure copy = copyAll(fd_, out); copy.error != 0)
        fail(where, copy.error);
    if (!toStdout && ::close(out) != 0)
        fail(where, errno);
}

// Copies the complete temporary file over the target's bytes. The room is reserved first, so a
// full disk is found before the old audio is touched. Returns 0 or the errno of the failure.
int OutputFile::rewriteInPlace(int out) const {
    const int in = ::open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    int error = 0;
    struct stat st {};
    if (::fstat(in, &st) != 0)
        error = errno;
    else if (::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0 &&
             (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        error = errno;
    else if (const CopyFailure copy = copyAll(in, out); copy.error != 0)
        error = copy.error;
    else if (::ftruncate(out, st.st_size) != 0 || (::fsync(out) != 0 && errno != EINVAL))
        error = errno;
    ::close(in);
    return error;
}

void OutputFile::commit(bool namedOnSignal) {
    const std::string kept = namedOnSignal ? target_.name : std::string();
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
        struct stat st {};
        if (::stat(target_.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) {
            // Other names (hard links) lead to this file: rewrite it in place so they all get
            // the new audio, as a file that is replaced would leave them the old.
            const int out = ::open(target_.path.c_str(), O_WRONLY | O_CLOEXEC);
            if (out >= 0) {
                const bool ok = commitRegisteredFile(
                    tempPath_,
                    [&] {
                        error = rewriteInPlace(out);
                        if (error == 0)
                            ::unlink(tempPath_.c_str());
                        return error == 0;
                    },
                    kept);
                ::close(out);
                if (!ok)
                    fail("cannot rewrite it in place", error);
                break;
            }
        }
        if (!commitRegisteredFile(
                tempPath_,
                [&] {
                    const bool ok = ::rename(tempPath_.c_str(), target_.path.c_str()) == 0;
                    error = errno;
                    return ok;
                },
                kept))
            fail("cannot replace it", error);
        break;
    }
    }
    committed_ = true;
}

} // namespace ferrovox::render
