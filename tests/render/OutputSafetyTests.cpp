// Nothing lost and nothing left half-written: write errors in every format, termination
// signals wherever the tool is, outputs refused before any work, and the output targets that
// need care (links, write-protected files, long names, empty inputs, more than 4 GiB).
#include "CommandLine.h"
#include "Errors.h"
#include "GoldenRender.h"
#include "OutputFormat.h"
#include "ToolHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using namespace ferrovox::render::testing;
namespace fs = std::filesystem;
namespace render = ferrovox::render;

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

std::vector<std::vector<double>> material(std::uint32_t channels, std::uint32_t frames, int rate = 44100) {
    return ferrovox::golden::testSignal(channels, frames, rate, 1);
}

// Every format fails the render when the file cannot grow (here: the file size limit), with
// exit code 1, a message saying so, and no file left. libsndfile's MPEG writer itself does not
// report such a failure.
class WriteFailure : public ToolTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WriteFailure, FailsTheRenderAndLeavesNoFile) {
    writeAudio(dir / "in.wav", material(2, 44100 * 20), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto before = snapshot(dir);
    RunSettings limited;
    limited.fileSizeLimit = 64 * 1024;
    const std::string out = std::string("out.") + GetParam();
    const ToolRun run = runTool({path("in.wav"), path(out), "-q"}, limited);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(out + ": cannot write: the file is larger than"), std::string::npos) << run.err;
    EXPECT_TRUE(unchanged(dir, before));
}
INSTANTIATE_TEST_SUITE_P(Formats, WriteFailure,
                         ::testing::Values("wav", "aiff", "flac", "mp3", "ogg", "caf", "w64"));

// A full disk, for real: a 1 MiB file system of the test's own (skipped where the system
// does not let an ordinary process mount one in a namespace of its own).
TEST_F(ToolTest, AFullDiskFailsTheRenderAndSaysSo) {
    writeAudio(dir / "in.wav", material(2, 44100 * 60), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    fs::create_directory(dir / "small");
    for (const char* out : {"out.mp3", "out.flac", "out.wav"}) {
        writeBytes(dir / "full.sh", "mount -t tmpfs -o size=1m none \"$1\" || exit 99\n"
                                    "\"$2\" \"$3\" \"$1/$4\" -q 2>\"$5\"\n"
                                    "echo $? > \"$6\"\n"
                                    "ls -A \"$1\" > \"$7\"\n");
        const std::string command = "unshare -rm sh '" + path("full.sh") + "' '" + path("small") + "' '" +
                                    FERROVOX_RENDER_TOOL + "' '" + path("in.wav") + "' " + out + " '" +
                                    path("err") + "' '" + path("rc") + "' '" + path("left") + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0 || !fs::exists(dir / "rc"))
            GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(readBytes(dir / "rc"), "1\n") << out;
        EXPECT_NE(readBytes(dir / "err").find(std::string(out) + ": cannot write: the disk is full"),
                  std::string::npos)
            << readBytes(dir / "err");
        EXPECT_EQ(readBytes(dir / "left"), "") << out; // neither the output nor a temporary file
    }
}

// Waits up to `seconds` for the tool to end; kills it and fails the test if it does not.
int waitOrKill(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "the tool did not end within " << seconds << " s";
    return -1;
}

