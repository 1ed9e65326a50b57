// The parameter model every shell reads: value texts and their parsing, stable and mono IDs,
// and the one state chunk.
#include "ParameterTable.h"
#include "ParameterText.h"
#include "StateChunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
using namespace ferrovox;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The digits are cut, not rounded: the float nearest 0.382 lies just below it and shows as
// 0.381999. The budget counts sign and point but not the terminator. The whole part and its point
// must fit, so 1000000 just fits in eight while 12345678 would need nine and becomes "overflow", a
// word that is itself cut to the budget, as the "o" for a budget of 1 shows.
TEST(ValueText, TruncatesToTheBudget) {
    struct Case {
        float value;
        std::size_t budget;
        const char* expected;
    };
    for (const Case& c : {
             Case{0.0f, 8, "0.000000"},
             Case{0.5f, 8, "0.500000"},
             Case{1.0f, 8, "1.000000"},
             Case{0.382f, 8, "0.381999"},
             Case{0.618f, 8, "0.617999"},
             Case{0.7f, 8, "0.699999"},
             Case{-0.5f, 8, "-0.50000"},
             Case{-0.7f, 8, "-0.69999"},
             Case{12.25f, 8, "12.25000"},
             Case{123456.5f, 8, "123456.5"},
             Case{999999.9f, 8, "999999.8"},
             Case{1000000.0f, 8, "1000000."},
             Case{-0.0f, 8, "0.000000"},
             Case{0.5f, 4, "0.50"},
             Case{0.7f, 12, "0.6999999880"},
             Case{1e-30f, 8, "0.000000"},
             Case{2.0f, 2, "2."},
             Case{12345678.0f, 8, "overflow"},
             Case{-1e7f, 8, "overflow"},
             Case{kNaN, 8, "nan"},
             Case{kInf, 8, "inf"},
             Case{-kInf, 8, "-inf"},
             Case{5.0f, 1, "o"},
         }) {
        char buffer[64];
        // Filled with a letter, so that a missing terminator can't go unnoticed because the buffer
        // happened to hold zeros.
        std::memset(buffer, 'Z', sizeof buffer);
        formatValueText(c.value, buffer, c.budget);
        EXPECT_STREQ(buffer, c.expected) << c.value << " with budget " << c.budget;
    }
    // valueText takes no budget; its text is the one that a budget of 8 gives.
    EXPECT_EQ(valueText(0.382f).view(), "0.381999");
}

// The range is judged after rounding to float, so 1.00000001 passes as 1 while 1.5 is refused, not
// clamped. Near 1 the halfway point is about 0.9999999702, so 0.99999997 falls to the float below
// 1. At the bottom, 1e-45 rounds up to the smallest subnormal, but 7e-46 is under half of it and
// gives 0. The whole text must be a number, apart from blanks around it.
TEST(ValueText, ParsesTypedNumbersFromZeroToOne) {
    struct Case {
        const char* text;
        std::optional<float> expected;
    };
    for (const Case& c : {
             Case{"0.4", 0.4f},
             Case{"+0.4", 0.4f},
             Case{" 0.25\t", 0.25f},
             Case{"1", 1.0f},
             Case{"0", 0.0f},
             Case{"-0", 0.0f},
             Case{".5", 0.5f},
             Case{"5e-1", 0.5f},
             Case{"1e-50", 0.0f},
             Case{"1e-400", 0.0f},
             Case{"0.381999", 0.381999f},
             // Rounded to the nearest double first, then to the nearest float.
             Case{"1.00000001", 1.0f},
             Case{"1.0000000596046448", 1.0f}, // its double is the halfway point above 1, tied to 1
             Case{"0.99999997", 0x1.fffffep-1f},
             Case{"0.5000000298023223876953125000001", 0.5f}, // likewise, tied to 0.5
             Case{"0.50000002980232245", 0x1.000002p-1f},     // its double is above the halfway point
             Case{"1e-45", 0x1p-149f},
             Case{"7e-46", 0.0f},
             Case{"0.00000000000000000000000000000000000000000000000000000000000000000000000000000000001",
                  0.0f},
             Case{"1.", 1.0f},
             Case{"0.5e", std::nullopt},
             Case{"0.5e+", std::nullopt},
             Case{"5E-1", 0.5f},
             Case{"0.5e-0", 0.5f},
             Case{"+", std::nullopt},
             Case{".", std::nullopt},
             Case{"", std::nullopt},
             Case{"  ", std::nullopt},
             Case{"1.5", std::nullopt},
             Case{"-0.1", std::nullopt},
             Case{"1e400", std::nullopt},
             Case{"nan", std::nullopt},
             Case{"inf", std::nullopt},
             Case{"0.5x", std::nullopt},
             Case{"0,5", std::nullopt},
             Case{"++0.5", std::nullopt},
             Case{"0x0.8", std::nullopt},
             Case{"e5", std::nullopt},
         }) {
        const auto v = parseValueText(c.text);
        // An ASSERT, since the expected value is read below without a further check; both must be
        // present or both absent.
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << '"' << c.text << '"';
        if (v) {
            EXPECT_EQ(*v, *c.expected) << '"' << c.text << '"';
            // The equality above takes -0 for 0, so the sign needs its own check: "-0" must come
            // back as +0.
            EXPECT_FALSE(std::signbit(*v)) << '"' << c.text << '"';
        }
    }
}

