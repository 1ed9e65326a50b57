// Several inputs in one command, and standard input and output: each output is the same bytes
// as a render of that file alone, file to file.
#include "GoldenRender.h"
#include "ToolHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace ferrovox::render::testing;
namespace fs = std::filesystem;

// These tests write generated audio into the fixture's directory, run the render tool on it and
// compare whole output files byte by byte. The expected bytes come from the tool itself: a plain
// run with one input file and one output file is the reference that a batch or a stream run has to
// match. Messages and exit codes are checked as well, since a batch can fail for one input and
// still write the others. The signal helper works at 44100 Hz, the rate given to each writeAudio
// call here, and its variant tells one input from another.
std::vector<std::vector<double>> material(std::uint32_t channels, std::uint32_t frames,
                                          std::uint32_t variant) {
    return ferrovox::golden::testSignal(channels, frames, 44100.0, variant);
}

// A batch: stereo and multichannel files in several formats, one unreadable file among them.
// Each output equals the render of its file alone; the bad file fails alone; the summary counts.
TEST_F(ToolTest, ABatchRendersEachFileAsItWouldBeRenderedAlone) {
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "alone");
    // The position in this list is also the variant: c.wav (2) gets 6 channels, e.wav (4) gets 1
    // and the rest 2, with lengths from 5000 frames for a.wav to 10000 for f.caf.
    const std::vector<std::pair<std::string, int>> files{
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},  {"b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16}, {"d.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"e.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE}, {"f.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT},
    };
    std::vector<std::string> args;
    std::uint32_t variant = 0;
    for (const auto& [name, format] : files) {
        const std::uint32_t channels = variant == 2 ? 6 : variant == 4 ? 1 : 2;
        writeAudio(dir / "in" / name, material(channels, 5000 + 1000 * variant, variant), 44100, format);
        args.push_back((dir / "in" / name).string());
        ++variant;
    }
    writeBytes(dir / "in" / "broken.wav", "not audio at all, only a few words of text");
    // Index 3 puts the bad file after c.wav, so d.aiff, e.wav and f.caf show that the inputs
    // behind a failure are still rendered. It stays out of the files list, which the comparison
    // loop below walks.
    args.insert(args.begin() + 3, (dir / "in" / "broken.wav").string());
    // The batch and the single renders share these settings; with different ones the bytes could
    // not be compared.
    const std::vector<std::string> settings{"--set", "Thresh=0.5", "--set", "More=0.4", "--block", "300"};

    std::vector<std::string> batch = args;
    batch.insert(batch.end(), {"-o", path("out"), "--suffix", "-fv", "--jobs", "3"});
    batch.insert(batch.end(), settings.begin(), settings.end());
    const ToolRun run = runTool(batch);
    // Exit code 3 means that some inputs failed and the others were written; the next test expects
    // 2 for a command refused as a whole.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("broken.wav: cannot read it as audio"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 of 7 files failed"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("7 files: 6 written, 1 failed;"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("x real time"), std::string::npos) << run.out;
    // The reports come in the order of the inputs.
    EXPECT_LT(run.out.find("a.wav ->"), run.out.find("b.flac ->"));
    EXPECT_LT(run.out.find("e.wav ->"), run.out.find("f.caf ->"));

    for (const auto& [name, format] : files) {
        const fs::path in = dir / "in" / name;
        // The suffix goes between stem and extension, so c.wav becomes c-fv.wav.
        const std::string outName = in.stem().string() + "-fv" + in.extension().string();
        std::vector<std::string> alone{in.string(), (dir / "alone" / outName).string(), "-q"};
        alone.insert(alone.end(), settings.begin(), settings.end());
        ASSERT_EQ(runTool(alone).exitCode, 0) << name;
        EXPECT_EQ(readBytes(dir / "out" / outName), readBytes(dir / "alone" / outName)) << name;
    }
    EXPECT_EQ(snapshot(dir / "out").size(), files.size()); // and no temporary file
}

