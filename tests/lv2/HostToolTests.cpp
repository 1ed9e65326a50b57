// The built bundle in the hands of programs nobody here wrote: the LV2 validator, lilv's
// command-line hosts (lv2ls, lv2info, lv2apply) and cmake's installer.
#include "EngineRender.h"
#include "GoldenRender.h"
#include "PluginDescriptions.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {
using namespace ferrovox;
using namespace ferrovox::golden;
using ferrovox::lv2::PluginDescription;
namespace fs = std::filesystem;

// The bundle folder itself. LV2_PATH names folders that contain bundles, so the tests hand its
// parent to the hosts.
const fs::path kBundle = FERROVOX_LV2_BUNDLE_DIR;

// Status is the exit code, or -1 when the pipe could not be opened or the command did not exit
// normally, so a check against 0 fails in those cases too.
struct CommandResult {
    int status = -1;
    std::string output; // stdout and stderr
};

// Inside single quotes the shell expands nothing. A quote in the text has to close the string, add
// an escaped quote and reopen it: it's becomes 'it'\''s', and empty text becomes ''.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The command goes through the shell, so callers quote each path themselves and may put
// environment settings in front. Errors are merged into the output, so a failing check can print
// everything the tool said.
CommandResult run(const std::string& command) {
    CommandResult r;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return r;
    std::array<char, 4096> buf;
    std::size_t n;
    // Read to the end before pclose: a tool that still had output to write could otherwise block
    // on a full pipe or be cut off. The length is passed along because fread adds no terminator.
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        r.output.append(buf.data(), n);
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code. On Linux an exit code of 1 arrives as 256
    // and has to be unpacked.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The hosts look for plug-ins only in the given folder. In a sanitizer build the plug-in needs
// its runtime preloaded into the (uninstrumented) host.
std::string withLv2Path(const fs::path& dir, const std::string& command) {
    // Assignments written before a command hold for that command alone, so the test process and
    // later commands keep their own environment.
    std::string env = "LV2_PATH=" + shellQuote(dir.string()) + " ";
    if (std::strlen(FERROVOX_LV2_HOST_PRELOAD) > 0)
        env += "LD_PRELOAD=" + shellQuote(FERROVOX_LV2_HOST_PRELOAD) + " ";
    return env + command;
}

// A fresh folder per test, so tests can run in parallel.
fs::path scratchDir() {
    // There is a current test only while one is running, so call this from a test body and not
    // from static setup.
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "." + t->name();
    // Parameterised tests have slashes in both names, which would make nested folders.
    // Cases/Lv2Apply.RendersExactlyAsTheEngine/MonoStrip becomes
    // Cases_Lv2Apply.RendersExactlyAsTheEngine_MonoStrip.
    for (auto& c : name)
        if (c == '/')
            c = '_';
    const fs::path dir = fs::path(FERROVOX_LV2_SCRATCH_DIR) / name;
    // Emptied at the start and not at the end: a file left by an earlier run cannot pass for new
    // output, and the last run's files stay for inspection.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A final newline does not produce an extra empty line, and empty text gives no lines. The tests
// that compare or count lv2ls output depend on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);)
        out.push_back(line);
    return out;
}

// Blank text has no first character to keep, so it is answered with an empty string before substr
// could be given an out-of-range start.
std::string trimmed(std::string s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Every Turtle file of the bundle: the manifest, both plug-ins and the factory presets.
TEST(Lv2Validate, BundleHasNoErrors) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(kBundle))
        if (e.path().extension() == ".ttl")
            files.push_back(e.path().string());
    // Directory order is unspecified; sorting keeps the command the same from run to run.
    std::sort(files.begin(), files.end());
    EXPECT_GE(files.size(), 4u) << "manifest, two plug-ins, presets";
    std::string command = shellQuote(LV2_VALIDATE);
    for (const auto& f : files)
        command.append(" ").append(shellQuote(f));
    const auto r = run(command);
    EXPECT_EQ(r.status, 0) << r.output;
    // The exit code alone is not relied on: the summary must be there, so a validator that stopped
    // early without printing it fails the test.
    EXPECT_NE(r.output.find("Found 0 errors"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("error:"), std::string::npos) << r.output;
}

TEST(Lv2Ls, ListsBothPlugins) {
    const auto r = run(withLv2Path(kBundle.parent_path(), shellQuote(LV2LS)));
    ASSERT_EQ(r.status, 0) << r.output;
    const auto listed = lines(r.output);
    // The whole list is compared, so a third plug-in, a different order or a stray warning line
    // fails as well as a missing plug-in.
    EXPECT_EQ(listed, (std::vector<std::string>{std::string(lv2::kStereoPlugin.uri),
                                                std::string(lv2::kMonoPlugin.uri)}))
        << r.output;
}

class Lv2Info : public ::testing::TestWithParam<const PluginDescription*> {};

// lv2info prints every port in index order: the controls with the table's symbols, names and
// defaults, then the audio ports; and no latency.
TEST_P(Lv2Info, ShowsThePorts) {
    const PluginDescription& d = *GetParam();
    const auto r = run(withLv2Path(kBundle.parent_path(), shellQuote(LV2INFO) + " " + std::string(d.uri)));
    ASSERT_EQ(r.status, 0) << r.output;

    // The values stay as printed text, so the defaults are compared as strings further down.
    struct Shown {
        std::string symbol, name, def;
    };
    std::vector<Shown> ports;
    std::string pluginName, latency;
    for (const auto& raw : lines(r.output)) {
        const std::string line = trimmed(raw);
        // Gives the text after the key when the line begins with it, and nothing otherwise.
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // it a prefix test.
        auto value = [&](std::string_view key) -> std::optional<std::string> {
            if (line.rfind(key, 0) != 0)
                return std::nullopt;
            return trimmed(line.substr(key.size()));
        };
        // Each Port line opens a new entry and the lines after it fill that entry. A Name before
        // the first port is the plug-in's own; Symbol and Default lines there are passed over,
        // since there is no last entry to write to.
        if (line.rfind("Port ", 0) == 0)
            ports.emplace_back();
        else if (auto symbol = value("Symbol:"); symbol && !ports.empty())
            ports.back().symbol = *symbol;
        else if (auto name = value("Name:"))
            (ports.empty() ? pluginName : ports.back().name) = *name;
        else if (auto def = value("Default:"); def && !ports.empty())
            ports.back().def = *def;
        else if (auto hasLatency = value("Has latency:"))
            latency = *hasLatency;
    }
    EXPECT_EQ(pluginName, d.name);
    EXPECT_EQ(latency, "no");
    // Stops the test on a mismatch, because the checks below index the ports without looking at
    // the size again.
    ASSERT_EQ(ports.size(), d.portCount()) << r.output;
    for (std::size_t i = 0; i < d.controls.size(); ++i) {
        const ParameterInfo& pi = info(d.controls[i]);
        char def[32];
        // The table's value is printed with six decimals to match the tool's text, so 0.5 is
        // expected as 0.500000.
        std::snprintf(def, sizeof def, "%f", static_cast<double>(pi.defaultValue));
        EXPECT_EQ(ports[i].symbol, pi.symbol) << "port " << i;
        EXPECT_EQ(ports[i].name, pi.name) << "port " << i;
        EXPECT_EQ(ports[i].def, def) << "port " << i;
    }
    // Carries on from the last control: inputs first, then outputs, with one running index.
    std::size_t i = d.controls.size();
    for (const auto& a : d.inputs)
        EXPECT_EQ(ports[i++].symbol, a.symbol);
    for (const auto& a : d.outputs)
        EXPECT_EQ(ports[i++].symbol, a.symbol);
}

INSTANTIATE_TEST_SUITE_P(Plugins, Lv2Info, ::testing::Values(&lv2::kStereoPlugin, &lv2::kMonoPlugin),
                         [](const auto& p) { return p.param == &lv2::kStereoPlugin ? "Stereo" : "Mono"; });

// 32-bit float WAV files hold the samples exactly, both ways.
bool writeWav(const fs::path& path, const std::vector<std::vector<double>>& channels, double rate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;
    // Needs at least one channel, and the first sets the length, so the others must be no shorter.
    const std::size_t frames = channels[0].size();
    std::vector<float> interleaved(frames * channels.size());
    // Frame by frame, channels side by side: in a stereo file, frame 3 of channel 1 lands at 3 * 2
    // + 1 = 7.
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels.size(); ++c)
            interleaved[i * channels.size() + c] = static_cast<float>(channels[c][i]);
    const auto written = sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(frames));
    // The close comes first in the test so that the file is closed even after a short write, and a
    // failure while closing counts as a failed write.
    return sf_close(f) == 0 && written == static_cast<sf_count_t>(frames);
}

