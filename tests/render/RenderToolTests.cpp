// ferrovox-render end to end: the executable, run on real files, against the engine itself.
#include "CallSettings.h"
#include "EngineRender.h"
#include "GoldenRender.h"
#include "NoiseDither.h"
#include "ToolHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <numeric>

namespace {
using namespace ferrovox;
using namespace ferrovox::render::testing;
namespace golden = ferrovox::golden;
namespace fs = std::filesystem;

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int kDoubleWav = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;

std::string shortest(float v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// --set arguments for every control that differs from its default.
std::vector<std::string> setArgs(const std::vector<float>& params) {
    std::vector<std::string> args;
    for (const auto& p : kParameters) {
        const float v = params[static_cast<std::size_t>(index(p.id))];
        if (v != p.defaultValue) {
            args.push_back("--set");
            args.push_back(std::string(p.name) + "=" + shortest(v));
        }
    }
    return args;
}

std::vector<std::uint32_t> calls(std::uint32_t frames, std::uint32_t block) {
    std::vector<std::uint32_t> sizes;
    for (std::uint32_t at = 0; at < frames; at += block)
        sizes.push_back(std::min(block, frames - at));
    return sizes;
}

golden::Scenario definition(const std::string& name) {
    for (auto& s : golden::definitions())
        if (s.name == name)
            return s;
    ADD_FAILURE() << "no scenario " << name;
    return {};
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Renders `input` through the tool with the scenario's settings and returns the output. The
// strips start as a fresh plug-in instance does (--glide-in), as the engine renders below do.
Audio renderThroughTool(const fs::path& dir, const golden::Scenario& s, std::uint32_t block,
                        const std::vector<std::string>& extra = {}, bool glideIn = true) {
    const fs::path in = dir / "in.wav", out = dir / "out.wav";
    writeAudio(in, s.input, static_cast<int>(s.sampleRate), s.entryBits == 64 ? kDoubleWav : kFloatWav);
    std::vector<std::string> args{in.string(), out.string(), "--quiet", "--block", std::to_string(block)};
    if (glideIn)
        args.push_back("--glide-in");
    if (s.entryBits == 64)
        args.insert(args.end(), {"--precision", "64"});
    const ToolRun run = runTool(concat(concat(args, setArgs(s.params)), extra));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, ""); // --quiet
    return readAudio(out);
}

// The stored golden renders with one call size and no control changes, replayed through the
// tool: a fresh process's first strip draws the glibc seeds, as the files assume.
class GoldenFiles : public ToolTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GoldenFiles, TheToolReproducesTheStoredRender) {
    golden::Scenario s;
    std::string error;
    ASSERT_TRUE(golden::read(std::string(FERROVOX_GOLDEN_DIR) + "/" + GetParam() + ".fvg", s, &error))
        << error;
    ASSERT_TRUE(s.changes.empty());
    ASSERT_EQ(calls(s.frames(), s.callSizes[0]), s.callSizes);
    const Audio out = renderThroughTool(dir, s, s.callSizes[0]);
    EXPECT_EQ(out.info.format, s.entryBits == 64 ? kDoubleWav : kFloatWav); // the input's format
    EXPECT_EQ(out.info.samplerate, static_cast<int>(s.sampleRate));
    EXPECT_TRUE(sameSamples(out.channels, s.output));
}
INSTANTIATE_TEST_SUITE_P(Scenarios, GoldenFiles,
                         ::testing::Values("defaults-f32-glibc", "defaults-f64-glibc",
                                           "mono-defaults-f32-glibc", "mono-defaults-f64-glibc"),
                         [](const auto& c) {
                             std::string n = c.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// The golden scenarios' material and settings, in 512-frame calls: the tool's --set controls
// and file handling give exactly what the engine gives for the same samples.
struct EngineCase {
    const char* scenario;
    std::uint32_t block;
    friend void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.scenario << ", block " << c.block; }
};
class SameAsEngine : public ToolTest, public ::testing::WithParamInterface<EngineCase> {};

TEST_P(SameAsEngine, ForTheSameSamplesAndSettings) {
    golden::Scenario s = definition(GetParam().scenario);
    s.changes.clear();
    s.callSizes = calls(s.frames(), GetParam().block);
    const Audio out = renderThroughTool(dir, s, GetParam().block);
    EXPECT_TRUE(sameSamples(out.channels, golden::render(s)));
}
INSTANTIATE_TEST_SUITE_P(
    Scenarios, SameAsEngine,
    ::testing::Values(EngineCase{"bus-glue-f32-glibc", 512}, EngineCase{"bus-glue-f64-glibc", 512},
                      EngineCase{"everything-f32-glibc", 333}, EngineCase{"everything-f64-glibc", 333},
                      EngineCase{"inverse-comp-f32-glibc", 512}, EngineCase{"mono-strip-f32-glibc", 512},
                      EngineCase{"mono-strip-f64-glibc", 64}),
    [](const auto& c) {
        std::string n = std::string(c.param.scenario) + "_" + std::to_string(c.param.block);
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

// Files that are not stereo (and stereo files with --mono) get one mono strip per channel,
// reset in channel order, each hearing only its own channel.
struct MonoCase {
    std::uint32_t channels;
    unsigned bits;
    std::vector<std::string> args;
    std::string name() const {
        return std::to_string(channels) + "channels_" + std::to_string(bits) + "bit" +
               (args.empty() ? "" : "_mono");
    }
    friend void PrintTo(const MonoCase& c, std::ostream* os) { *os << c.name(); }
};
class PerChannelStrips : public ToolTest, public ::testing::WithParamInterface<MonoCase> {};

TEST_P(PerChannelStrips, EachChannelIsItsOwnIndependentStrip) {
    const auto& param = GetParam();
    const std::uint32_t frames = 3000;
    golden::Scenario s;
    s.engine = golden::Engine::Mono;
    s.entryBits = param.bits;
    s.sampleRate = 48000.0;
    s.callSizes = calls(frames, 512);
    s.params = definition("mono-strip-f32-glibc").params; // compressor, tape and filters at work
    for (std::uint32_t c = 0; c < param.channels; ++c)
        s.input.push_back(
            golden::testSignal(1, frames, s.sampleRate, c)[0]); // a different signal per channel

    const Audio out = renderThroughTool(dir, s, 512, param.args);
    ASSERT_EQ(out.channels.size(), param.channels);

    std::srand(1); // the state of rand() in a fresh process
    for (std::uint32_t c = 0; c < param.channels; ++c) {
        golden::Scenario one = s;
        one.input = {s.input[c]};
        one.seeds = {drawNoiseSeed(), 0};
        EXPECT_TRUE(sameSamples({out.channels[c]}, golden::render(one))) << "channel " << c;
    }
}
INSTANTIATE_TEST_SUITE_P(Layouts, PerChannelStrips,
                         ::testing::Values(MonoCase{6, 32, {}}, MonoCase{6, 64, {}},
                                           MonoCase{2, 32, {"--mono"}}, MonoCase{3, 32, {}}),
                         [](const auto& c) { return c.param.name(); });

// --block is the processing-call size. As in a host, the output depends on it only through
// the compressor's per-call values (its threshold root and call-start copies); with the
// compressor out, every stage carries its state across calls and the block size is invisible.
TEST_F(ToolTest, BlockSizeMattersOnlyThroughTheCompressorsPerCallValues) {
    golden::Scenario s = definition("everything-f32-glibc");
    s.changes.clear();
    s.input = golden::testSignal(2, 6000, s.sampleRate, 4);
    const float compressorOn = s.params[static_cast<std::size_t>(index(Param::Thresh))];
    ASSERT_LT(compressorOn, 0.9999f);

    s.params[static_cast<std::size_t>(index(Param::Thresh))] = 1.0f; // compressor bypassed
    const Audio reference = renderThroughTool(dir, s, 512);
    for (std::uint32_t block : {1u, 100u, 4096u, 10000u})
        EXPECT_TRUE(sameSamples(renderThroughTool(dir, s, block).channels, reference.channels)) << block;

    s.params[static_cast<std::size_t>(index(Param::Thresh))] = compressorOn;
    std::vector<std::vector<std::vector<double>>> outputs;
    for (std::uint32_t block : {100u, 512u}) {
        outputs.push_back(renderThroughTool(dir, s, block).channels);
        s.callSizes = calls(6000, block);
        EXPECT_TRUE(sameSamples(outputs.back(), golden::render(s))) << block;
    }
    EXPECT_FALSE(sameSamples(outputs[0], outputs[1]));
}

// Without --glide-in each strip first runs 3N - 1 frames of silence (N the smoothing interval),
// in calls of at most min(block, N) frames, and discards their output: the file's first frame
// meets the third smoothing update, with every glided control at its target.
struct LeadInCase {
    const char* scenario;
    std::uint32_t block;
    float smooth;
    friend void PrintTo(const LeadInCase& c, std::ostream* os) {
        *os << c.scenario << ", block " << c.block << ", Smooth " << c.smooth;
    }
};
class SettledStart : public ToolTest, public ::testing::WithParamInterface<LeadInCase> {};

TEST_P(SettledStart, IsTheEngineAfterASilentLeadIn) {
    const auto& param = GetParam();
    golden::Scenario s = definition(param.scenario);
    s.changes.clear();
    s.params[static_cast<std::size_t>(index(Param::Smooth))] = param.smooth;
    s.input = golden::testSignal(s.channels(), 3000, s.sampleRate, 2);
    const Audio out = renderThroughTool(dir, s, param.block, {}, false);

    golden::PlainParams controls;
    for (std::size_t i = 0; i < s.params.size(); ++i)
        controls.v[i] = s.params[i];
    const auto period = static_cast<std::uint32_t>(smoothingPeriod(controls, s.sampleRate));
    const std::uint32_t leadIn = 3 * period - 1;
    golden::Scenario settled = s;
    settled.callSizes.clear();
    for (std::uint32_t done = 0; done < leadIn;) {
        settled.callSizes.push_back(std::min({param.block, period, leadIn - done}));
        done += settled.callSizes.back();
    }
    const auto fileCalls = calls(3000, param.block);
    settled.callSizes.insert(settled.callSizes.end(), fileCalls.begin(), fileCalls.end());
    for (auto& channel : settled.input)
        channel.insert(channel.begin(), leadIn, 0.0);
    std::vector<std::vector<double>> expected = golden::render(settled);
    for (auto& channel : expected)
        channel.erase(channel.begin(), channel.begin() + leadIn);
    EXPECT_TRUE(sameSamples(out.channels, expected));
}
INSTANTIATE_TEST_SUITE_P(Scenarios, SettledStart,
                         ::testing::Values(LeadInCase{"everything-f32-glibc", 333, 0.5f},
                                           LeadInCase{"bus-glue-f64-glibc", 4096, 0.0f},
                                           LeadInCase{"mono-strip-f32-glibc", 512, 0.8f}),
                         [](const auto& c) {
                             std::string n =
                                 std::string(c.param.scenario) + "_" + std::to_string(c.param.block);
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// Presets saved by the tool (with or without a render) load back into the same sound.
TEST_F(ToolTest, SavedPresetsRenderLikeTheSettingsTheyHold) {
    golden::Scenario s = definition("bus-glue-f32-glibc");
    s.changes.clear();
    const Audio direct = renderThroughTool(dir, s, 512, {"--save-preset", path("during.txt")});

    ASSERT_EQ(runTool(concat(setArgs(s.params), {"--save-preset", path("p.chunk")})).exitCode, 0);
    ASSERT_EQ(runTool(concat(setArgs(s.params), {"--save-preset", path("p.txt")})).exitCode, 0);
    EXPECT_EQ(fs::file_size(path("p.chunk")), 88u);

    golden::Scenario plain = s;
    plain.params = definition("defaults-f32-glibc").params; // no --set: the preset alone
    ASSERT_EQ(runTool(concat(setArgs(s.params), {"--save-preset", path("p.fxp")})).exitCode, 0);
    for (const char* name : {"during.txt", "p.chunk", "p.txt", "p.fxp"})
        EXPECT_TRUE(sameSamples(renderThroughTool(dir, plain, 512, {"--preset", path(name)}).channels,
                                direct.channels))
            << name;
}

} // namespace
