#include "Response.h"

#include "CallSettings.h"
#include "StripEngine.h"
#include "StripInstance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

namespace ferrovox::render {

namespace {
constexpr int kPoints = 240;
constexpr double kLowestHz = 10.0;
constexpr double kImpulse = 1e-3; // -60 dBFS: the console and tape curves stay near their small-signal gain
constexpr double kHalfPower = 0.7071067811865476;
constexpr std::int64_t kCall = 512;

using Spectrum = std::vector<std::complex<double>>;

// A set of controls that can be copied and changed for each measurement; a strip instance takes
// them with setValues.
struct Controls {
    std::array<float, kNumParams> values{};
    explicit Controls(const ParameterSet& from) {
        for (int i = 0; i < kNumParams; ++i)
            values[static_cast<std::size_t>(i)] = from.get(static_cast<Param>(i));
    }
    float get(Param p) const noexcept { return values[static_cast<std::size_t>(p)]; }
    void set(Param p, float v) noexcept { values[static_cast<std::size_t>(p)] = v; }
};

std::vector<double> frequencies(double rate) {
    const double highest = std::min(20000.0, rate * 0.49);
    std::vector<double> f(kPoints);
    for (int i = 0; i < kPoints; ++i)
        f[static_cast<std::size_t>(i)] = kLowestHz * std::pow(highest / kLowestHz, i / (kPoints - 1.0));
    return f;
}

// A fresh strip instance, as a host holds one, given fixed noise seeds (the 64-bit entry has
// no dither, so they reach nothing but the near-zero guard). The compressor out; the glides
// settled on silence, so the impulse meets every control at its target; then the impulse and
// its tail (2 s, at least 65536 frames for the slowest hipass, at most 262144 so that high
// rates stay quick).
template <class Engine>
std::vector<double> impulseResponse(const Controls& params, double rate,
                                    const std::array<std::uint32_t, Engine::kSides>& seeds) {
    auto strip = std::make_unique<plugin::StripInstance<Engine>>();
    strip->setValues(params);
    strip->activate(rate, seeds);
    const std::int64_t settle = 3 * std::int64_t{smoothingPeriod(params, rate)};
    const std::int64_t length =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(rate * 2.0), 65536, 262144);
    constexpr int kSides = Engine::kSides;
    std::vector<double> in[kSides], out[kSides];
    for (int s = 0; s < kSides; ++s) {
        in[s].assign(static_cast<std::size_t>(settle + length), 0.0);
        out[s].assign(in[s].size(), 0.0);
        in[s][static_cast<std::size_t>(settle)] = kImpulse;
    }
    for (std::int64_t done = 0; done < settle + length;) {
        const std::int64_t n = std::min(kCall, settle + length - done);
        const double* ins[kSides];
        double* outs[kSides];
        for (int s = 0; s < kSides; ++s) {
            ins[s] = in[s].data() + done;
            outs[s] = out[s].data() + done;
        }
        strip->process(ins, outs, n);
        done += n;
    }
    return {out[0].begin() + settle, out[0].end()};
}

Spectrum spectrumOf(const std::vector<double>& h, const std::vector<double>& hz, double rate) {
    Spectrum result;
    for (double f : hz) {
        // The transform at one frequency, the phasor stepped by a rotation renewed every 1024 samples.
        const double w = -2.0 * std::numbers::pi * f / rate;
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < h.size(); i += 1024) {
            std::complex<double> z = std::polar(1.0, w * static_cast<double>(i));
            const std::complex<double> step = std::polar(1.0, w);
            const std::size_t end = std::min(h.size(), i + 1024);
            for (std::size_t k = i; k < end; ++k) {
                sum += h[k] * z;
                z *= step;
            }
        }
        result.push_back(sum / kImpulse);
    }
    return result;
}

Spectrum measure(Controls params, double rate, bool mono, const std::vector<double>& hz) {
    params.set(Param::Thresh, 1.0f); // the compressor at unity
    if (mono)
        return spectrumOf(impulseResponse<MonoStripEngine>(params, rate, {1}), hz, rate);
    return spectrumOf(impulseResponse<StripEngine>(params, rate, {1, 2}), hz, rate);
}

