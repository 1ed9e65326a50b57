// The engine frame: call boundaries, smoothing schedule, noise states and dither, the two
// entries and the per-call switches.
#include "EngineRender.h"
#include "StripChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {
using namespace ferrovox;
using golden::PlainParams;

// Starting noise states, left channel first. Engines that are to be compared begin from the same
// pair, so the noise they add is identical and cannot hide or cause a difference.
constexpr std::array<std::uint32_t, 2> kSeeds{0xDEADBEEFu, 0x12345678u};

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(std::size_t n, float v = 0.0f) : l(n, v), r(n, v) {}
    const float* in[2];
    float* out[2];
};

// Repeatable test noise: a linear congruential generator whose 32-bit product wraps modulo 2^32,
// scaled to lie around zero between -0.5 and 0.5. A seed of 0 would give 1013904223 / 2^32 - 0.5,
// about -0.264, as its first sample. Equal seeds give equal vectors, which the tests use to
// rebuild the same input for another engine; a second seed makes the right channel differ from the
// left.
std::vector<float> signal(std::size_t n, std::uint32_t seed = 7) {
    std::vector<float> v(n);
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<double>(seed) / 4294967296.0 - 0.5);
    }
    return v;
}

// Runs n frames in place, starting at frame `from`: input and output are the same pointers, so the
// samples there are overwritten. Nothing checks the range, so from + n must not exceed the length
// of either vector.
void process(StripEngine& e, const PlainParams& p, double rate, std::vector<float>& l, std::vector<float>& r,
             std::size_t from, std::size_t n) {
    float* io[2] = {l.data() + from, r.data() + from};
    e.processReplacing(p, rate, io, io, static_cast<std::int64_t>(n));
}

// Besides the samples, the seeds and the phase must stay as the reset left them: a call without
// frames may advance neither the noise nor the smoothing schedule.
TEST(EngineFrame, EmptyOrNegativeCallsTouchNothing) {
    StripEngine e;
    e.resetWithSeeds(kSeeds);
    PlainParams p;
    float l = 0.5f, r = -0.5f;
    float* io[2] = {&l, &r};
    for (std::int64_t frames : {0, -1, -512}) {
        e.processReplacing(p, 44100.0, io, io, frames);
        double dl = 0.5, dr = -0.5;
        double* dio[2] = {&dl, &dr};
        e.processDoubleReplacing(p, 44100.0, dio, dio, frames);
        EXPECT_EQ(dl, 0.5);
    }
    EXPECT_EQ(l, 0.5f);
    EXPECT_EQ(r, -0.5f);
    EXPECT_EQ(e.noiseState(0), kSeeds[0]);
    EXPECT_EQ(e.noiseState(1), kSeeds[1]);
    EXPECT_EQ(e.smoothing().phase, 0.0);
}

// The smoothing phase returns to 0 on every N-th sample of the stream, however it is split.
TEST(EngineFrame, SmoothingUpdatesFollowTheStreamNotTheCalls) {
    for (std::size_t callSize : {1u, 100u, 512u, 7u}) {
        StripEngine e;
        e.resetWithSeeds(kSeeds);
        PlainParams p;
        std::vector<float> l(4000, 0.1f), r(4000, 0.1f);
        // Holds one-based sample counts, so an entry of 512 means that the phase was back at 0
        // once 512 samples had been processed.
        std::vector<std::size_t> updates;
        for (std::size_t at = 0; at < l.size();) {
            const std::size_t n = std::min(callSize, l.size() - at);
            for (std::size_t k = 0; k < n; ++k) { // one frame at a time to see the phase
                process(e, p, 44100.0, l, r, at + k, 1);
                if (e.smoothing().phase == 0.0)
                    updates.push_back(at + k + 1);
            }
            at += n;
        }
        // The 4000 samples have room for seven intervals of 512; the first three are enough to
        // show that the spacing is constant.
        ASSERT_GE(updates.size(), 3u);
        EXPECT_EQ(updates[0], 512u);
        EXPECT_EQ(updates[1], 1024u);
        EXPECT_EQ(updates[2], 1536u);
    }
}