// Both inputs are called take.wav, so one output directory would need out/take.wav twice. The
// empty directory shows that the refusal comes before the first output is written.
TEST_F(ToolTest, ABatchRefusesTwoInputsThatWouldWriteOneFile) {
    fs::create_directories(dir / "x");
    fs::create_directories(dir / "y");
    fs::create_directories(dir / "out");
    writeAudio(dir / "x" / "take.wav", material(2, 1000, 1), 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudio(dir / "y" / "take.wav", material(2, 1000, 2), 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const ToolRun run = runTool({path("x/take.wav"), path("y/take.wav"), "-o", path("out")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("would be written here"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(dir / "out"));

    // --type chooses every output's type and extension.
    const ToolRun typed = runTool({path("x/take.wav"), "-o", path("out"), "--type", "flac", "-q"});
    ASSERT_EQ(typed.exitCode, 0) << typed.err;
    // The mask drops the encoding bits: only the container is checked here, not the bit depth
    // chosen for the float input.
    EXPECT_EQ(readAudio(dir / "out" / "take.flac").info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
}

// An input without an extension gives an output of its own type, under its own name.
TEST_F(ToolTest, ABatchInputWithoutAnExtensionKeepsItsType) {
    fs::create_directories(dir / "out");
    writeAudio(dir / "take", material(2, 3000, 1), 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeAudio(dir / "b.wav", material(2, 2000, 2), 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const ToolRun run = runTool({path("take"), path("b.wav"), "-o", path("out"), "--suffix", "_x", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio take = readAudio(dir / "out" / "take_x");
    EXPECT_EQ(take.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(take.frames(), 3000u);
    EXPECT_EQ(readAudio(dir / "out" / "b_x.wav").frames(), 2000u);
}

// A batch that cannot be written as asked is refused when it is planned (exit 2, nothing
// written), naming the input at fault: not found only once rendering has begun.
struct PlanCase {
    const char* name;
    std::vector<std::string> args; // "@" before a name puts the test's folder before it
    const char* message;
    friend void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }
};
class BatchPlan : public ToolTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(BatchPlan, RefusesBeforeRenderingAnything) {
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "out");
    for (const char* name : {"take.wav", "take_x.wav", "other.wav", "p.wav"})
        writeAudio(dir / "src" / name, material(2, 1000, 1), 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeBytes(dir / "src" / "p_x.wav", "Thresh=0.5\n"); // a preset with an audio file's name
    std::vector<std::string> args;
    for (const auto& a : GetParam().args)
        args.push_back(a[0] == '@' ? path(a.substr(1)) : a);
    const auto before = snapshot(dir);
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    const std::string expected = dir.string() + "/" + GetParam().message;
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    EXPECT_TRUE(unchanged(dir, before));
}
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchPlan,
    ::testing::Values(PlanCase{"SuffixGivesAnotherInputsName",
                               {"@src/take.wav", "@src/take_x.wav", "-o", "@src", "--suffix", "_x"},
                               "src/take_x.wav: the render of \""},
                      PlanCase{"SuffixGivesAPresetsName",
                               {"@src/p.wav", "@src/other.wav", "-o", "@src", "--suffix", "_x", "--preset",
                                "@src/p_x.wav"},
                               "src/p_x.wav: the render of \""},
                      PlanCase{"InputListedTwice",
                               {"@src/take.wav", "@src/other.wav", "@src/take.wav", "-o", "@out"},
                               "src/take.wav: is listed twice"},
                      PlanCase{"InputListedTwiceByTwoNames",
                               {"@src/take.wav", "@src/../src/take.wav", "-o", "@out"},
                               "src/../src/take.wav: is the same file as \""}),
    [](const auto& c) { return std::string(c.param.name); });

// More files at a time than the limit of open files allows: the tool renders fewer at a time
// and says so; every file is written.
TEST_F(ToolTest, ABatchKeepsItsJobsWithinTheLimitOfOpenFiles) {
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    std::vector<std::string> args;
    for (int i = 0; i < 40; ++i) {
        fs::path file = dir / "in" / std::to_string(i);
        file += ".wav";
        writeAudio(file, material(2, 20000, 1), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        args.push_back(file.string());
    }
    args.insert(args.end(), {"-o", path("out"), "--jobs", "40", "-q"});
    RunSettings limited;
    limited.openFileLimit = 30;
    const ToolRun run = runTool(args, limited);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("files at a time, as many as the limit of 30 open files allows"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(snapshot(dir / "out").size(), 40u);
}

// In a batch, an input that ends early is rendered and written like the others, and makes the
// exit code 4 (0 with --allow-partial); a file that failed outright still makes it 3.
TEST_F(ToolTest, ABatchWithACutOffInputExits4) {
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    writeAudio(dir / "in" / "whole.wav", material(2, 20000, 1), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string bytes = readBytes(dir / "in" / "whole.wav");
    writeBytes(dir / "in" / "cut.wav", bytes.substr(0, bytes.size() / 2));
    const std::vector<std::string> inputs{path("in/whole.wav"), path("in/cut.wav")};

    std::vector<std::string> args = inputs;
    args.insert(args.end(), {"-o", path("out"), "-q"});
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("cut.wav: is shorter than its header says"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(dir / "out" / "whole.wav"));
    EXPECT_TRUE(fs::exists(dir / "out" / "cut.wav"));

    args.push_back("--allow-partial");
    EXPECT_EQ(runTool(args).exitCode, 0);

    writeBytes(dir / "in" / "broken.wav", "no audio here");
    args.insert(args.begin(), path("in/broken.wav"));
    args.pop_back();
    args.push_back("--suffix");
    args.push_back("-2");
    EXPECT_EQ(runTool(args).exitCode, 3);
}

// "-" reads standard input (also a pipe) and writes standard output; the bytes are those of a
// file-to-file render. /dev/null takes a dry run.
struct StreamCase {
    const char* name;
    const char* file;
    int format;
    // Handed on as stdinPipe. A pipe cannot seek, so the tool has to manage with reading forward.
    bool pipe;
};
class Streams : public ToolTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(Streams, GiveTheBytesOfAFileToFileRender) {
    const auto& c = GetParam();
    writeAudio(dir / c.file, material(2, 30000, 3), 44100, c.format);
    ASSERT_EQ(runTool({path(c.file), path(std::string("ref-") + c.file), "-q"}).exitCode, 0);

    RunSettings streams;
    streams.stdinFile = dir / c.file;
    streams.stdinPipe = c.pipe;
    streams.stdoutFile = dir / "stdout.bin";
    const ToolRun run = runTool({"-", "-"}, streams);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readBytes(dir / "stdout.bin"), readBytes(dir / (std::string("ref-") + c.file)));
    EXPECT_NE(run.err.find("(standard input) -> (standard output)"), std::string::npos)
        << run.err; // the report

    const ToolRun dry = runTool({path(c.file), "/dev/null"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_NE(dry.out.find("-> /dev/null"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("not written (a dry run); would be "), std::string::npos) << dry.out;
    EXPECT_EQ(dry.out.find("written as"), std::string::npos) << dry.out;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Streams,
    ::testing::Values(StreamCase{"WavThroughPipes", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
                      StreamCase{"FlacThroughPipes", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
                      StreamCase{"AiffRedirected", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false}),
    [](const auto& c) { return std::string(c.param.name); });

// Standard input and output redirected from or into a file are that file: the tool refuses
// to write where it reads (exit 2), and every file is left as it was.
struct SameFileCase {
    const char* name;
    std::vector<std::string> args; // "{dir}/" is put before a name starting with '@'
    const char* stdinFrom;         // file standard input is redirected from, or nullptr
    const char* stdoutInto;        // file standard output is appended to (">>"), or nullptr
    const char* message;
    friend void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }
};
class SameFileThroughStreams : public ToolTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileThroughStreams, IsRefusedAndChangesNothing) {
    const auto& c = GetParam();
    for (const char* name : {"a.wav", "b.wav"})
        writeAudio(dir / name, material(2, 2000, 1), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeBytes(dir / "p.txt", "Thresh=0.5\n");
    std::vector<std::string> args;
    for (const auto& a : c.args)
        args.push_back(a[0] == '@' ? path(a.substr(1)) : a);
    RunSettings streams;
    if (c.stdinFrom)
        streams.stdinFile = dir / c.stdinFrom;
    if (c.stdoutInto) {
        streams.stdoutFile = dir / c.stdoutInto;
        streams.stdoutAppend = true;
    }
    const auto before = snapshot(dir);
    const ToolRun run = runTool(args, streams);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(unchanged(dir, before));
}
INSTANTIATE_TEST_SUITE_P(Cases, SameFileThroughStreams,
                         ::testing::Values(SameFileCase{"OutputIsStandardInput",
                                                        {"-", "@a.wav", "-q"},
                                                        "a.wav",
                                                        nullptr,
                                                        "a.wav: is the file standard input reads"},
                                           SameFileCase{"StandardOutputIsTheInput",
                                                        {"@b.wav", "-", "-q"},
                                                        nullptr,
                                                        "b.wav",
                                                        "standard output is redirected into"},
                                           SameFileCase{"StandardOutputIsStandardInput",
                                                        {"-", "-", "-q"},
                                                        "a.wav",
                                                        "a.wav",
                                                        "standard output is the file standard input reads"},
                                           SameFileCase{"StandardOutputIsThePreset",
                                                        {"@a.wav", "-", "--preset", "@p.txt"},
                                                        nullptr,
                                                        "p.txt",
                                                        "standard output is redirected into"},
                                           SameFileCase{"SavedPresetIsStandardInput",
                                                        {"-", "@b.wav", "--save-preset", "@a.wav"},
                                                        "a.wav",
                                                        nullptr,
                                                        "a.wav: is the file standard input reads"}),
                         [](const auto& c) { return std::string(c.param.name); });

// Past the 1 MiB held back at each end (the input's possible chunks after its audio, the
// output's exact header), an output type that can be streamed goes out while the input still
// comes in: a WAV with the sizes streaming writers leave, FLAC and AU. The samples are those of
// a file-to-file render, and the stream reads back whole.
class StreamedOutput : public ToolTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StreamedOutput, StartsBeforeTheInputEnds) {
    const std::string type = GetParam();
    constexpr std::uint32_t kFrames = 48000 * 30; // 30 s of mono float: 5.5 MiB
    const auto signal = material(1, kFrames, 5);
    std::string wav = "RIFF";
    auto put32 = [](std::string& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    };
    put32(wav, 0xFFFFFFFF);
    wav += "WAVEfmt ";
    for (std::uint32_t v : {16u, 3u | 1u << 16, 48000u, 48000u * 4, 4u | 32u << 16})
        put32(wav, v);
    wav += "data";
    put32(wav, 0xFFFFFFFF);
    for (double v : signal[0]) {
        const auto f = static_cast<float>(0.5 * v);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        put32(wav, bits);
    }
    writeBytes(dir / "whole.wav", wav);
    ASSERT_EQ(runTool({path("whole.wav"), path("ref." + type), "-q"}).exitCode, 0);

    // Should the tool quit early, writing to the FIFO fails rather than ending the test.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    RunSettings settings;
    settings.stdoutFile = dir / "stdout.bin";
    const pid_t pid = startTool({path("fifo"), "-", "--type", type, "-q"}, settings);
    const int feeder = open(path("fifo").c_str(), O_WRONLY);
    ASSERT_GE(feeder, 0);
    const std::size_t most = wav.size() - 48000 * 4; // all but the last second
    EXPECT_EQ(write(feeder, wav.data(), most), static_cast<ssize_t>(most));
    bool started = false;
    for (int i = 0; i < 500 && !started; ++i) {
        std::error_code ec;
        started = fs::file_size(dir / "stdout.bin", ec) > 0;
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started) << "nothing on standard output before the input ended";
    EXPECT_EQ(write(feeder, wav.data() + most, wav.size() - most), static_cast<ssize_t>(wav.size() - most));
    close(feeder);
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(waitTool(pid), 0);

    fs::rename(dir / "stdout.bin", dir / ("streamed." + type));
    const Audio streamed = readAudio(dir / ("streamed." + type));
    EXPECT_EQ(streamed.frames(), kFrames);
    EXPECT_TRUE(sameSamples(streamed.channels, readAudio(dir / ("ref." + type)).channels));
    if (type == "wav") { // the sizes streaming writers use for "unknown"
        const std::string bytes = readBytes(dir / "streamed.wav");
        EXPECT_EQ(bytes.substr(4, 4), "\xFF\xFF\xFF\xFF");
    }
}
INSTANTIATE_TEST_SUITE_P(Types, StreamedOutput, ::testing::Values("wav", "flac", "au"));

} // namespace
