// The one-side (mono strip) lane forms of the stages against their scalar forms, frame by frame:
// the cascades' wavefront, the compressor's wet path, the tape shaping and the console curves,
// on the processor's two lanes, on four plain lanes and, where the processor has it, on AVX2.
// Runs of every length from one frame up (odd ones, and longer than a chunk), values at every
// edge (zeros of both signs, subnormals, +-1, beyond, infinities, NaN), states carried on.
#include "BandSplitEq.h"
#include "InstructionSet.h"
#include "OneSideProbes.h"
#include "Precision.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {
using namespace ferrovox;

// Equal here means the same 64 bits, so +0 and -0 count as different, while a NaN matches any
// other NaN whatever its sign or payload. A plain == would do the opposite on both counts.
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a != a && b != b);
}

// Noise with the awkward values strewn in, scaled by `scale`.
std::vector<double> signal(std::size_t n, std::uint32_t seed, double scale, bool withSpecials) {
    // The two nextafter entries lie on either side of a limit: the first is the last double below
    // 1, the second the first one beyond -1. These values go in as they stand; `scale` applies
    // only to the noise.
    const double specials[] = {0.0,
                               -0.0,
                               DBL_TRUE_MIN,
                               -DBL_MIN,
                               1.0,
                               -1.0,
                               std::nextafter(1.0, 0.0),
                               -std::nextafter(1.0, 2.0),
                               1e-300,
                               3.5,
                               -1e30,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    // The same seed gives the same run again, so a reported failure can be repeated.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = u(rng) * scale;
        // Roughly one value in seven is replaced. The extra draw happens only with specials on, so
        // from the second value on the noise itself also differs between the two settings of one
        // seed.
        if (withSpecials && rng() % 7 == 0)
            v[i] = specials[rng() % std::size(specials)];
    }
    return v;
}

// 63, 64 and 65 lie around the 64-frame chunk, and 130 makes two full chunks and a rest of two.
// The short and odd lengths leave frames over after vectors of two or four.
const int kLengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 31, 63, 64, 65, 130};

// ---- cascades

// One cascade frame by frame, stage by stage, as the stages are defined.
struct ScalarCascade {
    // One pair per stage, zero at the start like the arrays in OneSideState, so both sides of the
    // comparison begin alike.
    double level[kCascadeSlots] = {}, slope[kCascadeSlots] = {};

    // `b` must read the old level before the last assignment replaces it. From a zero state with c
    // = 0.5 and x = 1: a = 0.5, b = 0.125, y = 0.625, and the new level is 0.4375. Regrouping any
    // of these sums can change the rounding, and the tests compare bits.
    static double stage(double c, double omc, double x, double& lvl, double& slp) {
        const double a = (x - lvl) * c + omc * slp;
        slp = a;
        const double b = (a * c + lvl) * omc;
        const double y = c * x + b;
        lvl = c * y + b;
        return y;
    }
    // Each stage feeds the next, and `share` of each stage's output is taken from the input. With
    // share = 1 / stages the result is the input less the mean of the stage outputs: two stages at
    // c = 0.5, from zero states and x = 1, give 0.625 and 0.390625, so 1 - 0.3125 - 0.1953125 =
    // 0.4921875.
    double hipass(double c, int stages, double share, double x) {
        double in = x, rest = x;
        for (int s = 0; s < stages; ++s) {
            in = stage(c, 1.0 - c, in, level[s], slope[s]);
            // Subtracted stage by stage, since adding the outputs first and subtracting once would
            // round differently.
            rest = rest - share * in;
        }
        return rest;
    }
    // Returns the last stage's output alone, so no share is needed.
    double lowpass(double c, int stages, double x) {
        for (int s = 0; s < stages; ++s)
            x = stage(c, 1.0 - c, x, level[s], slope[s]);
        return x;
    }
};