// With N = 64 the drive stays at 0 through sample 64, stands at 1.25 (half of 2.5) after 128 and
// at 2.5 after 192, and must still be there at 256 without overshooting. Calls of one frame allow
// the glided value to be read after each sample.
TEST(EngineFrame, GlideAfterResetReachesHalfAtTwoNAndTargetAtThreeN) {
    StripEngine e;
    e.resetWithSeeds(kSeeds);
    PlainParams p;
    p.set(Param::Smooth, 0.0f); // N = 64 at 44100
    p.set(Param::More, 0.5f);   // tapeDrive target 2.5
    std::vector<float> l(64 * 5, 0.2f), r(64 * 5, 0.2f);
    for (std::size_t i = 0; i < l.size(); ++i) {
        process(e, p, 44100.0, l, r, i, 1);
        const double drive = e.smoothing()[Smoothed::TapeDrive];
        const std::size_t sample = i + 1;
        if (sample <= 64) {
            EXPECT_EQ(drive, 0.0) << sample;
        }
        if (sample == 128) {
            EXPECT_EQ(drive, 1.25);
        }
        if (sample == 192 || sample == 256) {
            EXPECT_EQ(drive, 2.5);
        }
        if (sample == 256) {
            // The gains settle about 8e-16 short of 1. The comparison is exact, so a change to the
            // glide arithmetic that moves even the last bit of this result fails here.
            EXPECT_EQ(e.smoothing()[Smoothed::GainL], 0.9999999999999992);
            EXPECT_EQ(e.smoothing()[Smoothed::GainR], 0.9999999999999992);
        }
    }
    // Before the gains open, the output carries only dither noise.
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_LE(std::fabs(l[i]), 3.6e-16f) << i;
}

TEST(NoiseStates, XorshiftStepAndClosenessRule) {
    // Traced by hand: 1 ^ (1 << 13) = 8193, the right shift by 17 adds nothing, and 8193 ^ (8193
    // << 5) = 8193 ^ 262176 = 270369.
    EXPECT_EQ(xorshift32(1u), 270369u); // the 13-17-5 generator's first value from 1
    struct Pair {
        std::uint32_t left, right;
        bool close;
    };
    // The limit is a quarter of the 32-bit circle, and distance is measured around the wrap in
    // either direction. So 0 and 2^32 - (q - 1) are close, being q - 1 apart, while a distance of
    // exactly q is not. 0x80000000 and 0x7FFFFFFF are neighbours, although their top bits differ.
    const std::uint32_t q = 1u << 30;
    for (const Pair& p :
         {Pair{0u, q - 1u, true}, Pair{0u, q, false}, Pair{q, 0u, false}, Pair{0u, 0u - (q - 1u), true},
          Pair{0u, 0u - q, false}, Pair{0x80000000u, 0x7FFFFFFFu, true}, Pair{0x80000000u, 0u, false},
          Pair{5u, 5u, true}})
        EXPECT_EQ(noiseStatesClose(p.left, p.right), p.close) << p.left << " " << p.right;
}

