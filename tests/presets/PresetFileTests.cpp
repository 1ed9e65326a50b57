// The factory presets as the build ships them: every file of every format carries the state
// the table defines, LV2 hosts find every preset with every port's value, and the renderer's
// --preset renders the engine's output for the preset's values.
#include "FactoryPresets.h"
#include "GoldenRender.h"
#include "ParameterTable.h"
#include "PresetFiles.h"
#include "Presets.h"
#include "ProductIdentity.h"
#include "ToolHarness.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ferrovox;
using ferrovox::presets::FactoryPreset;
using ferrovox::presets::factoryPresets;
using pluginhost::Bytes;
using pluginhost::PresetState;

// The build supplies both directories as macros. The first holds the preset files in their shipped
// layout, the second the golden renders named by preset id and strip.
const fs::path kPresetDir = FERROVOX_PRESET_DIR;
const fs::path kGoldenDir = FERROVOX_PRESET_GOLDEN_DIR;

// What a preset must hold, from the table's settings alone: each named control at its value,
// every other at the parameter table's default, as 22 little-endian floats in index order.
Bytes expectedState(const FactoryPreset& p) {
    std::array<float, kNumParams> v{};
    for (const auto& info : kParameters)
        v[static_cast<std::size_t>(index(info.id))] = info.defaultValue;
    // The settings go on after the defaults, so a named control replaces its default. An unknown
    // name is reported and skipped, since there is no index to write to.
    for (const auto& s : p.settings) {
        const auto param = findParameter(s.control);
        EXPECT_TRUE(param.has_value()) << p.id << " sets an unknown control " << s.control;
        if (param)
            v[static_cast<std::size_t>(index(*param))] = s.value;
    }
    Bytes out;
    // Shifting the bit pattern, low byte first, gives the same bytes whatever the byte order of
    // the machine. 1.0f has the bits 0x3F800000 and becomes 00 00 80 3F; 22 floats make 88 bytes.
    for (float f : v)
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<std::uint8_t>(std::bit_cast<std::uint32_t>(f) >> (8 * b)));
    return out;
}

Bytes fileBytes(const fs::path& path) {
    Bytes b;
    // EXPECT rather than ASSERT, because an ASSERT cannot return from a function with a result.
    // After a failure the caller goes on with whatever was read.
    EXPECT_TRUE(pluginhost::readFile(path.string(), b)) << path;
    return b;
}

PresetState presetIn(const fs::path& path) {
    PresetState s;
    std::string error;
    EXPECT_TRUE(pluginhost::readPresetState(fileBytes(path), s, error)) << path << ": " << error;
    return s;
}

std::string classIdText(const identity::Vst3ClassId& id) {
    // Four words of eight upper-case hex digits make 32 characters plus the terminator, so 40 is
    // enough. Zero padding keeps each word's width: 0xAB is written as 000000AB.
    char text[40];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", static_cast<unsigned>(id[0]),
                  static_cast<unsigned>(id[1]), static_cast<unsigned>(id[2]), static_cast<unsigned>(id[3]));
    return text;
}

// The lower bound also keeps the other tests meaningful: with an empty table their loops over the
// presets would pass without checking anything, and the lookup test below needs a second entry.
TEST(FactoryPresets, AStartingPointForEachCommonTask) {
    EXPECT_GE(factoryPresets().size(), 6u);
    EXPECT_LE(factoryPresets().size(), 10u);
}

TEST(FactoryPresets, FoundByIdOrNameInAnyCase) {
    const FactoryPreset& glue = factoryPresets()[1];
    const struct {
        std::string text;
        const FactoryPreset* found;
    } cases[] = {
        {std::string(glue.id), &glue},
        {std::string(glue.name), &glue},
        {"GENTLE bus glue", presets::findFactoryPreset(glue.name)},
        {"BUS-GLUE", &glue},
        {"bus glue", nullptr},
        {"bus-glue ", nullptr},
        {"", nullptr},
    };
    // The results are compared as pointers, so a lookup must return the table's own entry and not
    // a copy. Case is ignored but the rest of the text must match in full: a space for the hyphen,
    // a trailing space or an empty text finds nothing.
    for (const auto& c : cases)
        EXPECT_EQ(presets::findFactoryPreset(c.text), c.found) << '"' << c.text << '"';
}

TEST(FactoryPresets, EveryFormatCarriesTheTablesState) {
    for (const auto& p : factoryPresets()) {
        SCOPED_TRACE(std::string(p.id));
        const Bytes want = expectedState(p);
        const std::string name(p.name);
        // The raw state file is compared whole, so it must hold the state bytes with no header or
        // trailer around them.
        EXPECT_EQ(fileBytes(kPresetDir / "state" / (std::string(p.id) + ".state")), want);

        const PresetState fxp = presetIn(kPresetDir / "vst" / (name + ".fxp"));
        EXPECT_EQ(fxp.state, want);
        EXPECT_EQ(fxp.name, name);

        // Both strips have their own product folder below the vendor's. The state is the same 22
        // values for both, Pan included, so the class id is what tells a stereo file from a mono
        // one.
        const fs::path vst3 = kPresetDir / "vst3" / std::string(identity::kVendor);
        const PresetState stereo = presetIn(vst3 / std::string(identity::kProduct) / (name + ".vstpreset"));
        EXPECT_EQ(stereo.state, want);
        EXPECT_EQ(stereo.classId, classIdText(identity::kVst3ProcessorClassId));
        const PresetState mono = presetIn(vst3 / std::string(identity::kMonoProduct) / (name + ".vstpreset"));
        EXPECT_EQ(mono.state, want);
        EXPECT_EQ(mono.classId, classIdText(identity::kVst3MonoProcessorClassId));
    }
}

