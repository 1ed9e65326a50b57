// The bundle as a lilv-based host sees it: the metadata it declares, and the audio its two
// plug-ins produce, held bit for bit against the golden renders and the engine.
#include "EngineRender.h"
#include "GoldenRender.h"
#include "Lv2Host.h"

#include <lv2/core/lv2.h>
#include <lv2/units/units.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
using namespace ferrovox;
using namespace ferrovox::golden;
using ferrovox::lv2::PluginDescription;
using ferrovox::lv2test::controlPort;
using ferrovox::lv2test::Lv2World;
using ferrovox::lv2test::PortWrite;
using ferrovox::lv2test::renderThroughPlugin;

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Counts the samples whose bits differ; reports the first.
::testing::AssertionResult bitIdentical(const std::vector<std::vector<double>>& got,
                                        const std::vector<std::vector<double>>& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " channels, expected " << want.size();
    std::size_t mismatches = 0;
    std::string first;
    for (std::size_t c = 0; c < got.size(); ++c) {
        if (got[c].size() != want[c].size())
            return ::testing::AssertionFailure() << "channel " << c << " has " << got[c].size() << " frames";
        for (std::size_t i = 0; i < got[c].size(); ++i)
            if (!sameBits(got[c][i], want[c][i]) && mismatches++ == 0)
                first = "channel " + std::to_string(c) + " frame " + std::to_string(i) + ": " +
                        std::to_string(got[c][i]) + " vs " + std::to_string(want[c][i]);
    }
    if (mismatches == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mismatches << " samples differ, first at " << first;
}

const PluginDescription& descriptionFor(const Scenario& s) {
    return s.engine == Engine::Mono ? lv2::kMonoPlugin : lv2::kStereoPlugin;
}

class Lv2Metadata : public ::testing::TestWithParam<const PluginDescription*> {
  protected:
    Lv2World w;
};

// Every control port carries the table's name, symbol and exact 32-bit default, the 0..1 range,
// and a unit exactly where the table has a label; audio ports follow the controls.
TEST_P(Lv2Metadata, PortsMatchTheParameterTable) {
    const PluginDescription& d = *GetParam();
    const LilvPlugin* plugin = w.plugin(d.uri);
    ASSERT_NE(plugin, nullptr) << d.uri;
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), d.portCount());

    LilvWorld* world = w.world();
    const LilvNode* control = w.uri(LV2_CORE__ControlPort);
    const LilvNode* audio = w.uri(LV2_CORE__AudioPort);
    const LilvNode* input = w.uri(LV2_CORE__InputPort);
    const LilvNode* output = w.uri(LV2_CORE__OutputPort);
    const LilvNode* unitPredicate = w.uri(LV2_UNITS__unit);
    const LilvNode* unitSymbol = w.uri(LV2_UNITS__symbol);

    for (std::uint32_t i = 0; i < d.controls.size(); ++i) {
        const ParameterInfo& pi = info(d.controls[i]);
        SCOPED_TRACE(std::string(pi.name));
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, control));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, input));
        EXPECT_EQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), pi.symbol);
        LilvNode* name = lilv_port_get_name(plugin, port);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(lilv_node_as_string(name), pi.name);
        lilv_node_free(name);

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        EXPECT_EQ(lilv_node_as_float(def), pi.defaultValue); // exact: 0.382 reads back as 0.382f
        EXPECT_EQ(lilv_node_as_float(min), 0.0f);
        EXPECT_EQ(lilv_node_as_float(max), 1.0f);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);

        LilvNode* unit = lilv_port_get(plugin, port, unitPredicate);
        if (pi.label.empty()) {
            EXPECT_EQ(unit, nullptr);
        } else {
            ASSERT_NE(unit, nullptr);
            LilvNode* sym = lilv_world_get(world, unit, unitSymbol, nullptr);
            ASSERT_NE(sym, nullptr);
            EXPECT_EQ(lilv_node_as_string(sym), pi.label);
            lilv_node_free(sym);
        }
        lilv_node_free(unit);
    }
    for (std::uint32_t i = d.firstInputPort(); i < d.firstMeterPort(); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        ASSERT_NE(port, nullptr);
        const bool isInput = i < d.firstOutputPort();
        EXPECT_TRUE(lilv_port_is_a(plugin, port, audio)) << i;
        EXPECT_TRUE(lilv_port_is_a(plugin, port, isInput ? input : output)) << i;
    }
    // The meters last, after every port older sessions know: read-only controls in dB.
    EXPECT_EQ(d.firstMeterPort(), d.controls.size() + 2 * d.inputs.size());
    const LilvNode* strictBounds = w.uri("http://lv2plug.in/ns/ext/port-props#hasStrictBounds");
    for (std::uint32_t m = 0; m < kMeters.size(); ++m) {
        const auto& meter = kMeters[m];
        SCOPED_TRACE(std::string(meter.symbol));
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, d.firstMeterPort() + m);
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, control));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, output));
        EXPECT_EQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), meter.symbol);
        EXPECT_TRUE(lilv_port_has_property(plugin, port, strictBounds));
        LilvNode* unit = lilv_port_get(plugin, port, unitPredicate);
        ASSERT_NE(unit, nullptr);
        EXPECT_STREQ(lilv_node_as_uri(unit), LV2_UNITS__db);
        lilv_node_free(unit);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        ASSERT_TRUE(min && max);
        EXPECT_EQ(lilv_node_as_float(min), meter.minimum);
        EXPECT_EQ(lilv_node_as_float(max), meter.maximum);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
    }

    // No latency, nothing required of the host, safe on a real-time thread.
    EXPECT_FALSE(lilv_plugin_has_latency(plugin));
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    EXPECT_TRUE(lilv_plugin_has_feature(plugin, w.uri(LV2_CORE__hardRTCapable)));
    LilvNode* pluginName = lilv_plugin_get_name(plugin);
    EXPECT_EQ(lilv_node_as_string(pluginName), d.name);
    lilv_node_free(pluginName);
}