// A block of n frames steps the left state exactly n times and the right one between n and 2n
// times, through either entry alike.
TEST(EngineFrame, BothEntriesStepTheNoiseStatesAlike) {
    const std::size_t n = 3000;
    PlainParams p;
    StripEngine a, b;
    a.resetWithSeeds(kSeeds);
    b.resetWithSeeds(kSeeds);
    std::vector<float> fl = signal(n), fr = signal(n, 9);
    // Widening a float to double is exact, so both entries start from identical input.
    std::vector<double> dl(fl.begin(), fl.end()), dr(fr.begin(), fr.end());
    process(a, p, 44100.0, fl, fr, 0, n);
    double* dio[2] = {dl.data(), dr.data()};
    b.processDoubleReplacing(p, 44100.0, dio, dio, static_cast<std::int64_t>(n));
    EXPECT_EQ(a.noiseState(0), b.noiseState(0));
    EXPECT_EQ(a.noiseState(1), b.noiseState(1));

    // The left state is checked by replaying the generator n times from its seed.
    std::uint32_t left = kSeeds[0];
    for (std::size_t i = 0; i < n; ++i)
        left = xorshift32(left);
    EXPECT_EQ(a.noiseState(0), left);
    std::uint32_t right = kSeeds[1];
    std::size_t steps = 0;
    // The right state does not reveal its step count, so the generator is replayed from the seed
    // until it meets that state. The cap ends the search if it never does: steps then stops at 2n
    // + 1 = 6001, which fails the upper bound below.
    while (right != a.noiseState(1) && steps <= 2 * n) {
        right = xorshift32(right);
        ++steps;
    }
    EXPECT_GT(steps, n); // the second step did fire
    EXPECT_LT(steps, 2 * n);
}

// Each 32-bit output is the 64-bit entry's value plus at most 3.52e-16 * 2^e of dither (e the
// exponent of the value as a float, 0 for zero), rounded to a float: where the value is not
// that close to a rounding boundary, it is the value rounded.
TEST(EngineFrame, DoubleEntryIsTheFloatEntryBeforeDither) {
    const std::size_t n = 4096;
    PlainParams p;
    p.set(Param::Smooth, 0.1f);
    // More at 0.4 and Thresh at 0.5 engage the tape and the compressor, so the two entries are
    // compared with those stages running.
    p.set(Param::More, 0.4f);
    p.set(Param::Thresh, 0.5f);
    p.set(Param::ChaBus, 0.3f);
    p.set(Param::Lowpass, 0.6f);
    StripEngine a, b;
    a.resetWithSeeds(kSeeds);
    b.resetWithSeeds(kSeeds);
    std::vector<float> fl = signal(n), fr = signal(n, 9);
    std::vector<double> dl(fl.begin(), fl.end()), dr(fr.begin(), fr.end());
    process(a, p, 48000.0, fl, fr, 0, n);
    double* dio[2] = {dl.data(), dr.data()};
    b.processDoubleReplacing(p, 48000.0, dio, dio, static_cast<std::int64_t>(n));
    std::size_t rounded = 0;
    for (const auto& [f32, f64] : {std::pair{&fl, &dl}, std::pair{&fr, &dr}}) {
        for (std::size_t i = 0; i < n; ++i) {
            const double v = (*f64)[i];
            int e = 0;
            // The exponent is taken after rounding to float because rounding can carry a value
            // over a power of two: 1 - 1e-10 becomes 1.0f, with e = 1 instead of 0. For 0.3, e is
            // -1 and the reach is 1.76e-16.
            std::frexp(static_cast<float>(v), &e);
            const double reach = 3.52e-16 * std::ldexp(1.0, e);
            const float out = (*f32)[i];
            // The dither is added before the rounding to float, so the limits are rounded in the
            // same way. Rounding preserves order, hence the output must lie between the two
            // rounded ends.
            ASSERT_GE(out, static_cast<float>(v - reach)) << i;
            ASSERT_LE(out, static_cast<float>(v + reach)) << i;
            rounded += out == static_cast<float>(v);
        }
    }
    // At least 7373 of the 8192 outputs must equal the plainly rounded value. The limits above
    // alone would not show how rarely the dither changes a result.
    EXPECT_GT(rounded, 2 * n * 9 / 10);
    // Near-silent output could meet the comparisons above without proving much.
    ASSERT_GT(std::fabs(dl[n - 1]), 1e-3); // the signal did pass
}

