// The floor, measured (make bench-floor): per configuration and stage, what one stereo frame must
// compute by definition (the IEEE operations the chain prescribes, counted per lane), what that
// costs at the least on this machine, and what the engine's stage costs on each path.
//
// - Throughput bound: the stage's additions, multiplications, divisions and square roots spread
//   over four lanes at the rates this processor sustains for independent 256-bit operations
//   (measured below), the busiest unit deciding: max(adds * add, muls * mul, divs * div +
//   roots * sqrt) / 4. Comparisons, selections and integer steps are not counted.
// - Latency bound: the longest loop-carried chain of dependent operations the stage must run
//   once per frame (a frame cannot start it before the previous frame's has ended), timed as a
//   chain of exactly those operations.
// - Measured: the engine's own chunk step for the stage, on the baseline chain (SSE2, two lanes)
//   and the AVX2 chain (four-lane forms), on a 64-frame chunk of the benchmark material with the state and
//   the glided values of a strip that has run the configuration for two seconds.
//
// The chain runs stage after stage over each chunk, so a configuration's floor is the sum of its
// stages' floors, each the larger of its two bounds. Whole-engine times (both paths) are given
// beside the sum of the stages.
//
// This file is compiled twice, as the engine's chain is (InstructionSetNamespace.h): for the
// baseline, with main, and for AVX2, whose copy gives the AVX2 column and the 256-bit rates.
#include "BenchConfigs.h"
#include "StripChain.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(FERROVOX_ISA_AVX2)
#include <immintrin.h>
#endif

// The entries of the AVX2 copy: the stage times of its chain for configuration kConfigs[config],
// in the order of its rows; the whole engine's time; the 256-bit rates (add, mul, div, sqrt).
namespace ferrovox {
FERROVOX_AVX2_BEGIN
namespace floorbench {
std::vector<double> measuredStages(std::size_t config, int rounds);
double wholeEngineTime(std::size_t config, int rounds);
std::array<double, 4> rates256(int rounds);
} // namespace floorbench
FERROVOX_AVX2_END
} // namespace ferrovox

