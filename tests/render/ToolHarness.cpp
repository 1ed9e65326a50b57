/*
 * Runs the render tool in a child process and gathers what a test needs to judge it. Both runTool
 * and startTool go through start, which forks and lets becomeTool set up streams, limits and user
 * before the child turns into the tool. runTool captures the streams in a folder from makeTestDir,
 * waits, reads them back and deletes the folder; startTool returns the process ID, which the
 * caller passes to waitTool. The other functions handle audio files, folder snapshots and sample
 * comparison.
 */
#include <gtest/gtest.h>

#include "ToolHarness.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace ferrovox::render::testing {

namespace {
// Groups go first and the user last: once setuid has given up root, setgroups and setgid would be
// refused.
bool becomeNobody() {
    return setgroups(0, nullptr) == 0 && setgid(nobodyGroup()) == 0 && setuid(nobodyUser()) == 0;
}

// The child's side of a start: standard streams, limits and the program.
[[noreturn]] void becomeTool(const std::vector<std::string>& args, const RunSettings& s, const fs::path& out,
                             const fs::path& err, int stdinReadEnd) {
    // Changing folder comes before the opens, so relative stdin and output paths are resolved
    // inside cwd. Setup failures leave with 126 and a failed execve with 127; _exit skips the exit
    // handlers and stream buffers copied from the test process.
    if (!s.cwd.empty() && chdir(s.cwd.c_str()) != 0)
        _exit(126);
    int in = stdinReadEnd;
    if (in < 0)
        in = open(s.stdinFile.empty() ? "/dev/null" : s.stdinFile.c_str(), O_RDONLY);
    const int o = open((s.stdoutFile.empty() ? out : s.stdoutFile).c_str(),
                       O_WRONLY | O_CREAT | (s.stdoutAppend ? O_APPEND : O_TRUNC), 0644);
    const int e =
        err.empty() ? open("/dev/null", O_WRONLY) : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
        _exit(126);
    // A negative value keeps the inherited limit, while 0 is a real limit. Resource limits survive
    // execve, and this one also covers the files that capture stdout and stderr.
    if (s.fileSizeLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(s.fileSizeLimit), static_cast<rlim_t>(s.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (s.cpuSeconds >= 0) {
        const rlimit limit{static_cast<rlim_t>(s.cpuSeconds), static_cast<rlim_t>(s.cpuSeconds)};
        setrlimit(RLIMIT_CPU, &limit);
    }
    if (s.openFileLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(s.openFileLimit), static_cast<rlim_t>(s.openFileLimit)};
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (s.memoryLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(s.memoryLimit), static_cast<rlim_t>(s.memoryLimit)};
        setrlimit(RLIMIT_AS, &limit);
    }
    // The streams are already open by now, so the tool can write to files that "nobody" could not
    // open itself.
    if (s.asOrdinaryUser && geteuid() == 0 && !becomeNobody())
        _exit(126);
    for (const int signal : s.ignoredSignals)
        std::signal(signal, SIG_IGN);
    for (const auto& [name, value] : s.environment)
        setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> argv{FERROVOX_RENDER_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers refer to the strings in argv, so argv must not change once they are taken.
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execve(FERROVOX_RENDER_TOOL, cargv.data(), environ);
    _exit(127);
}

pid_t start(const std::vector<std::string>& args, const RunSettings& s, const fs::path& out,
            const fs::path& err) {
    int feed[2] = {-1, -1};
    if (s.stdinPipe && pipe(feed) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // The tool must not hold the write end of its own pipe, or it would never see end of file.
        if (feed[1] >= 0)
            close(feed[1]);
        becomeTool(args, s, out, err, feed[0]);
    }
    if (s.stdinPipe) {
        // With the read end left only to the tool, an early exit of the tool breaks the pipe and
        // stops the feeder instead of leaving it blocked on a full pipe.
        close(feed[0]);
        // A feeder process copies the file into the pipe, so the tool really reads a pipe.
        const pid_t feeder = fork();
        if (feeder == 0) {
            const std::string bytes = readBytes(s.stdinFile);
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t n = write(feed[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    _exit(1);
                done += static_cast<std::size_t>(n);
            }
            _exit(0);
        }
        close(feed[1]);
        // Waiting here reaps the feeder, but also means that start returns only when the pipe has
        // taken the whole file or the feeder has stopped early.
        waitpid(feeder, nullptr, 0);
    }
    return pid;
}
} // namespace

uid_t nobodyUser() {
    const passwd* user = getpwnam("nobody");
    return user ? user->pw_uid : 65534;
}

gid_t nobodyGroup() {
    const passwd* user = getpwnam("nobody");
    return user ? user->pw_gid : 65534;
}

bool canRunAsOrdinaryUser() {
    if (geteuid() != 0)
        return true;
    // Nor where the build sits in a folder only its owner may enter (a clone made with mktemp -d).
    const pid_t pid = fork();
    // Giving up root cannot be undone, so a child tries it and reports by exit code; a failed fork
    // counts as no.
    if (pid == 0)
        _exit(becomeNobody() && access(FERROVOX_RENDER_TOOL, X_OK) == 0 ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reaps the process, so call it once per ID, and never with the -1 of a failed start, which
// waitpid takes to mean any child. A tool killed by signal 9 gives 128 + 9 = 137.
int waitTool(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t startTool(const std::vector<std::string>& args, const RunSettings& settings) {
    return start(args, settings, "/dev/null", settings.stderrFile);
}

ToolRun runTool(const std::vector<std::string>& args, const RunSettings& settings) {
    const fs::path dir = makeTestDir();
    const fs::path outFile = dir / "stdout", errFile = dir / "stderr";
    ToolRun run;
    const pid_t pid = start(args, settings, outFile, errFile);
    // The default exitCode of -1 stays, a value waitTool cannot return.
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << FERROVOX_RENDER_TOOL;
        return run;
    }
    run.exitCode = waitTool(pid);
    if (settings.stdoutFile.empty())
        run.out = readBytes(outFile);
    run.err = readBytes(errFile);
    fs::remove_all(dir);
    return run;
}

ToolRun runTool(const std::vector<std::string>& args, const fs::path& cwd) {
    RunSettings settings;
    settings.cwd = cwd;
    return runTool(args, settings);
}

// Needs at least one channel and equal lengths, since the first channel sets the frame count for
// them all.
void writeAudio(const fs::path& path, const std::vector<std::vector<double>>& channels, int rate,
                int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const std::size_t frames = channels[0].size();
    std::vector<double> interleaved(frames * channels.size());
    // With 2 channels, frame 3 of channel 1 lands at 3 * 2 + 1 = 7.
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels.size(); ++c)
            interleaved[i * channels.size() + c] = channels[c][i];
    EXPECT_EQ(sf_writef_double(f, interleaved.data(), static_cast<sf_count_t>(frames)),
              static_cast<sf_count_t>(frames));
    sf_close(f);
}

Audio readAudio(const fs::path& path) {
    Audio a;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &a.info);
    if (!f) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return a;
    }
    const auto channels = static_cast<std::size_t>(a.info.channels);
    std::vector<double> interleaved;
    std::size_t frames = 0;
    if (a.info.frames == SF_COUNT_MAX) { // a stream of unknown length: read to its end
        // Only the n frames obtained are appended, since the last block may be short and its tail
        // then holds old samples.
        std::vector<double> block(4096 * channels);
        for (sf_count_t n; (n = sf_readf_double(f, block.data(), 4096)) > 0;
             frames += static_cast<std::size_t>(n))
            interleaved.insert(interleaved.end(), block.begin(),
                               block.begin() +
                                   static_cast<std::ptrdiff_t>(static_cast<std::size_t>(n) * channels));
    } else {
        frames = static_cast<std::size_t>(a.info.frames);
        interleaved.resize(frames * channels);
        EXPECT_EQ(sf_readf_double(f, interleaved.data(), a.info.frames), a.info.frames);
    }
    sf_close(f);
    a.channels.assign(channels, std::vector<double>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c)
            a.channels[c][i] = interleaved[i * channels + c];
    return a;
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    // Anything that is not a regular file gets a fixed marker instead of bytes, so an added or
    // removed empty folder shows up too.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        files[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? readBytes(e.path()) : "<folder>";
    return files;
}

::testing::AssertionResult unchanged(const fs::path& dir, const std::map<std::string, std::string>& before) {
    const auto now = snapshot(dir);
    std::string changes;
    for (const auto& [name, bytes] : now) {
        const auto was = before.find(name);
        if (was == before.end())
            changes += " added " + name + ";";
        else if (was->second != bytes)
            changes += " changed " + name + ";";
    }
    // Removed names are missing from now, so the first pass cannot find them.
    for (const auto& [name, bytes] : before)
        if (!now.count(name))
            changes += " removed " + name + ";";
    if (changes.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << dir << ":" << changes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

fs::path makeTestDir() {
    static int counter = 0;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "render";
    // Names of parameterised tests contain slashes, which would make nested folders: A/B.C/0
    // becomes A_B.C_0.
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.')
            c = '_';
    // The process ID separates test programs running at once, the counter separates calls within
    // one.
    const fs::path dir = fs::temp_directory_path() / ("fvrender-" + std::to_string(getpid()) + "-" +
                                                      std::to_string(counter++) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

::testing::AssertionResult sameSamples(const std::vector<std::vector<double>>& actual,
                                       const std::vector<std::vector<double>>& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " channels, expected " << expected.size();
    for (std::size_t c = 0; c < actual.size(); ++c) {
        if (actual[c].size() != expected[c].size())
            return ::testing::AssertionFailure() << "channel " << c << ": " << actual[c].size()
                                                 << " frames, expected " << expected[c].size();
        // Comparing bytes tells 0.0 from -0.0, which == would call equal, and accepts NaNs with
        // identical bits.
        for (std::size_t i = 0; i < actual[c].size(); ++i)
            if (std::memcmp(&actual[c][i], &expected[c][i], sizeof(double)) != 0)
                return ::testing::AssertionFailure() << "channel " << c << " frame " << i << ": "
                                                     << actual[c][i] << ", expected " << expected[c][i];
    }
    return ::testing::AssertionSuccess();
}

} // namespace ferrovox::render::testing