TEST(EngineFrame, AlternatingEntriesShareOneState) {
    const std::size_t n = 2048, block = 256;
    PlainParams p;
    p.set(Param::Smooth, 0.2f);
    p.set(Param::Thresh, 0.3f);
    p.set(Param::InvWet, 0.2f);
    StripEngine alt, single;
    alt.resetWithSeeds(kSeeds);
    single.resetWithSeeds(kSeeds);
    const std::vector<float> in = signal(n);
    std::vector<double> ref(in.begin(), in.end()), refR = ref;
    // Same call sizes: call boundaries matter (per-call threshold root and copies).
    for (std::size_t at = 0; at < n; at += block) {
        double* rio[2] = {ref.data() + at, refR.data() + at};
        single.processDoubleReplacing(p, 44100.0, rio, rio, block);
    }
    // Even blocks use the 64-bit entry and odd ones the 32-bit entry. The block at 512 can match
    // the reference exactly only if the float block before it left the same filter and smoothing
    // state, untouched by its output rounding and dither.
    for (std::size_t at = 0; at < n; at += block) {
        if ((at / block) % 2 == 0) {
            std::vector<double> l(in.begin() + static_cast<std::ptrdiff_t>(at),
                                  in.begin() + static_cast<std::ptrdiff_t>(at + block)),
                r = l;
            double* io[2] = {l.data(), r.data()};
            alt.processDoubleReplacing(p, 44100.0, io, io, block);
            for (std::size_t i = 0; i < block; ++i)
                ASSERT_EQ(l[i], ref[at + i]) << at + i;
        } else {
            std::vector<float> l(in.begin() + static_cast<std::ptrdiff_t>(at),
                                 in.begin() + static_cast<std::ptrdiff_t>(at + block)),
                r = l;
            process(alt, p, 44100.0, l, r, 0, block);
            // The relative term covers rounding to float, at most about 6e-8 of the value; the
            // absolute term covers the dither where the reference is near zero.
            for (std::size_t i = 0; i < block; ++i)
                ASSERT_LE(std::fabs(static_cast<double>(l[i]) - ref[at + i]),
                          std::fabs(ref[at + i]) * 1e-7 + 1e-15);
        }
    }
    EXPECT_EQ(alt.noiseState(0), single.noiseState(0));
    EXPECT_EQ(alt.noiseState(1), single.noiseState(1));
}

// The outputs must be equal bit for bit, not merely close. NaN has its own case because it fails
// every ordered comparison, so a test such as rate <= 0 would not catch it.
TEST(EngineFrame, UnusableSampleRatesRunAs44100) {
    const std::size_t n = 1500;
    std::vector<float> ref = signal(n), refR = ref;
    PlainParams p;
    p.set(Param::Smooth, 0.0f);
    StripEngine a;
    a.resetWithSeeds(kSeeds);
    process(a, p, 44100.0, ref, refR, 0, n);
    for (double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        std::vector<float> l = signal(n), r = l;
        StripEngine e;
        e.resetWithSeeds(kSeeds);
        process(e, p, rate, l, r, 0, n);
        EXPECT_EQ(l, ref) << rate;
    }
}

// Engaged from the start (a restored state with a low Thresh), the compressor waits until the
// glided threshold leaves 0, then runs with finite results.
TEST(EngineFrame, CompressorEngagedFromResetStaysFinite) {
    const std::size_t n = 2000;
    PlainParams p;
    p.set(Param::Thresh, 0.2f);
    p.set(Param::InvWet, 0.0f);
    p.set(Param::Smooth, 0.0f);
    // Differs from p in Thresh alone, so a mismatch in the first 64 samples could come only from
    // the compressor having run.
    PlainParams bypassed = p;
    bypassed.set(Param::Thresh, 1.0f);
    StripEngine e, ref;
    e.resetWithSeeds(kSeeds);
    ref.resetWithSeeds(kSeeds);
    std::vector<float> l = signal(n), r = signal(n, 5), rl = l, rr = r;
    process(e, p, 44100.0, l, r, 0, 64); // first call: threshold copy still 0
    process(ref, bypassed, 44100.0, rl, rr, 0, 64);
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(l[i], rl[i]);
    EXPECT_EQ(e.state().compressor.peak, 0.0);
    // Later calls take a fresh copy of the threshold, which has begun to glide by then. The
    // remaining 1936 samples make fifteen calls of 128 and a last one of 16.
    for (std::size_t at = 64; at < n; at += 128)
        process(e, p, 44100.0, l, r, at, std::min<std::size_t>(128, n - at));
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
    // Shows that the compressor did run, without which the finite results would say nothing about
    // it.
    EXPECT_GT(e.state().compressor.peak, 0.0);
}

