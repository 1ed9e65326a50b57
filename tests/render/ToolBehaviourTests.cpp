// ferrovox-render as a command-line tool: user errors, output formats, the report, --list,
// the progress bar and the demo.
#include "GoldenRender.h"
#include "ParameterTable.h"
#include "ProgressBar.h"
#include "Report.h"
#include "ToolHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the ferrovox-render executable on small files written into a test folder, then checks its
// exit code, its two output streams and what is left on disk. Ordinary runs go through runTool;
// the progress bar and interrupt tests spawn the tool themselves, because they must read from it
// or signal it while it is still running. Tests that require the folder to stay as it was take a
// snapshot after the last setup file and before the run, and compare afterwards. Two tables drive
// the error and format cases, and the report text and progress line are also checked by direct
// calls, with hand-picked times that a real run could not guarantee.
extern char** environ;

namespace {
using namespace ferrovox;
using namespace ferrovox::render::testing;
namespace fs = std::filesystem;
namespace render = ferrovox::render;

// Float samples can hold values beyond full scale, so an input or reference in this format is not
// clipped by its own file.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// The third argument stays 44100.0 even where the result is written to a file at 8000 or 384000
// Hz: those tests depend on the file's rate and length, not on how the signal sounds.
std::vector<std::vector<double>> material(std::uint32_t channels, std::uint32_t frames) {
    return golden::testSignal(channels, frames, 44100.0, 1);
}

// Every user error: exit code 2, one line on stderr naming the file or option and the
// problem, nothing on stdout, and the folder exactly as it was: no output, no temporary
// file, the existing output and the input untouched.
struct ErrorCase {
    const char* name;
    // The placeholder is needed because the table is built before a test has its folder; the test
    // body puts the real path in.
    std::vector<std::string> args; // "@" stands for the test folder
    // Both this and the problem text are plain substrings looked for in stderr, so a case can pin
    // the part of the message that matters and leave the rest free to change.
    const char* subject;
    const char* problem;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in its
    // messages instead of a dump of the struct's bytes.
    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

// ToolTest is already a GoogleTest fixture, so the parameter comes in through WithParamInterface
// rather than through a second fixture base.
class UserErrors : public ToolTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(UserErrors, ExitWithTwoAndLeaveEveryFileAlone) {
    // One set of files serves the whole table. A case that should fail for a single reason relies
    // on the other files it names being usable.
    writeAudio(dir / "in.wav", material(2, 2000), 44100, kFloatWav);
    // Not audio on purpose: if a refused run had opened its output for writing, these bytes would
    // be gone and the snapshot would differ.
    writeBytes(dir / "out.wav", "an earlier render");
    writeBytes(dir / "garbage.wav", "this is not audio at all, just some text that goes on for a while\n");
    writeBytes(dir / "bad.txt", "Thresh=0.4\nMore=lots\n");
    fs::create_directory(dir / "sub");
    // A second name for the input: comparing path strings would not reveal that writing to
    // link.wav overwrites in.wav.
    fs::create_symlink(dir / "in.wav", dir / "link.wav");
    // A rate that the Ogg case expects to be refused; the file itself is a readable WAV, so the
    // blame falls on the output.
    writeAudio(dir / "hi.wav", material(2, 2000), 384000, kFloatWav);
    writeBytes(dir / "empty.wav", "");
    // A WAV cut off inside the header of a chunk before its audio.
    writeBytes(dir / "cut-header.wav", std::string("RIFF\x88\0\0\0WAVELIST", 16));
    // Has to come after the last setup file and before the run, or the comparison at the end would
    // report the test's own writes.
    const auto before = snapshot(dir);

