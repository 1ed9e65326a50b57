#include "StripInstance.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace ferrovox::plugin {
namespace {

using Stereo = StripInstance<StripEngine>;
using Mono = StripInstance<MonoStripEngine>;

constexpr std::int64_t kFrames = 1024;
constexpr float kStale = 7.0f;

// A loud, busy stereo signal: enough to move every stage's state.
std::array<std::vector<float>, 2> testSignal() {
    std::array<std::vector<float>, 2> s{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    std::uint32_t x = 12345;
    for (std::int64_t i = 0; i < kFrames; ++i)
        for (auto& side : s) {
            x = x * 1664525u + 1013904223u;
            side[static_cast<std::size_t>(i)] = static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
        }
    return s;
}

// The shortest glide, so that a block of kFrames is well past the glide-in from silence.
template <class Strip>
void setUp(Strip& strip, double rate, const std::array<std::uint32_t, Strip::kChannels>& seeds) {
    strip.setFromHost(Param::Smooth, 0.0);
    strip.setFromHost(Param::Thresh, 0.3);
    strip.activate(rate, seeds);
}

bool anyNonZero(const std::vector<float>& v) {
    for (float x : v)
        if (x != 0.0f)
            return true;
    return false;
}

// One block of the test signal through the instance, out of place.
std::array<std::vector<float>, 2> run(Stereo& strip, const std::array<std::vector<float>, 2>& in) {
    std::array<std::vector<float>, 2> out{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    const float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    strip.process(ins, outs, kFrames);
    return out;
}

// The same through the 64-bit entry, which has no dither: the noise states do not reach the output.
std::array<std::vector<double>, 2> run64(Stereo& strip, const std::array<std::vector<float>, 2>& in) {
    std::array<std::vector<double>, 2> wide{std::vector<double>(in[0].begin(), in[0].end()),
                                            std::vector<double>(in[1].begin(), in[1].end())};
    std::array<std::vector<double>, 2> out{std::vector<double>(kFrames), std::vector<double>(kFrames)};
    const double* ins[2] = {wide[0].data(), wide[1].data()};
    double* outs[2] = {out[0].data(), out[1].data()};
    strip.process(ins, outs, kFrames);
    return out;
}

// A block the instance cannot process silences the outputs that exist and leaves the engine
// alone: the next good block comes out as it would have without the bad one.
TEST(StripInstance, ABlockWithoutUsableBuffersIsSilenceAndLeavesTheEngineAlone) {
    const auto in = testSignal();
    Stereo reference;
    setUp(reference, 48000.0, {11u, 22u});
    run(reference, in);
    const auto expected = run(reference, in);
    ASSERT_TRUE(anyNonZero(expected[0]) && anyNonZero(expected[1]));

    struct Case {
        const char* what;
        bool leftIn, rightIn, leftOut, rightOut;
    };
    const Case cases[] = {
        {"no left input", false, true, true, true},  {"no right input", true, false, true, true},
        {"no inputs", false, false, true, true},     {"no right output", true, true, true, false},
        {"no left output", true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stereo strip;
        setUp(strip, 48000.0, {11u, 22u});
        run(strip, in);
        std::array<std::vector<float>, 2> out{std::vector<float>(kFrames, kStale),
                                              std::vector<float>(kFrames, kStale)};
        const float* ins[2] = {c.leftIn ? in[0].data() : nullptr, c.rightIn ? in[1].data() : nullptr};
        float* outs[2] = {c.leftOut ? out[0].data() : nullptr, c.rightOut ? out[1].data() : nullptr};
        strip.process(ins, outs, kFrames);
        for (float v : out[0])
            ASSERT_EQ(v, c.leftOut ? 0.0f : kStale);
        for (float v : out[1])
            ASSERT_EQ(v, c.rightOut ? 0.0f : kStale);
        EXPECT_EQ(run(strip, in), expected);
    }

    // No pointer arrays at all, and counts of zero or less: nothing written, the engine as it was.
    Stereo strip;
    setUp(strip, 48000.0, {11u, 22u});
    run(strip, in);
    strip.process<float>(nullptr, nullptr, kFrames);
    std::vector<float> untouched(kFrames, kStale);
    float* outs[2] = {untouched.data(), untouched.data()};
    const float* ins[2] = {in[0].data(), in[1].data()};
    strip.process(ins, outs, 0);
    strip.process(ins, outs, -5);
    for (float v : untouched)
        ASSERT_EQ(v, kStale);
    EXPECT_EQ(run(strip, in), expected);

    // Before activation, and after deactivation, every block is silence.
    for (bool activated : {false, true}) {
        Stereo idle;
        if (activated) {
            setUp(idle, 48000.0, {11u, 22u});
            idle.deactivate();
        }
        const auto out = run(idle, in);
        EXPECT_FALSE(anyNonZero(out[0]) || anyNonZero(out[1])) << activated;
    }
}

// A new rate from the host takes effect at the next block and clears nothing.
TEST(StripInstance, ANewSampleRateKeepsTheHistory) {
    const auto in = testSignal();
    Stereo changed, fresh, stayed;
    setUp(changed, 44100.0, {5u, 6u});
    setUp(fresh, 96000.0, {5u, 6u});
    setUp(stayed, 44100.0, {5u, 6u});
    run64(changed, in);
    run64(stayed, in);
    changed.setSampleRate(96000.0);
    const auto afterChange = run64(changed, in);
    EXPECT_NE(afterChange, run64(fresh, in));  // the first block's history is still there
    EXPECT_NE(afterChange, run64(stayed, in)); // and the new rate is in use
    changed.setSampleRate(-1.0);               // not a usable rate: 44100 Hz
    EXPECT_EQ(changed.sampleRate(), 44100.0);
}

// The renderer's mono path: one channel of interleaved frames in place of split buffers gives
// the same bits, and touches only its own channel.
TEST(StripInstance, TheStridedMonoEntryMatchesTheSplitOneOnItsChannelOnly) {
    const auto signal = testSignal();
    constexpr std::ptrdiff_t kStride = 3;
    std::vector<float> interleaved(static_cast<std::size_t>(kFrames * kStride), kStale);
    for (std::int64_t i = 0; i < kFrames; ++i)
        interleaved[static_cast<std::size_t>(i * kStride + 1)] = signal[0][static_cast<std::size_t>(i)];

    Mono split, strided;
    for (Mono* m : {&split, &strided})
        setUp(*m, 44100.0, {77u});
    std::vector<float> expected(kFrames);
    const float* ins[1] = {signal[0].data()};
    float* outs[1] = {expected.data()};
    split.process(ins, outs, kFrames);
    ASSERT_TRUE(anyNonZero(expected));

    std::vector<float> out(interleaved.size(), kStale);
    strided.processStrided(interleaved.data() + 1, out.data() + 1, kFrames, kStride);
    for (std::int64_t i = 0; i < kFrames; ++i) {
        const auto at = static_cast<std::size_t>(i * kStride);
        ASSERT_EQ(out[at + 1], expected[static_cast<std::size_t>(i)]) << i;
        ASSERT_EQ(out[at], kStale);
        ASSERT_EQ(out[at + 2], kStale);
    }

    // Without an input the channel is silenced, the others stay as they were.
    strided.processStrided(nullptr, out.data() + 1, kFrames, kStride);
    for (std::int64_t i = 0; i < kFrames; ++i) {
        const auto at = static_cast<std::size_t>(i * kStride);
        ASSERT_EQ(out[at + 1], 0.0f);
        ASSERT_EQ(out[at], kStale);
    }
}

// A reset requested from a host thread changes nothing until the audio thread carries it out;
// then the strip starts afresh with the seeds drawn at the request (the later of two requests),
// as an instance activated with those seeds does.
TEST(StripInstance, ARequestedResetWaitsForTheAudioThreadAndUsesTheSeedsDrawnAtTheRequest) {
    const auto in = testSignal();
    std::srand(9);
    const auto first = drawNoiseSeeds<2>();
    const auto second = drawNoiseSeeds<2>();
    ASSERT_NE(first, second);

    Stereo strip, untouched, expected;
    for (Stereo* s : {&strip, &untouched})
        setUp(*s, 48000.0, {3u, 4u});
    setUp(expected, 44100.0, second);
    run(strip, in);
    run(untouched, in);
    strip.carryOutReset(44100.0); // nothing was requested
    EXPECT_EQ(strip.engine().noiseState(0), untouched.engine().noiseState(0));

    std::srand(9);
    strip.requestReset();
    strip.requestReset();
    EXPECT_EQ(run(strip, in), run(untouched, in)); // not carried out yet
    strip.carryOutReset(44100.0);
    EXPECT_EQ(strip.sampleRate(), 44100.0);
    EXPECT_EQ(run(strip, in), run(expected, in));
    strip.carryOutReset(44100.0); // once only: the strip runs on
    EXPECT_EQ(run(strip, in), run(expected, in));

    // The mono strip draws one seed a request.
    std::srand(9);
    const std::uint32_t seed = drawNoiseSeed();
    Mono mono;
    std::srand(9);
    mono.requestReset();
    mono.carryOutReset(44100.0);
    EXPECT_TRUE(mono.active());
    EXPECT_EQ(mono.engine().noiseState(0), seed);
}

// The gain-reduction meter in the readings: above 0 dB only while the compressor pulls a loud
// signal down; 0 with the compressor out and in the inverse mode, which raises the level.
TEST(StripInstance, TheReadingsCarryTheGainReductionMeter) {
    const auto in = testSignal();
    struct Case {
        const char* what;
        float thresh, invWet;
        bool reduces;
    };
    const Case cases[] = {
        {"compressing", 0.3f, 1.0f, true},
        {"compressor out", 1.0f, 1.0f, false},
        {"inverse mode", 0.3f, 0.2f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stereo strip;
        setUp(strip, 44100.0, {1u, 2u});
        strip.setFromHost(Param::Thresh, c.thresh);
        strip.setFromHost(Param::InvWet, c.invWet);
        EXPECT_EQ(strip.readings().gainReductionDb, 0.0); // at rest
        for (int block = 0; block < 8; ++block)
            run(strip, in);
        const double meter = strip.readings().gainReductionDb;
        if (c.reduces)
            EXPECT_GT(meter, 1.0);
        else
            EXPECT_EQ(meter, 0.0);
    }
}

// Host indices follow each strip's own control order; the mono strip has no Pan.
TEST(StripInstance, HostIndicesMapToEachStripsControls) {
    struct Case {
        bool mono;
        std::int64_t index;
        std::optional<Param> control;
    };
    const Case cases[] = {
        {false, 0, Param::High},   {false, 20, Param::Pan},   {false, 21, Param::Fader},
        {false, 22, std::nullopt}, {false, -1, std::nullopt}, {true, 0, Param::High},
        {true, 20, Param::Fader},  {true, 21, std::nullopt},  {true, -1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mono ? Mono::controlAt(c.index) : Stereo::controlAt(c.index), c.control)
            << (c.mono ? "mono " : "stereo ") << c.index;
}

} // namespace
} // namespace ferrovox::plugin