TEST(EngineFrame, CascadesClearWhenTheirCoefficientLeavesTheWorkingRange) {
    PlainParams p;
    p.set(Param::Smooth, 0.0f);
    p.set(Param::Hipass, 0.4f);
    p.set(Param::HipassQ, 1.0f);
    StripEngine e;
    e.resetWithSeeds(kSeeds);
    std::vector<float> l = signal(3000), r = l;
    process(e, p, 44100.0, l, r, 0, 1000);
    EXPECT_FALSE(e.state().hipassCascade.cleared);
    // A nonzero level shows that the cascade has taken in signal, so the zero expected later must
    // come from clearing.
    EXPECT_NE(e.state().hipassCascade.level[0][27], 0.0);
    EXPECT_TRUE(e.state().lowpassCascade.cleared); // Lowpass 1: never active
    p.set(Param::Hipass, 0.0f);
    process(e, p, 44100.0, l, r, 1000, 2000); // glides to exactly 0 within 3 intervals
    EXPECT_TRUE(e.state().hipassCascade.cleared);
    EXPECT_EQ(e.state().hipassCascade.level[0][27], 0.0);
}

TEST(MonoEngine, StridedChannelsAreIndependentStrips) {
    const std::size_t n = 2000;
    PlainParams p;
    p.set(Param::Smooth, 0.0f);
    p.set(Param::Thresh, 0.5f);
    const std::vector<float> mono = signal(n);
    std::vector<float> interleaved(2 * n);
    for (std::size_t i = 0; i < n; ++i)
        interleaved[2 * i] = interleaved[2 * i + 1] = mono[i];
    MonoStripEngine a, b, ref;
    a.resetWithSeeds({111u});
    b.resetWithSeeds({222u});
    ref.resetWithSeeds({111u});
    // Both engines work in place on one buffer, a on the even elements and b on the odd ones. Each
    // must leave its neighbour's samples alone, or the exact match with the separately processed
    // strip fails.
    a.processStrided(p, 44100.0, interleaved.data(), interleaved.data(), static_cast<std::int64_t>(n), 2);
    b.processStrided(p, 44100.0, interleaved.data() + 1, interleaved.data() + 1, static_cast<std::int64_t>(n),
                     2);
    std::vector<float> alone = mono;
    ref.processStrided(p, 44100.0, alone.data(), alone.data(), static_cast<std::int64_t>(n), 1);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(interleaved[2 * i], alone[i]) << i;
        differ += interleaved[2 * i] != interleaved[2 * i + 1];
        ASSERT_NEAR(interleaved[2 * i], interleaved[2 * i + 1], 1e-6) << i; // only noise differs
    }
    EXPECT_GT(differ, 0u);
}

TEST(MonoEngine, DefaultsScaleByTheCubeOfTheMonoBandGain) {
    PlainParams p;
    p.set(Param::Smooth, 0.0f);
    p.set(Param::ChaBus, 0.5f); // neither curve audible
    MonoStripEngine e;
    e.resetWithSeeds({99u});
    std::vector<float> x(2000, 0.25f);
    e.processStrided(p, 44100.0, x.data(), x.data(), 2000, 1);
    // g is 0.9999999, so the expected output is about 0.249999925, only 7.5e-8 below the input.
    // The 1e-7 tolerance would accept 0.25 itself, which is why the last check rules out exact
    // unity.
    const double g = 3.0 * 0.3333333;
    EXPECT_NEAR(x.back(), 0.25 * g * g * g, 1e-7);
    EXPECT_NE(static_cast<double>(x.back()), 0.25);
}

} // namespace

