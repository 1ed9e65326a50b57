// The stages against the values and properties that define them.
#include "BandSplitEq.h"
#include "BezierLowpass.h"
#include "ConsoleCurves.h"
#include "ControlTargets.h"
#include "FilterCascade.h"
#include "IntervalTiming.h"
#include "StripCompressor.h"
#include "TapeStage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {
using namespace ferrovox;

// rate is in hertz and period in samples. The test multiplies rate by 2.2675736961451248e-05,
// which is 1/44100, so 44100 becomes a factor of 1 and 48000 about 1.088.
struct SmoothingCase {
    double smooth, rate;
    std::int32_t period;
};
class SmoothingPeriods : public ::testing::TestWithParam<SmoothingCase> {};
TEST_P(SmoothingPeriods, FollowSmoothAndRate) {
    const auto c = GetParam();
    EXPECT_EQ(smoothingTiming(c.smooth, c.rate * 2.2675736961451248e-05).period, c.period);
}
// Below full smoothing the period scales with the rate and is cut to whole samples: 64 *
// 48000/44100 is 69.66 and gives 69, and 512 gives 557.28 and so 557. At smooth 1.0 the period is
// 99999 at all three rates.
INSTANTIATE_TEST_SUITE_P(Table, SmoothingPeriods,
                         ::testing::Values(SmoothingCase{0.0, 44100, 64}, SmoothingCase{0.5, 44100, 512},
                                           SmoothingCase{1.0, 44100, 99999}, SmoothingCase{0.0, 48000, 69},
                                           SmoothingCase{0.5, 48000, 557}, SmoothingCase{1.0, 48000, 99999},
                                           SmoothingCase{1.0, 192000, 99999}));

// Accumulates the rounded step as a running phase and checks that it crosses the threshold on
// exactly the tick that period predicts. Rounding in the sum could move the crossing by one
// sample, which would leave period and the phase loop in disagreement.
TEST(IntervalTiming, PhaseCompletesExactlyEveryPeriod) {
    for (double x : {1.0, 0.5, 0.2, 1.0 / 64, 1.0 / 557, 1e-5, 1e-6, 0.0}) {
        const auto t = intervalTiming(x);
        double phase = 0.0;
        int last = 0, wraps = 0;
        const int ticks = t.period * 3;
        for (int i = 1; i <= ticks; ++i) {
            phase = t.step + phase;
            if (phase > t.threshold) {
                // The phase restarts from zero and does not keep the excess over the threshold, so
                // no fraction carries over and every period has the same length.
                phase = 0.0;
                EXPECT_EQ(i - last, t.period) << x;
                last = i;
                ++wraps;
            }
        }
        // The distance check runs only when a wrap happens, so a step too small to cross the
        // threshold would pass it unnoticed. The count catches that.
        EXPECT_EQ(wraps, 3) << x;
    }
    // The longest period is 999999 samples, and NaN must land there too, so a bad control value
    // still yields a usable count.
    EXPECT_EQ(intervalTiming(1e-6).period, 999999);
    EXPECT_EQ(intervalTiming(std::nan("")).period, 999999);
    EXPECT_EQ(intervalTiming(4.0).period, 1); // would be 0: held at one sample
}