INSTANTIATE_TEST_SUITE_P(Plugins, Lv2Metadata, ::testing::Values(&lv2::kStereoPlugin, &lv2::kMonoPlugin),
                         [](const auto& p) { return p.param == &lv2::kStereoPlugin ? "Stereo" : "Mono"; });

// The 32-bit golden renders with the seeds a fresh glibc process draws: the stereo plug-in must
// reproduce the stereo engine's files and the mono plug-in the mono files, including their
// sample rates, odd call sizes and control changes between calls.
std::vector<std::string> goldenFiles() {
    std::vector<std::string> files;
    for (const auto& s : definitions())
        if (s.entryBits == 32 && s.seeds == kGlibcSeeds)
            files.push_back(s.name);
    return files;
}

class Lv2GoldenReplay : public ::testing::TestWithParam<std::string> {
  protected:
    Lv2World w;
};

TEST_P(Lv2GoldenReplay, PluginReproducesBitForBit) {
    Scenario s;
    std::string error;
    ASSERT_TRUE(read(std::string(FERROVOX_GOLDEN_DIR) + "/" + GetParam() + ".fvg", s, &error)) << error;
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "separate buffers");
        EXPECT_TRUE(bitIdentical(renderThroughPlugin(w, descriptionFor(s), s, inPlace), s.output));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Lv2GoldenReplay, ::testing::ValuesIn(goldenFiles()),
                         [](const auto& p) { return testName(p.param); });

// A second activation clears all history: it renders exactly what the first one did.
TEST(Lv2Activation, EveryActivationStartsLikeANewInstance) {
    Lv2World w;
    for (const std::string name : {"everything-f32-glibc", "mono-strip-f32-glibc"}) {
        Scenario s;
        ASSERT_TRUE(read(std::string(FERROVOX_GOLDEN_DIR) + "/" + name + ".fvg", s));
        EXPECT_TRUE(bitIdentical(renderThroughPlugin(w, descriptionFor(s), s, false, {}, 2), s.output))
            << name;
    }
}