    std::vector<std::string> args;
    // Taken by value, since the parameter is shared and constant while the placeholder is replaced
    // in place.
    for (std::string a : GetParam().args) {
        // Replaces each "@" in turn, searching from the start again after a replacement, so
        // "@/sub/../in.wav" gets the folder's path in front. The loop ends because the folder's
        // own path is expected to hold no "@".
        for (std::size_t at; (at = a.find('@')) != std::string::npos;)
            a.replace(at, 1, dir.string());
        args.push_back(a);
    }
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    // Counting newlines proves the message is a single finished line: zero would mean it was left
    // open, two that a second message or a usage text followed.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // rfind with position 0 can match only at the very start, so this is a starts-with test.
    EXPECT_EQ(run.err.rfind("ferrovox-render: ", 0), 0u) << run.err;
    // Guards against the tool's name being put on twice, once where the error is raised and once
    // where it is printed.
    EXPECT_EQ(run.err.find("ferrovox-render: ferrovox-render"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().subject), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().problem), std::string::npos) << run.err;
    EXPECT_TRUE(unchanged(dir, before));
}

// A new case needs just a row; its name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores. Some rows also pin finer behaviour: "--set=fader=-0.1"
// is reported as "--set fader=-0.1" and with the control's own spelling "Fader", and naming
// bad.txt as both preset and output reports the preset's bad line rather than the unsupported
// output type. Cases meant to fail before an output exists use names such as new.wav that the
// setup did not create.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserErrors,
    ::testing::Values(
        ErrorCase{"MissingInput", {"@/nope.wav", "@/out.wav"}, "nope.wav", "no such file"},
        ErrorCase{
            "UnreadableInput", {"@/garbage.wav", "@/out.wav"}, "garbage.wav", "cannot read it as audio"},
        ErrorCase{"InputIsAFolder", {"@/sub", "@/out.wav"}, "sub", "is a folder"},
        ErrorCase{"UnsupportedOutputType", {"@/in.wav", "@/out.xyz"}, "out.xyz", "unsupported output format"},
        ErrorCase{"FormatTheTypeCannotHold",
                  {"@/in.wav", "@/new.flac", "--format", "float"},
                  "--format float",
                  "cannot hold"},
        ErrorCase{"UnknownFormat", {"@/in.wav", "@/out.wav", "--format", "mp3"}, "--format mp3", "must be"},
        ErrorCase{"UnknownControl",
                  {"@/in.wav", "@/out.wav", "--set", "Bogus=0.5"},
                  "--set Bogus=0.5",
                  "unknown control \"Bogus\""},
        ErrorCase{"ValueAboveOne",
                  {"@/in.wav", "@/out.wav", "--set", "Thresh=1.5"},
                  "--set Thresh=1.5",
                  "from 0 to 1"},
        ErrorCase{"ValueBelowZero",
                  {"@/in.wav", "@/out.wav", "--set=fader=-0.1"},
                  "--set fader=-0.1",
                  "Fader must be a number from 0 to 1"},
        ErrorCase{"ValueNotANumber",
                  {"@/in.wav", "@/out.wav", "--set", "Thresh=loud"},
                  "--set Thresh=loud",
                  "must be a number"},
        ErrorCase{
            "SetWithoutValue", {"@/in.wav", "@/out.wav", "--set", "Thresh"}, "--set Thresh", "Name=value"},
        ErrorCase{"BadPreset", {"@/in.wav", "@/out.wav", "--preset", "@/bad.txt"}, "bad.txt", "line 2"},
        ErrorCase{
            "MissingPreset", {"@/in.wav", "@/out.wav", "--preset", "@/none.txt"}, "none.txt", "cannot open"},
        ErrorCase{"OutputIsTheInput", {"@/in.wav", "@/in.wav"}, "in.wav", "refusing to overwrite"},
        ErrorCase{"OutputIsTheInputSpelledOtherwise", {"@/in.wav", "@/sub/../in.wav"}, "in.wav", "refusing"},
        ErrorCase{"OutputIsALinkToTheInput", {"@/in.wav", "@/link.wav"}, "link.wav", "refusing"},
        ErrorCase{"OutputIsAPreset", {"@/in.wav", "@/bad.txt", "--preset", "@/bad.txt"}, "bad.txt", "line 2"},
        ErrorCase{"SavedPresetWouldReplaceTheOutput",
                  {"@/in.wav", "@/new.wav", "--save-preset", "@/new.wav"},
                  "new.wav",
                  "refusing"},
        ErrorCase{"SavedPresetWouldReplaceTheInput",
                  {"@/in.wav", "@/new.wav", "--save-preset", "@/in.wav"},
                  "in.wav",
                  "refusing"},
        ErrorCase{
            "OutputFolderMissing", {"@/in.wav", "@/missing/out.wav"}, "missing/out.wav", "does not exist"},
        ErrorCase{"OutputIsAFolder", {"@/in.wav", "@/sub"}, "sub", "is a folder"},
        ErrorCase{"BlockZero", {"@/in.wav", "@/out.wav", "--block", "0"}, "--block 0", "whole number"},
        ErrorCase{"BlockNotANumber", {"@/in.wav", "@/out.wav", "--block=12x"}, "--block 12x", "whole number"},
        ErrorCase{
            "BadPrecision", {"@/in.wav", "@/out.wav", "--precision", "48"}, "--precision 48", "32 or 64"},
        ErrorCase{"UnknownOption", {"@/in.wav", "@/out.wav", "--louder"}, "--louder", "unknown option"},
        ErrorCase{"MissingOutput", {"@/in.wav"}, "in.wav", "missing the output"},
        ErrorCase{"NoArguments", {}, "ferrovox-render", "missing input and output"},
        ErrorCase{"SavePresetNameEmpty",
                  {"@/in.wav", "@/new.wav", "--save-preset", ""},
                  "--save-preset",
                  "the file name is empty"},
        ErrorCase{"OutputEndsInASlashButNamesAFile", {"@/in.wav", "@/in.wav/"}, "in.wav/", "but \""},
        ErrorCase{"OutputIsAFileInsideAFile",
                  {"@/in.wav", "@/in.wav/out.wav"},
                  "out.wav",
                  "is a file, not a folder"},
        ErrorCase{"OggCannotTakeTheRate",
                  {"@/hi.wav", "@/new.ogg"},
                  "new.ogg",
                  "Ogg Vorbis cannot be written with 2 channels at 384000 Hz"},
        ErrorCase{"OpusCannotTakeTheRate", {"@/in.wav", "@/new.opus"}, "new.opus", "Opus only supports"},
        ErrorCase{
            "SuffixWithoutAFolder", {"@/in.wav", "@/new.wav", "--suffix", "-x"}, "--suffix", "-o FOLDER"},
        ErrorCase{
            "SeveralInputsWithoutAFolder", {"@/in.wav", "@/hi.wav", "@/new.wav"}, "new.wav", "-o FOLDER"},
        ErrorCase{
            "BatchFolderMissing", {"@/in.wav", "@/hi.wav", "-o", "@/nowhere"}, "nowhere", "does not exist"},
        ErrorCase{"StandardInputIntoAFolder", {"-", "-o", "@/sub"}, "-", "standard input has no name"},
        ErrorCase{"JobsZero", {"@/in.wav", "@/new.wav", "--jobs", "0"}, "--jobs 0", "whole number"},
        ErrorCase{"UnknownType", {"@/in.wav", "-", "--type", "xyz"}, "--type xyz", "unknown output type"},
        ErrorCase{"EmptyInputFile", {"@/empty.wav", "@/new.wav"}, "empty.wav", "is empty (0 bytes)"},
        ErrorCase{"WavEndsInsideAChunkHeader",
                  {"@/cut-header.wav", "@/new.wav"},
                  "cut-header.wav",
                  "the WAV file ends before its audio"},
        ErrorCase{"SavePresetAsABank",
                  {"--save-preset", "@/p.fxb"},
                  "--save-preset",
                  "a bank (.fxb) is not written; save one program as .fxp"}),
    [](const auto& c) { return std::string(c.param.name); });