// Everything but the equaliser's split controls (or the filters) neutral: flat, linear, centred.
Controls neutral(const Controls& from) {
    const ParameterSet defaults;
    Controls p(defaults);
    p.set(Param::ChaBus, 0.5f);
    p.set(Param::Smooth, from.get(Param::Smooth));
    return p;
}

// Where |s| first reaches half power of its largest value (rising), or first falls below it
// (falling), from the low end: the undersampling crossovers leave images above their corners,
// so the first crossing is the corner. 0 where there is none.
double halfPowerEdge(const Spectrum& s, const std::vector<double>& hz, bool rising) {
    double top = 0.0;
    for (const auto& v : s)
        top = std::max(top, std::abs(v));
    if (!(top > 0.0))
        return 0.0;
    const double level = top * kHalfPower;
    if ((std::abs(s.front()) >= level) == rising)
        return 0.0;
    for (std::size_t i = 1; i < s.size(); ++i)
        if ((std::abs(s[i]) >= level) == rising)
            return std::sqrt(hz[i - 1] * hz[i]);
    return 0.0;
}

// A band's own response: the difference a small change of its gain (or of several) makes. The
// equaliser runs three times, so the response is (1 + dg H)^3, and the difference is 3 dg H
// to first order.
Spectrum bandResponse(const Controls& base, std::initializer_list<Param> gains, double rate, bool mono,
                      const std::vector<double>& hz, const Spectrum& flat) {
    Controls raised = base;
    for (Param p : gains)
        raised.set(p, 0.51f);
    const Spectrum r = measure(raised, rate, mono, hz);
    Spectrum d(r.size());
    for (std::size_t i = 0; i < r.size(); ++i)
        d[i] = r[i] - flat[i];
    return d;
}
} // namespace

FrequencyResponse measureResponse(const ParameterSet& controls, double rate, bool mono) {
    const Controls params(controls);
    const std::vector<double> hz = frequencies(rate);
    FrequencyResponse r;
    const Spectrum s = measure(params, rate, mono, hz);
    for (std::size_t i = 0; i < hz.size(); ++i) {
        const double magnitude = std::abs(s[i]);
        r.points.push_back({hz[i], magnitude > 0.0 ? 20.0 * std::log10(magnitude) : -200.0,
                            std::arg(s[i]) * 180.0 / std::numbers::pi});
    }

    auto mark = [&](double f, const char* name) {
        if (f > 0.0)
            r.marks.push_back({f, name});
    };
    Controls hipass = neutral(params);
    hipass.set(Param::Hipass, params.get(Param::Hipass));
    hipass.set(Param::HipassQ, params.get(Param::HipassQ));
    mark(halfPowerEdge(measure(hipass, rate, mono, hz), hz, true), "hipass");
    Controls lowpass = neutral(params);
    lowpass.set(Param::Lowpass, params.get(Param::Lowpass));
    lowpass.set(Param::LowpasQ, params.get(Param::LowpasQ));
    mark(halfPowerEdge(measure(lowpass, rate, mono, hz), hz, false), "lowpass");

    Controls eq = neutral(params);
    for (Param p : {Param::HighF, Param::HMidF, Param::LMidF, Param::BassF})
        eq.set(p, params.get(p));
    const Spectrum flat = measure(eq, rate, mono, hz);
    // Each split's corner is the edge of the bands below it: the outputs of the crossovers' lowpasses.
    mark(halfPowerEdge(bandResponse(eq, {Param::HMid, Param::LMid, Param::Bass}, rate, mono, hz, flat), hz,
                       false),
         "high split");
    mark(halfPowerEdge(bandResponse(eq, {Param::LMid, Param::Bass}, rate, mono, hz, flat), hz, false),
         "mid split");
    mark(halfPowerEdge(bandResponse(eq, {Param::Bass}, rate, mono, hz, flat), hz, false), "bass split");
    return r;
}

} // namespace ferrovox::render