// What a host shows, typed back in, lands within the last shown digit of the value.
TEST(ValueText, DisplayTextsReadBackToTheValueShown) {
    // The step is a power of two, so each sum is exact in float and the loop ends on exactly 1.
    for (float v = 0.0f; v <= 1.0f; v += 1.0f / 1024.0f) {
        const auto back = parseValueText(valueText(v).view());
        ASSERT_TRUE(back) << valueText(v).view();
        // Cutting to six decimals loses less than 1e-6, and the small excess in the limit leaves
        // room for float rounding. 1/1024 = 0.0009765625 shows as 0.000976 and comes back about
        // 5.6e-7 lower.
        EXPECT_LE(v - *back, 1.1e-6f) << valueText(v).view();
        // The text is cut and never rounded up, so reading it back must not give more than the
        // value shown.
        EXPECT_GE(v - *back, 0.0f) << valueText(v).view();
    }
}

TEST(ParameterIds, MonoSharesTheStereoIdsWithoutPan) {
    // The size is asserted first because the loop below indexes this table with the mono IDs.
    ASSERT_EQ(kMonoParameters.size(), static_cast<std::size_t>(kNumMonoParams));
    for (const auto& p : kParameters) {
        EXPECT_EQ(findStableId(p.stableId), p.id) << p.name;
        const auto mono = monoId(p.id);
        if (p.id == Param::Pan) {
            EXPECT_FALSE(mono);
        } else {
            ASSERT_TRUE(mono) << p.name;
            // The mono ID is a position in kMonoParameters, and the entry there must lead back to
            // the same stereo parameter.
            EXPECT_EQ(kMonoParameters[static_cast<std::size_t>(*mono)], p.id);
        }
    }
    EXPECT_EQ(monoId(Param::HipassQ), 19);
    // Fader has index 21 in the stereo set, its bytes starting at 84 in the chunk, and leaving out
    // Pan moves it down to 20.
    EXPECT_EQ(monoId(Param::Fader), 20);
    EXPECT_FALSE(findStableId(22));
}

// Copied with memcpy because the bytes need not be aligned for a float. The copy takes the
// machine's own byte order, so it agrees with the chunk on a little-endian processor.
float floatAt(const StateChunk& c, Param p) {
    float v;
    std::memcpy(&v, c.data() + 4 * index(p), 4);
    return v;
}

// The two values are checked as bytes rather than floats, which fixes the byte order as well: the
// lowest byte comes first. Fader, at index 21, starts at 4 * 21 = 84 and fills the last four of
// the 88 bytes.
TEST(StateChunk, HoldsTwentyTwoLittleEndianFloatsInIndexOrder) {
    ParameterSet p;
    p.set(Param::High, 0.25f);  // 0x3E800000
    p.set(Param::Fader, 0.75f); // 0x3F400000
    const StateChunk c = encodeStateChunk(p);
    ASSERT_EQ(c.size(), 88u);
    const unsigned char high[4] = {0x00, 0x00, 0x80, 0x3E};
    const unsigned char fader[4] = {0x00, 0x00, 0x40, 0x3F};
    EXPECT_EQ(std::memcmp(c.data(), high, 4), 0);
    EXPECT_EQ(std::memcmp(c.data() + 84, fader, 4), 0);
    // A fresh set's chunk holds the defaults in index order.
    const StateChunk d = encodeStateChunk(ParameterSet{});
    for (const auto& info : kParameters)
        EXPECT_EQ(floatAt(d, info.id), info.defaultValue) << info.name;
}