// These wrappers give the template instances the plain signature that CascadeForm points to, so
// one check can run them all.
void twoLaneCascade(OneSideState& state, bool hipass, const double* c, const double* omc, int stages,
                    double share, double* x, int frames) {
    probes::oneSideCascade<void>(state, hipass, c, omc, stages, share, x, frames);
}
void plainCascade(OneSideState& state, bool hipass, const double* c, const double* omc, int stages,
                  double share, double* x, int frames) {
    probes::oneSideCascade<PlainF64x4>(state, hipass, c, omc, stages, share, x, frames);
}
using CascadeForm = void (*)(OneSideState&, bool, const double*, const double*, int, double, double*, int);

// Runs `form` over a whole block and the scalar cascade over the same input frame by frame, then
// compares outputs and states. The caller must know that the processor can run `form`.
void expectCascadeIsScalar(CascadeForm form) {
    int failures = 0;
    for (bool hipass : {true, false}) {
        // Beyond the multiples of four, 5, 6 and 7 leave one, two and three stages over. No count
        // may exceed kCascadeSlots, the size of the state arrays.
        for (int stages : {2, 3, 4, 5, 6, 7, 8, 9, 13, 27, 28}) {
            // Both passes are needed: once an infinity or a NaN enters a stage, its state turns to
            // NaN and stays so, and later frames match merely by being NaN. The pass without
            // specials keeps comparing finite numbers to the end.
            for (bool specials : {false, true}) {
                OneSideState lanes;
                ScalarCascade scalar;
                const double share = 1.0 / stages;
                // Stage counts are 31 seeds apart and a pass uses 13, so no two counts share a
                // signal.
                std::uint32_t seed = static_cast<std::uint32_t>(stages * 31 + hipass);
                // Successive runs of every length carry the state on; the coefficient glides.
                for (int frames : kLengths) {
                    const auto x0 = signal(static_cast<std::size_t>(frames), ++seed, 0.5, specials);
                    std::vector<double> c(static_cast<std::size_t>(frames)), omc(c.size());
                    for (std::size_t f = 0; f < c.size(); ++f) {
                        // The glide starts again at 0.2 in each run and stays below 0.8: frame 65
                        // has 0.5, frame 129 about 0.795.
                        c[f] = 0.2 + 0.6 * static_cast<double>(f) / 130.0;
                        // Formed by the same expression as in ScalarCascade, so that both sides
                        // work with the same bits.
                        omc[f] = 1.0 - c[f];
                    }
                    // The form overwrites its block in place, so the scalar side needs x0
                    // untouched.
                    std::vector<double> x = x0;
                    form(lanes, hipass, c.data(), omc.data(), stages, share, x.data(), frames);
                    for (int f = 0; f < frames; ++f) {
                        const auto i = static_cast<std::size_t>(f);
                        const double want = hipass ? scalar.hipass(c[i], stages, share, x0[i])
                                                   : scalar.lowpass(c[i], stages, x0[i]);
                        // Only the first eight mismatches are printed, but each one is counted,
                        // and the total fails the test at the end.
                        if (!sameBits(x[i], want) && failures++ < 8)
                            ADD_FAILURE() << (hipass ? "hipass" : "lowpass") << ", " << stages
                                          << " stages, run of " << frames << ", frame " << f << std::hexfloat
                                          << ": " << x[i] << " against " << want;
                    }
                    // All slots are compared, also those past `stages`, so a form that writes
                    // beyond its last stage is caught. Checking after each run names the run where
                    // the states parted.
                    for (int s = 0; s < kCascadeSlots; ++s)
                        if ((!sameBits(lanes.level[s], scalar.level[s]) ||
                             !sameBits(lanes.slope[s], scalar.slope[s])) &&
                            failures++ < 8)
                            ADD_FAILURE()
                                << stages << " stages, run of " << frames << ": state of stage " << s;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(OneSideLanes, CascadeWavefrontOnTwoLanesIsTheScalarCascade) {
    expectCascadeIsScalar(twoLaneCascade);
}

TEST(OneSideLanes, CascadeWavefrontOnFourPlainLanesIsTheScalarCascade) {
    expectCascadeIsScalar(plainCascade);
}

TEST(OneSideLanes, CascadeWavefrontOnAvx2IsTheScalarCascade) {
#if defined(FERROVOX_HAS_AVX2_PROBES)
    // This has to come before the call, because AVX2 instructions fault on a processor without
    // them. GTEST_SKIP leaves the test at once.
    if (!fourLanesUsable())
        GTEST_SKIP() << "this processor has no AVX2";
    expectCascadeIsScalar(avx2probes::oneSideCascade);
#else
    GTEST_SKIP() << "no AVX2 forms in this build";
#endif
}

// ---- compressor, tape and curves: one run each, on the lane forms and frame by frame

void twoLaneStages(OneSideState& state, const OneSideCompressorSettings& settings, bool bus, double chaBus,
                   const double* root, const double* drive, double* x, int frames) {
    probes::oneSideStages<void>(state, settings, bus, chaBus, root, drive, x, frames);
}
void plainStages(OneSideState& state, const OneSideCompressorSettings& settings, bool bus, double chaBus,
                 const double* root, const double* drive, double* x, int frames) {
    probes::oneSideStages<PlainF64x4>(state, settings, bus, chaBus, root, drive, x, frames);
}
using StagesForm = void (*)(OneSideState&, const OneSideCompressorSettings&, bool, double, const double*,
                            const double*, double*, int);

// One value through the console stage as it is defined: the curve, the corrector's factor on
// the shaped value, the blend with the unshaped one by Cha/Bus.
struct ScalarConsole {
    ResidualCorrector<double> corrector;
    // The corrector runs before the blend is chosen, so its history moves on with every value. On
    // the bus, chaBus 0.75 gives g = 0.5, an even mix; on the channel, 0.3 gives w = 0.6, so 0.6
    // of the plain value and 0.4 of the shaped one.
    double step(bool bus, double chaBus, double x) {
        const double y =
            corrector.apply(x, consoleCurveValue(x, bus ? kBusCurveExponent : kChannelCurveExponent));
        // At exactly 1 the blend is skipped rather than computed with g = 1: an infinite x times
        // zero would make NaN where y alone is wanted. The channel's test against 0 does the same
        // for w = 0.
        if (bus && chaBus < 1.0) {
            const double g = (chaBus - 0.5) * 2.0;
            return (1.0 - g) * x + g * y;
        }
        if (!bus && chaBus > 0.0) {
            const double w = 2.0 * chaBus;
            return w * x + (1.0 - w) * y;
        }
        return y;
    }
};

// The lane forms against the scalar steps.
void expectOtherStagesAreScalar(StagesForm form) {
    int failures = 0;
    // A frame of -1 in the message marks a state value read after the run, not an output.
    auto compare = [&](const char* what, double got, double want, int frames, int f) {
        if (!sameBits(got, want) && failures++ < 8)
            ADD_FAILURE() << what << ", run of " << frames << ", frame " << f << std::hexfloat << ": " << got
                          << " against " << want;
    };
    for (bool wet : {true, false}) {
        // 0 and 0.3 take the channel curve, 0.75 and 1 the bus curve; each curve is thus met once
        // unblended and once blended.
        for (double chaBus : {0.0, 0.3, 0.75, 1.0}) {
            const OneSideCompressorSettings settings{0.2, 0.5, 0.4, 0.3, wet};
            // This repeats how oneSideStages fills its settings, down to the 1.0 given to both
            // timing functions. The two must be changed together, or the comparison fails for a
            // reason outside the lane forms.
            CompressorSettings cs;
            cs.attackTiming = compressorAttackTiming(settings.attack, 1.0);
            cs.releaseStep = compressorReleaseStep(settings.release, 1.0);
            cs.threshold = settings.threshold;
            cs.dryMix = settings.dryMix;
            cs.wetSide = wet;
            cs.bypass = false;
            const bool bus = chaBus > 0.5;
            OneSideState state;
            StripCompressor compScalar;
            TapeStage<1, double> tapeScalar;
            ScalarConsole consoleScalar;
            // The seed restarts for each chaBus, so the four blends work on the same input
            // signals.
            std::uint32_t seed = wet ? 100u : 200u;
            for (int frames : kLengths) {
                const auto x0 = signal(static_cast<std::size_t>(frames), ++seed, 1.2, true);
                std::vector<double> root(x0.size()), drive(x0.size());
                for (std::size_t f = 0; f < x0.size(); ++f) {
                    // Root and drive change with every frame, so a lane that takes its neighbour's
                    // value shows up in the output.
                    root[f] = 0.6 + 0.001 * static_cast<double>(f);
                    drive[f] = 0.5 + 0.01 * static_cast<double>(f);
                }
                std::vector<double> x = x0;
                form(state, settings, bus, chaBus, root.data(), drive.data(), x.data(), frames);
                for (int f = 0; f < frames; ++f) {
                    const auto i = static_cast<std::size_t>(f);
                    // The order compressor, tape, console must match oneSideStages, as each step
                    // works on the result of the one before.
                    double want = compScalar.process<1>(cs, root[i], x0[i]);
                    want = tapeScalar.process(drive[i], want);
                    want = consoleScalar.step(bus, chaBus, want);
                    compare("chain", x[i], want, frames, f);
                }
                // The indices follow the probe's order: compressor[6] is the gain, compressor[0]
                // the peak, tape[3] is h3 and console[0] is h0. A difference in the other carried
                // values can show only in the outputs of later frames.
                compare("compressor gain", state.compressor[6], compScalar.compGain, frames, -1);
                compare("compressor peak", state.compressor[0], compScalar.peak, frames, -1);
                compare("tape history", state.tape[3], tapeScalar.corrector.h3, frames, -1);
                compare("console history", state.console[0], consoleScalar.corrector.h0, frames, -1);
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(OneSideLanes, CompressorTapeAndCurvesOnTwoLanesAreTheScalarSteps) {
    expectOtherStagesAreScalar(twoLaneStages);
}

TEST(OneSideLanes, CompressorTapeAndCurvesOnFourPlainLanesAreTheScalarSteps) {
    expectOtherStagesAreScalar(plainStages);
}

TEST(OneSideLanes, CompressorTapeAndCurvesOnAvx2AreTheScalarSteps) {
#if defined(FERROVOX_HAS_AVX2_PROBES)
    if (!fourLanesUsable())
        GTEST_SKIP() << "this processor has no AVX2";
    expectOtherStagesAreScalar(avx2probes::oneSideStages);
#else
    GTEST_SKIP() << "no AVX2 forms in this build";
#endif
}

// ---- the equaliser's band sums: the sweeps against the pass frame by frame

template <class W>
void bandSweeps(BandSplitEq<1>& eq, const SplitTimings& timings, const double* const* rows, double* x,
                int frames) {
    // Sized for 64 frames, so `frames` must not exceed that; the caller skips the longer runs. The
    // schedule comes first because the sweeps work from it.
    SplitSchedules<1, 64> s;
    eq.schedule(timings, s, frames);
    eq.processSweeps<W, 64>(s, {rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], rows[6]}, x, frames);
}

template <class W> void expectBandSweepsAreThePass() {
    // Short periods, so that the crossovers' points move within the runs.
    const SplitTimings timings = splitTimings(splitTerms(0.95, 0.9, 0.85, 0.8), 1.0);
    // Neither is reset between runs, and only outputs are compared below, so a wrong state left by
    // one run can show only in the next.
    BandSplitEq<1> swept, scalar;
    int failures = 0;
    std::uint32_t seed = 400;
    for (int frames : kLengths) {
        if (frames > 64)
            continue;
        const auto x0 = signal(static_cast<std::size_t>(frames), ++seed, 0.8, true);
        std::vector<double> row[7];
        const double* rows[7];
        for (int k = 0; k < 7; ++k) {
            // With four values to spare, a four-wide read that starts at the last frame still ends
            // inside the row. The block x has no such room.
            row[k].resize(static_cast<std::size_t>(frames) + 4);
            // Each row has its own offset and rises with the frame, so mixed-up rows or frames
            // change the result: row 3 at frame 10 holds 1.03.
            for (std::size_t f = 0; f < row[k].size(); ++f)
                row[k][f] = 0.7 + 0.1 * k + 0.003 * static_cast<double>(f);
            rows[k] = row[k].data();
        }
        std::vector<double> x = x0;
        bandSweeps<W>(swept, timings, rows, x.data(), frames);
        for (int f = 0; f < frames; ++f) {
            const auto i = static_cast<std::size_t>(f);
            const EqControls c{row[0][i], row[1][i], row[2][i], row[3][i], row[4][i], row[5][i], row[6][i]};
            const double want = scalar.process(timings, c, x0[i]);
            if (!sameBits(x[i], want) && failures++ < 8)
                ADD_FAILURE() << "run of " << frames << ", frame " << f << std::hexfloat << ": " << x[i]
                              << " against " << want;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(OneSideLanes, BandSumsOnTwoAndFourLanesAreThePassFrameByFrame) {
    expectBandSweepsAreThePass<double>();     // two frames per vector
    expectBandSweepsAreThePass<PlainF64x4>(); // four
}

// ---- the tape with the extended type: the sweeps against the step frame by frame

template <int Sides> void expectExtendedTapeSweepsAreTheStep() {
    using E = ExtendedMath::Extended;
    using V = Lane<Sides>;
    TapeStage<Sides, E> chunked, scalar;
    int failures = 0;
    std::uint32_t seed = 300;
    for (int frames : kLengths) {
        // The sides lie interleaved: with two sides, frame 3 takes values 6 and 7, so each side
        // gets its own noise and specials.
        const auto values = signal(static_cast<std::size_t>(Sides * frames), ++seed, 1.5, true);
        std::vector<V> x(static_cast<std::size_t>(frames)), x0;
        std::vector<double> drive(x.size());
        for (std::size_t f = 0; f < x.size(); ++f) {
            double side[Sides];
            for (std::size_t s = 0; s < Sides; ++s)
                side[s] = values[Sides * f + s];
            x[f] = toLane<Sides>(side);
            drive[f] = 0.4 + 0.02 * static_cast<double>(f);
        }
        x0 = x;
        // The whole run goes in as one call, so here the lengths 65 and 130 are not cut into
        // chunks of 64 beforehand.
        chunked.processChunk(drive.data(), x.data(), frames);
        for (int f = 0; f < frames; ++f) {
            const auto i = static_cast<std::size_t>(f);
            double got[Sides], want[Sides];
            fromLane<Sides>(x[i], got);
            // Both results are unpacked to doubles, so that each side is compared by itself and a
            // failure in one is not hidden by the other.
            fromLane<Sides>(scalar.process(drive[i], x0[i]), want);
            for (int s = 0; s < Sides; ++s)
                if (!sameBits(got[s], want[s]) && failures++ < 8)
                    ADD_FAILURE() << Sides << " sides, run of " << frames << ", frame " << f << std::hexfloat
                                  << ": " << got[s] << " against " << want[s];
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(OneSideLanes, ExtendedTapeSweepsAreTheStepFrameByFrame) {
    expectExtendedTapeSweepsAreTheStep<1>();
    expectExtendedTapeSweepsAreTheStep<2>();
}

} // namespace
