// The measuring behind the README's figures: the tone readings it takes off a signal, and the
// reading and checking of the figures the README states.
#include "Analysis.h"
#include "StatedFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ferrovox::behaviour {
namespace {

// A carrier with a sideband 40 dB down 21.5 Hz away and a louder tone 3.2 kHz away, none on a
// bin of the window: each reads its own amplitude, the weak line undisturbed by its neighbours.
TEST(ToneReading, ReadsEachLineOfAMixAtItsOwnLevel) {
    const double rate = 44100.0;
    // At 44.1 kHz this length puts the bins about 0.673 Hz apart, so the sideband lies some 32
    // bins from the carrier, far outside the four within which the window lets neighbours leak.
    std::vector<double> x(65536);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The offset of 0.25 must stay out of the readings too. 0.005 against 0.5 is a ratio of
        // 0.01, hence the −40 dB expected below.
        x[i] = 0.25 + 0.5 * std::sin(2 * kPi * 1000.0 * t + 0.3) + 0.005 * std::sin(2 * kPi * 1021.533 * t) +
               0.8 * std::sin(2 * kPi * 4200.0 * t + 1.0);
    }
    EXPECT_NEAR(toneAmplitude(x, 1000.0, rate), 0.5, 0.5e-4);
    EXPECT_NEAR(decibels(toneAmplitude(x, 1021.533, rate) / toneAmplitude(x, 1000.0, rate)), -40.0, 0.01);
    EXPECT_NEAR(toneAmplitude(x, 4200.0, rate), 0.8, 0.8e-4);
    // Against the 0.8 tone this limit is about −118 dB, and it bounds what the three tones and the
    // offset leak together.
    EXPECT_LT(toneAmplitude(x, 2000.0, rate), 1e-6); // nothing where there is nothing
}

TEST(ToneReading, RmsOfASineIsItsAmplitudeOverRootTwo) {
    // One second holds exactly 1000 cycles, so the mean square is half the squared amplitude; a
    // leftover part of a cycle would shift it.
    std::vector<double> x(44100);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5 * std::sin(2 * kPi * 1000.0 * static_cast<double>(i) / 44100.0);
    EXPECT_NEAR(rms(x), 0.5 / std::sqrt(2.0), 1e-9);
}

TEST(StatedFigures, ReadsTheWaysAFigureIsWritten) {
    struct Case {
        const char* cell;
        double value;
        int decimals;
        const char* unit;
    };
    // The typographic minus and the ASCII one both give a negative value, ± leaves it positive,
    // and blanks around the cell do not count.
    const Case cases[] = {
        {"\u221216 dB", -16.0, 0, "dB"}, {"+4.14 dB", 4.14, 2, "dB"}, {"\u00b10.00 dB", 0.0, 2, "dB"},
        {"2990 Hz", 2990.0, 0, "Hz"},    {"100 %", 100.0, 0, "%"},    {"-28.8 dBc", -28.8, 1, "dBc"},
        {" 34.8 ms ", 34.8, 1, "ms"},
    };
    for (const auto& c : cases) {
        const auto v = parseWrittenValue(c.cell);
        // An assertion, not an expectation, because the lines below dereference the value.
        ASSERT_TRUE(v.has_value()) << c.cell;
        EXPECT_DOUBLE_EQ(v->value, c.value) << c.cell;
        EXPECT_EQ(v->decimals, c.decimals) << c.cell;
        EXPECT_EQ(v->unit, c.unit) << c.cell;
    }
    // In turn: nothing at all, no number, no space before the unit, no unit, a second point, a
    // point with no digit before or after it, a unit of two words, and text before the number.
    for (const char* bad : {"", "dB", "16dB", "16", "1.2.3 dB", ".5 dB", "5. dB", "16 dB rms", "about 16 dB"})
        EXPECT_FALSE(parseWrittenValue(bad).has_value()) << bad;
}

// With no decimals the half unit is 0.5, so −16 covers −16.5 to −15.5 with both ends included;
// with two decimals it is 0.005, so 4.1449 is 0.0049 off and holds while 4.146 is 0.006 off and
// fails.
TEST(StatedFigures, AFigureHoldsWhileTheMeasurementRoundsToIt) {
    const auto whole = *parseWrittenValue("\u221216 dB");
    EXPECT_TRUE(holds(whole, -16.49));
    EXPECT_TRUE(holds(whole, -15.5));
    EXPECT_FALSE(holds(whole, -16.51));
    EXPECT_FALSE(holds(whole, 16.0));
    EXPECT_FALSE(holds(whole, std::numeric_limits<double>::quiet_NaN()));
    const auto fine = *parseWrittenValue("+4.14 dB");
    EXPECT_TRUE(holds(fine, 4.1449));
    EXPECT_FALSE(holds(fine, 4.146));
}