TEST(StateChunk, LoadingClampsToTheRangeAndTakesTheDefaultForNaN) {
    StateChunk c = encodeStateChunk(ParameterSet{});
    // Writes straight into the chunk's bytes, so the loader meets the bad values exactly as given
    // here.
    auto put = [&](Param p, float v) { std::memcpy(c.data() + 4 * index(p), &v, 4); };
    put(Param::High, -0.5f);
    put(Param::HMid, 1.5f);
    put(Param::LMid, 0.25f);
    put(Param::Thresh, kNaN);
    // Infinities are clamped like any value out of range, to 1 and 0; only NaN leads to the
    // default.
    put(Param::Attack, kInf);
    put(Param::Release, -kInf);
    put(Param::Bass, -0.0f);
    ParameterSet p;
    p.set(Param::Thresh, 0.2f); // NaN restores the default, not the value before loading
    ASSERT_TRUE(loadStateChunk(c.data(), c.size(), p));
    EXPECT_EQ(p.get(Param::High), 0.0f);
    EXPECT_EQ(p.get(Param::HMid), 1.0f);
    EXPECT_EQ(p.get(Param::LMid), 0.25f);
    EXPECT_EQ(p.get(Param::Thresh), 1.0f);
    EXPECT_EQ(p.get(Param::Attack), 1.0f);
    EXPECT_EQ(p.get(Param::Release), 0.0f);
    EXPECT_EQ(p.get(Param::Fader), 1.0f);
}

// The raw reading gives each value as its bytes hold it, so a reader can name a bad one; the
// loading rule is applied only by decoding.
TEST(StateChunk, RawReadingKeepsTheValuesTheLoadingRuleMends) {
    StateChunk c = encodeStateChunk(ParameterSet{});
    auto put = [&](Param p, float v) { std::memcpy(c.data() + 4 * index(p), &v, 4); };
    put(Param::HMid, 1.5f);
    put(Param::Thresh, kNaN);
    put(Param::Release, -kInf);
    put(Param::Bass, -0.0f);
    const auto raw = readStateChunkValues(c.data(), c.size());
    ASSERT_TRUE(raw);
    auto at = [&](Param p) { return (*raw)[static_cast<std::size_t>(index(p))]; };
    EXPECT_EQ(at(Param::HMid), 1.5f);
    // NaN is unequal even to itself, so it can't be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(at(Param::Thresh)));
    EXPECT_EQ(at(Param::Release), -kInf);
    EXPECT_TRUE(std::signbit(at(Param::Bass)));
    EXPECT_EQ(at(Param::Fader), 1.0f);
    // One byte short of 88 gives no values at all, not the 21 that are complete. The null pointer
    // is refused even though the size given with it would do.
    EXPECT_FALSE(readStateChunkValues(c.data(), 87));
    EXPECT_FALSE(readStateChunkValues(nullptr, 88));
}