bool readWav(const fs::path& path, std::vector<std::vector<double>>& channels, SF_INFO& info) {
    // libsndfile wants the format field zero when opening a file to read, and the caller may pass
    // a struct that is uninitialised or already used.
    info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return false;
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    const auto got = sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    // Sized by the frames really read. After a short read the channels hold just those frames and
    // the function returns false.
    channels.assign(static_cast<std::size_t>(info.channels),
                    std::vector<double>(static_cast<std::size_t>(got)));
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i)
        for (std::size_t c = 0; c < channels.size(); ++c)
            channels[c][i] = static_cast<double>(interleaved[i * channels.size() + c]);
    return got == info.frames;
}

// The shortest decimal text that reads back as the same float, so 0.3f is sent as 0.3 and no
// precision is lost on the command line. to_chars writes no terminator, hence the end pointer.
std::string shortest(float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

::testing::AssertionResult bitIdentical(const std::vector<std::vector<double>>& got,
                                        const std::vector<std::vector<double>>& want) {
    // Channel counts and lengths are checked first, since the loops index both sides by the sizes
    // of the first.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " channels, expected " << want.size();
    for (std::size_t ch = 0; ch < got.size(); ++ch) {
        if (got[ch].size() != want[ch].size())
            return ::testing::AssertionFailure()
                   << "channel " << ch << ": " << got[ch].size() << " frames, expected " << want[ch].size();
        std::size_t mismatches = 0, first = 0;
        // Comparing bytes tells -0.0 from 0.0 and accepts equal NaNs, neither of which == would
        // do. The counter goes up only on a difference, and the first one also records its frame.
        for (std::size_t i = 0; i < got[ch].size(); ++i)
            if (std::memcmp(&got[ch][i], &want[ch][i], sizeof(double)) != 0 && mismatches++ == 0)
                first = i;
        if (mismatches > 0)
            return ::testing::AssertionFailure()
                   << "channel " << ch << ": " << mismatches << " samples differ, first at frame " << first;
    }
    return ::testing::AssertionSuccess();
}

// One render: settings lists the controls to set, and those it leaves out stay at their defaults.
// The name also becomes the test's suffix.
struct ApplyCase {
    const char* name;
    Engine engine;
    double sampleRate;
    std::uint32_t frames;
    std::vector<std::pair<Param, float>> settings;
    std::uint32_t variant;
};

// GoogleTest finds this by its name and argument type, and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<ApplyCase> kApplyCases{
    {"StereoDefaults", Engine::Stereo, 44100.0, 30000, {}, 0},
    {"StereoWholeStrip",
     Engine::Stereo,
     48000.0,
     40000,
     {{Param::ChaBus, 1.0f},
      {Param::Thresh, 0.25f},
      {Param::InvWet, 0.0f},
      {Param::Attack, 0.125f},
      {Param::More, 0.75f},
      {Param::HipassQ, 1.0f},
      {Param::Hipass, 0.5f},
      {Param::LowpasQ, 0.5f},
      {Param::Lowpass, 0.3f},
      {Param::Smooth, 0.0625f},
      {Param::High, 1.0f},
      {Param::Bass, 0.2f},
      {Param::Pan, 0.3f},
      {Param::Fader, 0.8f}},
     4},
    {"MonoStrip",
     Engine::Mono,
     44100.0,
     40000,
     {{Param::More, 0.6f},
      {Param::Thresh, 0.35f},
      {Param::InvWet, 0.7f},
      {Param::ChaBus, 0.8f},
      {Param::Hipass, 0.2f},
      {Param::Lowpass, 0.6f},
      {Param::LowpasQ, 0.3f},
      {Param::Smooth, 0.1f},
      {Param::Fader, 0.9f},
      {Param::High, 0.7f}},
     6},
};