// Exact comparisons are deliberate where the result is pinned to the bit: 0.78125 and 1.59375 are
// 25/32 and 51/32, which a double holds exactly. Only the two thresholds at the end are
// approximate.
TEST(ControlTargets, CentreAndExtremeValues) {
    EXPECT_EQ(bandGainTarget(0.5), 1.0);
    EXPECT_EQ(bandGainTarget(0.0), 0.78125);
    EXPECT_EQ(bandGainTarget(1.0), 1.59375);
    // Three times 0.3333333 is 0.9999999, so the centred mono gain is slightly under one, unlike
    // bandGainTarget, which gives exactly 1.0.
    EXPECT_EQ(monoBandGainTarget(0.5), 3.0 * 0.3333333);
    // A few units in the last place below 1.0. Reordering the arithmetic of the gain could change
    // these last bits and fail the test.
    EXPECT_EQ(gainLTarget(0.5, 1.0), 0.9999999999999992);
    EXPECT_EQ(gainRTarget(0.5, 1.0), 0.9999999999999992);
    EXPECT_EQ(faderGainTarget(1.0), 1.0);
    // The dry share peaks at the centre and is 0.0 at both ends, so it cannot tell which half of
    // the control is in use. CompressorSettings carries wetSide separately from dryMix.
    EXPECT_EQ(compDryMixTarget(0.5), 1.0);
    EXPECT_EQ(compDryMixTarget(0.0), 0.0);
    EXPECT_EQ(compDryMixTarget(1.0), 0.0);
    EXPECT_EQ(lowpassCoeffTarget(0.0, 1.0), 0.002);
    // Lowpass 1.0 and, below, hipass 0.0 are the coefficients at which the FilterCascade test
    // expects an inactive, cleared cascade, so these ends have to be met exactly and not merely
    // approached.
    EXPECT_EQ(lowpassCoeffTarget(1.0, 2.0), 1.0);
    EXPECT_EQ(hipassCoeffTarget(0.0, 1.0), 0.0);
    EXPECT_EQ(tapeDriveTarget(1.0), 4.0);
    EXPECT_EQ(splitTrimTarget(0.0, 0.2), 0.84 - 0.2 * 0.1666666);
    EXPECT_NEAR(compThresholdTarget(0.0), 0.618, 1e-3);
    EXPECT_NEAR(compThresholdTarget(1.0), 4.24, 1e-2);
}

// One control value is fed to all four arguments of splitTerms. The expected periods are in
// samples, one for each crossover.
struct SplitCase {
    double rate, control;
    std::int32_t high, mid, bass;
};
class SplitPeriods : public ::testing::TestWithParam<SplitCase> {};
TEST_P(SplitPeriods, MatchTheTable) {
    const auto c = GetParam();
    const auto t =
        splitTimings(splitTerms(c.control, c.control, c.control, c.control), c.rate * 2.2675736961451248e-05);
    EXPECT_EQ(t.high.period, c.high);
    EXPECT_EQ(t.mid.period, c.mid);
    EXPECT_EQ(t.bass.period, c.bass);
}
// At control 0.0 the mid period sits at the 999999 limit at each rate tried, while high and bass
// still follow the rate. The 8000 Hz row shows the other end, where all three periods come down to
// one sample.
INSTANTIATE_TEST_SUITE_P(Table, SplitPeriods,
                         ::testing::Values(SplitCase{44100, 0.5, 1, 5, 6},
                                           SplitCase{44100, 0.0, 1, 999999, 40},
                                           SplitCase{44100, 1.0, 1, 2, 3}, SplitCase{48000, 0.5, 1, 5, 7},
                                           SplitCase{48000, 0.0, 1, 999999, 43},
                                           SplitCase{48000, 1.0, 1, 2, 3}, SplitCase{96000, 0.5, 2, 11, 14},
                                           SplitCase{96000, 0.0, 3, 999999, 87},
                                           SplitCase{96000, 1.0, 2, 4, 7}, SplitCase{8000, 0.5, 1, 1, 1}));

// The console stage's curve at one value, through the chunk form the stage runs.
double consoleCurve(double x, double a) {
    const double in[1] = {x};
    double out[1];
    ConsoleStage<1>::curveFrames<1>(in, out, 1, a);
    return out[0];
}
double busCurve(double x) {
    return consoleCurve(x, kBusCurveExponent);
}
double channelCurve(double x) {
    return consoleCurve(x, kChannelCurveExponent);
}

