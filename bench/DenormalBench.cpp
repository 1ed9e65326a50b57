// Denormal behaviour: the cost per frame of a long stretch of silence that follows loud input,
// against the cost of full-scale noise, with every stage engaged and at the defaults. Filter
// and envelope states that decay towards zero would reach subnormal values and slow every
// operation on them; the engine's near-zero guard keeps them out of that range, so the
// "silence-after-loud" rows should cost what the "noise" rows cost.
#include "ParameterSet.h"
#include "StripEngine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
using namespace ferrovox;

constexpr std::int64_t kBlock = 512;

enum class Material { Noise, SilenceAfterLoud };

void configure(ParameterSet& params, bool everything) {
    if (!everything)
        return;
    params.set(Param::ChaBus, 1.0f);
    params.set(Param::Thresh, 0.3f);
    params.set(Param::More, 1.0f);
    params.set(Param::Hipass, 0.2f);
    params.set(Param::HipassQ, 1.0f);
    params.set(Param::Lowpass, 0.7f);
    params.set(Param::LowpasQ, 1.0f);
}

template <class Sample> void run(benchmark::State& state, bool everything, Material material) {
    ParameterSet params;
    configure(params, everything);
    StripEngine engine;
    engine.resetWithSeeds({0x2545F491u, 0x9E3779B9u});
    std::vector<Sample> l(kBlock), r(kBlock), outL(kBlock), outR(kBlock);
    std::uint32_t seed = 1;
    auto fill = [&](double amplitude) {
        for (std::int64_t i = 0; i < kBlock; ++i) {
            seed = seed * 1664525u + 1013904223u;
            l[static_cast<std::size_t>(i)] =
                static_cast<Sample>(amplitude * (static_cast<double>(seed) / 2147483648.0 - 1.0));
            seed = seed * 1664525u + 1013904223u;
            r[static_cast<std::size_t>(i)] =
                static_cast<Sample>(amplitude * (static_cast<double>(seed) / 2147483648.0 - 1.0));
        }
    };
    const Sample* in[2] = {l.data(), r.data()};
    Sample* out[2] = {outL.data(), outR.data()};
    auto block = [&] {
        if constexpr (sizeof(Sample) == sizeof(float))
            engine.processReplacing(params, 44100.0, in, out, kBlock);
        else
            engine.processDoubleReplacing(params, 44100.0, in, out, kBlock);
    };
    // One second of loud input, then (for the silence rows) a minute of silence before timing,
    // long enough for every decaying state to have fallen far below the smallest normal double.
    fill(1.0);
    for (int i = 0; i < 44100 / kBlock; ++i)
        block();
    if (material == Material::SilenceAfterLoud) {
        fill(0.0);
        for (int i = 0; i < 60 * 44100 / kBlock; ++i)
            block();
    }
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void registerAll() {
    for (bool everything : {false, true})
        for (Material m : {Material::Noise, Material::SilenceAfterLoud}) {
            const std::string name = std::string("denormal/") + (everything ? "everything" : "defaults") +
                                     "/" + (m == Material::Noise ? "noise" : "silence-after-loud");
            benchmark::RegisterBenchmark((name + "/f32").c_str(),
                                         [=](benchmark::State& s) { run<float>(s, everything, m); });
            benchmark::RegisterBenchmark((name + "/f64").c_str(),
                                         [=](benchmark::State& s) { run<double>(s, everything, m); });
        }
}

[[maybe_unused]] const int kRegistered = (registerAll(), 0);

} // namespace