namespace ferrovox {
FERROVOX_ISA_BEGIN
namespace floorbench {
using namespace ferrovox;
using Chain = StripChain<StereoLayout, DoubleMath>;
using Clock = std::chrono::steady_clock;

constexpr int kChunkFrames = 64;
constexpr double kRate = 44100.0;
int gRounds = 7;

template <class F> double median(F measure) {
    std::vector<double> v;
    for (int r = 0; r < gRounds; ++r)
        v.push_back(measure());
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ns per call of f, over enough calls for about 20 ms.
template <class F> double nsPerCall(F f) {
    long n = 64;
    for (;;) {
        const auto t0 = Clock::now();
        for (long i = 0; i < n; ++i)
            f();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        if (ns > 2e7)
            return ns / static_cast<double>(n);
        n *= 4;
    }
}

// ---- the machine: 256-bit operation rates and the chains' latencies

struct Machine {
    double add = 0, mul = 0, div = 0, sqrt = 0; // ns per independent four-lane operation
    double addLatency = 0, mulLatency = 0;      // ns per dependent operation
};

volatile double gSink;

#if defined(FERROVOX_ISA_AVX2)
// Eight independent chains, so that the unit, not the chain, limits.
template <int Op> inline __m256d op256(__m256d a, __m256d d) {
    if constexpr (Op == 0)
        return _mm256_add_pd(a, d);
    else if constexpr (Op == 1)
        return _mm256_mul_pd(a, d);
    else if constexpr (Op == 2)
        return _mm256_div_pd(a, d);
    else
        return _mm256_sqrt_pd(a);
}
template <int Op> [[gnu::noinline]] double rate256(long n) {
    __m256d a0 = _mm256_set1_pd(1.0), a1 = _mm256_set1_pd(1.001), a2 = _mm256_set1_pd(1.002),
            a3 = _mm256_set1_pd(1.003), a4 = _mm256_set1_pd(1.004), a5 = _mm256_set1_pd(1.005),
            a6 = _mm256_set1_pd(1.006), a7 = _mm256_set1_pd(1.007);
    const __m256d d = _mm256_set1_pd(Op == 0 ? 1e-300 : 1.0000001);
    for (long i = 0; i < n; ++i) {
        a0 = op256<Op>(a0, d);
        a1 = op256<Op>(a1, d);
        a2 = op256<Op>(a2, d);
        a3 = op256<Op>(a3, d);
        a4 = op256<Op>(a4, d);
        a5 = op256<Op>(a5, d);
        a6 = op256<Op>(a6, d);
        a7 = op256<Op>(a7, d);
        __asm__ volatile("" : "+x"(a0), "+x"(a1), "+x"(a2), "+x"(a3), "+x"(a4), "+x"(a5), "+x"(a6), "+x"(a7));
    }
    return _mm256_cvtsd_f64(a0) + _mm256_cvtsd_f64(a1) + _mm256_cvtsd_f64(a2) + _mm256_cvtsd_f64(a3) +
           _mm256_cvtsd_f64(a4) + _mm256_cvtsd_f64(a5) + _mm256_cvtsd_f64(a6) + _mm256_cvtsd_f64(a7);
}
#endif

template <int Op> [[gnu::noinline]] double dependentChain(long n) {
    double a = 1.0;
    const double d = 1.0000001;
    for (long i = 0; i < n; ++i) {
        a = Op == 0 ? a + d : a * d;
        __asm__ volatile("" : "+x"(a));
    }
    return a;
}

Machine measureMachine() {
    Machine m;
    constexpr long n = 1 << 16;
#if defined(FERROVOX_BENCH_AVX2)
    if (fourLanesUsable()) {
        const std::array<double, 4> r = avx2::floorbench::rates256(gRounds);
        m.add = r[0];
        m.mul = r[1];
        m.div = r[2];
        m.sqrt = r[3];
    }
#endif
    m.addLatency = median([] { return nsPerCall([] { gSink = dependentChain<0>(n); }); }) / n;
    m.mulLatency = median([] { return nsPerCall([] { gSink = dependentChain<1>(n); }); }) / n;
    return m;
}

// The loop-carried chains, each exactly the operations the definition chains from frame to frame.
// A cascade stage: level -> a -> b -> y -> level (both sides in one register on either path).
[[gnu::noinline]] double cascadeRecurrence(long n) {
    F64x2 lvl = F64x2::all(0.1), slp = F64x2::all(0.2);
    const F64x2 c = F64x2::all(0.3), omc = F64x2::all(0.7), x = F64x2::of(0.5, -0.25);
    for (long i = 0; i < n; ++i) {
        const F64x2 a = (x - lvl) * c + omc * slp;
        slp = a;
        const F64x2 b = (a * c + lvl) * omc;
        const F64x2 y = c * x + b;
        lvl = c * y + b;
#if defined(FERROVOX_HAS_SSE2_LANES) && !defined(FERROVOX_LANES_PLAIN)
        __asm__ volatile("" : "+x"(lvl.v), "+x"(slp.v)); // one call's loop is not another's
#endif
    }
    return lvl.left() + slp.right();
}
// The noise states: the right state's step, its closeness to the left state and its second step.
[[gnu::noinline]] std::uint32_t noiseRecurrence(long n) {
    std::array<std::uint32_t, 2> s{0x2545F491u, 0x9E3779B9u};
    for (long i = 0; i < n; ++i) {
        s[0] = xorshift32(s[0]);
        s[1] = xorshift32(s[1]);
        const std::uint32_t twice = xorshift32(s[1]);
        s[1] = noiseStatesClose(s[0], s[1]) ? twice : s[1];
        __asm__ volatile("" : "+r"(s[0]), "+r"(s[1]));
    }
    return s[0] ^ s[1];
}
// The compressor's detector: peak = max(peak - release, level).
[[gnu::noinline]] double peakRecurrence(long n) {
    double peak = 0.5;
    const double release = 1e-4, level = 0.25;
    for (long i = 0; i < n; ++i) {
        const double p = peak - release;
        peak = p > level ? p : level;
        __asm__ volatile("" : "+x"(peak));
    }
    return peak;
}

struct Latencies {
    double cascade = 0, noise = 0, peak = 0;
};

Latencies measureLatencies() {
    constexpr long n = 1 << 16;
    Latencies l;
    l.cascade = median([] { return nsPerCall([] { gSink = cascadeRecurrence(n); }); }) / n;
    l.noise = median([] { return nsPerCall([] { gSink = noiseRecurrence(n); }); }) / n;
    l.peak = median([] { return nsPerCall([] { gSink = peakRecurrence(n); }); }) / n;
    return l;
}

// ---- configurations

using bench::Config;
// The configurations of the floor table: those of make bench, "everything" in the inverse mode.
const Config kConfigs[] = {
    {"defaults", {}},
    {"typical mix", bench::kTypical.settings},
    {"everything", bench::everything(0.0f)},
};

std::vector<float> material(std::size_t n, std::uint32_t seed) {
    return bench::material<float>(n, seed);
}

// ---- operation counts per stereo frame, from the definitions (lane operations: both sides)

struct Ops {
    double add = 0, mul = 0, div = 0, sqrt = 0;
    Ops operator+(const Ops& o) const { return {add + o.add, mul + o.mul, div + o.div, sqrt + o.sqrt}; }
    Ops operator*(double k) const { return {add * k, mul * k, div * k, sqrt * k}; }
};

// log1p and expm1 as the engine's ports evaluate them, per value: the unreduced paths (small
// arguments) and the reduced ones; the curve takes log1p(-|v|) and expm1 of it times the exponent.
constexpr Ops kLog1pSmall{10, 14, 1, 0}, kLog1pReduced{17, 16, 2, 0};
constexpr Ops kExpm1Small{10, 13, 1, 0}, kExpm1Reduced{20, 18, 1, 0};
// ResidualCorrector per side: the residue, three differences and the correction factor.
constexpr Ops kCorrector{8, 4, 0, 0};

// The curve over the chunk's values as they are: each value counted on the path it takes.
Ops curveOps(const double* v, int values, double exponent) {
    Ops ops;
    for (int i = 0; i < values; ++i) {
        const double a = std::fabs(v[i]);
        if (!(a > 0.0 && a < 1.0))
            continue;
        ops = ops + (a < 0.29289321881345254 ? kLog1pSmall : kLog1pReduced);
        const double e = std::fabs(math::log1p(-a) * exponent);
        ops = ops + (e <= 0.34657359027997264 ? kExpm1Small : kExpm1Reduced);
    }
    return ops * (2.0 / values);
}

struct Row {
    std::string stage, defining;
    Ops ops;
    double latency = 0; // ns per frame of the stage's loop-carried chain
    double sse2 = 0, avx2 = -1;
};

// ---- the stages, timed

struct Bench {
    Chain chain;
    CallSettings cs;
    Chain::Chunk chunk;
    std::vector<float> inL, inR, outL, outR;
    Chain::V saved[kChunkFrames];
    double thresholdRoot = 1.0;
    ParameterSet params;

    explicit Bench(const Config& config) {
        for (auto [p, v] : config.settings)
            params.set(p, v);
        inL = material(512, 1);
        inR = material(512, 2);
        outL.resize(512);
        outR.resize(512);
        const float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        chain.noise = {0x2545F491u, 0x9E3779B9u};
        for (int b = 0; b < static_cast<int>(2 * kRate) / 512; ++b)
            chain.run<float>(params, kRate, in, out, 512, 1);
        cs = deriveCallSettings(params, kRate, chain.smoothing[Smoothed::CompThreshold],
                                chain.smoothing[Smoothed::CompDryMix], chain.callTargets);
        chunk.frames = kChunkFrames;
        chunk.first = 0;
        chain.stepNoise(chunk);
        chain.readInput<float>(in, 1, chunk);
        chain.tickSmoothing(params, cs, thresholdRoot, chunk);
        chain.eqPreComp.schedule(cs.splits, chunk.splits, kChunkFrames);
        std::memcpy(static_cast<void*>(saved), static_cast<const void*>(chunk.x), sizeof saved);
    }

    // ns per frame of a step on the chunk, the chunk's signal put back before every step.
    template <class F> double time(F step) {
        return median([&] {
                   return nsPerCall([&] {
                       std::memcpy(static_cast<void*>(chunk.x), static_cast<const void*>(saved),
                                   sizeof saved);
                       step();
                       __asm__ volatile("" ::: "memory");
                   });
               }) /
               kChunkFrames;
    }
    double restoreOnly() {
        return time([] {});
    }
};

double wholeEngine(const Config& config) {
    ParameterSet params;
    for (auto [p, v] : config.settings)
        params.set(p, v);
    Chain chain;
    chain.noise = {0x2545F491u, 0x9E3779B9u};
    const auto inL = material(512, 1), inR = material(512, 2);
    std::vector<float> outL(512), outR(512);
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    for (int b = 0; b < 100; ++b)
        chain.run<float>(params, kRate, in, out, 512, 1);
    return median([&] { return nsPerCall([&] { chain.run<float>(params, kRate, in, out, 512, 1); }); }) /
           512.0;
}

std::vector<Row> stageRows(const Config& config, const Latencies& lat, const Machine& m) {
    Bench b(config);
    const double restore = b.restoreOnly();
    auto timed = [&](auto step) { return std::max(0.0, b.time(step) - restore); };
    std::vector<Row> rows;
    const CallSettings& cs = b.cs;
    float* out[2] = {b.outL.data(), b.outR.data()};
    const float* in[2] = {b.inL.data(), b.inR.data()};

    {
        Row r{"noise states", "xorshift steps: left 1, right 1 or 2 (integer)", {}, lat.noise};
        r.sse2 = timed([&] { b.chain.stepNoise(b.chunk); });
        rows.push_back(r);
    }
    {
        Row r{"read, near-zero guard", "widen, compare, noise * 1.18e-17 where near zero", {0, 0, 0, 0}, 0};
        r.sse2 = timed([&] { b.chain.readInput<float>(in, 1, b.chunk); });
        rows.push_back(r);
    }
    if (cs.chaBus > 0.5) {
        double v[2 * kChunkFrames];
        for (int f = 0; f < kChunkFrames; ++f)
            b.saved[f].store(&v[2 * f]);
        Row r{"bus curve", "log1p and expm1 per side, corrector",
              curveOps(v, 2 * kChunkFrames, kBusCurveExponent) + kCorrector * 2.0, 0};
        r.sse2 = timed([&] { b.chain.busCurve(b.chunk, cs.chaBus); });
        rows.push_back(r);
    }
    {
        // Per frame: the phase, the three weights, and 14 controls blended (4 mul, 3 add each).
        Row r{"control smoothing",
              "14 glided controls: 3-point blend each; phase",
              {3 + 42, 3 + 56, 0, 0},
              m.addLatency};
        double root = 1.0;
        r.sse2 = timed([&] { b.chain.tickSmoothing(b.params, cs, root, b.chunk); });
        rows.push_back(r);
    }
    {
        // Per pass and side: three crossovers (sum 1+1, blend 3+3, trim 1 mul) and the bands
        // (3 differences, 4 gains, 3 sums); the schedule's phases and weights once for all passes.
        const Ops pass{2 * (3 * 4 + 6), 2 * (3 * 5 + 4), 0, 0};
        Row r{"equaliser, 3 passes", "9 crossovers (sum, 3-point blend, trim), band sums; shared phases",
              pass * 3.0 + Ops{12, 9, 0, 0}, m.addLatency};
        r.sse2 = timed([&] {
            b.chain.eqPreComp.schedule(cs.splits, b.chunk.splits, kChunkFrames);
            Chain::equalise(b.chain.eqPreComp, b.chunk);
            Chain::equalise(b.chain.eqPostComp, b.chunk);
            Chain::equalise(b.chain.eqPostTape, b.chunk);
        });
        rows.push_back(r);
    }
    if (!cs.compressor.bypass) {
        // Detector and envelope once per frame; per side the detector signal, the wet value
        // (polyClip: 6 mul, 5 div, 5 add) and the mix.
        const bool wet = cs.compressor.wetSide;
        const Ops shared{10, 10, wet ? 1.0 : 0.0, 0};
        const Ops side = wet ? Ops{6, 12, 5, 0} : Ops{6, 9, 8, 0};
        Row r{"compressor",
              wet ? "detector, envelope; per side gain, polyClip (5 div), mix"
                  : "detector, envelope; per side 3 div, polyClip (5 div), mix",
              shared + side * 2.0, lat.peak};
        r.sse2 = timed([&] { b.chain.compress(cs, b.chunk); });
        rows.push_back(r);
    }
    if (!cs.tapeBypass) {
        // Per side: drive, limit, sqrt, the series to the 21st power (21 mul, 10 add), the
        // division, and the corrector.
        Row r{"tape", "per side: sqrt, series to G^21, 1 div, corrector",
              (Ops{10, 24, 1, 1} + kCorrector) * 2.0, 0};
        r.sse2 = timed([&] { b.chain.saturate(b.chunk); });
        rows.push_back(r);
    }
    {
        // Each cascade counted on the frames where it runs (at Lowpass 1 the glided coefficient
        // dips a rounding step below 1 on some frames, and the lowpass runs there).
        const int nh = cs.hipassStages, nl = cs.lowpassStages;
        double hp = 0, lp = 0;
        for (int f = 0; f < kChunkFrames; ++f) {
            hp += b.chunk.glide[Smoothed::HipassCoeff][f] > 0.0 ? 1.0 / kChunkFrames : 0.0;
            lp += b.chunk.glide[Smoothed::LowpassCoeff][f] < 1.0 ? 1.0 / kChunkFrames : 0.0;
        }
        const Ops ops = Ops{6, 7, 0, 0} * (hp * 2.0 * nh) + Ops{5, 6, 0, 0} * (lp * 2.0 * nl);
        char what[128];
        std::snprintf(what, sizeof what,
                      "hipass %d, lowpass %d stages per side, on %.0f %% and %.0f %% of the frames", nh, nl,
                      100.0 * hp, 100.0 * lp);
        Row r{"cascades", what, ops, std::max(hp, lp) * lat.cascade};
        CascadeLanes<2> hipass, lowpass;
        hipass.load(b.chain.hipassCascade);
        lowpass.load(b.chain.lowpassCascade);
        const double share = 1.0 / nh;
        r.sse2 = timed([&] { Chain::cascades(hipass, lowpass, cs, share, b.chunk); });
        rows.push_back(r);
    }
    {
        Row r{"output gains", "2 mul", {0, 2, 0, 0}, 0};
        r.sse2 = timed([&] { Chain::outputGains(b.chunk); });
        rows.push_back(r);
    }
    if (cs.chaBus <= 0.5) {
        double v[2 * kChunkFrames];
        for (int f = 0; f < kChunkFrames; ++f)
            b.saved[f].store(&v[2 * f]);
        Row r{"channel curve", "log1p and expm1 per side, corrector, mix",
              curveOps(v, 2 * kChunkFrames, kChannelCurveExponent) + kCorrector * 2.0 + Ops{2, 4, 0, 0}, 0};
        r.sse2 = timed([&] { b.chain.channelCurve(b.chunk, cs.chaBus); });
        rows.push_back(r);
    }
    {
        Row r{"dither, write", "per side: exponent, noise scale (1 sub, 2 mul), 1 add", {4, 4, 0, 0}, 0};
        r.sse2 = timed([&] { Chain::ditherAndWrite<float>(b.chunk, out, 1); });
        rows.push_back(r);
    }
    return rows;
}

double throughputBound(const Ops& o, const Machine& m) {
    const double lanes = 4.0;
    return std::max({o.add * m.add, o.mul * m.mul, o.div * m.div + o.sqrt * m.sqrt}) / lanes;
}

// This file's entries (see the top).
#if defined(FERROVOX_ISA_AVX2)
std::vector<double> measuredStages(std::size_t config, int rounds) {
    gRounds = rounds;
    std::vector<double> t;
    for (const Row& r : stageRows(kConfigs[config], Latencies{}, Machine{}))
        t.push_back(r.sse2);
    return t;
}
double wholeEngineTime(std::size_t config, int rounds) {
    gRounds = rounds;
    return wholeEngine(kConfigs[config]);
}
std::array<double, 4> rates256(int rounds) {
    gRounds = rounds;
    constexpr long n = 1 << 16;
    return {median([] { return nsPerCall([] { gSink = rate256<0>(n); }); }) / (8.0 * n),
            median([] { return nsPerCall([] { gSink = rate256<1>(n); }); }) / (8.0 * n),
            median([] { return nsPerCall([] { gSink = rate256<2>(n); }); }) / (8.0 * n),
            median([] { return nsPerCall([] { gSink = rate256<3>(n); }); }) / (8.0 * n)};
}
#endif

} // namespace floorbench
FERROVOX_ISA_END
} // namespace ferrovox

#if !defined(FERROVOX_ISA_AVX2)
using namespace ferrovox::floorbench;

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            gRounds = std::max(1, std::atoi(argv[++i]));
    const bool four = fourLanesUsable();
    if (!four)
        std::printf(
            "This processor has no AVX2: throughput bounds need the 256-bit rates and are left out.\n");
    const Machine m = measureMachine();
    const Latencies lat = measureLatencies();
    std::printf("Machine (ns): 256-bit add %.3f, mul %.3f, div %.3f, sqrt %.3f per operation (independent); "
                "dependent add %.3f, mul %.3f\n",
                m.add, m.mul, m.div, m.sqrt, m.addLatency, m.mulLatency);
    std::printf("Chains (ns per frame): cascade stage %.2f, noise states %.2f, compressor detector %.2f\n\n",
                lat.cascade, lat.noise, lat.peak);