// Inputs beyond +-1 must hold at the end values, and NaN must come out as NaN, which a clamp built
// from comparisons can easily turn into a number.
TEST(ConsoleCurves, FixedPointsAndClosedForm) {
    for (auto f : {busCurve, channelCurve}) {
        EXPECT_EQ(f(0.0), 0.0);
        EXPECT_EQ(f(1.0), 1.0);
        EXPECT_EQ(f(-1.0), -1.0);
        EXPECT_EQ(f(1.5), 1.0);
        EXPECT_EQ(f(-1.5), -1.0);
        EXPECT_TRUE(std::isnan(f(std::nan(""))));
    }
    // For positive input the curve is 1 - (1 - x)^a. At 0.5 the channel curve gives about 0.674
    // and the bus curve about 0.348.
    EXPECT_NEAR(channelCurve(0.5), 1.0 - std::pow(0.5, 1.618033988749895), 1e-15);
    EXPECT_NEAR(busCurve(0.5), 1.0 - std::pow(0.5, 0.6180339887498949), 1e-15);
    EXPECT_NEAR(channelCurve(-0.3), -channelCurve(0.3), 1e-16);
    // The exponents multiply to 1. Here 0.4 becomes 1 - 0.6^1.618, about 0.562, and the bus curve
    // raises the remaining 0.438 to 0.618, which brings back 0.6 and so 0.4.
    EXPECT_NEAR(busCurve(channelCurve(0.4)), 0.4, 1e-15); // golden-ratio exponents undo each other
}

// Four earlier residues influence the factor. The fourth constant sample still sees the -0.7 left
// by the second history call, and the fifth sees nothing but 0.25.
TEST(ResidualCorrector, FactorSettlesToOneOnAConstantResidue) {
    ResidualCorrector<double> c;
    // Arbitrary history first, then a constant residue of 0.25.
    c.apply(0.9, 0.1);
    c.apply(-0.4, 0.3);
    double factors[6];
    for (double& f : factors)
        f = c.apply(1.25, 1.0) / 1.0;
    EXPECT_NE(factors[3], 1.0);
    EXPECT_EQ(factors[4], 1.0); // fifth sample of the constant stretch
    EXPECT_EQ(factors[5], 1.0);
}

// The current input has no part in the output, which lags by one sample. With k about 0.418, the
// second call returns 0.9 * 0.418 * 0.3, about 0.113, from the first input alone; the third
// returns about -0.150 from 0.3 and -0.7.
TEST(BezierLowpass, PeriodOneIsTheScaledMeanOfThePreviousTwoInputs) {
    BezierLowpass<2> lp;
    const auto t = intervalTiming(1.0);
    const double k = 0.5 - 0.082 * 0.99999999;
    const double in[] = {0.3, -0.7, 0.25, 0.9, -0.1};
    double prev1 = 0.0, prev2 = 0.0;
    for (double v : in) {
        const F64x2 y = lp.process(t, 0.9, F64x2::of(v, -v));
        EXPECT_NEAR(y.left(), 0.9 * k * 0.99999999 * (prev1 + prev2), 1e-15);
        EXPECT_NEAR(y.right(), -y.left(), 1e-15);
        // Shifted only after the comparison, because v must not enter the expected sum until the
        // next call.
        prev2 = prev1;
        prev1 = v;
    }
}

// The settled level is a little below the input: for a step of 1/6 the factor 2 * (0.5 - 0.082/6)
// is about 0.973, so 0.5 settles near 0.486. Six periods run, and the level is checked from the
// end of the fourth.
TEST(BezierLowpass, SilentUntilTheFirstPeriodCompletesThenSettlesToTheLevel) {
    BezierLowpass<1> lp;
    const auto t = intervalTiming(1.0 / 6);
    for (int i = 1; i <= 6 * 6; ++i) {
        const double y = lp.process(t, 1.0, 0.5);
        if (i <= 6) {
            EXPECT_EQ(y, 0.0) << i;
        }
        if (i >= 6 * 4) {
            EXPECT_NEAR(y, 2 * (0.5 - 0.082 * t.step) * 0.99999999 * 0.5, 1e-15) << i;
        }
    }
}

