// Helpers for driving the ferrovox-render executable from tests: run it with arguments and
// capture its exit code and output, write and read audio files, and snapshot a folder.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ferrovox::render::testing {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the tool with `args`, stdout and stderr captured, in `cwd` when given.
ToolRun runTool(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

// The same with more control over the process.
struct RunSettings {
    std::filesystem::path cwd;
    std::filesystem::path stdinFile;  // standard input from this file (else /dev/null)
    bool stdinPipe = false;           // ... fed through a pipe rather than opened directly
    std::filesystem::path stdoutFile; // standard output into this file, not captured (binary output)
    bool stdoutAppend = false;        // ... appended to it (">>") rather than replacing it
    long long fileSizeLimit = -1;     // RLIMIT_FSIZE in bytes
    long long memoryLimit = -1;       // RLIMIT_AS in bytes
    std::vector<int> ignoredSignals;  // set to SIG_IGN before the tool starts (as nohup does)
    std::filesystem::path stderrFile; // for startTool: standard error into this file (else /dev/null)
    long long openFileLimit = -1;     // RLIMIT_NOFILE
    long long cpuSeconds = -1;        // RLIMIT_CPU
    bool asOrdinaryUser = false;      // run as root, the tool runs as "nobody", bound by permissions
    std::vector<std::pair<std::string, std::string>> environment; // set for the tool alone
};

// The user "nobody", whom tests that need an ordinary user run the tool as when they run as root.
uid_t nobodyUser();
gid_t nobodyGroup();
// Whether asOrdinaryUser can take effect: not root, or root that may become "nobody" (not so in
// a user namespace that maps root alone).
bool canRunAsOrdinaryUser();
ToolRun runTool(const std::vector<std::string>& args, const RunSettings& settings);

// Starts the tool and returns its process ID; wait with waitTool.
pid_t startTool(const std::vector<std::string>& args, const RunSettings& settings = {});
int waitTool(pid_t pid); // the exit code, or 128 + the signal that ended it

struct Audio {
    SF_INFO info{};
    std::vector<std::vector<double>> channels; // channel-major
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// `format` is a full libsndfile format (major | subtype). Fails the test on error.
void writeAudio(const std::filesystem::path& path, const std::vector<std::vector<double>>& channels, int rate,
                int format);
Audio readAudio(const std::filesystem::path& path);

// Every file in a folder with its bytes: equal snapshots mean nothing was created or changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);
std::string readBytes(const std::filesystem::path& path);
// Whether the folder still holds exactly `before`; names the files added, removed or changed.
::testing::AssertionResult unchanged(const std::filesystem::path& dir,
                                     const std::map<std::string, std::string>& before);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

// A fresh, empty folder under the system's temporary folder.
std::filesystem::path makeTestDir();

// A fixture with its own folder, removed after the test.
class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = makeTestDir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

// Bitwise equality of two renders; reports the first differing sample.
::testing::AssertionResult sameSamples(const std::vector<std::vector<double>>& actual,
                                       const std::vector<std::vector<double>>& expected);

} // namespace ferrovox::render::testing