// Line positions matter here: the first figure row is the ninth line, which a test below expects.
// The prose has a bar but no outer bars, the deeper heading stays inside the section, and the
// second table's separator has alignment colons.
const char* const kReadme = "# Tool\n"
                            "\n"
                            "## How it behaves\n"
                            "\n"
                            "Prose | with a bar.\n"
                            "\n"
                            "| Measurement | Figure |\n"
                            "|---|---|\n"
                            "| Level step | +2.1 dB |\n"
                            "| Corner | 2993 Hz |\n"
                            "\n"
                            "### Details\n"
                            "\n"
                            "| What | Figure |\n"
                            "|:--|--:|\n"
                            "| Delay | 34.8 ms |\n"
                            "\n"
                            "## Another section\n"
                            "\n"
                            "| Elsewhere | 5 dB |\n";

TEST(StatedFigures, ReadsTheTablesOfItsSectionOnly) {
    const auto section = readSectionFigures(kReadme, "## How it behaves");
    EXPECT_TRUE(section.problems.empty());
    ASSERT_EQ(section.figures.size(), 3u);
    EXPECT_EQ(section.figures[0].label, "Level step");
    EXPECT_EQ(section.figures[0].line, 9);
    EXPECT_EQ(section.figures[1].label, "Corner");
    EXPECT_EQ(section.figures[2].label, "Delay");
    EXPECT_DOUBLE_EQ(section.figures[2].figure.value, 34.8);
}

// A missing section is one problem. In the second text "loud" has no number and the last row has
// three cells, so each adds a problem and neither becomes a figure.
TEST(StatedFigures, NamesWhatItCannotRead) {
    EXPECT_EQ(readSectionFigures(kReadme, "## Missing").problems.size(), 1u);
    const auto section =
        readSectionFigures("## S\n\n| A | B |\n|---|---|\n| Level | loud |\n| X | 1 dB | 2 dB |\n", "## S");
    EXPECT_TRUE(section.figures.empty());
    EXPECT_EQ(section.problems.size(), 2u);
}

// The sample text passes because each measurement lies within its half unit: 2.1003 is 0.0003 from
// 2.1, 2992.75 is 0.25 from 2993 and 34.807 is 0.007 from 34.8.
TEST(StatedFigures, TheCheckWantsEveryMeasurementStatedOnceAndRight) {
    const std::vector<Figure> measured{{"Level step", 2.1003, "dB", 1, true, false},
                                       {"Corner", 2992.75, "Hz", 0, false, false},
                                       {"Delay", 34.807, "ms", 1, false, false}};
    EXPECT_EQ(checkFigures(readSectionFigures(kReadme, "## How it behaves"), measured).failures, 0);

    struct Case {
        const char* name;
        const char* rows;
        int failures;
    };
    // Each table has a single fault and must count as one failure. A row with a wrong figure or
    // unit still counts as stated, so it is not reported a second time as left out.
    const Case cases[] = {
        {"a wrong figure", "| Level step | +2.3 dB |\n| Corner | 2993 Hz |\n| Delay | 34.8 ms |\n", 1},
        {"a wrong unit", "| Level step | +2.1 dBc |\n| Corner | 2993 Hz |\n| Delay | 34.8 ms |\n", 1},
        {"a measurement left out", "| Level step | +2.1 dB |\n| Corner | 2993 Hz |\n", 1},
        {"one stated twice",
         "| Level step | +2.1 dB |\n| Corner | 2993 Hz |\n| Delay | 34.8 ms |\n| Delay | 34.8 ms |\n", 1},
        {"a row nothing measures",
         "| Level step | +2.1 dB |\n| Corner | 2993 Hz |\n| Delay | 34.8 ms |\n| Hum | \u221260 dB |\n", 1},
    };
    for (const auto& c : cases) {
        const std::string readme = std::string("## S\n\n| Measurement | Figure |\n|---|---|\n") + c.rows;
        EXPECT_EQ(checkFigures(readSectionFigures(readme, "## S"), measured).failures, c.failures) << c.name;
    }
}

TEST(StatedFigures, WritesFiguresAsTheReadmeDoes) {
    EXPECT_EQ(writeValue(-14.2049, 0, "dB", false, false), "\u221214 dB");
    EXPECT_EQ(writeValue(2.1003, 1, "dB", true, false), "+2.1 dB");
    EXPECT_EQ(writeValue(-0.001, 2, "dB", true, false), "0.00 dB"); // no sign on what rounds to zero
    EXPECT_EQ(writeValue(0.00001, 2, "dB", false, true), "\u00b10.00 dB");
    // What the tool prints reads back as the value it holds to.
    const auto back = parseWrittenValue(writeValue(-31.9748, 1, "dBc", false, false));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(holds(*back, -31.9748));
}

} // namespace
} // namespace ferrovox::behaviour
