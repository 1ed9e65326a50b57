// Engine cost per frame: defaults, a typical mix and every stage engaged, both entries, two
// sample rates, the extended (Audio Unit) stereo engine and the mono strip per channel. Each
// iteration processes one 512-frame block; "ns/frame" is the time of one frame (both sides for
// the stereo engines). The header lists each engine's instance size: the engine's whole state,
// which it never grows, as it allocates nothing after construction.
#include "BenchConfigs.h"
#include "ParameterSet.h"
#include "StripChain.h"
#include "StripEngine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
using namespace ferrovox;
using bench::Config;
using bench::kConfigs;
using bench::material;

// Signed 64-bit, the type of state.iterations(), so the frame totals below multiply without a
// change of sign or width.
constexpr std::int64_t kBlock = 512;

// Settings, engine and material are made before the timed loop, so only the processing call is
// measured. The one engine keeps its state from iteration to iteration while the same input block
// is fed again.
template <class Engine, class Sample>
void runStereo(benchmark::State& state, const Config& config, double rate) {
    ParameterSet params;
    for (auto [p, v] : config.settings)
        params.set(p, v);
    Engine engine;
    engine.reset();
    const auto srcL = material<Sample>(kBlock, 1), srcR = material<Sample>(kBlock, 2);
    std::vector<Sample> outL(kBlock), outR(kBlock);
    const Sample* in[2] = {srcL.data(), srcR.data()};
    Sample* out[2] = {outL.data(), outR.data()};
    for (auto _ : state) {
        // The size of Sample selects the entry: 4 bytes takes the float call, anything else the
        // double one. The branch not taken is discarded at compile time, so its pointer types need
        // not match.
        if constexpr (sizeof(Sample) == sizeof(float))
            engine.processReplacing(params, rate, in, out, kBlock);
        else
            engine.processDoubleReplacing(params, rate, in, out, kBlock);
        // Nothing reads the output, so without this pair the compiler could drop the work or keep
        // the writes from reaching memory.
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    // kIsRate divides the frames by the measured seconds and kInvert turns that into seconds per
    // frame: 1000 iterations are 512000 frames, and 5.12 ms for them gives 1e-8 s, or 10 ns.
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One channel goes through here, so its ns/frame covers a single side; double it before comparing
// with the stereo rows.
void runMono(benchmark::State& state, const Config& config, double rate) {
    ParameterSet params;
    for (auto [p, v] : config.settings)
        params.set(p, v);
    MonoStripEngine engine;
    engine.reset();
    const auto src = material<float>(kBlock, 3);
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        engine.processStrided(params, rate, src.data(), out.data(), kBlock, 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Initialising this constant runs the lambda, which registers the benchmarks before main asks for
// them to be run. The 0 merely gives the constant a value.
const int registered = [] {
    for (const auto& c : kConfigs) {
        for (double rate : {44100.0, 96000.0}) {
            const std::string suffix = std::string(c.name) + "/" + std::to_string(static_cast<int>(rate));
            // The callback runs long after these loops have ended: rate is copied because its
            // variable is gone by then, while c refers to an element of kConfigs, which still
            // exists.
            benchmark::RegisterBenchmark(("stereo_f32/" + suffix).c_str(), [&c, rate](benchmark::State& s) {
                runStereo<StripEngine, float>(s, c, rate);
            });
            benchmark::RegisterBenchmark(("stereo_f64/" + suffix).c_str(), [&c, rate](benchmark::State& s) {
                runStereo<StripEngine, double>(s, c, rate);
            });
            benchmark::RegisterBenchmark(
                ("stereo_extended_f32/" + suffix).c_str(),
                [&c, rate](benchmark::State& s) { runStereo<StripEngineExtended, float>(s, c, rate); });
            benchmark::RegisterBenchmark(("mono_per_channel/" + suffix).c_str(),
                                         [&c, rate](benchmark::State& s) { runMono(s, c, rate); });
        }
    }
    return 0;
}();

} // namespace

int main(int argc, char** argv) {
    // Each engine's state, which it allocates once at construction.
    benchmark::AddCustomContext("state of StripEngine",
                                std::to_string(sizeof(ferrovox::StripEngine::Chain)) + " bytes");
    benchmark::AddCustomContext("state of StripEngineExtended",
                                std::to_string(sizeof(ferrovox::StripEngineExtended::Chain)) + " bytes");
    benchmark::AddCustomContext("state of MonoStripEngine",
                                std::to_string(sizeof(ferrovox::MonoStripEngine::Chain)) + " bytes");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
