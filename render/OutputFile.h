// Safe output: every target is checked before any work starts (its folder must let this
// process create and rename files there), and written under a temporary name that only
// becomes the target once it is complete. A target is never left half-written (but a stream
// written as it goes has sent its start).
//
// A regular file is written beside itself under a hidden temporary name,
// ".<name>.ferrovox-<pid>-XXXXXX", and renamed into place: an existing file is replaced, with
// its mode and, where permitted, its owner and group. A file with other hard links is
// rewritten in place instead, once the new one is complete and the room for it reserved, so
// every name gets the new audio. Temporary files that a killed run left (their process no
// longer exists) are removed by the next run into that folder. Standard output ("-"), pipes
// and devices cannot take a file that is rewritten as it is made (an AIFF header is written
// last), so their bytes go to a hidden temporary file, removed at once from its folder, and are
// copied out when complete; output types that can be streamed (SoundSink.h) go to them directly
// instead. /dev/null keeps nothing. An existing target that is a symbolic link is followed: the
// file it points to is replaced and the link stays.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ferrovox::render {

enum class OutputKind { File, Stream, Discard };

struct OutputTarget {
    std::string name; // as given, for messages
    std::string path; // where the bytes go: a link's target, "-" for standard output
    OutputKind kind = OutputKind::File;
    unsigned mode = 0; // permission bits of the new file: an existing file's own, else 0666 less the umask
    bool replaces = false;         // an existing file is replaced: it keeps its owner where permitted
    unsigned owner = 0, group = 0; // the existing file's
};

// Refuses an empty name, a name ending in "/", a folder, a missing folder, a name longer than
// the file system allows, a file that is (by any spelling or link) one of `inputs` ("-" among
// them stands for the file standard input is redirected from), standard output redirected
// into one of them, and a write-protected file unless `force`. Throws RenderError naming the target.
OutputTarget checkOutputTarget(const std::string& name, const std::vector<std::string>& inputs,
                               bool force = false);

// Whether two names lead to the same file (the same inode, or the same resolved path).
bool samePlace(const std::string& a, const std::string& b);

class OutputFile {
  public:
    // Creates the temporary file (or, `direct`, opens a stream target itself); throws
    // RenderError naming the target.
    explicit OutputFile(OutputTarget target, bool direct = false);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const noexcept { return fd_; } // -1 when the output is discarded
    const OutputTarget& target() const noexcept { return target_; }
    // The folder of the temporary file a stream is kept in until complete; "" for none.
    const std::string& spoolFolder() const noexcept { return spoolFolder_; }

    // Writes all bytes; throws RenderError (exit 1) on failure.
    void write(const void* data, std::size_t size);
    // Puts the complete file in place; throws RenderError (exit 1). With `namedOnSignal`, a
    // signal from then on names the file as complete and kept, until forgetKeptOutput.
    void commit(bool namedOnSignal = false);

  private:
    [[noreturn]] void fail(const std::string& what, int error) const;
    int rewriteInPlace(int out) const;
    void copyOut();
    OutputTarget target_;
    std::string tempPath_; // registered for removal on a signal (regular files only)
    int fd_ = -1;
    bool direct_ = false; // a stream written as the render goes
    std::string spoolFolder_;
    bool committed_ = false;
};

} // namespace ferrovox::render