// Whatever the crossovers do, the bands have to add up to the input again, so equal gains leave
// only the gain. The four different controls give the crossovers different timings, and the signal
// is noise so that errors do not hide in a steady state.
TEST(BandSplitEq, EqualGainsReturnTheInputTimesTheGain) {
    for (double g : {1.0, 0.78125, 1.3}) {
        BandSplitEq<2> eq;
        const auto splits = splitTimings(splitTerms(0.2, 0.9, 0.1, 0.7), 1.0);
        // Four band gains come first, the high band's leading, then the three crossover scales,
        // the first of them belonging to the high crossover.
        const EqControls c{g, g, g, g, 0.8, 0.95, 0.7};
        std::uint32_t n = 12345;
        for (int i = 0; i < 2000; ++i) {
            // A fixed seed makes the sequence repeatable. The unsigned product wraps modulo 2^32
            // by definition, and the division maps n to [-0.5, 0.5).
            n = n * 1664525u + 1013904223u;
            const double v = static_cast<double>(n) / 4294967296.0 - 0.5;
            const F64x2 y = eq.process(splits, c, F64x2::of(v, 0.25 * v));
            EXPECT_NEAR(y.left(), g * v, 1e-14);
            EXPECT_NEAR(y.right(), g * 0.25 * v, 1e-14);
        }
    }
}

// The high band is what the first crossover takes away from the input, so muting it must leave
// that crossover's output. At 96000 Hz and control 0.5 the high period is 2, so the filter does
// more than at its shortest period.
TEST(BandSplitEq, ZeroHighGainLeavesTheFirstCrossoverOutput) {
    BandSplitEq<1> eq;
    BezierLowpass<1> reference;
    const auto splits = splitTimings(splitTerms(0.5, 0.5, 0.5, 0.5), 96000 * 2.2675736961451248e-05);
    const EqControls c{0.0, 1.0, 1.0, 1.0, 0.81, 0.8, 0.83};
    for (int i = 0; i < 500; ++i) {
        const double x = (i % 7) * 0.1 - 0.3;
        // The reference has its own state and must receive every input in step with the equaliser,
        // with the same timing and the same 0.81 scale.
        const double lp = reference.process(splits.high, 0.81, x);
        EXPECT_NEAR(eq.process(splits, c, x), lp, 1e-15);
    }
}

struct AttackCase {
    double attack, rate;
    std::int32_t period;
};
class AttackPeriods : public ::testing::TestWithParam<AttackCase> {};
TEST_P(AttackPeriods, MatchTheTable) {
    const auto c = GetParam();
    EXPECT_EQ(compressorAttackTiming(c.attack, c.rate * 2.2675736961451248e-05).period, c.period);
}
// 0.382 is a float widened to double, which is not the double 0.382. The period grows more slowly
// than the rate: from 535 to 817, a factor of 1.53, while the rate grows by 2.18.
INSTANTIATE_TEST_SUITE_P(Table, AttackPeriods,
                         ::testing::Values(AttackCase{0.0, 44100, 78},
                                           AttackCase{static_cast<double>(0.382f), 44100, 535},
                                           AttackCase{0.5, 44100, 1249}, AttackCase{1.0, 44100, 20000},
                                           AttackCase{static_cast<double>(0.382f), 96000, 817}));

// The step runs from 0.4^4 / 2 = 0.0128 at control 0.0 down to 5e-6 at 1.0. It does not reach
// zero, so the gain can still recover at the slowest setting.
TEST(StripCompressor, ReleaseRates) {
    EXPECT_EQ(compressorReleaseStep(0.0, 1.0), std::pow(0.4, 4.0) / 2.0);
    EXPECT_EQ(compressorReleaseStep(1.0, 1.0), 1e-5 / 2.0);
    EXPECT_NEAR(compressorReleaseStep(static_cast<double>(0.618f), 1.0), 2.7e-4, 0.05e-4);
    EXPECT_NEAR(compressorRateCurve(96000 * 2.2675736961451248e-05), 1.40, 0.01);
}