// The output lands where asked, in place of an earlier file, without a temporary file left.
TEST_F(ToolTest, ReplacesAnEarlierOutputAndLeavesNoTemporaryFile) {
    writeAudio(dir / "in.wav", material(2, 1500), 44100, kFloatWav);
    writeBytes(dir / "out.wav", "an earlier render");
    const ToolRun run = runTool({path("in.wav"), path("out.wav"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The old text was not audio, so reading back 1500 frames shows that the file was really
    // replaced.
    EXPECT_EQ(readAudio(dir / "out.wav").frames(), 1500u);
    // Just in.wav and out.wav may remain; a third entry would be a leftover temporary file.
    EXPECT_EQ(snapshot(dir).size(), 2u);
}

// The output's sample format follows the input or --format, its type OUT's extension; integer
// formats hold the float render to within one step, with overs clipped, never wrapped around.
struct FormatCase {
    const char* name;
    // A whole libsndfile format: the container type combined with the sample subtype.
    int inputFormat;
    const char* output;
    std::vector<std::string> args;
    // Compared whole with what libsndfile reads back, so a right sample format in the wrong
    // container still fails.
    int expectedFormat;
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class OutputFormats : public ToolTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(OutputFormats, FollowTheInputOrTheOption) {
    const auto& param = GetParam();
    // The name has no extension, so the input's type can be learned only from the file's contents.
    writeAudio(dir / "in", material(2, 4000), 44100, param.inputFormat);
    // The reference is rendered from the same input file as the output under test, so rounding
    // already present in a PCM input affects both equally, and as float it keeps values past full
    // scale.
    ASSERT_EQ(runTool({path("in"), path("ref.wav"), "-q", "--format", "float"}).exitCode, 0);
    std::vector<std::string> args{path("in"), path(param.output), "-q"};
    args.insert(args.end(), param.args.begin(), param.args.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const Audio ref = readAudio(dir / "ref.wav");
    const Audio out = readAudio(dir / param.output);
    EXPECT_EQ(out.info.format, param.expectedFormat);
    ASSERT_EQ(out.frames(), ref.frames());
    // Masks off the container and leaves the sample format: SF_FORMAT_WAV | SF_FORMAT_PCM_24 gives
    // SF_FORMAT_PCM_24, hence 24 bits. Zero stands for formats that are not checked against an
    // integer step.
    const int sub = param.expectedFormat & SF_FORMAT_SUBMASK;
    const int bits = sub == SF_FORMAT_PCM_16 ? 16 : sub == SF_FORMAT_PCM_24 ? 24 : 0;
    if (bits == 0) {
        // Float and double files must carry the reference's samples. Vorbis is lossy, so for it
        // the format and the length are as far as the check goes.
        if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE) {
            EXPECT_TRUE(sameSamples(out.channels, ref.channels));
        }
        return;
    }
    // The distance between neighbouring integer codes on a scale of -1 to 1: 2^-15, or 1/32768,
    // for 16 bits and 2^-23 for 24 bits.
    const double step = std::ldexp(1.0, 1 - bits);
    std::size_t overs = 0;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < ref.frames(); ++i) {
            const double r = ref.channels[c][i];
            // The comparison adds 0 or 1, counting reference samples that an integer file cannot
            // hold.
            overs += std::fabs(r) > 1.0;
            // Two's complement reaches -1 but stops one step short of +1. In 16 bits a sample of
            // 1.3 should therefore come out near 32767/32768; had it wrapped, it would be about
            // -0.7 and miss the one-step tolerance by far.
            const double expected = std::clamp(r, -1.0, 1.0 - step);
            ASSERT_LE(std::fabs(out.channels[c][i] - expected), step) << "channel " << c << " frame " << i;
        }
    // Without at least one such sample the clipping check above would pass without having tested
    // anything.
    EXPECT_GT(overs, 0u); // the material drives the output past full scale somewhere
}

// Rows with no extra arguments pin the defaults: a PCM input keeps its depth even in another
// container, while float into FLAC, which has no float samples, becomes 24-bit PCM. The rows with
// --format cover both ways of writing the option.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFormats,
    ::testing::Values(
        FormatCase{"Pcm16KeptAsPcm16",
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                   "out.wav",
                   {},
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        FormatCase{"Pcm24IntoAiff",
                   SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                   "out.aiff",
                   {},
                   SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        FormatCase{"FloatIntoFlacBecomesPcm24", kFloatWav, "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        FormatCase{"FloatToPcm16ByOption",
                   kFloatWav,
                   "out.wav",
                   {"--format", "pcm16"},
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        FormatCase{"Pcm16ToFloatByOption",
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                   "out.caf",
                   {"--format=float"},
                   SF_FORMAT_CAF | SF_FORMAT_FLOAT},
        FormatCase{"FloatToDoubleByOption",
                   kFloatWav,
                   "out.w64",
                   {"--format", "double"},
                   SF_FORMAT_W64 | SF_FORMAT_DOUBLE},
        FormatCase{"OggIsVorbis", kFloatWav, "out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS}),
    [](const auto& c) { return std::string(c.param.name); });

// The report: duration, peak and RMS in and out per channel in dBFS, the real-time factor.
TEST_F(ToolTest, ReportsLevelsPerChannelAndTheRealTimeFactor) {
    // A square wave at half scale on the left, a quarter on the right: peak = RMS.
    std::vector<std::vector<double>> square(2, std::vector<double>(44100));
    for (std::size_t i = 0; i < 44100; ++i) {
        // The sign flips every 50 frames, a period of 100 frames, so one second holds 441 whole
        // periods and the level is the same throughout.
        const double sign = (i / 50) % 2 ? -1.0 : 1.0;
        square[0][i] = 0.5 * sign;
        square[1][i] = 0.25 * sign;
    }
    writeAudio(dir / "in.wav", square, 44100, kFloatWav);
    const ToolRun run = runTool({path("in.wav"), path("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, ""); // no progress bar off a terminal
    EXPECT_NE(
        run.out.find("1.000 s (44100 frames) at 44100 Hz, 2 channels, stereo strip, 32-bit entry, block 512"),
        std::string::npos)
        << run.out;
    // Returns the report line for one channel without its newline. The leading "\n" ties the match
    // to the start of a line, so the letter cannot match inside other text. A missing row gives an
    // empty string, which fails the comparison with a readable message instead of throwing from
    // substr.
    auto row = [&](const char* channel) {
        const auto at = run.out.find(std::string("\n") + "        " + channel + " ");
        return at == std::string::npos ? std::string()
                                       : run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
    };
    // 20 * log10(0.5) is -6.02 and 20 * log10(0.25) is -12.04. The first 30 characters cover the
    // channel's name and the two input levels; the rest of the row depends on the processing and
    // is left unchecked.
    EXPECT_EQ(row("L").substr(0, 30), "        L      -6.02     -6.02") << run.out;
    EXPECT_EQ(row("R").substr(0, 30), "        R     -12.04    -12.04") << run.out;
    EXPECT_NE(run.out.find("x real time"), std::string::npos) << run.out;

    // A separate output name, with both streams joined so that a single comparison shows neither
    // carried any text.
    const ToolRun quiet = runTool({path("in.wav"), path("out2.wav"), "--quiet"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST(ToolList, PrintsEveryControlWithItsDefaultLabelAndSymbol) {
    const ToolRun run = runTool({"--list"});
    ASSERT_EQ(run.exitCode, 0);
    // Walks the library's own table, so a control added there is expected in the listing without a
    // change here.
    for (const auto& p : kParameters) {
        char expected[80];
        // The std::string temporaries supply terminated text for %s and live until the call
        // returns, so their c_str() pointers stay valid for it. The closing newline in the format
        // means nothing may follow the symbol on its line.
        std::snprintf(expected, sizeof expected, "%5d  %-7s  %-7g  %-5s  %s\n", index(p.id),
                      std::string(p.name).c_str(), static_cast<double>(p.defaultValue),
                      std::string(p.label).c_str(), std::string(p.symbol).c_str());
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }
}

TEST(ToolHelp, ListsTheExitCodes) {
    const ToolRun run = runTool({"--help"});
    ASSERT_EQ(run.exitCode, 0);
    // Cuts the text down to the exit code section, so a number elsewhere in the help cannot
    // satisfy the checks. If the heading is absent, substr throws and the test fails.
    const auto codes = run.out.substr(run.out.find("Exit codes:"));
    // Each entry starts with a newline and two spaces, so it has to begin a line of its own.
    for (const char* line : {"\n  0    success", "\n  1    a failure while writing", "\n  2    bad arguments",
                             "\n  3    several inputs", "\n  129, 130, 143"})
        EXPECT_NE(codes.find(line), std::string::npos) << line;
}

// Values as people type them: a plus sign, an exponent, a number too small for a float.
TEST_F(ToolTest, AcceptsValuesWithASignOrAnExponent) {
    // No input or output is given: --save-preset works alone, and the saved file shows how the
    // values were understood.
    const ToolRun run = runTool({"--set", "Thresh=+0.4", "--set", "More=1e-50", "--set", "Fader=7.5e-1",
                                 "--save-preset", path("p.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string text = readBytes(dir / "p.txt");
    // Matching up to the newline pins the shortest spelling: 0.4 must not be saved as a longer
    // expansion of the nearest float.
    EXPECT_NE(text.find("Thresh=0.4\n"), std::string::npos) << text;
    // 1e-50 lies below the smallest positive float, about 1.4e-45, so it is accepted and becomes 0
    // instead of being refused as out of range.
    EXPECT_NE(text.find("More=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Fader=0.75\n"), std::string::npos) << text;
}

// Options as people type them: blanks around a control's name, a value attached to a short
// option (-j4, -oFOLDER), a plus sign on a whole number. The render is the one of the plain form.
TEST_F(ToolTest, AcceptsOptionsAsPeopleTypeThem) {
    fs::create_directories(dir / "typed");
    fs::create_directories(dir / "plain");
    writeAudio(dir / "a.wav", material(2, 3000), 44100, kFloatWav);
    writeAudio(dir / "b.wav", material(1, 2000), 44100, kFloatWav);
    // "-o" and the path are joined into one argument here, and " Thresh =0.5" and "More = 0.25"
    // put blanks on both sides of a name and before a value.
    const ToolRun typed = runTool({path("a.wav"), path("b.wav"), "-o" + path("typed"), "-j2", "--block",
                                   "+256", "--set", " Thresh =0.5", "--set=More = 0.25", "-q"});
    ASSERT_EQ(typed.exitCode, 0) << typed.err;
    const ToolRun plain = runTool({path("a.wav"), path("b.wav"), "-o", path("plain"), "--jobs", "2",
                                   "--block", "256", "--set", "Thresh=0.5", "--set", "More=0.25", "-q"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // Comparing bytes covers headers as well as samples, for a stereo and a mono input rendered
    // with two jobs.
    for (const char* name : {"a.wav", "b.wav"})
        EXPECT_EQ(readBytes(dir / "typed" / name), readBytes(dir / "plain" / name)) << name;
}

// Pan on mono strips has nowhere to go: the report says so rather than ignore it.
TEST_F(ToolTest, PanOnMonoStripsIsNoted) {
    writeAudio(dir / "mono.wav", material(1, 2000), 44100, kFloatWav);
    writeAudio(dir / "stereo.wav", material(2, 2000), 44100, kFloatWav);
    // The note needs both conditions: Pan set, and mono strips, which come from a mono input or
    // from --mono on a stereo one. The last two rows each lack one of them and must stay silent.
    const struct {
        std::vector<std::string> args;
        bool noted;
    } cases[] = {{{path("mono.wav"), path("o1.wav"), "--set", "Pan=0.2"}, true},
                 {{path("stereo.wav"), path("o2.wav"), "--set", "Pan=0.2", "--mono"}, true},
                 {{path("stereo.wav"), path("o3.wav"), "--set", "Pan=0.2"}, false},
                 {{path("mono.wav"), path("o4.wav")}, false}};
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Comparing the search result with the flag checks the note's absence as strictly as its
        // presence.
        EXPECT_EQ(run.out.find("note: Pan has no effect: a mono strip has no pan") != std::string::npos,
                  c.noted)
            << run.out;
    }
}

// A terminal is no place for audio, whether as "-" or named as a device: refused, and
// nothing reaches it.
TEST_F(ToolTest, ATerminalNamedAsTheOutputIsRefused) {
    writeAudio(dir / "in.wav", material(2, 2000), 44100, kFloatWav);
    // A pseudo-terminal stands in for a real one: the test holds the master side and gives the
    // tool the other side's name. O_NOCTTY keeps it from becoming the test process's controlling
    // terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // Access must be granted and the pair unlocked before the other side can be opened.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Copied at once, because ptsname returns storage that a later call may overwrite.
    const std::string terminal = ptsname(master);
    const int slave =
        open(terminal.c_str(), O_RDWR | O_NOCTTY); // held open: the master reads data, not a hang-up
    ASSERT_GE(slave, 0);
    const ToolRun run = runTool({path("in.wav"), terminal, "-q"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(terminal + ": is a terminal"), std::string::npos) << run.err;
    pollfd p{master, POLLIN, 0};
    // Zero means that 100 ms passed with nothing to read. A hang-up would also wake poll, which is
    // why the other side stays open until after this check.
    EXPECT_EQ(poll(&p, 1, 100), 0) << "bytes reached the terminal";
    close(slave);
    close(master);
}

// A refusal names one subject: the file at fault, not the output before it as well.
TEST_F(ToolTest, AnEmptyInputIsNamedOnceWhereTheOutputCannotBeEmpty) {
    // Two channels with no frames: a valid header but nothing to render.
    writeAudio(dir / "z0.wav", {{}, {}}, 48000, kFloatWav);
    const ToolRun run = runTool({path("z0.wav"), path("o.flac")});
    EXPECT_EQ(run.exitCode, 2);
    // The input's path must follow the tool's name directly, which leaves no room for o.flac in
    // front of it.
    EXPECT_EQ(run.err.rfind("ferrovox-render: " + path("z0.wav") + ": holds no audio frames", 0), 0u)
        << run.err;
}

// A render too quick to time gives its time, not a real-time factor made of rounding.
TEST(ToolReport, GivesNoRealTimeFactorForATimeTooShortToMeasure) {
    // Filled in by hand so that the elapsed time is exact. The level lists are sized to match the
    // single channel.
    render::RenderSummary s;
    s.sampleRate = 44100;
    s.channels = 1;
    s.frames = 44100;
    s.in.resize(1);
    s.out.resize(1);
    // One second of audio in 0.0002 s would come out as 5000x, yet the time itself would round to
    // 0.000 s at the three decimals the report shows.
    s.seconds = 0.0002;
    EXPECT_EQ(render::formatReport(s).find("x real time"), std::string::npos) << render::formatReport(s);
    // 44100 frames at 44100 Hz last 1 s, and 1 / 0.01 gives the expected 100.0.
    s.seconds = 0.01;
    EXPECT_NE(render::formatReport(s).find("rendered in 0.010 s: 100.0x real time"), std::string::npos)
        << render::formatReport(s);
}

// A block too large for the memory there is names the option, not an allocation failure.
TEST_F(ToolTest, ABlockTooLargeForTheMemoryNamesTheOption) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit in a small address space";
#elif defined(FERROVOX_RENDER_TOOL_EMULATED)
    GTEST_SKIP() << "an emulated tool's memory is the emulator's, whose limit does not reach it";
#endif
    // The file has just 100 frames, so the memory needed comes from the block size and not from
    // the input's length.
    writeAudio(dir / "wide.wav", material(64, 100), 44100, kFloatWav);
    RunSettings small;
    // 512 MiB. A block of 1048576 frames in 64 channels is 67108864 samples, or 256 MiB at four
    // bytes each, so two such buffers would already use up the limit.
    small.memoryLimit = 512ll << 20;
    const ToolRun run = runTool({path("wide.wav"), path("out.wav"), "--block", "1048576"}, small);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(
                  "--block 1048576: there is not enough memory for blocks of 1048576 frames of 64 channels"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

// The bar's line fits the terminal and estimates the time left once the work has run a second.
TEST(ProgressLine, FitsTheWidthAndShowsTheTimeLeft) {
    const std::string label = "a-rather-long-file-name-for-a-take.wav";
    // A quarter of the work took 10 s, so the remaining three quarters should take 30 s. At 120
    // columns there is room for every part of the line.
    const std::string wide = render::ProgressBar::line(120, 250, 1000, 10.0, label);
    EXPECT_EQ(wide, "[#######-----------------------]  25%  " + label + "  0:30 left");
    // Half a second in, the estimate is withheld, even though a quarter of the work is done.
    EXPECT_EQ(render::ProgressBar::line(80, 250, 1000, 0.5, label).find("left"), std::string::npos);
    // Half done after 3996 s leaves another 3996 s, which is 1 h 6 min 36 s and shows the change
    // to hours.
    EXPECT_NE(render::ProgressBar::line(80, 500, 1000, 3996.0, label).find("1:06:36 left"),
              std::string::npos);
    // The line must stay shorter than the width, not equal to it, so the cursor does not reach the
    // last column and wrap. At 6 columns that leaves five characters: the label and the bar may
    // go, but the percentage has to survive.
    for (int width : {60, 40, 24, 12, 6}) {
        const std::string line = render::ProgressBar::line(width, 250, 1000, 10.0, label);
        EXPECT_LT(static_cast<int>(line.size()), width) << width << ": " << line;
        EXPECT_NE(line.find("25%"), std::string::npos) << line;
    }
}

// With stderr on a terminal and an input longer than a few seconds, a progress bar runs.
TEST_F(ToolTest, ShowsAProgressBarOnATerminalUnlessQuiet) {
    // Seven seconds of audio; the low rate keeps the file at 56000 frames.
    writeAudio(dir / "long.wav", material(1, 8000 * 7), 8000, kFloatWav);
    for (bool quiet : {false, true}) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const std::string terminal = ptsname(master);
        const int slave =
            open(terminal.c_str(), O_RDWR | O_NOCTTY); // held open: the master reads data, not a hang-up
        ASSERT_GE(slave, 0);
        const winsize narrow{24, 30, 0, 0}; // 30 columns
        // Set before the tool starts, so the width is already in place when it first asks for it.
        // A size set on the master applies to both sides.
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &narrow), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The report goes to /dev/null, so whatever reaches the terminal was written to stderr.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
        std::vector<std::string> argv{FERROVOX_RENDER_TOOL, path("long.wav"), path("out.wav")};
        if (quiet)
            argv.push_back("--quiet");
        std::vector<char*> cargv;
        // These pointers refer to the strings inside argv, so argv must not grow or change from
        // here until the spawn. That is why --quiet is added first.
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns an error number instead of setting errno, so 0 is the success value.
        // The test's own environment is passed on.
        ASSERT_EQ(posix_spawn(&pid, FERROVOX_RENDER_TOOL, &actions, nullptr, cargv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);

        // Drain the terminal while the tool runs, so it never blocks on a full buffer.
        std::string seen;
        int status = 0;
        for (bool done = false; !done;) {
            // With WNOHANG, waitpid returns 0 while the tool runs and its pid once it has ended.
            // Asking before reading matters: when this turns true, the tool's last output is
            // already in the terminal, and the read below makes one final pass over it.
            done = waitpid(pid, &status, WNOHANG) == pid;
            pollfd p{master, POLLIN, 0};
            // Waits up to 20 ms for output while the tool runs, which also paces the outer loop;
            // after the exit it takes what is there and does not wait.
            while (poll(&p, 1, done ? 0 : 20) > 0 && (p.revents & POLLIN)) {
                char buf[4096];
                const ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0)
                    break;
                seen.append(buf, static_cast<std::size_t>(n));
            }
        }
        close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (quiet) {
            EXPECT_EQ(seen, "");
        } else {
            // The last drawing must reach 100% and still show the file's name, which fits in 30
            // columns.
            EXPECT_NE(seen.find("100%  long.wav"), std::string::npos) << seen;
            // Every drawing of the bar fits the 30 columns, so it stays on one line.
            std::size_t from = 0;
            // The bar returns to the start of its line with "\r", so the text between two of them
            // is one drawing.
            for (std::size_t cr; (cr = seen.find('\r', from)) != std::string::npos; from = cr + 1) {
                std::string drawn = seen.substr(from, cr - from);
                // "\033[K" erases to the end of the line. Its three bytes take up no column, so
                // they are removed before the length is measured.
                if (const auto esc = drawn.find("\033[K"); esc != std::string::npos)
                    drawn.erase(esc, 3);
                EXPECT_LT(drawn.size(), 30u) << drawn;
            }
            EXPECT_NE(seen.find("\r\033[K"), std::string::npos) << "the bar is cleared at the end";
        }
    }
}

// Interrupted (Ctrl-C), the tool stops, removes its temporary file and leaves OUT alone.
TEST_F(ToolTest, AnInterruptedRenderLeavesNothingBehind) {
    // Long enough for the signal to arrive while frames are still being rendered.
    writeAudio(dir / "long.wav", material(1, 8000 * 600), 8000, kFloatWav); // ten minutes
    writeBytes(dir / "out.wav", "an earlier render");
    const auto before = snapshot(dir);
    std::vector<std::string> argv{FERROVOX_RENDER_TOOL, path("long.wav"), path("out.wav"), "-q"};
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, FERROVOX_RENDER_TOOL, nullptr, nullptr, cargv.data(), environ), 0);
    // Once the temporary file exists the render is under way.
    bool started = false;
    // Polls about once a millisecond for up to 2000 rounds, so a tool that fails early ends the
    // wait instead of hanging the test.
    for (int i = 0; i < 2000 && !started; ++i) {
        // The temporary file is recognised by the output's name with a dot before and after it, in
        // the output's own folder.
        for (const auto& e : fs::directory_iterator(dir))
            started = started || e.path().filename().string().rfind(".out.wav.", 0) == 0;
        if (!started)
            usleep(1000);
    }
    // Sent and waited for even if the file never appeared; the assertion on that comes afterwards,
    // so a failed test leaves no tool running behind it.
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(started);
    // The tool has to handle the signal and exit by itself; being killed by it would make
    // WIFEXITED false.
    ASSERT_TRUE(WIFEXITED(status));
    // 128 plus the signal's number, the shell convention: SIGINT is 2.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_TRUE(unchanged(dir, before));
}

// `ferrovox-render --demo` (what `make run` does): input, three renders, presets and report.
TEST_F(ToolTest, DemoWritesInputOutputsPresetsAndReport) {
    const ToolRun run = runTool({"--demo"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path demo = dir / "build" / "demo"; // the default folder, under the working folder
    const Audio input = readAudio(demo / "input.wav");
    EXPECT_EQ(input.info.channels, 2);
    EXPECT_GE(input.frames(), 3u * 44100u);
    std::vector<Audio> outputs;
    // The order matters below: outputs[1] is bus-glue, the one rendered again from its saved
    // preset.
    for (const char* name : {"defaults", "bus-glue", "tape-push"}) {
        outputs.push_back(readAudio(demo / (std::string(name) + ".wav")));
        EXPECT_EQ(outputs.back().frames(), input.frames()) << name;
        EXPECT_TRUE(fs::exists(demo / (std::string(name) + ".preset"))) << name;
        EXPECT_NE(run.out.find(std::string(name) + ".wav"), std::string::npos) << name;
    }
    // Comparing the three pairs shows that each preset changes the sound, and that no render was
    // written under two names.
    EXPECT_FALSE(sameSamples(outputs[0].channels, outputs[1].channels));
    EXPECT_FALSE(sameSamples(outputs[0].channels, outputs[2].channels));
    EXPECT_FALSE(sameSamples(outputs[1].channels, outputs[2].channels));
    const std::string report = readBytes(demo / "report.txt");
    EXPECT_NE(report.find("peak in"), std::string::npos);
    EXPECT_NE(report.find("x real time"), std::string::npos);
    // Position 0 means stdout begins with the report; more text may follow. The two checks above
    // rule out an empty report, which would match here too.
    EXPECT_EQ(run.out.find(report), 0u); // the same report on stdout

    // A render from one of the saved presets reproduces the demo's output for it.
    const ToolRun again = runTool({(demo / "input.wav").string(), path("again.wav"), "-q", "--preset",
                                   (demo / "bus-glue.preset").string()});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(sameSamples(readAudio(dir / "again.wav").channels, outputs[1].channels));
}

} // namespace