// -0 is stored and saved as +0 on every road in, so equal settings give equal states.
TEST(StateChunk, NegativeZeroIsStoredAndSavedAsPlusZero) {
    // Compares bit patterns, since -0 == 0 holds for floats and an ordinary comparison would pass
    // either way.
    auto bitsOf = [](float v) {
        std::uint32_t b = 0;
        std::memcpy(&b, &v, 4);
        return b;
    };
    StateChunk c = encodeStateChunk(ParameterSet{});
    const float negativeZero = -0.0f;
    std::memcpy(c.data() + 4 * index(Param::Bass), &negativeZero, 4);
    const auto decoded = decodeStateChunk(c.data(), c.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(bitsOf((*decoded)[static_cast<std::size_t>(index(Param::Bass))]), 0u);

    ParameterSet p;
    ASSERT_TRUE(loadStateChunk(c.data(), c.size(), p));
    EXPECT_EQ(bitsOf(p.get(Param::Bass)), 0u);
    ASSERT_TRUE(p.setFromHost(index(Param::Pan), -0.0f));
    EXPECT_EQ(bitsOf(p.get(Param::Pan)), 0u);
    // The result is +0, not the 0.5 passed beside it: a negative zero counts as a proper value of
    // zero.
    EXPECT_EQ(bitsOf(sanitizeHostValue(0.5f, -0.0f)), 0u);

    // Values handed to the encoder directly are saved canonically too.
    ParameterValues values{};
    values[3] = -0.0f;
    const StateChunk saved = encodeStateChunk(values);
    // Index 3 fills bytes 12 to 15. A negative zero would differ only in byte 15, which would hold
    // 0x80.
    for (std::size_t b = 12; b < 16; ++b)
        EXPECT_EQ(saved[b], 0u) << "byte " << b;
}

TEST(StateChunk, ShortChunksChangeNothingAndLongerOnesLoadTheirFirst88Bytes) {
    ParameterSet source;
    source.set(Param::More, 0.3f);
    const StateChunk c = encodeStateChunk(source);
    std::vector<std::uint8_t> longer(c.begin(), c.end());
    // Four bytes of 0xFF read as a float are NaN, so the added tail holds nothing that could pass
    // for a setting.
    longer.resize(200, 0xFF);

    ParameterSet p;
    p.set(Param::More, 0.9f);
    EXPECT_FALSE(loadStateChunk(c.data(), 87, p));
    EXPECT_FALSE(loadStateChunk(nullptr, 88, p));
    EXPECT_FALSE(decodeStateChunk(c.data(), 0));
    // A refused load must leave the set as it was, so the 0.9 from before the failed calls is
    // still there.
    EXPECT_EQ(p.get(Param::More), 0.9f);
    EXPECT_TRUE(loadStateChunk(longer.data(), longer.size(), p));
    EXPECT_EQ(p.get(Param::More), 0.3f);
    // Encoding what was loaded gives the same 88 bytes again; nothing of the longer tail is
    // carried along.
    EXPECT_EQ(encodeStateChunk(p), c);
}

// The bytes after the chunk that keep what only some formats have: tag "FvTr", version, flags
// (bit 0: bypassed), two zero bytes; written only when bypassed.
TEST(StateChunk, ABypassedStateIsTheChunkAndAnEightByteTrailer) {
    ParameterSet p;
    p.set(Param::More, 0.3f);
    const StateChunk chunk = encodeStateChunk(p);
    // With default extras no trailer is written, so the state is the bare chunk of 88 bytes; the
    // bypassed one below has 88 + 8 = 96.
    const SavedState plain = encodeState(p, {});
    ASSERT_EQ(plain.size, 88u);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), plain.data()));
    const SavedState bypassed = encodeState(p, {.bypassed = true});
    ASSERT_EQ(bypassed.size, 96u);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), bypassed.data()));
    // After the four tag bytes come version 1, then the flags with bit 0 set, then two zeros.
    const std::uint8_t trailer[8] = {'F', 'v', 'T', 'r', 1, 1, 0, 0};
    EXPECT_EQ(std::memcmp(bypassed.data() + 88, trailer, 8), 0);
    // Every reader of the chunk takes the longer state: the values load as they are.
    ParameterSet q;
    ASSERT_TRUE(loadStateChunk(bypassed.data(), bypassed.size, q));
    EXPECT_EQ(encodeStateChunk(q), chunk);
}

TEST(StateChunk, OnlyAWellFormedTrailerSaysBypassed) {
    const StateChunk chunk = encodeStateChunk(ParameterSet{});
    // The two answers are kept apart because a trailer can be well formed and still say not
    // bypassed.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> tail; // the bytes after the chunk
        bool trailer, bypassed;
    };
    // A trailer counts with the full eight bytes, the right tag and a version from 1 up; a later
    // version and further bytes do no harm. Of the flags only bit 0 is read, so 0xFE, with all the
    // others set, still means not bypassed. Without a valid trailer the answer is not bypassed, as
    // for the cut-short one whose flag is set.
    const std::vector<Case> cases = {
        {"no trailer", {}, false, false},
        {"bypassed", {'F', 'v', 'T', 'r', 1, 1, 0, 0}, true, true},
        {"not bypassed", {'F', 'v', 'T', 'r', 1, 0, 0, 0}, true, false},
        {"only other flag bits", {'F', 'v', 'T', 'r', 1, 0xFE, 0, 0}, true, false},
        {"a later version with more bytes", {'F', 'v', 'T', 'r', 7, 1, 0, 0, 9, 9, 9}, true, true},
        {"version 0", {'F', 'v', 'T', 'r', 0, 1, 0, 0}, false, false},
        {"another tag", {'F', 'v', 'T', 's', 1, 1, 0, 0}, false, false},
        {"cut short", {'F', 'v', 'T', 'r', 1, 1, 0}, false, false},
        {"padding", std::vector<std::uint8_t>(112, 0xFF), false, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> state(chunk.begin(), chunk.end());
        state.insert(state.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(hasStateTrailer(state.data(), state.size()), c.trailer) << c.what;
        EXPECT_EQ(decodeStateExtras(state.data(), state.size()).bypassed, c.bypassed) << c.what;
    }
    // A null pointer gives the default extras, even with a size that would have room for a
    // trailer.
    EXPECT_FALSE(decodeStateExtras(nullptr, 96).bypassed);
}

} // namespace