TEST(StripCompressor, PolyClipShape) {
    EXPECT_EQ(polyClip(0.0), 0.0);
    EXPECT_EQ(polyClip(-0.7), -polyClip(0.7));
    // The tolerance is (1e-4)^3, so near zero the slope must be one and a noticeable quadratic
    // term would fail.
    EXPECT_NEAR(polyClip(1e-4), 1e-4, 1e-12);
    double peak = 0.0;
    for (double a = 0.0; a <= kWetLimit; a += 1e-4)
        peak = std::max(peak, polyClip(a));
    EXPECT_NEAR(peak, 1.08, 0.01);
    // The curve turns down slightly before kWetLimit. Its largest output is therefore inside the
    // range, and a bound on the compressor's output has to come from a scan and not from the value
    // at the limit.
    EXPECT_LT(polyClip(kWetLimit), peak);
    EXPECT_GT(polyClip(kWetLimit), peak - 0.01);
}

TEST(StripCompressor, GainStaysWithinBoundsInBothModes) {
    // The clipper's maximum on the limited range (near a = 1.96; a scan in steps of 1e-5 finds
    // it to within 1e-9, the curvature there being below 1).
    double clipperPeak = 0.0;
    for (double a = 0.0; a <= kWetLimit; a += 1e-5)
        clipperPeak = std::max(clipperPeak, polyClip(a));
    // wetSide selects between two modes of the compressor, and the gain and output bounds have to
    // hold in both.
    for (bool wet : {true, false}) {
        StripCompressor comp;
        CompressorSettings cs;
        cs.attackTiming = compressorAttackTiming(0.0, 1.0);
        cs.releaseStep = compressorReleaseStep(0.3, 1.0);
        cs.threshold = compThresholdTarget(0.0);
        // With no dry share the output is the compressed signal alone, which is what lets the
        // clipper's peak bound it.
        cs.dryMix = 0.0;
        cs.wetSide = wet;
        cs.bypass = false;
        double minGain = 1.0, maxOut = 0.0;
        for (int i = 0; i < 20000; ++i) {
            // Ten thousand loud frames drive the gain down, then ten thousand quiet ones let it
            // recover, so both directions are held against the bounds.
            const double level = i < 10000 ? 4.0 : 0.001;
            const F64x2 x =
                comp.process<2>(cs, std::sqrt(cs.threshold), F64x2::of(i % 2 ? level : -level, 0.5 * level));
            minGain = std::min(minGain, comp.compGain);
            EXPECT_LE(comp.compGain, 1.0);
            // The reduction is limited to 0.9999, so the gain stays at 0.0001 or more and cannot
            // reach zero or change sign.
            EXPECT_GE(comp.compGain, 1.0 - 0.9999);
            maxOut = std::max(maxOut, std::fabs(x.left()));
        }
        EXPECT_LT(minGain, 0.5) << wet;               // strong reduction happened
        EXPECT_LE(maxOut, clipperPeak + 1e-9) << wet; // bounded by the clipper
    }
}

// 1.0 is what compDryMixTarget returns at the centre. The comparison is exact, so no trace of the
// wet path or of rounding may reach the output.
TEST(StripCompressor, DryAtCentreMixPassesTheInput) {
    StripCompressor comp;
    CompressorSettings cs;
    cs.attackTiming = compressorAttackTiming(0.5, 1.0);
    cs.releaseStep = compressorReleaseStep(0.5, 1.0);
    cs.threshold = compThresholdTarget(0.2);
    cs.dryMix = 1.0;
    cs.bypass = false;
    for (int i = 0; i < 3000; ++i) {
        const double v = (i % 50) * 0.03 - 0.7;
        const F64x2 x = comp.process<2>(cs, 1.0, F64x2::of(v, -v));
        EXPECT_EQ(x.left(), v);
        EXPECT_EQ(x.right(), -v);
    }
    EXPECT_GT(comp.peak, 0.0); // the detector still runs
}

