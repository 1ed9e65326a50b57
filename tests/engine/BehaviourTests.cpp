// The strip against what it should do, measured on its output: no clicks (the compressor's
// start included), the flat setting, the laws of Input, Pan, Fader, the band gains and splits,
// the cascades and the tape, the compressor's curve, release, inverse mode and re-engagement,
// and the dither. The expectations come from the strip's stated behaviour (levels, laws,
// times), never from a render of it, so a fault every build shares still fails. Only the engine
// and GoogleTest: the same file runs natively, under qemu and, built for Windows, under Wine,
// which is why it also holds the one check that concerns every target's heap: where an engine's
// state sits.
#include "ParameterSet.h"
#include "StateChunk.h"
#include "StripChain.h"
#include "StripEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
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

    // Frames [from, from + n) of every channel, in calls of `call` frames: float samples through
    // the 32-bit entry, double samples through the 64-bit one.
    template <class Sample>
    void run(std::vector<std::vector<Sample>>& x, std::size_t from, std::size_t n, std::size_t call,
             double rate = 44100.0) {
        for (std::size_t at = from; at < from + n; at += call) {
            const auto frames = static_cast<std::int64_t>(std::min(call, from + n - at));
            Sample* io[2] = {x[0].data() + at, x[static_cast<std::size_t>(channels() - 1)].data() + at};
            switch (kind_) {
            case Strip::Stereo:
                process(stereo_, io, frames, rate);
                break;
            case Strip::Extended:
                process(extended_, io, frames, rate);
                break;
            case Strip::Mono:
                process(mono_, io, frames, rate);
                break;
            }
        }
    }

    ParameterSet params;

  private:
    template <class Engine> void process(Engine& e, float* const* io, std::int64_t frames, double rate) {
        e.processReplacing(params, rate, io, io, frames);
    }
    template <class Engine> void process(Engine& e, double* const* io, std::int64_t frames, double rate) {
        e.processDoubleReplacing(params, rate, io, io, frames);
    }

    Strip kind_;
    StripEngine stereo_;
    StripEngineExtended extended_;
    MonoStripEngine mono_;
};

// A state: every control's value in index order.
using Controls = ParameterValues;
using Settings = std::initializer_list<std::pair<Param, float>>;

// The defaults with the given values.
Controls controls(Settings values = {}) {
    Controls c{};
    for (const auto& info : kParameters)
        c[static_cast<std::size_t>(index(info.id))] = info.defaultValue;
    for (auto [k, v] : values)
        c[static_cast<std::size_t>(index(k))] = v;
    return c;
}