// Port values from a host are treated like VST parameter values: clamped to 0..1, and a NaN
// keeps the value it would replace. The plug-in's render with the raw values must equal the
// engine's render with the values the plug-in should have used.
struct HostValueCase {
    const char* name;
    Engine engine;
    Param param;
    std::vector<float> written;  // port value before each call
    std::vector<float> expected; // value the engine should see in that call
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const std::vector<HostValueCase> kHostValueCases{
    // More stages than the cascade holds would be asked for above 1.
    {"LowpasQAboveOne", Engine::Stereo, Param::LowpasQ, {5.0f, 0.3f, 1e30f}, {1.0f, 0.3f, 1.0f}},
    {"InputOutOfRange", Engine::Stereo, Param::Input, {3.0f, 0.6f, -kInf}, {1.0f, 0.6f, 0.0f}},
    {"HipassBelowZero", Engine::Stereo, Param::Hipass, {-2.0f, 0.6f, 1e30f}, {0.0f, 0.6f, 1.0f}},
    {"ThreshNaNKeepsLast", Engine::Stereo, Param::Thresh, {0.3f, kNaN, 0.6f}, {0.3f, 0.3f, 0.6f}},
    {"FaderNaNFromTheStart", Engine::Stereo, Param::Fader, {kNaN, kInf, 0.5f}, {1.0f, 1.0f, 0.5f}},
    {"MonoFaderOutOfRange", Engine::Mono, Param::Fader, {kNaN, 1.5f, -0.5f}, {1.0f, 1.0f, 0.0f}},
    {"MonoLowpasQNaNAndHigh", Engine::Mono, Param::LowpasQ, {7.0f, kNaN, 0.2f}, {1.0f, 1.0f, 0.2f}},
};

void PrintTo(const HostValueCase& c, std::ostream* os) {
    *os << c.name;
}

class Lv2HostValues : public ::testing::TestWithParam<HostValueCase> {};

TEST_P(Lv2HostValues, ClampedAndNaNIgnored) {
    const HostValueCase& c = GetParam();
    Scenario s;
    s.engine = c.engine;
    s.seeds = kGlibcSeeds;
    s.callSizes = {700, 900, 1300};
    s.params.resize(kNumParams);
    for (const auto& p : kParameters)
        s.params[static_cast<std::size_t>(index(p.id))] = p.defaultValue;
    // Make the controls under test audible: filters active, compressor working, a hot input.
    s.params[static_cast<std::size_t>(index(Param::Lowpass))] = 0.5f;
    s.params[static_cast<std::size_t>(index(Param::Hipass))] = 0.3f;
    s.params[static_cast<std::size_t>(index(Param::Input))] = 0.8f;
    s.params[static_cast<std::size_t>(index(Param::Smooth))] = 0.05f;
    s.input = testSignal(s.channels(), s.frames(), s.sampleRate, 7);

    const PluginDescription& d = descriptionFor(s);
    std::vector<PortWrite> writes;
    Scenario reference = s;
    for (std::uint32_t call = 0; call < s.callSizes.size(); ++call) {
        writes.push_back({call, controlPort(d, c.param), c.written[call]});
        reference.changes.push_back({call, static_cast<std::uint32_t>(index(c.param)), c.expected[call]});
    }
    Lv2World w;
    const auto got = renderThroughPlugin(w, d, s, false, writes);
    EXPECT_TRUE(bitIdentical(got, render(reference)));
    for (const auto& ch : got)
        for (double v : ch)
            ASSERT_TRUE(std::isfinite(v));
}

INSTANTIATE_TEST_SUITE_P(Cases, Lv2HostValues, ::testing::ValuesIn(kHostValueCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace

namespace {
// A host that has not connected every audio port gets silence on the outputs it has connected
// (as every other format does for missing buffers) rather than a crash or stale samples; once
// all are connected the plug-in runs, and unconnected control ports keep their defaults.
// The meters after each call: the gain reduction above 0 dB only while the compressor reduces
// (Thresh 0.2 on a loud tone; out at Thresh 1; the inverse mode raises instead), the output
// peak the largest sample the call wrote, in dBFS, checked on the audio itself.
struct MeterCase {
    const char* name;
    float thresh, invWet;
    bool reduces;
};

class Lv2Meters : public ::testing::TestWithParam<MeterCase> {};

TEST_P(Lv2Meters, FollowTheCompressorAndTheOutput) {
    const MeterCase& c = GetParam();
    Lv2World w;
    for (const PluginDescription* d : {&lv2::kStereoPlugin, &lv2::kMonoPlugin}) {
        SCOPED_TRACE(std::string(d->uri));
        LilvInstance* instance = lilv_plugin_instantiate(w.plugin(d->uri), 44100.0, nullptr);
        ASSERT_NE(instance, nullptr);
        std::vector<float> controls(d->controls.size());
        for (std::uint32_t i = 0; i < controls.size(); ++i) {
            controls[i] = info(d->controls[i]).defaultValue;
            lilv_instance_connect_port(instance, i, &controls[i]);
        }
        controls[controlPort(*d, Param::Thresh)] = c.thresh;
        controls[controlPort(*d, Param::InvWet)] = c.invWet;
        controls[controlPort(*d, Param::ChaBus)] = 0.5f;
        constexpr std::uint32_t kBlock = 256;
        std::vector<std::vector<float>> in(d->inputs.size(), std::vector<float>(kBlock));
        std::vector<std::vector<float>> out(d->outputs.size(), std::vector<float>(kBlock));
        for (std::uint32_t k = 0; k < in.size(); ++k) {
            lilv_instance_connect_port(instance, d->firstInputPort() + k, in[k].data());
            lilv_instance_connect_port(instance, d->firstOutputPort() + k, out[k].data());
        }
        float meters[2] = {-1.0f, -1.0f};
        lilv_instance_connect_port(instance, d->firstMeterPort(), &meters[0]);
        lilv_instance_connect_port(instance, d->firstMeterPort() + 1, &meters[1]);
        lilv_instance_activate(instance);
        float most = 0.0f;
        for (int call = 0; call < 400; ++call) { // 2.3 s
            for (auto& ch : in)
                for (std::uint32_t i = 0; i < kBlock; ++i)
                    ch[i] = static_cast<float>(0.7 *
                                               std::sin(2.0 * M_PI * 440.0 * (call * kBlock + i) / 44100.0));
            lilv_instance_run(instance, kBlock);
            most = std::max(most, meters[0]);
            float peak = 0.0f;
            for (const auto& ch : out)
                for (float v : ch)
                    peak = std::max(peak, std::fabs(v));
            ASSERT_NEAR(meters[1], std::max(-70.0, 20.0 * std::log10(static_cast<double>(peak))), 1e-3)
                << call;
        }
        if (c.reduces) {
            EXPECT_GT(meters[0], 1.0f);
        } else {
            EXPECT_EQ(most, 0.0f);
        }
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Lv2Meters,
                         ::testing::Values(MeterCase{"Compressing", 0.2f, 1.0f, true},
                                           MeterCase{"CompressorOut", 1.0f, 1.0f, false},
                                           MeterCase{"InverseMode", 0.2f, 0.2f, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Lv2Ports, UnconnectedPortsGiveSilence) {
    Lv2World w;
    for (const PluginDescription* d : {&lv2::kStereoPlugin, &lv2::kMonoPlugin}) {
        SCOPED_TRACE(std::string(d->uri));
        LilvInstance* instance = lilv_plugin_instantiate(w.plugin(d->uri), 44100.0, nullptr);
        ASSERT_NE(instance, nullptr);
        lilv_instance_activate(instance);
        lilv_instance_run(instance, 64); // nothing connected at all

        constexpr float kUntouched = 12345.0f;
        std::vector<std::vector<float>> in(d->inputs.size(), std::vector<float>(64, 0.25f));
        std::vector<std::vector<float>> out(d->outputs.size(), std::vector<float>(64, kUntouched));
        for (std::uint32_t c = 0; c < in.size(); ++c)
            lilv_instance_connect_port(instance, d->firstInputPort() + c, in[c].data());
        for (std::uint32_t c = 0; c + 1 < out.size(); ++c)
            lilv_instance_connect_port(instance, d->firstOutputPort() + c, out[c].data());
        lilv_instance_run(instance, 64); // the last output is still missing
        for (std::uint32_t c = 0; c < out.size(); ++c)
            for (float v : out[c])
                ASSERT_EQ(v, c + 1 < out.size() ? 0.0f : kUntouched) << "output " << c;

        for (std::uint32_t c = 0; c < out.size(); ++c)
            lilv_instance_connect_port(instance, d->firstOutputPort() + c, out[c].data());
        lilv_instance_run(instance, 64);
        for (const auto& o : out)
            for (float v : o)
                ASSERT_NE(v, kUntouched);
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}
} // namespace
