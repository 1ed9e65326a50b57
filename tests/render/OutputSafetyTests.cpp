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

// Waits until the tool has created its temporary output beside `output` in `dir`.
bool renderUnderWay(const fs::path& dir, const std::string& output) {
    for (int i = 0; i < 4000; ++i) {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("." + output + ".", 0) == 0)
                return true;
        usleep(1000);
    }
    return false;
}

// A termination signal that was ignored when the tool started (nohup's SIGHUP, SIGINT in a
// script's background job) stays ignored: the render goes on to the end.
class IgnoredSignal : public ToolTest, public ::testing::WithParamInterface<int> {};

TEST_P(IgnoredSignal, StaysIgnoredAndTheRenderCompletes) {
    writeAudio(dir / "long.wav", material(1, 8000 * 300, 8000), 8000, kFloatWav); // five minutes
    RunSettings nohup;
    nohup.ignoredSignals = {GetParam()};
    const pid_t pid = startTool({path("long.wav"), path("out.wav"), "-q"}, nohup);
    ASSERT_TRUE(renderUnderWay(dir, "out.wav"));
    kill(pid, GetParam());
    EXPECT_EQ(waitOrKill(pid, 60), 0);
    EXPECT_EQ(readAudio(dir / "out.wav").frames(), 8000u * 300);
}
INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal, ::testing::Values(SIGHUP, SIGINT, SIGTERM),
                         [](const auto& c) { return std::string(sigabbrev_np(c.param)); });

// A signal in a batch names the outputs that were complete but not yet reported (the reports
// come in input order, and the first input is still rendering): they are kept.
TEST_F(ToolTest, ASignalInABatchNamesTheCompleteOutputsItKeeps) {
    fs::create_directories(dir / "out");
    writeAudio(dir / "a.wav", material(1, 8000 * 600, 8000), 8000, kFloatWav); // long, at one frame a call
    writeAudio(dir / "b.wav", material(2, 3000), 44100, kFloatWav);
    writeAudio(dir / "c.wav", material(2, 2000), 44100, kFloatWav);
    RunSettings settings;
    settings.stderrFile = dir / "err";
    const pid_t pid = startTool(
        {path("a.wav"), path("b.wav"), path("c.wav"), "-o", path("out"), "--jobs", "2", "--block", "1"},
        settings);
    for (int i = 0; i < 4000 && !(fs::exists(dir / "out" / "b.wav") && fs::exists(dir / "out" / "c.wav"));
         ++i)
        usleep(1000);
    usleep(100 * 1000);
    kill(pid, SIGINT);
    EXPECT_EQ(waitOrKill(pid, 5), 128 + SIGINT);
    ASSERT_FALSE(fs::exists(dir / "out" / "a.wav")) << "the long render ended before the signal";
    const std::string err = readBytes(dir / "err");
    for (const char* name : {"b.wav", "c.wav"}) {
        EXPECT_NE(err.find(path("out/") + name + ": complete before the signal; kept"), std::string::npos)
            << err;
        EXPECT_EQ(readAudio(dir / "out" / name).info.channels, 2);
    }
    EXPECT_EQ(snapshot(dir / "out").size(), 2u);
}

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