// SIGINT, SIGTERM and SIGHUP end the tool with 128 + the signal and leave the folder as it was,
// whether it is waiting for input on a pipe or in the middle of writing.
struct SignalCase {
    int signal;
    bool blockedOnInput;
    std::string name() const {
        return std::string(sigabbrev_np(signal)) + (blockedOnInput ? "_BlockedOnAPipe" : "_WhileWriting");
    }
    friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name(); }
};
class Termination : public ToolTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Termination, EndsTheToolAndLeavesNothingBehind) {
    const auto& c = GetParam();
    writeBytes(dir / "out.wav", "an earlier render");
    std::vector<std::string> args{"-", path("out.wav"), "-q"};
    int feeder = -1;
    if (c.blockedOnInput) {
        ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
        args[0] = path("fifo");
    } else {
        writeAudio(dir / "long.wav", material(1, 8000 * 600, 8000), 8000, kFloatWav); // ten minutes
        args[0] = path("long.wav");
    }
    const auto before = snapshot(dir);
    const pid_t pid = startTool(args);
    if (c.blockedOnInput) {
        feeder = open(path("fifo").c_str(), O_WRONLY); // the tool is now reading: it waits for more
        ASSERT_GE(feeder, 0);
        ASSERT_EQ(write(feeder, "RIFF", 4), 4);
        usleep(100 * 1000);
    } else {
        // Once the temporary file exists the render is under way.
        bool started = false;
        for (int i = 0; i < 4000 && !started; ++i) {
            for (const auto& e : fs::directory_iterator(dir))
                started = started || e.path().filename().string().rfind(".out.wav.", 0) == 0;
            if (!started)
                usleep(1000);
        }
        ASSERT_TRUE(started);
    }
    kill(pid, c.signal);
    EXPECT_EQ(waitOrKill(pid, 5), 128 + c.signal);
    if (feeder >= 0)
        close(feeder);
    EXPECT_TRUE(unchanged(dir, before));
}
INSTANTIATE_TEST_SUITE_P(Signals, Termination,
                         ::testing::Values(SignalCase{SIGINT, true}, SignalCase{SIGTERM, true},
                                           SignalCase{SIGHUP, true}, SignalCase{SIGTERM, false},
                                           SignalCase{SIGHUP, false}),
                         [](const auto& c) { return c.param.name(); });

// Every output target is checked before the render: a preset that cannot be saved stops the
// tool before any audio is written.
TEST_F(ToolTest, ASavePresetThatCannotBeWrittenStopsTheRenderBeforeItStarts) {
    writeAudio(dir / "in.wav", material(2, 2000), 44100, kFloatWav);
    const auto before = snapshot(dir);
    const std::string tooLong = path(std::string(300, 'p') + ".txt");
    const ToolRun run = runTool({path("in.wav"), path("out.wav"), "--save-preset", tooLong});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("the file name is too long"), std::string::npos) << run.err;
    EXPECT_TRUE(unchanged(dir, before));
}