    for (std::size_t index = 0; index < std::size(kConfigs); ++index) {
        const Config& config = kConfigs[index];
        auto rows = stageRows(config, lat, m);
#if defined(FERROVOX_BENCH_AVX2)
        if (four) {
            const std::vector<double> t = ferrovox::avx2::floorbench::measuredStages(index, gRounds);
            for (std::size_t k = 0; k < rows.size() && k < t.size(); ++k)
                rows[k].avx2 = t[k];
        }
#endif
        std::printf("### %s\n\n", config.name);
        std::printf("| Stage | per frame, by definition | add | mul | div | sqrt | throughput bound | "
                    "latency bound | floor | SSE2 | AVX2 |\n");
        std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        double floor = 0, sse2 = 0, avx2 = 0;
        for (const auto& r : rows) {
            const double tp = four ? throughputBound(r.ops, m) : 0.0;
            const double least = std::max(tp, r.latency);
            floor += least;
            sse2 += r.sse2;
            avx2 += r.avx2 >= 0 ? r.avx2 : r.sse2;
            char avx[32];
            if (r.avx2 >= 0)
                std::snprintf(avx, sizeof avx, "%.1f", r.avx2);
            else
                std::snprintf(avx, sizeof avx, "(same)");
            std::printf("| %s | %s | %.0f | %.0f | %.0f | %.0f | %.1f | %.1f | %.1f | %.1f | %s |\n",
                        r.stage.c_str(), r.defining.c_str(), r.ops.add, r.ops.mul, r.ops.div, r.ops.sqrt, tp,
                        r.latency, least, r.sse2, avx);
        }
        std::printf("| **sum of the stages** | | | | | | | | **%.1f** | %.1f | %.1f |\n", floor, sse2, avx2);
        char whole[32] = "-";
#if defined(FERROVOX_BENCH_AVX2)
        if (four)
            std::snprintf(whole, sizeof whole, "%.1f",
                          ferrovox::avx2::floorbench::wholeEngineTime(index, gRounds));
#endif
        std::printf("| **whole engine** (512-frame calls) | | | | | | | | | %.1f | %s |\n\n",
                    wholeEngine(config), whole);
    }
    return 0;
}
#endif
