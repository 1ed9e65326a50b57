// The strip against what it should do, measured on its output: no clicks, the compressor's
// start and re-engagement. The expectations come from the strip's stated behaviour (levels,
// laws, times), never from a stored render of it, so a fault every build shares still fails.
// Only the engine and GoogleTest: the same file runs natively, under qemu and under Wine.
#include "ParameterSet.h"
#include "StateChunk.h"
#include "StripEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {
using namespace ferrovox;

constexpr double kPi = 3.14159265358979323846;

enum class Strip { Stereo, Extended, Mono };
const char* name(Strip s) {
    return s == Strip::Stereo ? "Stereo" : s == Strip::Extended ? "Extended" : "Mono";
}

// One strip of any kind, run in calls of a fixed size on one or two channels of float samples.
class AnyStrip {
  public:
    explicit AnyStrip(Strip kind) : kind_(kind) {
        const std::array<std::uint32_t, 2> seeds{0x9E3779B9u, 0x7F4A7C15u};
        stereo_.resetWithSeeds(seeds);
        extended_.resetWithSeeds(seeds);
        mono_.resetWithSeeds({seeds[0]});
    }
    int channels() const { return kind_ == Strip::Mono ? 1 : 2; }

    // Frames [from, from + n) of every channel, in calls of `call` frames.
    void run(std::vector<std::vector<float>>& x, std::size_t from, std::size_t n, std::size_t call,
             double rate = 44100.0) {
        for (std::size_t at = from; at < from + n; at += call) {
            const auto frames = static_cast<std::int64_t>(std::min(call, from + n - at));
            float* io[2] = {x[0].data() + at, x[channels() - 1].data() + at};
            switch (kind_) {
            case Strip::Stereo:
                stereo_.processReplacing(params, rate, io, io, frames);
                break;
            case Strip::Extended:
                extended_.processReplacing(params, rate, io, io, frames);
                break;
            case Strip::Mono:
                mono_.processReplacing(params, rate, io, io, frames);
                break;
            }
        }
    }

    ParameterSet params;

  private:
    Strip kind_;
    StripEngine stereo_;
    StripEngineExtended extended_;
    MonoStripEngine mono_;
};

void set(ParameterSet& p, std::initializer_list<std::pair<Param, float>> values) {
    for (auto [k, v] : values)
        p.set(k, v);
}

// Loads the values as a host loads a saved state: through the state chunk, without a reset.
void loadState(ParameterSet& p, const ParameterSet& from) {
    const StateChunk chunk = encodeStateChunk(from);
    ASSERT_TRUE(loadStateChunk(chunk.data(), chunk.size(), p));
}

std::vector<float> sine(std::size_t n, double freq, double amplitude, double rate = 44100.0) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * freq * static_cast<double>(i) / rate));
    return v;
}

// White noise through four one-pole lowpasses (corner near 350 Hz at 44.1 kHz), scaled to the
// given peak: a noise whose samples follow a trend, so that a click stands out of it.
std::vector<float> smoothNoise(std::size_t n, double peak, std::uint32_t seed) {
    std::vector<double> v(n);
    double s[4] = {};
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        double w = static_cast<double>(seed) / 4294967296.0 - 0.5;
        for (double& st : s)
            w = st += 0.05 * (w - st);
        x = w;
    }
    double top = 0.0;
    for (double x : v)
        top = std::max(top, std::fabs(x));
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(v[i] * peak / top);
    return out;
}

// How far sample i lies from the straight line through its neighbours.
double trendDeviation(const std::vector<float>& x, std::size_t i) {
    return std::fabs(static_cast<double>(x[i]) -
                     0.5 * (static_cast<double>(x[i - 1]) + static_cast<double>(x[i + 1])));
}
double largestTrendDeviation(const std::vector<float>& x, std::size_t* where = nullptr) {
    double worst = 0.0;
    for (std::size_t i = 1; i + 1 < x.size(); ++i) {
        const double d = trendDeviation(x, i);
        if (d > worst) {
            worst = d;
            if (where)
                *where = i;
        }
    }
    return worst;
}

