// The gain-reduction meter against the level change it stands for: a steady tone's output at
// the test level against the same strip's output 50 dB lower, where the compressor barely
// acts. The meter is read from the engine after each call, so it must agree with what the
// output lost, read 0 where the stage does not reduce, and leave the output untouched.
#include "ParameterSet.h"
#include "StripEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {
using namespace ferrovox;

constexpr double kRate = 44100.0;
constexpr int kCall = 512;
constexpr int kCalls = 4 * 44100 / kCall; // 4 s: attack and release settled
constexpr int kMeasuredCalls = 86;        // the last second

struct ToneRun {
    double outRms = 0.0;   // over the last second
    double meterDb = 0.0;  // the meter's mean over the same calls
    double meterMax = 0.0; // and its largest reading over the whole run
};

ToneRun runTone(double amplitude, float thresh, float invWet) {
    ParameterSet params;
    params.set(Param::ChaBus, 0.5f); // flat: no console curve
    params.set(Param::Thresh, thresh);
    params.set(Param::InvWet, invWet);
    auto engine = std::make_unique<StripEngine>();
    engine->resetWithSeeds({1u, 2u});
    std::vector<float> l(kCall), r(kCall), ol(kCall), orr(kCall);
    ToneRun run;
    double sum = 0.0;
    long n = 0;
    for (int c = 0; c < kCalls; ++c) {
        for (int i = 0; i < kCall; ++i) {
            const double t = static_cast<double>(c * kCall + i) / kRate;
            l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] =
                static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * t));
        }
        const float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {ol.data(), orr.data()};
        engine->processReplacing(params, kRate, ins, outs, kCall);
        const double meter = engine->gainReductionDb(params);
        run.meterMax = std::max(run.meterMax, meter);
        if (c >= kCalls - kMeasuredCalls) {
            run.meterDb += meter / kMeasuredCalls;
            for (float v : ol) {
                sum += static_cast<double>(v) * static_cast<double>(v);
                ++n;
            }
        }
    }
    run.outRms = std::sqrt(sum / static_cast<double>(n));
    return run;
}

struct MeterCase {
    const char* name;
    double levelDb; // the tone's peak, dBFS
    float thresh, invWet;
    bool reduces; // whether the stage takes level off
};

class GainMeter : public ::testing::TestWithParam<MeterCase> {};

TEST_P(GainMeter, ReadsTheLevelTheCompressorTakesOff) {
    const MeterCase& c = GetParam();
    const double amplitude = std::pow(10.0, c.levelDb / 20.0);
    const ToneRun loud = runTone(amplitude, c.thresh, c.invWet);
    const ToneRun quiet = runTone(amplitude * std::pow(10.0, -50.0 / 20.0), c.thresh, c.invWet);
    // What the output lost at the test level beyond the 50 dB the input lost.
    const double lostDb = 20.0 * std::log10(quiet.outRms * std::pow(10.0, 50.0 / 20.0) / loud.outRms);
    if (c.reduces) {
        EXPECT_GT(lostDb, 1.0) << "the case should compress";
        EXPECT_NEAR(loud.meterDb, lostDb, 0.5) << "meter " << loud.meterDb << " dB, output lost " << lostDb;
        EXPECT_LT(quiet.meterDb, 0.1);
    } else {
        EXPECT_EQ(loud.meterMax, 0.0) << "the output lost " << lostDb << " dB";
        EXPECT_EQ(quiet.meterMax, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GainMeter,
                         ::testing::Values(MeterCase{"WetOnly", -6.0, 0.3f, 1.0f, true},
                                           MeterCase{"WetOnlyHarder", -3.0, 0.1f, 1.0f, true},
                                           MeterCase{"WithDryShare", -6.0, 0.3f, 0.8f, true},
                                           MeterCase{"CompressorOut", -6.0, 1.0f, 1.0f, false},
                                           MeterCase{"InverseMode", -6.0, 0.3f, 0.2f, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(GainMeterAtRest, SilenceAndAFreshEngineReadZero) {
    EXPECT_LT(runTone(0.0, 0.3f, 1.0f).meterMax, 0.01); // the near-zero guard's noise alone
    const StripEngine engine;
    const ParameterSet params;
    EXPECT_EQ(engine.gainReductionDb(params), 0.0);
}

} // namespace