class Lv2Apply : public ::testing::TestWithParam<ApplyCase> {};

// lv2apply, a fresh process, renders a file one frame per run(): its first activation draws the
// first seeds of glibc's rand(), so the output must equal the engine's own render with those
// seeds and calls of one frame, bit for bit.
TEST_P(Lv2Apply, RendersExactlyAsTheEngine) {
    if (std::strlen(LV2APPLY) == 0)
        GTEST_SKIP() << "no lv2apply that can load this build's plug-in (a cross build)";
    const ApplyCase& c = GetParam();
    const PluginDescription& d = c.engine == Engine::Mono ? lv2::kMonoPlugin : lv2::kStereoPlugin;
    const fs::path dir = scratchDir();

    Scenario s;
    s.engine = c.engine;
    s.seeds = kGlibcSeeds;
    s.sampleRate = c.sampleRate;
    // One entry per call, each of one frame: 30000 frames become 30000 calls.
    s.callSizes.assign(c.frames, 1u);
    // Defaults go in for each parameter first, then the case's settings replace some of them.
    s.params.resize(kNumParams);
    for (const auto& p : kParameters)
        s.params[static_cast<std::size_t>(index(p.id))] = p.defaultValue;
    std::string controls;
    // One loop feeds both sides, the engine's parameters and the -c options, so the two cannot
    // drift apart.
    for (auto [p, v] : c.settings) {
        s.params[static_cast<std::size_t>(index(p))] = v;
        controls += " -c " + std::string(info(p).symbol) + " " + shortest(v);
    }
    s.input = testSignal(s.channels(), s.frames(), s.sampleRate, c.variant);
    ASSERT_TRUE(writeWav(dir / "in.wav", s.input, s.sampleRate));

    const auto r =
        run(withLv2Path(kBundle.parent_path(),
                        shellQuote(LV2APPLY) + " -i " + shellQuote((dir / "in.wav").string()) + " -o " +
                            shellQuote((dir / "out.wav").string()) + controls + " " + std::string(d.uri)));
    ASSERT_EQ(r.status, 0) << r.output;

    std::vector<std::vector<double>> got;
    SF_INFO format;
    ASSERT_TRUE(readWav(dir / "out.wav", got, format));
    EXPECT_EQ(format.samplerate, static_cast<int>(c.sampleRate));
    // The mask leaves the sample encoding without the container type. Any integer encoding would
    // round the samples and make the bit comparison meaningless.
    EXPECT_EQ(format.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);

    EXPECT_TRUE(bitIdentical(got, render(s))) << "lv2apply against the engine";

    // The command-line renderer, another shell on the same engine, agrees at one frame per call
    // when it starts as a fresh plug-in instance does (--glide-in).
    if (std::strlen(FERROVOX_RENDER) > 0) {
        // This tool is given the parameter's name where lv2apply is given its symbol. The whole
        // name=value pair is quoted so that the shell passes it as one argument.
        std::string sets;
        for (auto [p, v] : c.settings)
            sets += " --set " + shellQuote(std::string(info(p).name) + "=" + shortest(v));
        const std::string mono = c.engine == Engine::Mono ? " --mono" : "";
        const auto rr =
            run(shellQuote(FERROVOX_RENDER) + " " + shellQuote((dir / "in.wav").string()) + " " +
                shellQuote((dir / "render.wav").string()) + " --block 1 --quiet --glide-in" + mono + sets);
        ASSERT_EQ(rr.status, 0) << rr.output;
        std::vector<std::vector<double>> rendered;
        ASSERT_TRUE(readWav(dir / "render.wav", rendered, format));
        EXPECT_TRUE(bitIdentical(got, rendered)) << "lv2apply against ferrovox-render";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Lv2Apply, ::testing::ValuesIn(kApplyCases),
                         [](const auto& p) { return std::string(p.param.name); });

// cmake --install puts the bundle where hosts find it: <prefix>/lib/lv2 for a given prefix, and
// ~/.lv2 when the build keeps the default prefix; the Linux VST2 plug-in, when built, goes to
// <prefix>/lib/vst or ~/.vst.
TEST(Lv2Install, GivenPrefixAndUserFolder) {
    const fs::path dir = scratchDir();
    const std::string install =
        shellQuote(CMAKE_COMMAND) + " --install " + shellQuote(FERROVOX_BINARY_DIR) + " --component plugins";

    struct Place {
        fs::path lv2, vst;
    };
    // A place is listed only once its install has succeeded, and the loop below runs the same
    // checks on each.
    std::vector<Place> places{{dir / "prefix" / "lib" / "lv2", dir / "prefix" / "lib" / "vst"}};
    auto r = run(install + " --prefix " + shellQuote((dir / "prefix").string()));
    ASSERT_EQ(r.status, 0) << r.output;
    if (FERROVOX_DEFAULT_PREFIX) {
        // Without --prefix the install goes to the user's folder, so HOME is pointed into the
        // scratch folder for this command and the real home stays untouched.
        r = run("HOME=" + shellQuote((dir / "home").string()) + " " + install);
        ASSERT_EQ(r.status, 0) << r.output;
        places.push_back({dir / "home" / ".lv2", dir / "home" / ".vst"});
    }
    for (const auto& place : places) {
        SCOPED_TRACE(place.lv2.string());
        for (const char* file : {"manifest.ttl", "ferrovox.ttl", "ferrovox-mono.ttl", "ferrovox.so"})
            EXPECT_TRUE(fs::exists(place.lv2 / "ferrovox.lv2" / file)) << file;
        // Finding the files is not enough: lv2ls must also list two plug-ins from the installed
        // copy, with LV2_PATH set to that folder alone.
        const auto ls = run(withLv2Path(place.lv2, shellQuote(LV2LS)));
        EXPECT_EQ(lines(ls.output).size(), 2u) << ls.output;
        // The file name is empty when there is no VST2 plug-in to look for.
        if (std::strlen(FERROVOX_VST_FILE_NAME) > 0) {
            EXPECT_TRUE(fs::exists(place.vst / FERROVOX_VST_FILE_NAME)) << place.vst;
        }
    }
}

} // namespace