// ---- No clicks

enum class Start { Fresh, AfterStateLoad };
enum class Signal { Sine, Noise };
struct ClickCase {
    Strip strip;
    std::size_t call;
    Signal signal;
    Start start;
};
std::string caseName(const ClickCase& c) {
    return std::string(name(c.strip)) + "_" + std::to_string(c.call) +
           (c.signal == Signal::Sine ? "_sine" : "_noise") +
           (c.start == Start::Fresh ? "_fresh" : "_afterStateLoad");
}

// Compressor, tape and both cascades engaged. The tape and cascade switches are set before the
// state load too: they take effect at a call boundary without a ramp by design.
void engageStages(ParameterSet& p) {
    set(p, {{Param::Thresh, 0.4f},
            {Param::More, 0.5f},
            {Param::Hipass, 0.1f},
            {Param::HipassQ, 0.3f},
            {Param::Lowpass, 0.8f},
            {Param::LowpasQ, 0.3f}});
}

class NoClicks : public ::testing::TestWithParam<ClickCase> {};

// A click is a sample that leaves the signal's trend: the compressor's first run used to drop
// one sample to the dry share alone (near zero at Inv/Wet 1).
TEST_P(NoClicks, NoSampleLeavesItsNeighboursTrend) {
    const ClickCase c = GetParam();
    AnyStrip strip(c.strip);
    // Long enough that the largest calls run at least twice after the start or the load.
    const std::size_t warm = c.start == Start::Fresh ? 0 : std::max<std::size_t>(c.call, 4096);
    const std::size_t n = warm + std::max<std::size_t>(2 * c.call + 1000, 12000);
    // Amplitude 0.1: small enough that the clipper's own bend where the compressor switches in
    // at a call boundary (about a³/6, 1.7e-4 at the peak) stays far below a dropout's 0.1.
    std::vector<std::vector<float>> x;
    for (int ch = 0; ch < strip.channels(); ++ch)
        x.push_back(c.signal == Signal::Sine ? sine(n, 220.0 + 37.0 * ch, 0.1)
                                             : smoothNoise(n, 0.1, 11u + static_cast<std::uint32_t>(ch)));
    std::vector<double> inputDeviation;
    for (const auto& ch : x)
        inputDeviation.push_back(largestTrendDeviation(ch));

    if (c.start == Start::Fresh) {
        engageStages(strip.params);
        strip.run(x, 0, n, c.call);
    } else {
        ParameterSet saved;
        engageStages(saved);
        set(strip.params, {{Param::More, 0.5f},
                           {Param::Hipass, 0.1f},
                           {Param::HipassQ, 0.3f},
                           {Param::Lowpass, 0.8f},
                           {Param::LowpasQ, 0.3f}});
        strip.run(x, 0, warm, c.call);
        loadState(strip.params, saved);
        strip.run(x, warm, n - warm, c.call);
    }
    for (std::size_t ch = 0; ch < x.size(); ++ch) {
        // The strip may bend the trend more than the input does: tape and channel curve add
        // harmonics (the 5th has 25 times the curvature) and the gain moves; that stays within 10
        // times the input's own largest deviation. The smallest dropout (calls of 512, where it
        // is a dip) lies above 80 times it; 40 sits between the two.
        const double bound = 40.0 * inputDeviation[ch] + 1e-6;
        std::size_t at = 0;
        const double worst = largestTrendDeviation(x[ch], &at);
        EXPECT_LE(worst, bound) << "channel " << ch << " at frame " << at;
    }
}

std::vector<ClickCase> clickCases() {
    std::vector<ClickCase> cases;
    for (Strip s : {Strip::Stereo, Strip::Extended, Strip::Mono})
        for (std::size_t call : {1, 64, 512, 1024, 4096, 8192, 16384})
            for (Signal sig : {Signal::Sine, Signal::Noise})
                for (Start start : {Start::Fresh, Start::AfterStateLoad})
                    cases.push_back({s, call, sig, start});
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Table, NoClicks, ::testing::ValuesIn(clickCases()),
                         [](const auto& param) { return caseName(param.param); });

} // namespace
