#include <gtest/gtest.h>

#include "ToolHarness.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace ferrovox::render::testing {

ToolRun runTool(const std::vector<std::string>& args, const fs::path& cwd) {
    const fs::path dir = makeTestDir();
    const fs::path outFile = dir / "stdout", errFile = dir / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<std::string> argv{FERROVOX_RENDER_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    ToolRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, FERROVOX_RENDER_TOOL, &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << FERROVOX_RENDER_TOOL << ": " << std::strerror(spawned);
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readBytes(outFile);
    run.err = readBytes(errFile);
    fs::remove_all(dir);
    return run;
}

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
    const auto frames = static_cast<std::size_t>(a.info.frames);
    const auto channels = static_cast<std::size_t>(a.info.channels);
    std::vector<double> interleaved(frames * channels);
    EXPECT_EQ(sf_readf_double(f, interleaved.data(), a.info.frames), a.info.frames);
    sf_close(f);
    a.channels.assign(channels, std::vector<double>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c)
            a.channels[c][i] = interleaved[i * channels + c];
    return a;
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        files[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? readBytes(e.path()) : "<folder>";
    return files;
}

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
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.')
            c = '_';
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
        for (std::size_t i = 0; i < actual[c].size(); ++i)
            if (std::memcmp(&actual[c][i], &expected[c][i], sizeof(double)) != 0)
                return ::testing::AssertionFailure() << "channel " << c << " frame " << i << ": "
                                                     << actual[c][i] << ", expected " << expected[c][i];
    }
    return ::testing::AssertionSuccess();
}

} // namespace ferrovox::render::testing
