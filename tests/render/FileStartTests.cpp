// The start of a file: rendered from its first frame with every control at its target, unless
// --glide-in asks for a fresh plug-in instance's start (silence, then a glide to the targets).
#include "ToolHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
using namespace ferrovox::render::testing;

// A 10 ms burst of a 1 kHz sine at -0.9 dBFS on every channel, then silence.
std::vector<std::vector<double>> click(int channels, int rate, int frames) {
    std::vector<std::vector<double>> out(static_cast<std::size_t>(channels),
                                         std::vector<double>(frames, 0.0));
    const int burst = rate / 100;
    for (auto& channel : out)
        for (int i = 0; i < burst && i < frames; ++i)
            channel[static_cast<std::size_t>(i)] = 0.9 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / rate);
    return out;
}

double peak(const std::vector<double>& samples, std::size_t from, std::size_t to) {
    double p = 0.0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        p = std::max(p, std::fabs(samples[i]));
    return p;
}

struct StartCase {
    const char* name;
    int channels;
    int rate;
    std::vector<std::string> args;
    friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};
class FileStart : public ToolTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FileStart, TheFirstFramesCarryTheSignalAndGlideInKeepsThePluginStart) {
    const auto& c = GetParam();
    writeAudio(dir / "click.wav", click(c.channels, c.rate, c.rate), c.rate,
               SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    std::vector<std::string> settled{path("click.wav"), path("settled.wav"), "-q"};
    std::vector<std::string> glided{path("click.wav"), path("glided.wav"), "-q", "--glide-in"};
    settled.insert(settled.end(), c.args.begin(), c.args.end());
    glided.insert(glided.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(runTool(settled).exitCode, 0);
    ASSERT_EQ(runTool(glided).exitCode, 0);

    const Audio out = readAudio(dir / "settled.wav");
    const Audio fresh = readAudio(dir / "glided.wav");
    const auto burst = static_cast<std::size_t>(c.rate / 100);
    for (std::size_t ch = 0; ch < out.channels.size(); ++ch) {
        // The burst comes through at about its level (the default channel curve adds a little).
        EXPECT_GT(peak(out.channels[ch], 0, burst), 0.8) << "channel " << ch;
        EXPECT_LT(peak(out.channels[ch], 0, burst), 1.0) << "channel " << ch;
        // From its second frame on (the sine starts at 0).
        const double second = 0.9 * std::sin(2.0 * std::numbers::pi * 1000.0 / c.rate);
        EXPECT_GT(std::fabs(out.channels[ch][1]), 0.7 * second) << "channel " << ch;
        // A fresh instance lets nothing through while its gains are still 0.
        EXPECT_LT(peak(fresh.channels[ch], 0, burst), 1e-6) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileStart,
                         ::testing::Values(StartCase{"Defaults", 2, 44100, {}},
                                           StartCase{"SlowestGlide", 2, 44100, {"--set", "Smooth=1"}},
                                           StartCase{"At96kHzIn64Bit", 2, 96000, {"--precision", "64"}},
                                           StartCase{
                                               "MonoStripsPerChannel", 3, 48000, {"--set", "Smooth=0.8"}}),
                         [](const auto& c) { return std::string(c.param.name); });

} // namespace
