// The engine's cost per frame where Google Benchmark is not at hand (the MinGW builds, run under
// Wine): the stereo strip's 32-bit entry in 512-frame calls at 44.1 kHz, for each configuration
// of BenchConfigs.h, timed with the steady clock; the median of five repetitions of about 0.2 s.
// Prints one line per configuration: name, ns per frame, and whether the four-lane forms ran.
// Built from the engine's sources by bench/bench-windows; not part of any test.
#include "BenchConfigs.h"
#include "ParameterSet.h"
#include "StripEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main() {
    using namespace ferrovox;
    constexpr std::int64_t kBlock = 512;
    const auto srcL = bench::material<float>(kBlock, 1), srcR = bench::material<float>(kBlock, 2);
    std::vector<float> outL(kBlock), outR(kBlock);
    const float* in[2] = {srcL.data(), srcR.data()};
    float* out[2] = {outL.data(), outR.data()};
    float sink = 0.0f;
    for (const bench::Config& config : bench::kConfigs) {
        ParameterSet params;
        for (auto [p, v] : config.settings)
            params.set(p, v);
        StripEngine engine;
        engine.resetWithSeeds({1u, 2u});
        std::vector<double> nsPerFrame;
        for (int repetition = 0; repetition < 5; ++repetition) {
            std::int64_t frames = 0;
            const auto start = std::chrono::steady_clock::now();
            auto now = start;
            while (now - start < std::chrono::milliseconds(200)) {
                for (int call = 0; call < 64; ++call)
                    engine.processReplacing(params, 44100.0, in, out, kBlock);
                frames += 64 * kBlock;
                sink += outL[0];
                now = std::chrono::steady_clock::now();
            }
            nsPerFrame.push_back(std::chrono::duration<double, std::nano>(now - start).count() /
                                 static_cast<double>(frames));
        }
        std::sort(nsPerFrame.begin(), nsPerFrame.end());
        std::printf("%s %.2f %s\n", config.name, nsPerFrame[2],
                    engine.usesFourLanes() ? "four-lane" : "two-lane");
    }
    return sink == 12345.0f ? 1 : 0;
}