TEST(FactoryPresets, TheBankHoldsEveryPresetInOrder) {
    std::vector<PresetState> programs;
    std::string error;
    ASSERT_TRUE(pluginhost::readFxbPrograms(
        fileBytes(kPresetDir / "vst" / (std::string(identity::kProduct) + " Factory.fxb")), programs, error))
        << error;
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(programs.size(), factoryPresets().size());
    for (std::size_t i = 0; i < programs.size(); ++i) {
        EXPECT_EQ(programs[i].name, factoryPresets()[i].name);
        EXPECT_EQ(programs[i].state, expectedState(factoryPresets()[i])) << factoryPresets()[i].id;
    }
}

// The renderer's own .fxp reader (what a user's --preset FILE goes through) takes each program.
TEST(FactoryPresets, TheRendererReadsEveryProgram) {
    for (const auto& p : factoryPresets()) {
        // A new set for each preset, so that a value the reader failed to load cannot be hidden by
        // one left from the preset before.
        ParameterSet params;
        render::loadPresetFile((kPresetDir / "vst" / (std::string(p.name) + ".fxp")).string(), params);
        const Bytes want = expectedState(p);
        for (const auto& info : kParameters)
            EXPECT_TRUE(std::bit_cast<std::uint32_t>(params.get(info.id)) ==
                        std::bit_cast<std::uint32_t>(pluginhost::chunkValue(want, index(info.id))))
                << p.id << " " << info.name;
    }
}

// A URID map as small as lilv's state loading needs.
struct UridMap {
    std::map<std::string, LV2_URID> ids;
    // The handle is the address of this object, so a UridMap must stay where it was built: a copy
    // would still map through the original.
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto& known = static_cast<UridMap*>(h)->ids;
                         // The first URI gets 1, the next new one 2, and a repeated URI keeps its
                         // number because emplace leaves an existing entry alone. Counting starts
                         // at 1 because LV2 reserves 0 for a failed mapping.
                         return known.emplace(uri, static_cast<LV2_URID>(known.size() + 1)).first->second;
                     }};
};

TEST(FactoryPresets, LilvFindsEveryPresetWithEveryPortValue) {
    LilvWorld* world = lilv_world_new();
    // The trailing slash is needed: a bundle is named by its directory URI, and relative URIs
    // inside it resolve against that.
    LilvNode* bundle =
        lilv_new_file_uri(world, nullptr, (std::string(FERROVOX_LV2_BUNDLE_DIR) + "/").c_str());
    // Loading this one bundle, and not all that lilv can find, keeps plug-ins installed on the
    // machine out of the result.
    lilv_world_load_bundle(world, bundle);
    LilvNode* presetClass = lilv_new_uri(world, "http://lv2plug.in/ns/ext/presets#Preset");
    UridMap urids;
    for (const auto& [uri, mono] :
         {std::pair{identity::kLv2Uri, false}, std::pair{identity::kLv2MonoUri, true}}) {
        SCOPED_TRACE(std::string(uri));
        LilvNode* pluginUri = lilv_new_uri(world, std::string(uri).c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
        ASSERT_NE(plugin, nullptr);
        LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
        EXPECT_EQ(lilv_nodes_size(related), factoryPresets().size());
        std::size_t found = 0;
        LILV_FOREACH(nodes, it, related) {
            const LilvNode* presetNode = lilv_nodes_get(related, it);
            // The plug-in's link to a preset can be known before the preset's own data is. Loading
            // the resource first brings in the label and port values that the state is then built
            // from.
            lilv_world_load_resource(world, presetNode);
            LilvState* state = lilv_state_new_from_world(world, &urids.map, presetNode);
            ASSERT_NE(state, nullptr) << lilv_node_as_uri(presetNode);
            const char* label = lilv_state_get_label(state);
            // The label is the preset's display name, which the factory lookup accepts as well as
            // the id, so it leads back to the table entry to compare with.
            const FactoryPreset* p = label ? presets::findFactoryPreset(label) : nullptr;
            ASSERT_NE(p, nullptr) << (label ? label : "(no label)");
            ++found;
            const Bytes want = expectedState(*p);
            std::map<std::string, float> values;
            lilv_state_emit_port_values(
                state,
                [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
                    // lilv calls this through a plain C function pointer, so the lambda captures
                    // nothing and gets the map through data. A value of another size is dropped,
                    // and then shows up as a missing symbol or a wrong count below.
                    if (size == sizeof(float))
                        (*static_cast<std::map<std::string, float>*>(data))[symbol] =
                            *static_cast<const float*>(value);
                },
                &values);
            EXPECT_EQ(values.size(), mono ? 21u : 22u) << p->id;
            for (const auto& info : kParameters) {
                // The mono plug-in has no Pan port, hence 21 values and not 22. Its absence is
                // checked here, because the lookup below would fail on it.
                if (mono && info.id == Param::Pan) {
                    EXPECT_EQ(values.count("pan"), 0u);
                    continue;
                }
                const auto v = values.find(std::string(info.symbol));
                ASSERT_NE(v, values.end()) << p->id << " " << info.symbol;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(v->second),
                          std::bit_cast<std::uint32_t>(pluginhost::chunkValue(want, index(info.id))))
                    << p->id << " " << info.symbol;
            }
            lilv_state_free(state);
        }
        EXPECT_EQ(found, factoryPresets().size());
        // The preset nodes seen in the loop belong to this collection, so it is freed only after
        // the last of them has been used. The world goes last of all, after the nodes made from
        // it.
        lilv_nodes_free(related);
        lilv_node_free(pluginUri);
    }
    lilv_node_free(presetClass);
    lilv_node_free(bundle);
    lilv_world_free(world);
}