// What replacing needs is checked before the render: a folder this user cannot write in is
// refused (exit 2) and named, also behind a link, with no --force hint, which cannot help.
TEST_F(ToolTest, AnOutputFolderThatCannotBeWrittenIsRefusedAndNamed) {
    if (!canRunAsOrdinaryUser())
        GTEST_SKIP() << "runs as root and cannot become an ordinary user, whom permissions bind";
    writeAudio(dir / "in.wav", material(2, 2000), 44100, kFloatWav);
    fs::create_directory(dir / "locked");
    writeBytes(dir / "locked" / "old.wav", "a protected master");
    fs::permissions(dir / "locked" / "old.wav", fs::perms::owner_read);
    fs::create_symlink("locked/new.wav", dir / "link.wav");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    const auto before = snapshot(dir);
    RunSettings ordinary;
    ordinary.asOrdinaryUser = true; // root writes anywhere
    for (const std::string out : {"locked/new.wav", "locked/old.wav", "link.wav"}) {
        const ToolRun run = runTool({path("in.wav"), path(out), "-q", "--force"}, ordinary);
        EXPECT_EQ(run.exitCode, 2) << out << ": " << run.err;
        EXPECT_NE(run.err.find(path(out) + ": cannot write in the folder \"" + path("locked") +
                               "\" (permission denied)"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("--force"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(unchanged(dir, before));
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

// In a sticky folder (as /tmp is) only a file's owner may replace it, however writable the
// file is: refused before the render, not after it. Needs root to make another user's file.
TEST_F(ToolTest, AnotherUsersFileInAStickyFolderIsRefusedBeforeTheRender) {
    if (geteuid() != 0 || !canRunAsOrdinaryUser())
        GTEST_SKIP() << "needs root that can become an ordinary user, to make a file of another user's";
    writeAudio(dir / "in.wav", material(2, 2000), 44100, kFloatWav);
    fs::create_directory(dir / "shared");
    writeBytes(dir / "shared" / "out.wav", "root's render");
    fs::permissions(dir / "shared" / "out.wav", fs::perms::all & ~fs::perms::owner_exec &
                                                    ~fs::perms::group_exec & ~fs::perms::others_exec); // 0666
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    const auto before = snapshot(dir);
    RunSettings ordinary;
    ordinary.asOrdinaryUser = true;
    const ToolRun run = runTool({path("in.wav"), path("shared/out.wav"), "-q"}, ordinary);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("belongs to another user, and in the folder \"" + path("shared") + "\" (sticky"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("--force"), std::string::npos) << run.err;
    EXPECT_TRUE(unchanged(dir, before));
}

// A replaced output keeps its mode and owner (the owner where the process may give it: root).
TEST_F(ToolTest, AReplacedOutputKeepsItsOwnerAndMode) {
    if (geteuid() != 0 || !canRunAsOrdinaryUser())
        GTEST_SKIP() << "needs root that may give files to another user";
    writeAudio(dir / "in.wav", material(2, 2000), 44100, kFloatWav);
    writeBytes(dir / "out.wav", "nobody's earlier render");
    ASSERT_EQ(chown(path("out.wav").c_str(), nobodyUser(), nobodyGroup()), 0);
    ASSERT_EQ(chmod(path("out.wav").c_str(), 0640), 0);
    const ToolRun run = runTool({path("in.wav"), path("out.wav"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readAudio(dir / "out.wav").frames(), 2000u);
    struct stat st {};
    ASSERT_EQ(stat(path("out.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobodyUser());
    EXPECT_EQ(st.st_gid, nobodyGroup());
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// An output with another hard link is rewritten in place: both names give the new audio.
TEST_F(ToolTest, AHardLinkedOutputIsRewrittenSoEveryNameGetsTheNewAudio) {
    writeAudio(dir / "in.wav", material(2, 2000), 44100, kFloatWav);
    writeAudio(dir / "out.wav", material(1, 99000), 44100, kFloatWav); // longer than the new render
    fs::create_hard_link(dir / "out.wav", dir / "other.wav");
    const ToolRun run = runTool({path("in.wav"), path("out.wav"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::equivalent(dir / "out.wav", dir / "other.wav"));
    EXPECT_EQ(fs::hard_link_count(dir / "out.wav"), 2u);
    const Audio other = readAudio(dir / "other.wav");
    EXPECT_EQ(other.info.channels, 2);
    EXPECT_EQ(other.frames(), 2000u);
    EXPECT_EQ(readBytes(dir / "other.wav"), readBytes(dir / "out.wav"));
    EXPECT_EQ(snapshot(dir).size(), 3u); // no temporary file left
}

// A temporary file that a killed run left (kill -9 gives no chance to clean up) is removed by
// the next run into that folder; one whose process still runs, and other hidden files, stay.
TEST_F(ToolTest, TheNextRunRemovesTheTemporaryFileOfAKilledRun) {
    writeAudio(dir / "long.wav", material(1, 8000 * 600, 8000), 8000, kFloatWav);
    writeAudio(dir / "in.wav", material(2, 2000), 44100, kFloatWav);
    const pid_t pid = startTool({path("long.wav"), path("out.wav"), "-q"});
    ASSERT_TRUE(renderUnderWay(dir, "out.wav"));
    kill(pid, SIGKILL);
    waitTool(pid);
    std::string leftover;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".out.wav.ferrovox-" + std::to_string(pid) + "-", 0) == 0)
            leftover = e.path().filename().string();
    ASSERT_FALSE(leftover.empty()) << "the killed run left no temporary file";
    const std::string live = ".take.wav.ferrovox-" + std::to_string(getpid()) + "-abc123"; // this test runs
    writeBytes(dir / live, "a live render's");
    writeBytes(dir / ".notes.ferrovox-1-x", "not ours: no six-character tail");
    writeBytes(dir / ".out.wav.AbC123", "not ours: no process in the name");

    const ToolRun run = runTool({path("in.wav"), path("new.wav"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(dir / leftover));
    EXPECT_TRUE(fs::exists(dir / live));
    EXPECT_TRUE(fs::exists(dir / ".notes.ferrovox-1-x"));
    EXPECT_TRUE(fs::exists(dir / ".out.wav.AbC123"));
    EXPECT_EQ(readAudio(dir / "new.wav").frames(), 2000u);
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