TEST(TapeStage, SmallSignalGainAndLimit) {
    EXPECT_NEAR(tapeShape<double>(1e-3), 1e-3, 1e-9);
    EXPECT_NEAR(tapeShape<double>(0.5), std::sin(0.5 * std::sqrt(0.5)) / std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(tapeShape<double>(1.27), std::sin(1.27 * std::sqrt(1.27)) / std::sqrt(1.27), 1e-15);
    EXPECT_EQ(tapeShape<double>(-0.8), -tapeShape<double>(0.8));
    EXPECT_NEAR(tapeShape<long double>(0.9), tapeShape<double>(0.9), 1e-15);
    EXPECT_LT(tapeShape<double>(1.27), 0.88);
    EXPECT_GT(tapeShape<double>(1.21), 0.88);

    // Every driven value of magnitude 1 or more shapes to +-tapeShape(1.27) before the corrector.
    for (double x : {0.25, 0.3, 1.0, -0.25, -2.0}) {
        TapeStage<1, double> tape;
        const double shaped = std::copysign(tapeShape<double>(1.27), x);
        // The corrector has memory, so the expected value needs one as new as the stage's own. It
        // takes the driven value before limiting, for example -8.0 for x = -2.0, together with the
        // shaped one.
        ResidualCorrector<double> fresh;
        EXPECT_EQ(tape.process(4.0, x), fresh.apply(4.0 * x, shaped)) << x;
    }
    // Zero stays zero; the corrector still advances.
    TapeStage<2, double> tape;
    const F64x2 v = tape.process(2.0, F64x2::of(0.0, 0.5));
    EXPECT_EQ(v.left(), 0.0);
    EXPECT_EQ(tape.corrector.h0.left(), 0.0);
    // The right side is driven to 2.0 * 0.5 = 1.0 and shapes to about 0.879, which leaves a
    // residue, while the left side has none.
    EXPECT_NE(tape.corrector.h0.right(), 0.0); // sides are independent
}

// ---- the stereo compressor and tape over runs: each lane form against the step frame by frame

// Stereo frames with loud, moderate, quiet (one side or both too quiet for the tape's series)
// and silent values.
std::vector<F64x2> stereoRunSignal(int frames) {
    std::vector<F64x2> x(static_cast<std::size_t>(frames));
    const double levels[] = {1.7, 0.4, -0.03, 1e-12, 0.0, -2.5, 1e-13, 0.8};
    for (int f = 0; f < frames; ++f) {
        // Since 3 and 8 share no factor, the right side visits all eight levels out of step with
        // the left. The slow drifts keep repeats from being equal, and at frame 129, the last of
        // the longest run, the right factor is still positive at 0.613.
        const double a = levels[f % 8] * (1.0 + 0.01 * f), b = levels[(f * 3 + 1) % 8] * (1.0 - 0.003 * f);
        // In the second half of each 16 frames the right side is a thousandth of the undrifted
        // left level, so a left near 1e-12 comes with a right of 1e-15.
        x[static_cast<std::size_t>(f)] = F64x2::of(a, f % 16 < 8 ? b : levels[f % 8] * 1e-3);
    }
    return x;
}

// Compares bits, so 0.0 and -0.0 count as different, which == would let pass.
bool sameFrame(F64x2 a, F64x2 b) {
    return std::bit_cast<std::uint64_t>(a.left()) == std::bit_cast<std::uint64_t>(b.left()) &&
           std::bit_cast<std::uint64_t>(a.right()) == std::bit_cast<std::uint64_t>(b.right());
}

// Runs of these lengths one after another: single frames, odd tails, and runs longer than a
// chunk on the baseline form (the four-lane forms take at most 64).
constexpr int kRunLengths[] = {1, 2, 3, 5, 63, 64, 17, 130, 64, 4};

enum class StereoForm { Baseline, FourLanes };

TEST(StereoRuns, CompressorFormsAreTheStepFrameByFrame) {
    for (StereoForm form : {StereoForm::Baseline, StereoForm::FourLanes}) {
        for (bool wet : {true, false}) {
            CompressorSettings cs;
            cs.attackTiming = compressorAttackTiming(0.1, 1.0);
            cs.releaseStep = compressorReleaseStep(0.4, 1.0);
            cs.threshold = compThresholdTarget(0.3);
            cs.dryMix = 0.25;
            cs.wetSide = wet;
            cs.bypass = false;
            // Both objects live through all the run lengths, so state stored wrongly at the end of
            // one run shows up in the next.
            StripCompressor run, step;
            int failures = 0;
            for (int frames : kRunLengths) {
                // Skips the length for run and step alike, before either has advanced, which keeps
                // their states in step.
                if (form == StereoForm::FourLanes && frames > 64)
                    continue;
                auto x = stereoRunSignal(frames);
                // The chunk forms overwrite x in place, so the step needs its own copy of the
                // input.
                const auto x0 = x;
                std::vector<double> root(x.size());
                for (std::size_t f = 0; f < root.size(); ++f)
                    root[f] = 0.5 + 0.004 * static_cast<double>(f);
                if (form == StereoForm::Baseline)
                    run.processChunk<2>(cs, root.data(), x.data(), frames);
                else
                    run.processChunkFourLanes<PlainF64x4, 64>(cs, root.data(), x.data(), frames);
                for (std::size_t f = 0; f < x.size(); ++f) {
                    const F64x2 want = step.process<2>(cs, root[f], x0[f]);
                    // Each mismatch is counted, but only the first four are printed.
                    if (!sameFrame(x[f], want) && failures++ < 4)
                        ADD_FAILURE()
                            << "form " << static_cast<int>(form) << ", wet " << wet << ", run of " << frames
                            << ", frame " << f << std::hexfloat << ": " << x[f].left() << " " << x[f].right()
                            << " against " << want.left() << " " << want.right();
                }
                EXPECT_EQ(run.compGain, step.compGain);
                EXPECT_EQ(run.envSum, step.envSum);
            }
            EXPECT_EQ(failures, 0);
        }
    }
}

TEST(StereoRuns, TapeFormsAreTheStepFrameByFrame) {
    for (StereoForm form : {StereoForm::Baseline, StereoForm::FourLanes}) {
        TapeStage<2, double> run, step;
        int failures = 0;
        for (int frames : kRunLengths) {
            if (form == StereoForm::FourLanes && frames > 64)
                continue;
            auto x = stereoRunSignal(frames);
            const auto x0 = x;
            std::vector<double> drive(x.size());
            // The drive changes from frame to frame, 0.6 to 0.99 over 40 frames, so a form that
            // used one value for a whole group of lanes would fail.
            for (std::size_t f = 0; f < drive.size(); ++f)
                drive[f] = 0.6 + 0.01 * static_cast<double>(f % 40);
            if (form == StereoForm::Baseline)
                run.processChunk(drive.data(), x.data(), frames);
            else
                run.processChunkFourLanes<PlainF64x4, 64>(drive.data(), x.data(), frames);
            for (std::size_t f = 0; f < x.size(); ++f) {
                const F64x2 want = step.process(drive[f], x0[f]);
                if (!sameFrame(x[f], want) && failures++ < 4)
                    ADD_FAILURE() << "form " << static_cast<int>(form) << ", run of " << frames << ", frame "
                                  << f << std::hexfloat << ": " << x[f].left() << " " << x[f].right()
                                  << " against " << want.left() << " " << want.right();
            }
            EXPECT_TRUE(sameFrame(run.corrector.h3, step.corrector.h3) &&
                        sameFrame(run.corrector.h0, step.corrector.h0));
        }
        EXPECT_EQ(failures, 0);
    }
}

// The values fit 1 + floor(27 * x^3): 0.7 gives 9.261 and so 10. Inputs above 1.0 hold at 28, and
// NaN needs its own answer because converting it to an integer is undefined.
TEST(FilterCascade, StageCounts) {
    EXPECT_EQ(cascadeStageCount(0.0), 1);
    EXPECT_EQ(cascadeStageCount(0.5), 4);
    EXPECT_EQ(cascadeStageCount(0.7), 10);
    EXPECT_EQ(cascadeStageCount(1.0), 28);
    EXPECT_EQ(cascadeStageCount(3.0), 28);
    EXPECT_EQ(cascadeStageCount(std::nan("")), 1);
}

// `frames` frames of one value through a cascade at a fixed coefficient, in the engine's
// chunks of 64; returns the last output.
template <int Sides>
Lane<Sides> runCascade(CascadeLanes<Sides>& cascade, bool hipass, double c, std::int32_t stages,
                       Lane<Sides> v, int frames) {
    // The coefficient arrays are constant and filled once, but x is filled again for each chunk
    // because the cascade writes its output there. For 20000 frames that is 312 full chunks and
    // one of 32.
    constexpr int kChunk = 64;
    double coeff[kChunk];
    Lane<Sides> cLanes[kChunk], oneMinusC[kChunk], x[kChunk], scratch[kChunk];
    for (int f = 0; f < kChunk; ++f) {
        coeff[f] = c;
        cLanes[f] = laneAll<Sides>(c);
        oneMinusC[f] = laneAll<Sides>(1.0 - c);
    }
    Lane<Sides> last = v;
    for (int done = 0; done < frames; done += kChunk) {
        const int n = std::min(kChunk, frames - done);
        for (int f = 0; f < n; ++f)
            x[f] = v;
        if (hipass)
            cascade.hipassFrames(coeff, cLanes, oneMinusC, stages, 1.0 / stages, x, scratch, n);
        else
            cascade.lowpassFrames(coeff, cLanes, oneMinusC, stages, x, n);
        last = x[n - 1];
    }
    return last;
}

// The steps depend on their order: lp and hp keep their state from one runCascade call to the
// next, and the later checks need the levels that the long runs built up.
TEST(FilterCascade, SteadyInputSettlesAndInactiveCascadeClearsOnce) {
    CascadeLanes<2> lp, hp;
    const F64x2 in = F64x2::of(0.4, -0.2);
    const F64x2 low = runCascade(lp, false, 0.05, 10, in, 20000);
    const F64x2 high = runCascade(hp, true, 0.05, 10, in, 20000);
    EXPECT_NEAR(low.left(), 0.4, 1e-12);
    EXPECT_NEAR(low.right(), -0.2, 1e-12);
    EXPECT_NEAR(high.left(), 0.0, 1e-12);
    EXPECT_NEAR(high.right(), 0.0, 1e-12);
    // Stages above a lowered count keep their values.
    const double kept = lp.level[9].left();
    // Four stages touch indices 0 to 3, so the tenth, at index 9, has to stay as the ten-stage run
    // left it.
    runCascade(lp, false, 0.05, 4, F64x2::of(0.1, 0.1), 1);
    EXPECT_EQ(lp.level[9].left(), kept);
    // Inactive: cleared on the first sample, the signal passes unchanged.
    const F64x2 passed = runCascade(lp, false, 1.0, 4, F64x2::of(0.3, 0.6), 1);
    EXPECT_EQ(passed.left(), 0.3);
    EXPECT_EQ(passed.right(), 0.6);
    EXPECT_TRUE(lp.cleared);
    // Clearing reaches all stages and not only the four in use; otherwise raising the count later
    // would bring back old levels.
    EXPECT_EQ(lp.level[9].left(), 0.0);
    runCascade(hp, true, 0.0, 10, F64x2::of(0.3, 0.6), 1);
    EXPECT_TRUE(hp.cleared);
    EXPECT_EQ(hp.slope[3].right(), 0.0);
    // Hipass at coefficient 1 removes the whole signal.
    CascadeLanes<1> full;
    EXPECT_NEAR(runCascade(full, true, 1.0, 5, 0.7, 1), 0.0, 1e-15);
}

} // namespace
