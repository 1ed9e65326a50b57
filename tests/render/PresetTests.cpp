// Preset files: the 88-byte state chunk and Name=value text, loaded and saved.
#include "Errors.h"
#include "Presets.h"
#include "ToolHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
using namespace ferrovox;
using namespace ferrovox::render;
using ferrovox::render::testing::ToolTest;
namespace tool = ferrovox::render::testing;

// Values that only survive a round trip when every bit is kept.
void setAwkwardValues(ParameterSet& p) {
    const float values[] = {0.382f,
                            0.618f,
                            1e-7f,
                            std::nextafter(1.0f, 0.0f),
                            0.1f,
                            1.0f / 3.0f,
                            0.0f,
                            1.0f,
                            0.7f,
                            0.123456789f,
                            std::numeric_limits<float>::denorm_min()};
    for (int i = 0; i < kNumParams; ++i)
        p.set(static_cast<Param>(i), values[static_cast<std::size_t>(i) % std::size(values)]);
}

void expectSameBits(const ParameterSet& a, const ParameterSet& b) {
    for (const auto& p : kParameters) {
        const float x = a.get(p.id), y = b.get(p.id);
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << p.name << ": " << x << " vs " << y;
    }
}

class PresetFiles : public ToolTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PresetFiles, SaveThenLoadGivesTheSameFloats) {
    ParameterSet saved;
    setAwkwardValues(saved);
    const std::string file = path(GetParam());
    savePresetFile(file, saved);
    ParameterSet loaded;
    loadPresetFile(file, loaded);
    expectSameBits(loaded, saved);
    // Nothing but the preset is left in the folder (the temporary file was renamed).
    EXPECT_EQ(tool::snapshot(dir).size(), 1u);
}
INSTANTIATE_TEST_SUITE_P(Kinds, PresetFiles, ::testing::Values("p.txt", "p.preset", "p.chunk", "P.BIN"),
                         [](const auto& c) {
                             std::string n = c.param;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

TEST(TextPreset, ReadsCommentsCaseSpacesAndWindowsLineEnds) {
    ParameterSet p;
    p.set(Param::More, 0.9f);
    loadTextPreset("\xEF\xBB\xBF# a comment\r\n\r\n  thresh = 0.4\r\nINV/WET=0\r\ncha_bus=1\nThresh=0.3\n",
                   "t", p);
    EXPECT_EQ(p.get(Param::Thresh), 0.3f); // the later line wins
    EXPECT_EQ(p.get(Param::InvWet), 0.0f);
    EXPECT_EQ(p.get(Param::ChaBus), 1.0f); // the LV2 symbol names the control too
    EXPECT_EQ(p.get(Param::More), 0.9f);   // controls the text does not name keep their values
}

struct BadText {
    const char* text;
    const char* message;
};

class BadTextPreset : public ::testing::TestWithParam<BadText> {};

TEST_P(BadTextPreset, IsRefusedWithTheLineAndLeavesTheControlsAlone) {
    ParameterSet p;
    p.set(Param::High, 0.9f);
    try {
        loadTextPreset(GetParam().text, "bad.txt", p);
        FAIL() << "accepted " << GetParam().text;
    } catch (const RenderError& e) {
        EXPECT_EQ(e.subject(), "bad.txt");
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
        EXPECT_EQ(e.exitCode(), kUserErrorExit);
    }
    EXPECT_EQ(p.get(Param::High), 0.9f); // all or nothing: an earlier good line is not applied
    EXPECT_EQ(p.get(Param::Thresh), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadTextPreset,
    ::testing::Values(BadText{"High=0.1\nBogus=0.5\n", "line 2: unknown control \"Bogus\""},
                      BadText{"High=0.1\n\nThresh=1.5\n", "line 3: Thresh must be a number from 0 to 1"},
                      BadText{"Thresh=-0.1", "line 1: Thresh must be"}, BadText{"Thresh=abc", "not \"abc\""},
                      BadText{"Thresh=0.4x", "not \"0.4x\""}, BadText{"Thresh=nan", "must be a number"},
                      BadText{"Thresh=", "must be a number"},
                      BadText{"High=0.1\nThresh 0.4", "line 2: expected Name=value"},
                      BadText{"# only a comment\n", "no Name=value lines"},
                      BadText{"", "no Name=value lines"}));

TEST_F(ToolTest, PresetFilesThatAreNeitherKindAreRefused) {
    // 87 bytes of binary: one short of a chunk.
    tool::writeBytes(path("short.chunk"), std::string(87, '\0'));
    tool::writeBytes(path("audio.wav"), std::string("RIFF\x10\0\0\0WAVEfmt ", 16));
    for (const char* name : {"short.chunk", "audio.wav", "missing.txt"}) {
        ParameterSet p;
        EXPECT_THROW(loadPresetFile(path(name), p), RenderError) << name;
        expectSameBits(p, ParameterSet{});
    }
}

} // namespace