// An output name within the file system's limit works, however little room that leaves.
TEST_F(ToolTest, AnOutputNameAtTheLengthLimitWorks) {
    writeAudio(dir / "in.wav", material(2, 2000), 44100, kFloatWav);
    const std::string name = std::string(255 - 4, 'n') + ".wav";
    const ToolRun run = runTool({path("in.wav"), path(name), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readAudio(dir / name).frames(), 2000u);
    EXPECT_EQ(snapshot(dir).size(), 2u);
}

// An output that is a symbolic link: the file it points to is replaced and the link stays.
TEST_F(ToolTest, AnOutputThatIsALinkWritesTheLinksTarget) {
    writeAudio(dir / "in.wav", material(2, 2000), 44100, kFloatWav);
    fs::create_directory(dir / "takes");
    writeBytes(dir / "takes" / "mix.wav", "an earlier render");
    fs::create_symlink("takes/mix.wav", dir / "latest.wav");
    fs::create_symlink("takes/new.wav", dir / "dangling.wav");
    ASSERT_EQ(runTool({path("in.wav"), path("latest.wav"), "-q"}).exitCode, 0);
    ASSERT_EQ(runTool({path("in.wav"), path("dangling.wav"), "-q"}).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "latest.wav"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.wav"));
    EXPECT_EQ(readAudio(dir / "takes" / "mix.wav").frames(), 2000u);
    EXPECT_EQ(readAudio(dir / "takes" / "new.wav").frames(), 2000u);
    EXPECT_EQ(snapshot(dir / "takes").size(), 2u);
}

// A write-protected output is refused unless --force, which replaces it and keeps its mode.
TEST_F(ToolTest, AWriteProtectedOutputNeedsForce) {
    writeAudio(dir / "in.wav", material(2, 2000), 44100, kFloatWav);
    writeBytes(dir / "out.wav", "a protected master");
    fs::permissions(dir / "out.wav", fs::perms::owner_read | fs::perms::group_read);
    const auto before = snapshot(dir);
    const ToolRun refused = runTool({path("in.wav"), path("out.wav"), "-q"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("out.wav: is write-protected; give --force"), std::string::npos)
        << refused.err;
    EXPECT_TRUE(unchanged(dir, before));

    const ToolRun forced = runTool({path("in.wav"), path("out.wav"), "-q", "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(readAudio(dir / "out.wav").frames(), 2000u);
    EXPECT_EQ(fs::status(dir / "out.wav").permissions(), fs::perms::owner_read | fs::perms::group_read);
}

// An input without frames gives a valid empty file where the format has one, and is refused
// (exit 2, nothing written) where the writer makes no valid file without audio.
struct EmptyCase {
    const char* output;
    bool refused;
};
class EmptyInput : public ToolTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyInput, GivesAValidEmptyFileOrIsRefused) {
    writeAudio(dir / "empty.wav", {{}, {}}, 48000, kFloatWav);
    const auto before = snapshot(dir);
    const ToolRun run = runTool({path("empty.wav"), path(GetParam().output), "-q"});
    if (GetParam().refused) {
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("holds no audio frames"), std::string::npos) << run.err;
        EXPECT_TRUE(unchanged(dir, before));
    } else {
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio out = readAudio(dir / GetParam().output);
        EXPECT_EQ(out.info.channels, 2);
        EXPECT_EQ(out.frames(), 0u);
    }
}
INSTANTIATE_TEST_SUITE_P(Formats, EmptyInput,
                         ::testing::Values(EmptyCase{"out.flac", true}, EmptyCase{"out.mp3", true},
                                           EmptyCase{"out.opus", true}, EmptyCase{"out.wav", false},
                                           EmptyCase{"out.aiff", false}, EmptyCase{"out.ogg", false}),
                         [](const auto& c) {
                             std::string n = c.param.output;
                             return n.substr(n.find('.') + 1);
                         });

// A WAV output whose audio passes 4 GiB is RF64 where the input's length is known from its
// samples; AIFF, whose sizes are 32-bit as well, is refused; smaller outputs stay plain WAV. A
// length that is only an estimate or unknown decides nothing before the render.
TEST(OutputFormat, AudioPast4GiBIsRf64ForWavAndRefusedForAiff) {
    render::FormatRequest r;
    r.name = "long.wav";
    r.type = "wav";
    r.sampleFormat = render::SampleFormat::Double;
    r.sampleFormatName = "double";
    r.input.samplerate = 44100;
    r.input.channels = 2;
    r.input.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    r.input.frames = 2LL * 3600 * 44100; // two hours: 5.08 GB of doubles
    r.lengthTrusted = true;
    const render::FormatChoice twoHours = render::chooseOutputFormat(r);
    EXPECT_EQ(twoHours.format, SF_FORMAT_RF64 | SF_FORMAT_DOUBLE);
    EXPECT_NE(twoHours.note.find("RF64"), std::string::npos);

    r.input.frames = 3600LL * 44100; // one hour: 2.5 GB
    EXPECT_EQ(render::chooseOutputFormat(r).format, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);

    r.input.frames = 2LL * 3600 * 44100;
    r.name = "long.aiff";
    r.type = "aiff";
    try {
        render::chooseOutputFormat(r);
        ADD_FAILURE() << "AIFF past 4 GiB accepted";
    } catch (const render::RenderError& e) {
        EXPECT_EQ(e.exitCode(), render::kUserErrorExit);
        EXPECT_NE(std::string(e.what()).find("at most 4 GiB"), std::string::npos) << e.what();
    }

    r.lengthTrusted = false;
    for (const sf_count_t frames : {sf_count_t{2LL * 3600 * 44100}, SF_COUNT_MAX}) {
        r.input.frames = frames;
        r.name = "long.aiff";
        r.type = "aiff";
        EXPECT_EQ(render::chooseOutputFormat(r).format, SF_FORMAT_AIFF | SF_FORMAT_DOUBLE);
        r.name = "long.wav";
        r.type = "wav";
        EXPECT_EQ(render::chooseOutputFormat(r).format, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    }
}

} // namespace