namespace {
using namespace ferrovox;
using golden::PlainParams;

// The per-call switches at their thresholds, with the controls as hosts store them (32-bit floats).
TEST(CallSwitches, ThresholdsFallWhereTheFloatsLie) {
    StripEngine e;
    e.resetWithSeeds({1u, 2u});
    PlainParams p;
    p.set(Param::Smooth, 0.0f);
    std::vector<float> l(512, 0.1f), r(512, 0.1f);
    float* io[2] = {l.data(), r.data()};
    // Needed before the cases: while the glided threshold is still 0 the compressor stays off
    // whatever Thresh says, and the expected compressorOn values would not hold.
    e.processReplacing(p, 44100.0, io, io, 512); // lifts the glided threshold off zero

    struct Case {
        Param param;
        float value;
        bool compressorOn, wetSide, tapeOn;
    };
    const Case cases[] = {
        {Param::Thresh, 0.9999f, true, true, false},    // 0.99989998... runs the stage
        {Param::Thresh, 1.0f, false, true, false},      // bypassed
        {Param::InvWet, 0.499999f, true, false, false}, // 0.49999899... is the inverse mode
        {Param::InvWet, 0.5f, true, true, false},
        {Param::More, 0.0001f, true, true, false}, // 9.9999997e-05: still below 0.0001, bypassed
        {Param::More, 0.00011f, true, true, true},
        {Param::More, 0.0f, true, true, false},
    };
    for (const auto& c : cases) {
        PlainParams q = p;
        // Sets a base that engages the compressor for the InvWet and More cases. It must come
        // before the case's own value, which replaces it in the Thresh cases.
        q.set(Param::Thresh, 0.5f);
        q.set(c.param, c.value);
        CallTargets<> fresh;
        const auto cs = deriveCallSettings(q, 44100.0, e.smoothing()[Smoothed::CompThreshold],
                                           e.smoothing()[Smoothed::CompDryMix], fresh);
        EXPECT_EQ(!cs.compressor.bypass, c.compressorOn) << index(c.param) << " " << c.value;
        EXPECT_EQ(cs.compressor.wetSide, c.wetSide) << index(c.param) << " " << c.value;
        EXPECT_EQ(!cs.tapeBypass, c.tapeOn) << index(c.param) << " " << c.value;
    }
}

// Tape engaged with the least drive already lifts a small signal by about 1.27.
TEST(CallSwitches, EngagedTapeLiftsSmallSignalsByAboutOnePointTwoSeven) {
    PlainParams p;
    p.set(Param::Smooth, 0.0f);
    p.set(Param::ChaBus, 0.5f); // no console curve
    // Copied after the shared settings, so the two runs differ only in More. At 0.0002 it lies
    // just above the 0.0001 switching point.
    PlainParams tape = p;
    tape.set(Param::More, 0.0002f);
    StripEngine a, b;
    a.resetWithSeeds({1u, 2u});
    b.resetWithSeeds({1u, 2u});
    std::vector<float> al(4000, 0.01f), ar = al, bl = al, br = al;
    float* aio[2] = {al.data(), ar.data()};
    float* bio[2] = {bl.data(), br.data()};
    a.processReplacing(p, 44100.0, aio, aio, 4000);
    b.processReplacing(tape, 44100.0, bio, bio, 4000);
    // The last samples are compared because the glides have long settled after 4000 samples of
    // constant input; their ratio is then the gain of the tape stage alone.
    EXPECT_NEAR(bl.back() / al.back(), 1.27, 0.01);
}
} // namespace
