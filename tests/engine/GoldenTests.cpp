// The engine reproduces its golden renders bit for bit, in place and out of place.
#include "EngineRender.h"
#include "GoldenRender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {
using namespace ferrovox::golden;

// Replays each scenario of definitions() from its stored file. The file's scenario and input must
// first equal what the definition generates; then the engine renders it twice, and both results
// are compared with the one stored output.
std::vector<std::string> goldenFiles() {
    std::vector<std::string> files;
    // The list comes from the definitions, not from the directory, so a missing file fails its
    // test instead of dropping out unnoticed.
    for (const auto& s : definitions())
        files.push_back(std::string(FERROVOX_GOLDEN_DIR) + "/" + s.name + ".fvg");
    return files;
}

// Comparing bytes tells 0.0 from -0.0 and accepts a NaN only with the same payload.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class GoldenReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenReplay, EngineReproducesBitForBit) {
    Scenario s;
    std::string error;
    ASSERT_TRUE(read(GetParam(), s, &error)) << error;
    // The file holds what the definitions generate: scenario and input.
    bool defined = false;
    for (const auto& d : definitions()) {
        if (d.name != s.name)
            continue;
        defined = true;
        EXPECT_EQ(d.engine, s.engine);
        EXPECT_EQ(d.entryBits, s.entryBits);
        EXPECT_EQ(d.seeds, s.seeds);
        EXPECT_EQ(d.sampleRate, s.sampleRate);
        EXPECT_EQ(d.callSizes, s.callSizes);
        EXPECT_EQ(d.params, s.params);
        // A fatal check, because the loop below indexes both lists by the same i.
        ASSERT_EQ(d.changes.size(), s.changes.size());
        for (std::size_t i = 0; i < d.changes.size(); ++i) {
            EXPECT_EQ(d.changes[i].beforeCall, s.changes[i].beforeCall);
            EXPECT_EQ(d.changes[i].index, s.changes[i].index);
            EXPECT_EQ(d.changes[i].value, s.changes[i].value);
        }
        EXPECT_EQ(d.input, s.input);
    }
    EXPECT_TRUE(defined) << s.name;
    for (bool inPlace : {false, true}) {
        const auto out = render(s, inPlace);
        std::size_t mismatches = 0, first = SIZE_MAX;
        for (std::size_t c = 0; c < out.size(); ++c)
            for (std::size_t i = 0; i < out[c].size(); ++i)
                if (!sameBits(out[c][i], s.output[c][i])) {
                    ++mismatches;
                    // The smallest frame over all channels: mismatches from frame 700 in one and
                    // 12 in another report 12. Without a mismatch it stays SIZE_MAX.
                    first = std::min(first, i);
                }
        EXPECT_EQ(mismatches, 0u) << s.name << (inPlace ? " in place" : "") << ", first at frame " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, GoldenReplay, ::testing::ValuesIn(goldenFiles()), [](const auto& param) {
    return testName(std::filesystem::path(param.param).stem().string());
});
} // namespace