// ferrovox-render --preset ID (and by its name) on each preset golden's input, through the
// 64-bit entry in calls of 512 frames like the golden: the engine's output for the preset's
// values, bit for bit, for the stereo strip and (a mono file) the mono strip.
TEST(FactoryPresets, TheRendererFindsEachByNameAndRendersItsGolden) {
    using namespace ferrovox::render::testing;
    const fs::path dir = makeTestDir();
    for (const auto& p : factoryPresets()) {
        for (const std::string strip : {"stereo", "mono"}) {
            golden::Scenario g;
            std::string error;
            ASSERT_TRUE(
                golden::read((kGoldenDir / (std::string(p.id) + "-" + strip + ".fvg")).string(), g, &error))
                << error;
            const fs::path in = dir / (std::string(p.id) + "-" + strip + ".wav");
            // Samples are written as 64-bit floats so that the golden's input reaches the renderer
            // without rounding, which a bit-for-bit comparison depends on.
            writeAudio(in, g.input, static_cast<int>(g.sampleRate), SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
            // Both spellings must select the same preset, so both runs are held to one golden.
            // Each run writes over the out.wav of the one before.
            for (const std::string& name : {std::string(p.id), std::string(p.name)}) {
                const fs::path out = dir / "out.wav";
                const ToolRun run = runTool({in.string(), out.string(), "--preset", name, "--glide-in",
                                             "--precision", "64", "--block", "512", "--quiet"});
                ASSERT_EQ(run.exitCode, 0) << run.err;
                const Audio a = readAudio(out);
                ASSERT_EQ(a.channels.size(), g.output.size());
                // Differing samples are counted and reported once, as a full mismatch would
                // otherwise give a failure for each sample. Comparing bits also tells 0.0 from
                // -0.0, which == does not.
                std::size_t differ = 0;
                for (std::size_t c = 0; c < a.channels.size(); ++c)
                    for (std::size_t i = 0; i < a.channels[c].size(); ++i)
                        differ += std::bit_cast<std::uint64_t>(a.channels[c][i]) ==
                                          std::bit_cast<std::uint64_t>(g.output[c][i])
                                      ? 0
                                      : 1;
                EXPECT_EQ(differ, 0u) << "--preset \"" << name << "\" (" << strip << ")";
            }
        }
    }
    fs::remove_all(dir);
}

TEST(FactoryPresets, TheRendererListsThemAndNamesAnUnknownOne) {
    using namespace ferrovox::render::testing;
    const ToolRun list = runTool({"--list-presets"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    for (const auto& p : factoryPresets()) {
        EXPECT_NE(list.out.find(std::string(p.id)), std::string::npos) << p.id;
        EXPECT_NE(list.out.find(std::string(p.name)), std::string::npos) << p.name;
    }
    // One letter short of a real id, so this also shows that a prefix is not accepted as a match.
    const ToolRun unknown = runTool({"--preset", "bus-glu", "--save-preset", "/dev/null"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("factory preset"), std::string::npos) << unknown.err;
}

// A preset file that exists wins over a factory preset of the same name.
TEST(FactoryPresets, AnExistingFileWinsOverAName) {
    using namespace ferrovox::render::testing;
    const fs::path dir = makeTestDir();
    writeBytes(dir / "bus-glue", "Thresh=0.25\n");
    // The tool runs inside the test directory, so the bare name bus-glue is both a file it can
    // open and a factory id.
    const ToolRun run = runTool({"--preset", "bus-glue", "--save-preset", "saved.preset"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string saved = readBytes(dir / "saved.preset");
    EXPECT_NE(saved.find("Thresh=0.25"), std::string::npos) << saved;
    // The newline is part of the search: without it, Cha/Bus=0 would also be found at the start of
    // Cha/Bus=0.8 and the check would pass for the factory preset.
    EXPECT_NE(saved.find("Cha/Bus=0\n"), std::string::npos) << saved; // not the factory preset's 0.8
    fs::remove_all(dir);
}

} // namespace
