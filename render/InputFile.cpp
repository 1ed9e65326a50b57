#include "InputFile.h"

#include "Descriptors.h"
#include "Errors.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ferrovox::render {

namespace {
// Copies standard input into a hidden temporary file and returns it, positioned at the start.
int keepStandardInput() {
    const auto cannotKeep = [](int error) {
        return RenderError("-",
                           "cannot keep standard input in a temporary file: " + describeSystemError(error),
                           kWriteFailureExit);
    };
    std::string pattern = (fs::temp_directory_path() / "ferrovox-render-in-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw cannotKeep(errno);
    ::unlink(pattern.c_str());
    if (const CopyFailure copy = copyAll(STDIN_FILENO, fd); copy.error != 0) {
        ::close(fd);
        if (copy.reading)
            throw RenderError("-", "cannot read standard input: " + describeSystemError(copy.error));
        throw cannotKeep(copy.error);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// libsndfile notes a size in a header that the file cannot hold as "<size> (should be <size>)".
bool logSaysShorterThanHeader(SNDFILE* f) {
    char log[16384] = {};
    sf_command(f, SFC_GET_LOG_INFO, log, sizeof log);
    const std::string_view text(log);
    constexpr std::string_view kMark = "(should be ";
    for (std::size_t at = text.find(kMark); at != std::string_view::npos; at = text.find(kMark, at + 1)) {
        std::size_t start = at;
        while (start > 0 && text[start - 1] == ' ')
            --start;
        std::size_t digits = start;
        while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9')
            --digits;
        if (digits == start)
            continue;
        const unsigned long long claimed =
            std::strtoull(std::string(text.substr(digits, start - digits)).c_str(), nullptr, 10);
        const unsigned long long actual =
            std::strtoull(std::string(text.substr(at + kMark.size(), 24)).c_str(), nullptr, 10);
        if (claimed > actual)
            return true;
    }
    return false;
}
} // namespace

InputFile openInput(const std::string& name) {
    InputFile in;
    in.name = name;
    int fd = -1;
    if (name == "-") {
        if (::isatty(STDIN_FILENO))
            throw RenderError("-", "standard input is a terminal; pipe audio into it or name a file");
        struct stat st {};
        in.fromPipe = ::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode);
        fd = in.fromPipe ? keepStandardInput() : STDIN_FILENO;
    } else {
        std::error_code ec;
        if (!fs::exists(name, ec))
            throw RenderError(name, "no such file");
        if (fs::is_directory(name, ec))
            throw RenderError(name, "is a folder, not an audio file");
    }
    struct stat st {};
    const bool empty = (fd >= 0 ? ::fstat(fd, &st) : ::stat(name.c_str(), &st)) == 0 && S_ISREG(st.st_mode) &&
                       st.st_size == 0;
    {
        std::lock_guard guard(sndfileOpenLock());
        in.file.reset(fd >= 0 ? sf_open_fd(fd, SFM_READ, &in.info, fd != STDIN_FILENO ? SF_TRUE : SF_FALSE)
                              : sf_open(name.c_str(), SFM_READ, &in.info));
        if (!in.file) {
            const std::string why = sf_strerror(nullptr);
            if (fd >= 0 && fd != STDIN_FILENO)
                ::close(fd);
            if (empty)
                throw RenderError(name, "is empty (0 bytes), not an audio file");
            throw RenderError(name, "cannot read it as audio: " + why);
        }
    }
    if (in.info.channels < 1 || in.info.samplerate < 1)
        throw RenderError(name, "has no channels or no sample rate");
    // A stream written to a pipe cannot go back to fill in its sizes: its header often
    // promises more than it holds, and that is no fault.
    in.shorterThanHeader = !in.fromPipe && logSaysShorterThanHeader(in.file.get());
    return in;
}

} // namespace ferrovox::render