// Loads the values as a host loads a saved state: through the state chunk, without a reset.
void loadState(ParameterSet& p, const Controls& from) {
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

// ---- Measuring

// The amplitude of the component at `freq` in x[from, from + n) (n 0: to the end), by a least-
// squares fit of a sine and a cosine, exact for a pure tone whatever the window. For a tone with
// harmonics the window holds whole cycles of the fundamental.
double amplitudeAt(const std::vector<float>& x, std::size_t from, double freq, double rate,
                   std::size_t n = 0) {
    if (n == 0)
        n = x.size() - from;
    double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 2.0 * kPi * freq * static_cast<double>(from + i) / rate;
        const double sw = std::sin(w), cw = std::cos(w), y = static_cast<double>(x[from + i]);
        ss += sw * sw;
        cc += cw * cw;
        sc += sw * cw;
        ys += y * sw;
        yc += y * cw;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return std::sqrt(a * a + b * b);
}

double dB(double ratio) {
    return 20.0 * std::log10(ratio);
}

// The strip's gain in dB for a sine at `freq` (amplitude `level`) in the given channel, measured
// once the glides of a fresh instance have settled.
double gainAt(Strip kind, const Controls& params, double freq, double rate = 44100.0, double level = 0.05,
              int channel = 0) {
    AnyStrip strip(kind);
    loadState(strip.params, params);
    const auto settle = static_cast<std::size_t>(0.25 * rate);
    const std::size_t n = settle + std::max<std::size_t>(static_cast<std::size_t>(0.1 * rate),
                                                         static_cast<std::size_t>(40.0 * rate / freq));
    std::vector<std::vector<float>> x(static_cast<std::size_t>(strip.channels()), sine(n, freq, level, rate));
    strip.run(x, 0, n, 512, rate);
    return dB(amplitudeAt(x[static_cast<std::size_t>(std::min(channel, strip.channels() - 1))], settle, freq,
                          rate) /
              level);
}

// The defaults with the console curves out of the signal (Cha/Bus 0.5): the strip's flat setting.
Controls flat(Settings values = {}) {
    Controls c = controls(values);
    c[static_cast<std::size_t>(index(Param::ChaBus))] = 0.5f;
    return c;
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
const Controls kEngaged = controls({{Param::Thresh, 0.4f},
                                    {Param::More, 0.5f},
                                    {Param::Hipass, 0.1f},
                                    {Param::HipassQ, 0.3f},
                                    {Param::Lowpass, 0.8f},
                                    {Param::LowpasQ, 0.3f}});
// The same with the compressor out.
const Controls kEngagedButCompressor = controls({{Param::More, 0.5f},
                                                 {Param::Hipass, 0.1f},
                                                 {Param::HipassQ, 0.3f},
                                                 {Param::Lowpass, 0.8f},
                                                 {Param::LowpasQ, 0.3f}});

class NoClicks : public ::testing::TestWithParam<ClickCase> {};

// Every engine's state sits at the alignment its lanes ask for, however many are made and
// whatever the heap's own alignment: the 32-bit Windows heap gives only 8 bytes.
template <class Engine> bool stateAligned(const Engine& e) {
    return reinterpret_cast<std::uintptr_t>(&e.state()) % alignof(typename Engine::Chain) == 0;
}

TEST(EngineState, SitsAlignedHoweverTheHeapAligns) {
    std::vector<std::unique_ptr<StripEngine>> stereo;
    std::vector<std::unique_ptr<StripEngineExtended>> extended;
    std::vector<MonoStripEngine> mono(32);
    for (int i = 0; i < 32; ++i) {
        stereo.push_back(std::make_unique<StripEngine>());
        extended.push_back(std::make_unique<StripEngineExtended>());
        EXPECT_TRUE(stateAligned(*stereo.back())) << "stereo " << i;
        EXPECT_TRUE(stateAligned(*extended.back())) << "extended " << i;
        EXPECT_TRUE(stateAligned(mono[static_cast<std::size_t>(i)])) << "mono " << i;
    }
    const StripEngine copy = *stereo.front();
    EXPECT_TRUE(stateAligned(copy));
}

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
        loadState(strip.params, kEngaged);
        strip.run(x, 0, n, c.call);
    } else {
        loadState(strip.params, kEngagedButCompressor);
        strip.run(x, 0, warm, c.call);
        loadState(strip.params, kEngaged);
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

// ---- Neutral is neutral

// At the defaults with Cha/Bus 0.5 (no console curve) every stage that shapes the signal is out
// or returns its input: equal band gains of 1, compressor and tape bypassed, both cascades idle,
// centre pan at Fader 1. The mono strip's band gain is 0.9999999, three passes -2.6e-6 dB.
struct RateCase {
    Strip strip;
    double rate;
};
class NeutralIsNeutral : public ::testing::TestWithParam<RateCase> {};
TEST_P(NeutralIsNeutral, SineSweepPassesAtUnity) {
    const RateCase c = GetParam();
    for (double f : {20.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 20000.0, 0.45 * c.rate}) {
        // 0.001 dB: the passes return their input up to rounding, and the dither and the
        // 32-bit output word lie near -140 dB below this level.
        EXPECT_NEAR(gainAt(c.strip, flat(), f, c.rate), 0.0, 0.001) << f << " Hz";
    }
}
INSTANTIATE_TEST_SUITE_P(Table, NeutralIsNeutral,
                         ::testing::Values(RateCase{Strip::Stereo, 44100}, RateCase{Strip::Stereo, 48000},
                                           RateCase{Strip::Stereo, 96000}, RateCase{Strip::Extended, 44100},
                                           RateCase{Strip::Extended, 96000}, RateCase{Strip::Mono, 44100},
                                           RateCase{Strip::Mono, 48000}, RateCase{Strip::Mono, 96000}),
                         [](const auto& param) {
                             return std::string(name(param.param.strip)) + "_" +
                                    std::to_string(static_cast<int>(param.param.rate));
                         });

// ---- Input, Pan and Fader follow their laws

// Input trims by 2 x Input; the stereo output gains are sin((1 - Pan) pi/2) and sin(Pan pi/2)
// times Fader^2 x 1.414213562373094 (just below the square root of 2, so the centre is unity);
// the mono strip's is Fader^2 alone.
struct LawCase {
    float input, pan, fader;
};
class OutputLaws : public ::testing::TestWithParam<LawCase> {};
TEST_P(OutputLaws, InputPanAndFaderGains) {
    const LawCase c = GetParam();
    const Controls p = flat({{Param::Input, c.input}, {Param::Pan, c.pan}, {Param::Fader, c.fader}});
    const double trim = 2.0 * static_cast<double>(c.input);
    const double fader2 = static_cast<double>(c.fader) * static_cast<double>(c.fader);
    const double pan = static_cast<double>(c.pan);
    const double expected[3] = {trim * std::sin((1.0 - pan) * kPi / 2) * fader2 * 1.414213562373094,
                                trim * std::sin(pan * kPi / 2) * fader2 * 1.414213562373094, trim * fader2};
    const double measured[3] = {gainAt(Strip::Stereo, p, 1000.0, 44100.0, 0.05, 0),
                                gainAt(Strip::Stereo, p, 1000.0, 44100.0, 0.05, 1),
                                gainAt(Strip::Mono, p, 1000.0, 44100.0, 0.05, 0)};
    const char* what[3] = {"left", "right", "mono"};
    for (int i = 0; i < 3; ++i) {
        if (expected[i] == 0.0) // a closed side: nothing left but rounding and dither
            EXPECT_LT(measured[i], -120.0) << what[i];
        else // 0.001 dB: the flat strip is exact up to rounding (see above)
            EXPECT_NEAR(measured[i], dB(expected[i]), 0.001) << what[i];
    }
}
INSTANTIATE_TEST_SUITE_P(Table, OutputLaws,
                         ::testing::Values(LawCase{0.5f, 0.5f, 1.0f}, LawCase{0.25f, 0.5f, 1.0f},
                                           LawCase{1.0f, 0.5f, 1.0f}, LawCase{0.1f, 0.5f, 1.0f},
                                           LawCase{0.5f, 0.0f, 1.0f}, LawCase{0.5f, 1.0f, 1.0f},
                                           LawCase{0.5f, 0.25f, 1.0f}, LawCase{0.5f, 0.8f, 1.0f},
                                           LawCase{0.5f, 0.5f, 0.5f}, LawCase{0.5f, 0.5f, 0.8f},
                                           LawCase{0.5f, 0.3f, 0.0f}, LawCase{0.7f, 0.6f, 0.9f}));

// ---- Each band gain does what its name says

// The four bands always sum back to the input, so equal band gains scale every frequency alike:
// by the band-gain law cubed (three passes). Stereo ((v + 0.5)^3 + 3) x 0.25, mono
// ((v + 0.5)^3 + 2) x 0.3333333.
class EqualBandGains : public ::testing::TestWithParam<float> {};
TEST_P(EqualBandGains, ScaleEveryFrequencyByTheCubedLaw) {
    const double v = static_cast<double>(GetParam());
    const Controls p = flat({{Param::High, GetParam()},
                             {Param::HMid, GetParam()},
                             {Param::LMid, GetParam()},
                             {Param::Bass, GetParam()},
                             {Param::HighF, 0.2f},
                             {Param::BassF, 0.8f}});
    const double cube = (v + 0.5) * (v + 0.5) * (v + 0.5);
    const double stereo = 3.0 * dB((cube + 3.0) * 0.25);
    const double mono = 3.0 * dB((cube + 2.0) * 0.3333333);
    for (double f : {30.0, 300.0, 1500.0, 6000.0, 16000.0}) {
        // 0.001 dB: the sum of complementary bands is exact up to rounding.
        EXPECT_NEAR(gainAt(Strip::Stereo, p, f), stereo, 0.001) << f << " Hz";
        EXPECT_NEAR(gainAt(Strip::Mono, p, f), mono, 0.001) << f << " Hz";
    }
}
INSTANTIATE_TEST_SUITE_P(Table, EqualBandGains, ::testing::Values(0.0f, 0.25f, 0.75f, 1.0f));

// One band raised to its top: the band lifts the signal most in its own range, the bands in
// frequency order (High highest), and the bands below the mids leave the top octaves alone.
TEST(BandGains, EachBandLiftsItsOwnRangeMost) {
    const std::vector<double> grid{20,   50,   100,  200,  350,  500,  700,   1000,  1400,
                                   2000, 3000, 4000, 5000, 6500, 8000, 10000, 12000, 16000};
    double previousPeak = 1e9;
    for (Param band : {Param::High, Param::HMid, Param::LMid, Param::Bass}) {
        for (Strip strip : {Strip::Stereo, Strip::Mono}) {
            const Controls p = flat({{band, 1.0f}});
            double best = -1e9, peakAt = 0.0;
            std::vector<double> g;
            for (double f : grid) {
                g.push_back(gainAt(strip, p, f));
                if (g.back() > best) {
                    best = g.back();
                    peakAt = f;
                }
            }
            EXPECT_GT(best, 3.0) << name(strip) << " band " << index(band); // it lifts
            EXPECT_LT(peakAt, previousPeak) << name(strip) << " band " << index(band);
            if (band == Param::LMid || band == Param::Bass)
                for (std::size_t i = 0; i < grid.size(); ++i)
                    if (grid[i] >= 6500) { // 0.1 dB: far above the band's splits
                        EXPECT_NEAR(g[i], 0.0, 0.1)
                            << name(strip) << " band " << index(band) << " at " << grid[i];
                    }
            if (strip == Strip::Mono)
                previousPeak = peakAt;
        }
    }
}

// Raising a split control moves its band's edge up: the mid split is the high-mid band's lower
// edge (HMidF) and the low-mid band's upper edge (LMidF), the bass split the bass band's upper
// edge (BassF). The edge is where the band's lift falls to half its peak (in dB), on a grid of
// quarter octaves. (HighF is left out: below 48 kHz the high split runs at its shortest period
// whatever HighF says, and HighF only trims it.)
struct SplitCase {
    Param band, split;
    bool upperEdge;
};
class SplitControls : public ::testing::TestWithParam<SplitCase> {};
TEST_P(SplitControls, RaisingASplitMovesItsBandEdgeUp) {
    const SplitCase c = GetParam();
    std::vector<double> grid;
    for (double f = 20.0; f < 10000.0; f *= std::pow(2.0, 0.25))
        grid.push_back(f);
    double previous = 0.0;
    for (float v : {0.0f, 0.5f, 1.0f}) {
        std::vector<double> lift;
        for (double f : grid)
            lift.push_back(gainAt(Strip::Stereo, flat({{c.band, 1.0f}, {c.split, v}}), f));
        std::size_t peak = 0;
        for (std::size_t i = 1; i < lift.size(); ++i)
            if (lift[i] > lift[peak])
                peak = i;
        const double half = 0.5 * lift[peak];
        double edge = 0.0; // log2 of the frequency, interpolated between grid points
        for (std::size_t i = peak; c.upperEdge ? i + 1 < grid.size() : i > 0; c.upperEdge ? ++i : --i) {
            const std::size_t j = c.upperEdge ? i + 1 : i - 1;
            if (lift[j] < half) {
                const double t = (lift[i] - half) / (lift[i] - lift[j]);
                edge = std::log2(grid[i]) + t * (std::log2(grid[j]) - std::log2(grid[i]));
                break;
            }
        }
        ASSERT_NE(edge, 0.0) << "no edge at " << v;
        // By more than the grid's quarter octave, so the move is the band's, not the reading's.
        if (previous != 0.0) {
            EXPECT_GT(edge, previous + 0.25) << "split " << index(c.split) << " at " << v;
        }
        previous = edge;
    }
}
INSTANTIATE_TEST_SUITE_P(Table, SplitControls,
                         ::testing::Values(SplitCase{Param::HMid, Param::HMidF, false},
                                           SplitCase{Param::LMid, Param::LMidF, true},
                                           SplitCase{Param::Bass, Param::BassF, true}),
                         [](const auto& param) {
                             return std::string(ferrovox::info(param.param.split).name);
                         });

// ---- Lowpass and Hipass

// Lowpass 0.3 puts the corner near 3 kHz at 44.1 kHz: the octaves below pass, above it the
// cascade cuts, and each added stage cuts more (1, 4, 10 and 28 stages).
TEST(Cascades, LowpassCutsAboveItsCornerMoreWithMoreStages) {
    double previous = 0.0;
    for (float q : {0.0f, 0.5f, 0.7f, 1.0f}) {
        const Controls p = flat({{Param::Lowpass, 0.3f}, {Param::LowpasQ, q}});
        // 0.5 dB: two octaves and more below the corner.
        EXPECT_NEAR(gainAt(Strip::Stereo, p, 200.0), 0.0, 0.5) << q;
        EXPECT_NEAR(gainAt(Strip::Mono, p, 200.0), 0.0, 0.5) << q;
        const double cut = gainAt(Strip::Stereo, p, 12000.0);
        EXPECT_LT(cut, -6.0) << q;
        EXPECT_LT(cut, previous - 3.0) << q; // each step of stages cuts at least 3 dB more
        previous = cut;
    }
}

// Hipass: a steady level is removed entirely (the stages settle at it and their mean is
// subtracted), low tones are cut and the range far above the corner passes.
struct HipassCase {
    float hipass, q;
};
class Hipass : public ::testing::TestWithParam<HipassCase> {};
TEST_P(Hipass, RemovesASteadyLevelAndPassesTheTop) {
    const HipassCase c = GetParam();
    const Controls p = flat({{Param::Hipass, c.hipass}, {Param::HipassQ, c.q}});
    for (Strip strip : {Strip::Stereo, Strip::Mono}) {
        AnyStrip s(strip);
        loadState(s.params, p);
        const std::size_t n = 88200;
        std::vector<std::vector<float>> x(static_cast<std::size_t>(s.channels()),
                                          std::vector<float>(n, 0.25f));
        s.run(x, 0, n, 512);
        // After 1.5 s of a steady 0.25 nothing of it is left (1e-4: -68 dB below it).
        EXPECT_LT(std::fabs(x[0][n - 1]), 1e-4) << name(strip);
        // 0.3 dB: the top octave, far above the corner.
        EXPECT_NEAR(gainAt(strip, p, 16000.0), 0.0, 0.3) << name(strip);
        // The bottom octave is cut (the corner falls as stages are added: the cascade subtracts
        // the mean of all its stage outputs, so 5 Hz is where every count cuts).
        EXPECT_LT(gainAt(strip, p, 5.0, 44100.0, 0.05), -6.0) << name(strip);
    }
}
INSTANTIATE_TEST_SUITE_P(Table, Hipass,
                         ::testing::Values(HipassCase{0.3f, 0.0f}, HipassCase{0.3f, 0.5f},
                                           HipassCase{0.3f, 1.0f}, HipassCase{0.15f, 0.0f},
                                           HipassCase{0.2f, 0.3f}));

// ---- More

// The tape stage bends the top of the wave: it adds odd harmonics that grow with More, and its
// curve has a ceiling just above 0.88, so hot input stays bounded. More below 0.0001 is out.
TEST(Tape, MoreAddsHarmonicsAndStaysBounded) {
    const double rate = 44100.0, f = 441.0; // 100 samples a cycle, harmonics on whole cycles
    double previous = -1e9;
    for (float more : {0.0f, 0.2f, 0.5f, 1.0f}) {
        for (Strip strip : {Strip::Stereo, Strip::Mono}) {
            AnyStrip s(strip);
            loadState(s.params, flat({{Param::More, more}}));
            const std::size_t n = 44100;
            std::vector<std::vector<float>> x(static_cast<std::size_t>(s.channels()), sine(n, f, 0.2, rate));
            s.run(x, 0, n, 512);
            const double third =
                dB(amplitudeAt(x[0], 22000, 3 * f, rate, 22000) / amplitudeAt(x[0], 22000, f, rate, 22000));
            if (more == 0.0f) {
                EXPECT_LT(third, -120.0) << name(strip); // bypassed: the flat strip adds nothing
            } else {
                EXPECT_GT(third, -60.0) << name(strip) << " More " << more;
                if (strip == Strip::Stereo) {
                    EXPECT_GT(third, previous + 3.0) << "More " << more;
                    previous = third;
                }
            }
        }
    }
    for (double level : {0.5, 1.0, 4.0, 100.0}) {
        AnyStrip s(Strip::Stereo);
        loadState(s.params, flat({{Param::More, 1.0f}}));
        const std::size_t n = 22050;
        std::vector<std::vector<float>> x(2, sine(n, 150.0, level, rate));
        s.run(x, 0, n, 512);
        double top = 0.0;
        for (const auto& ch : x)
            for (float v : ch)
                top = std::max(top, std::fabs(static_cast<double>(v)));
        // The ceiling 0.88 times the corrector's factor, which the residue's differences lift
        // by a few per cent at most on a tone this low.
        EXPECT_LT(top, 0.95) << level;
    }
}

// ---- The compressor compresses

// Thresh 0.3 at the default Attack and Release, a 1 kHz tone at rising levels: far below the
// threshold the stage changes nothing, at the top the output rises by less than the input.
TEST(Compressor, AboveThresholdTheOutputRisesLessThanTheInput) {
    const double rate = 44100.0;
    for (Strip strip : {Strip::Stereo, Strip::Extended, Strip::Mono}) {
        auto outputLevel = [&](double level) {
            AnyStrip s(strip);
            loadState(s.params, flat({{Param::Thresh, 0.3f}}));
            const std::size_t n = 44100;
            std::vector<std::vector<float>> x(static_cast<std::size_t>(s.channels()),
                                              sine(n, 1000.0, level, rate));
            s.run(x, 0, n, 512);
            return dB(amplitudeAt(x[0], 22050, 1000.0, rate));
        };
        // -60 dBFS: the detector sees a level of about 1e-3 / T, the gain stays within
        // 0.1 dB of unity (the wet path applies it twice).
        EXPECT_NEAR(outputLevel(0.001) - dB(0.001), 0.0, 0.1) << name(strip);
        // The top 12 dB (-12 to 0 dBFS): less than half of the input's rise arrives.
        const double low = outputLevel(0.25), high = outputLevel(1.0);
        EXPECT_LT(high - low, 6.0) << name(strip);
        EXPECT_GT(high - low, 1.0) << name(strip);     // but louder input still comes out louder
        EXPECT_LT(high, dB(1.0) - 3.0) << name(strip); // and 0 dBFS is reduced by more than 3 dB
    }
}

// The gain reduction of a loud passage recovers within the release time: the detector falls
// by releaseStep a sample from at most thresholdRoot x 0.618 (below 1.28), and the envelope
// follows within three attack periods. Times at 44.1 kHz (rateCurve 2):
// releaseStep = max(((1 - Release) x 0.4)^4, 1e-5) / 2, attack period = trunc(1 / fraction)
// with fraction = max(((1 - Attack) x 0.4)^4, 1e-4) / 2.
struct ReleaseCase {
    Strip strip;
    float attack, release;
};
class CompressorRelease : public ::testing::TestWithParam<ReleaseCase> {};
TEST_P(CompressorRelease, GainRecoversWithinTheReleaseTime) {
    const ReleaseCase c = GetParam();
    const double rate = 44100.0;
    const double releaseStep =
        std::max(std::pow((1.0 - static_cast<double>(c.release)) * 0.4, 4.0), 1e-5) / 2.0;
    const double attackPeriod =
        std::trunc(2.0 / std::max(std::pow((1.0 - static_cast<double>(c.attack)) * 0.4, 4.0), 1e-4));
    const auto recovered = static_cast<std::size_t>(1.28 / releaseStep + 4.0 * attackPeriod);
    const std::size_t loud = 22050, n = loud + recovered + 4410;
    auto render = [&](double loudLevel) {
        AnyStrip s(c.strip);
        loadState(s.params,
                  flat({{Param::Thresh, 0.3f}, {Param::Attack, c.attack}, {Param::Release, c.release}}));
        std::vector<float> in = sine(n, 1000.0, 0.03, rate);
        const std::vector<float> hot = sine(loud, 1000.0, loudLevel, rate);
        std::copy(hot.begin(), hot.end(), in.begin());
        std::vector<std::vector<float>> x(static_cast<std::size_t>(s.channels()), in);
        s.run(x, 0, n, 512);
        return x[0];
    };
    const std::vector<float> afterLoud = render(1.0), quiet = render(0.03);
    auto level = [&](const std::vector<float>& x, std::size_t from) {
        return dB(amplitudeAt(x, from, 1000.0, rate, 441)); // 10 ms
    };
    // The loud passage was reduced by more than 3 dB (so there is something to recover from).
    EXPECT_LT(level(afterLoud, loud - 441), dB(1.0) - 3.0);
    // The reduction is released gradually, not dropped at once: a tenth of the way through the
    // release time the detector has fallen a tenth of its range at most, so the quiet tone is
    // still held down (by more than 1 dB).
    const std::size_t early = loud + recovered / 10;
    EXPECT_LT(level(afterLoud, early), level(quiet, early) - 1.0);
    // Once the release time has passed the quiet tone is back within 1 dB of its level without
    // the loud passage.
    EXPECT_NEAR(level(afterLoud, loud + recovered), level(quiet, loud + recovered), 1.0);
}
INSTANTIATE_TEST_SUITE_P(
    Table, CompressorRelease,
    ::testing::Values(ReleaseCase{Strip::Stereo, 0.382f, 0.618f}, ReleaseCase{Strip::Stereo, 0.0f, 0.3f},
                      ReleaseCase{Strip::Stereo, 0.5f, 0.8f}, ReleaseCase{Strip::Extended, 0.382f, 0.618f},
                      ReleaseCase{Strip::Mono, 0.382f, 0.618f}, ReleaseCase{Strip::Mono, 0.0f, 0.3f}));

// The inverse mode divides by the gain, so the louder the input the more it raises it; the
// clipper bounds its wet value at the polynomial's peak, about 1.082 (Inv/Wet 0: no dry share).
TEST(Compressor, InverseModeIsBounded) {
    for (Strip strip : {Strip::Stereo, Strip::Mono}) {
        for (double level : {0.01, 0.3, 1.0, 4.0, 1000.0}) {
            AnyStrip s(strip);
            loadState(s.params, flat({{Param::Thresh, 0.1f}, {Param::InvWet, 0.0f}}));
            const std::size_t n = 22050;
            std::vector<std::vector<float>> x(static_cast<std::size_t>(s.channels()),
                                              smoothNoise(n, level, 3u));
            s.run(x, 0, n, 512);
            // From the first call in which the stage runs on: before it, while the glided
            // threshold is still 0, the stage sits out and the input glides in as it is.
            double top = 0.0;
            for (std::size_t i = 4096; i < n; ++i)
                top = std::max(top, std::fabs(static_cast<double>(x[0][i])));
            EXPECT_LT(top, 1.0823) << name(strip) << " " << level; // the clipper's peak, 1.08215
            EXPECT_TRUE(std::isfinite(top));
        }
    }
}

// ---- Re-engaging the compressor

// A loud passage, the compressor switched out for a quiet one, then in again: from there the
// output is that of a compressor engaged afresh on the same input, not the old passage's gain
// reduction. 10 ms windows; 1 dB from 20 ms on, and never 6 dB below the dry signal. Through
// the 32-bit entry, and for some cases the 64-bit one (`wide`).
struct ReengageCase {
    Strip strip;
    float release;
    std::size_t call;
    bool wide = false;
};
class CompressorReengaged : public ::testing::TestWithParam<ReengageCase> {};
TEST_P(CompressorReengaged, StartsAsIfEngagedAfresh) {
    const ReengageCase c = GetParam();
    const double rate = 44100.0;
    const std::size_t loud = 44100, bypassed = 22050, after = 44100, n = loud + bypassed + after;
    std::vector<float> in = sine(n, 220.0, 0.0316, rate); // -30 dBFS
    const std::vector<float> hot = sine(loud, 220.0, 1.0, rate);
    std::copy(hot.begin(), hot.end(), in.begin());
    // `firstThresh` for the loud passage, then bypass, then Thresh 0.3 (at a call boundary).
    auto render = [&](float firstThresh, float lastThresh) {
        AnyStrip s(c.strip);
        auto play = [&](auto& x) {
            loadState(s.params, controls({{Param::Thresh, firstThresh}, {Param::Release, c.release}}));
            s.run(x, 0, loud, c.call);
            loadState(s.params, controls({{Param::Thresh, 1.0f}, {Param::Release, c.release}}));
            s.run(x, loud, bypassed, c.call);
            loadState(s.params, controls({{Param::Thresh, lastThresh}, {Param::Release, c.release}}));
            s.run(x, loud + bypassed, after, c.call);
            return std::vector<float>(x[0].begin(), x[0].end());
        };
        const auto channels = static_cast<std::size_t>(s.channels());
        if (c.wide) {
            std::vector<std::vector<double>> x(channels, std::vector<double>(in.begin(), in.end()));
            return play(x);
        }
        std::vector<std::vector<float>> x(channels, in);
        return play(x);
    };
    const std::vector<float> reengaged = render(0.3f, 0.3f), fresh = render(1.0f, 0.3f),
                             dry = render(1.0f, 1.0f);
    auto rms = [](const std::vector<float>& x, std::size_t from) {
        double sum = 0.0;
        for (std::size_t i = from; i < from + 441; ++i)
            sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
        return 10.0 * std::log10(sum / 441.0);
    };
    const std::size_t at = loud + bypassed;
    for (std::size_t w = at; w + 441 <= n; w += 441) {
        const double r = rms(reengaged, w);
        EXPECT_GT(r, rms(dry, w) - 6.0) << "window at " << (w - at) << " frames";
        if (w >= at + 882) {
            EXPECT_NEAR(r, rms(fresh, w), 1.0) << "window at " << (w - at) << " frames";
        }
    }
}
INSTANTIATE_TEST_SUITE_P(
    Table, CompressorReengaged,
    ::testing::Values(ReengageCase{Strip::Stereo, 0.618f, 512}, ReengageCase{Strip::Stereo, 1.0f, 512},
                      ReengageCase{Strip::Stereo, 0.618f, 4096}, ReengageCase{Strip::Extended, 1.0f, 512},
                      ReengageCase{Strip::Mono, 0.618f, 512}, ReengageCase{Strip::Mono, 1.0f, 64},
                      ReengageCase{Strip::Stereo, 1.0f, 512, true},
                      ReengageCase{Strip::Extended, 0.618f, 512, true},
                      ReengageCase{Strip::Mono, 1.0f, 512, true}),
    [](const auto& param) {
        return std::string(name(param.param.strip)) + "_release" +
               std::to_string(static_cast<int>(param.param.release * 1000)) + "_calls" +
               std::to_string(param.param.call) + (param.param.wide ? "_double" : "");
    });

// ---- Dither

// The dither adds at most 3.52e-16 x 2^e to a sample of exponent e, far below the 32-bit word's
// last bit (2^(e-24)): the float entry writes the double entry's result rounded, give or take
// one unit in the last place where it lies at a rounding boundary. At Fader 0 the samples reach
// the dither as exact zeros and leave as the dither alone: within 3.52e-16, with the level of
// uniform noise, and different noise on the two channels.
class Dither : public ::testing::TestWithParam<Strip> {};
TEST_P(Dither, IsSmallAndDecorrelated) {
    const Strip kind = GetParam();
    const int sides = kind == Strip::Mono ? 1 : 2;
    const std::size_t n = 20000;
    const std::array<std::uint32_t, 2> seeds{0x9E3779B9u, 0x7F4A7C15u};
    const Controls p = controls({{Param::More, 0.4f}, {Param::Thresh, 0.5f}});
    ParameterSet params;
    loadState(params, p);
    std::vector<float> in = smoothNoise(n, 0.5, 9u);
    std::vector<float> outF[2] = {std::vector<float>(n), std::vector<float>(n)};
    std::vector<double> inD(in.begin(), in.end()), outD[2] = {std::vector<double>(n), std::vector<double>(n)};
    const float* fi[2] = {in.data(), in.data()};
    float* fo[2] = {outF[0].data(), outF[1].data()};
    const double* di[2] = {inD.data(), inD.data()};
    double* dout[2] = {outD[0].data(), outD[1].data()};
    auto both = [&](auto& a, auto& b) {
        a.resetWithSeeds({seeds[0]});
        b.resetWithSeeds({seeds[0]});
        a.processReplacing(params, 44100.0, fi, fo, static_cast<std::int64_t>(n));
        b.processDoubleReplacing(params, 44100.0, di, dout, static_cast<std::int64_t>(n));
    };
    auto bothStereo = [&](auto& a, auto& b) {
        a.resetWithSeeds(seeds);
        b.resetWithSeeds(seeds);
        a.processReplacing(params, 44100.0, fi, fo, static_cast<std::int64_t>(n));
        b.processDoubleReplacing(params, 44100.0, di, dout, static_cast<std::int64_t>(n));
    };
    if (kind == Strip::Stereo) {
        StripEngine a, b;
        bothStereo(a, b);
    } else if (kind == Strip::Extended) {
        StripEngineExtended a, b;
        bothStereo(a, b);
    } else {
        MonoStripEngine a, b;
        both(a, b);
    }
    for (int ch = 0; ch < sides; ++ch)
        for (std::size_t i = 0; i < n; ++i) {
            const float rounded = static_cast<float>(outD[ch][i]);
            // An exact zero (the silent start of the glide-in) leaves as the dither alone.
            const float bound = rounded == 0.0f
                                    ? 3.53e-16f
                                    : std::nextafter(std::fabs(rounded), INFINITY) - std::fabs(rounded);
            ASSERT_LE(std::fabs(outF[ch][i] - rounded), bound) << "channel " << ch << " frame " << i;
        }

    // The dither alone: Fader 0 (and Cha/Bus 0.5, so no curve runs after the gains).
    AnyStrip s(kind);
    loadState(s.params, flat({{Param::Fader, 0.0f}}));
    std::vector<std::vector<float>> x(static_cast<std::size_t>(sides), smoothNoise(n, 0.5, 5u));
    s.run(x, 0, n, 512);
    double sum[2] = {}, squares[2] = {}, cross = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        for (int ch = 0; ch < sides; ++ch) {
            const double v = static_cast<double>(x[static_cast<std::size_t>(ch)][i]);
            ASSERT_LE(std::fabs(v), 3.53e-16) << ch << " " << i;
            sum[ch] += v;
            squares[ch] += v * v;
        }
        if (sides == 2)
            cross += static_cast<double>(x[0][i]) * static_cast<double>(x[1][i]);
    }
    for (int ch = 0; ch < sides; ++ch) {
        const double rms = std::sqrt(squares[ch] / static_cast<double>(n));
        // Uniform noise of half-width 3.52e-16 has an rms of 3.52e-16 / sqrt(3), 2.03e-16.
        EXPECT_NEAR(rms, 2.03e-16, 0.2e-16) << ch;
        // Its mean over 20000 samples lies within a few times rms / sqrt(n), 1.4e-18.
        EXPECT_LT(std::fabs(sum[ch] / static_cast<double>(n)), 1e-17) << ch;
    }
    if (sides == 2) {
        std::size_t same = 0;
        for (std::size_t i = 0; i < n; ++i)
            same += x[0][i] == x[1][i] ? 1u : 0u;
        EXPECT_LT(same, n / 1000) << "the two channels carry the same noise";
        // The right state takes a further step whenever it lies within 2^30 of the left one
        // around the 32-bit circle, which couples the two by about 0.19 in magnitude (the rule
        // run on its own); channels sharing one noise would give 1.
        const double rho = cross / std::sqrt(squares[0] * squares[1]);
        EXPECT_LT(std::fabs(rho), 0.25);
    }
}
INSTANTIATE_TEST_SUITE_P(Table, Dither, ::testing::Values(Strip::Stereo, Strip::Extended, Strip::Mono),
                         [](const auto& param) { return std::string(name(param.param)); });

} // namespace
