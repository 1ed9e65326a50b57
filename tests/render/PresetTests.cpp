// Preset files: the 88-byte state chunk and Name=value text, loaded and saved.
#include "Errors.h"
#include "Presets.h"
#include "StateChunk.h"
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
    // All eleven values lie within 0 to 1, so range checks leave them alone. They include the
    // largest float below 1, a fraction with no exact binary form and the smallest positive float,
    // which a text form with too few digits would round.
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
    // The list is shorter than the 22 controls, so the modulo starts it again: control 10 gets the
    // denormal and control 11 gets 0.382 once more.
    for (int i = 0; i < kNumParams; ++i)
        p.set(static_cast<Param>(i), values[static_cast<std::size_t>(i) % std::size(values)]);
}

// Compares bytes because == would accept -0.0 for 0.0 and would reject a NaN that was kept
// exactly. A mismatch is reported by control name and the loop goes on, so one run shows all the
// controls that differ.
void expectSameBits(const ParameterSet& a, const ParameterSet& b) {
    for (const auto& p : kParameters) {
        const float x = a.get(p.id), y = b.get(p.id);
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << p.name << ": " << x << " vs " << y;
    }
}

// The parameter is a file name. Saving receives only that name and the values, so the name is what
// can select the kind of file written; one of the names is in capitals.
class PresetFiles : public ToolTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PresetFiles, SaveThenLoadGivesTheSameFloats) {
    ParameterSet saved;
    setAwkwardValues(saved);
    const std::string file = path(GetParam());
    savePresetFile(file, saved);
    // Starts from the defaults, so a control that the load skipped would show up as a difference
    // from the awkward values.
    ParameterSet loaded;
    loadPresetFile(file, loaded);
    expectSameBits(loaded, saved);
    // Nothing but the preset is left in the folder (the temporary file was renamed).
    EXPECT_EQ(tool::snapshot(dir).size(), 1u);
}
INSTANTIATE_TEST_SUITE_P(Kinds, PresetFiles,
                         ::testing::Values("p.txt", "p.preset", "p.chunk", "P.BIN", "p.fxp"),
                         [](const auto& c) {
                             // Test names may hold only letters, digits and underscores, so
                             // "p.txt" becomes "p_txt".
                             std::string n = c.param;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

TEST(TextPreset, ReadsCommentsCaseSpacesAndWindowsLineEnds) {
    ParameterSet p;
    // Set before loading and not named in the text, to show that a load changes only the controls
    // it finds. The text itself opens with a UTF-8 byte order mark, which must not spoil its first
    // line.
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
    // 0.9 is neither the default of High (0.5) nor the 0.1 that some of the texts assign, so both
    // a reset and a partly applied text would be noticed.
    p.set(Param::High, 0.9f);
    try {
        loadTextPreset(GetParam().text, "bad.txt", p);
        // FAIL returns from the test, so the checks after the try block run only when the text was
        // refused.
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
    // The length is given because the text contains zero bytes; without it the string would end
    // after the fifth byte.
    tool::writeBytes(path("audio.wav"), std::string("RIFF\x10\0\0\0WAVEfmt ", 16));
    // 88 bytes of binary that are not 22 values from 0 to 1 (the fourth is 2.0).
    std::string notValues(88, '\0');
    // Byte 15 is the top byte of the fourth little-endian float (bytes 12 to 15), which makes it
    // 0x40000000, or 2.0. The other 21 values stay at a valid 0.0.
    notValues[15] = '\x40';
    tool::writeBytes(path("odd.chunk"), notValues);
    for (const char* name : {"short.chunk", "audio.wav", "odd.chunk", "missing.txt"}) {
        ParameterSet p;
        EXPECT_THROW(loadPresetFile(path(name), p), RenderError) << name;
        expectSameBits(p, ParameterSet{});
    }
}

// A VST3 state saved bypassed (the chunk, then the trailer that keeps the bypass) is a preset
// too: its values load. A trailer that is not the codec's makes the file no preset.
TEST_F(ToolTest, AVst3StateSavedBypassedLoadsItsValues) {
    std::string state(88, '\0');
    const float more = 0.75f; // 0x3F400000 at the More index
    const auto at = static_cast<std::size_t>(4 * index(Param::More));
    std::memcpy(state.data() + at, &more, 4);
    const std::string bypassed = state + std::string("FvTr\x01\x01\0\0", 8);
    tool::writeBytes(path("bypassed.chunk"), bypassed);
    ParameterSet p;
    loadPresetFile(path("bypassed.chunk"), p);
    EXPECT_EQ(p.get(Param::More), 0.75f);
    EXPECT_EQ(p.get(Param::High), 0.0f);

    for (const std::string& tail : {std::string("FvTs\x01\x01\0\0", 8), std::string(8, '\0')}) {
        tool::writeBytes(path("odd.chunk"), state + tail);
        ParameterSet untouched;
        EXPECT_THROW(loadPresetFile(path("odd.chunk"), untouched), RenderError);
        expectSameBits(untouched, ParameterSet{});
    }
}

// Text and chunk are told apart by a rule that cannot mix them up: an 88-byte text preset with
// UTF-8 in a comment is text, and a chunk is binary of 22 values from 0 to 1.
TEST(PresetKinds, An88ByteTextPresetWithUtf8IsText) {
    std::string text = "# Grüße: warm bus\nThresh=0.4\nMore=0.25\n";
    // Pads with a comment line to exactly the chunk size. The text so far is 41 bytes, as ü and ß
    // take two each; 3 more go to "# " and the line end, which leaves 44 dashes.
    text += "# " + std::string(88 - text.size() - 3, '-') + "\n";
    ASSERT_EQ(text.size(), kStateChunkBytes);
    ParameterSet p;
    loadPresetBytes(text, "warm.txt", p);
    EXPECT_EQ(p.get(Param::Thresh), 0.4f);
    EXPECT_EQ(p.get(Param::More), 0.25f);
    EXPECT_EQ(p.get(Param::High), 0.5f);

    ParameterSet values;
    setAwkwardValues(values);
    const StateChunk chunk = encodeStateChunk(values);
    ParameterSet fromChunk;
    // The size is passed explicitly because a chunk holds zero bytes, for instance in the value
    // 0.0.
    loadPresetBytes(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()), "p.chunk",
                    fromChunk);
    expectSameBits(fromChunk, values);

    // Invalid UTF-8 (a lone continuation byte) in 88 bytes that are no chunk either: refused.
    std::string broken = text;
    // Replaces the r after the G, so no lead byte comes before 0x80. Read as a chunk the bytes
    // fail too: "Thre" at bytes 20 to 23 is a float of about 7e22.
    broken[3] = '\x80';
    ParameterSet untouched;
    EXPECT_THROW(loadPresetBytes(broken, "broken.txt", untouched), RenderError);
    expectSameBits(untouched, ParameterSet{});
}

// .fxp files as hosts export them: a chunk preset ("FPCh") and a program of 22 big-endian
// floats ("FxCk").
std::string bigEndian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}
std::string fxpHeader(const char* kind, std::uint32_t restBytes, std::uint32_t params,
                      const char* id = "fvq8") {
    std::string h =
        "CcnK" + bigEndian(restBytes) + kind + bigEndian(1) + id + bigEndian(1000) + bigEndian(params);
    std::string name = "Host Program";
    name.resize(28, '\0');
    return h + name;
}
std::uint32_t bitsOf(float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
std::string programFxp(const std::vector<float>& values) {
    std::string f = fxpHeader("FxCk", static_cast<std::uint32_t>(48 + 4 * values.size()),
                              static_cast<std::uint32_t>(values.size()));
    for (float v : values)
        f += bigEndian(bitsOf(v));
    return f;
}
std::string bareChunk(const std::vector<float>& values) {
    std::string c;
    for (float v : values)
        for (int b = 0; b < 4; ++b)
            c += static_cast<char>(bitsOf(v) >> (8 * b));
    return c;
}
std::string chunkFxp(const std::vector<float>& values) {
    return fxpHeader("FPCh", 140, 22) + bigEndian(88) + bareChunk(values);
}

TEST(FxpPresets, LoadChunkAndProgramPresetsAsHostsWriteThem) {
    ParameterSet saved;
    setAwkwardValues(saved);
    const std::string chunkFile = presetFileBytes("mine.fxp", saved);
    ASSERT_EQ(chunkFile.size(), 60u + 88u);
    EXPECT_EQ(chunkFile.substr(0, 4), "CcnK");
    EXPECT_EQ(chunkFile.substr(8, 4), "FPCh");
    EXPECT_EQ(chunkFile.substr(16, 4), "fvq8");
    EXPECT_EQ(chunkFile.substr(28, 5), std::string("mine\0", 5));
    ParameterSet loaded;
    loadPresetBytes(chunkFile, "mine.fxp", loaded);
    expectSameBits(loaded, saved);

    std::vector<float> values(kNumParams);
    for (int i = 0; i < kNumParams; ++i)
        values[static_cast<std::size_t>(i)] = saved.get(static_cast<Param>(i));
    ParameterSet program;
    loadPresetBytes(programFxp(values), "host.fxp", program);
    expectSameBits(program, saved);
}

// A value that is no number from 0 to 1 refuses the preset, naming the control, whether it
// sits in a chunk .fxp, a program .fxp or a bare chunk: the same rule as for text.
struct BadValue {
    const char* name;
    std::size_t control; // index of the damaged value
    float value;
    std::string (*make)(const std::vector<float>&);
    const char* file;
    const char* message;
    friend void PrintTo(const BadValue& c, std::ostream* os) { *os << c.name; }
};
class DamagedValue : public ::testing::TestWithParam<BadValue> {};

TEST_P(DamagedValue, RefusesThePresetNamingTheControl) {
    const auto& c = GetParam();
    std::vector<float> values(kNumParams, 0.25f);
    values[c.control] = c.value;
    ParameterSet p;
    try {
        loadPresetBytes(c.make(values), c.file, p);
        FAIL() << "accepted";
    } catch (const RenderError& e) {
        EXPECT_EQ(e.subject(), c.file);
        EXPECT_EQ(e.exitCode(), kUserErrorExit);
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    expectSameBits(p, ParameterSet{});
}
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedValue,
    ::testing::Values(
        BadValue{"ChunkFxpInfinity", 8, std::numeric_limits<float>::infinity(), chunkFxp, "a.fxp",
                 "Thresh is inf, not a number from 0 to 1"},
        BadValue{"ChunkFxpThree", 0, 3.0f, chunkFxp, "a.fxp", "High is 3, not a number from 0 to 1"},
        BadValue{"ProgramFxpTwo", 1, 2.0f, programFxp, "a.fxp", "HMid is 2, not"},
        BadValue{"ProgramFxpNaN", 21, std::numeric_limits<float>::quiet_NaN(), programFxp, "a.fxp",
                 "Fader is nan, not"},
        BadValue{"ProgramFxpNegative", 9, -0.5f, programFxp, "a.fxp", "Attack is -0.5, not"},
        BadValue{"BareChunkTwo", 3, 2.0f, bareChunk, "a.chunk", "Bass is 2, not a number from 0 to 1"},
        BadValue{"BareChunkNaNUnnamed", 8, std::numeric_limits<float>::quiet_NaN(), bareChunk, "a.preset",
                 "Thresh is nan, not"}),
    [](const auto& c) { return std::string(c.param.name); });

// A chunk the tool saved is read as a chunk, even where its bytes happen to be text: by its
// name (.chunk, .bin), and for other names because text without "=" is no preset.
TEST(PresetKinds, AChunkThatLooksLikeTextIsAChunk) {
    ParameterSet saved;
    for (const auto& p : kParameters)
        saved.set(p.id, 0.7549019455909729f); // 0x3F414141: "AAA?" in every value
    const StateChunk chunk = encodeStateChunk(saved);
    const std::string bytes(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    ASSERT_EQ(bytes.substr(0, 4), "AAA?");
    for (const char* name : {"p.chunk", "P.BIN", "p.preset", "p"}) {
        ParameterSet loaded;
        loadPresetBytes(bytes, name, loaded);
        expectSameBits(loaded, saved);
    }
}

// A name that says what the file is holds it to that: text named .chunk or .fxp is refused.
TEST(PresetKinds, AFileThatIsNotWhatItsNameSaysIsRefused) {
    const struct {
        const char* name;
        const char* message;
    } cases[] = {{"p.chunk", "not a state chunk: it has 11 bytes"},
                 {"p.bin", "not a state chunk"},
                 {"p.fxp", "not an .fxp preset"}};
    for (const auto& c : cases) {
        ParameterSet p;
        try {
            loadPresetBytes("Thresh=0.4\n", c.name, p);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const RenderError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        expectSameBits(p, ParameterSet{});
    }
}

struct BadFxp {
    const char* name;
    // A std::string rather than a char pointer, because the bytes contain zeros.
    std::string bytes;
    const char* message;
};
class MalformedFxp : public ::testing::TestWithParam<BadFxp> {};

TEST_P(MalformedFxp, IsRefusedWithTheFaultAndChangesNothing) {
    ParameterSet p;
    try {
        loadPresetBytes(GetParam().bytes, "bad.fxp", p);
        FAIL() << "accepted";
    } catch (const RenderError& e) {
        EXPECT_EQ(e.subject(), "bad.fxp");
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    // The set was never changed before the load, so it must still hold the defaults.
    expectSameBits(p, ParameterSet{});
}

// 22 values of 0.0 form a valid chunk, so the cases that use it are refused for their header or
// sizes and not for the values.
const std::string kChunk88(88, '\0');
// Sizes agree except where they are the fault. 4000 promises 4008 bytes where 148 exist, and a
// chunk size of 400 has only 88 bytes behind it. The 40-byte chunk has a matching 48 + 4 + 40 =
// 92, so only its length is wrong. The first literal is split because F would otherwise be read as
// part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFxp,
    ::testing::Values(
        BadFxp{"HeaderCutShort",
               std::string("CcnK\0\0\0\x90"
                           "FPCh",
                           12),
               "inside its 56-byte header"},
        BadFxp{"OtherPlugin", fxpHeader("FPCh", 140, 22, "abcd") + bigEndian(88) + kChunk88,
               "another plug-in (ID \"abcd\""},
        BadFxp{"Bank", fxpHeader("FBCh", 140, 22) + bigEndian(88) + kChunk88, "a bank of programs"},
        BadFxp{"UnknownKind", fxpHeader("Junk", 140, 22) + bigEndian(88) + kChunk88, "unknown kind \"Junk\""},
        BadFxp{"SizeBeyondTheFile", fxpHeader("FPCh", 4000, 22) + bigEndian(88) + kChunk88,
               "header says 4008 bytes"},
        BadFxp{"ChunkBeyondTheFile", fxpHeader("FPCh", 140, 22) + bigEndian(400) + kChunk88,
               "runs past the end"},
        BadFxp{"ChunkTooShort", fxpHeader("FPCh", 92, 22) + bigEndian(40) + std::string(40, '\0'),
               "has 40 bytes"},
        BadFxp{"WrongParameterCount", programFxp(std::vector<float>(21, 0.5f)), "holds 21 parameters"}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
