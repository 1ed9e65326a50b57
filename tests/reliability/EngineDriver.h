// Drives one engine directly with a ParameterSet and preallocated noise blocks: the oracle
// that the shell drivers are compared with, and the subject of the engine-level checks.
#pragma once

#include "HostScript.h"
#include "ParameterSet.h"
#include "StripEngine.h"

#include <cmath>
#include <vector>

namespace ferrovox::reliability {

// Each buffer holds the sides one after another, kMaxBlock samples apiece. Every process call
// starts again at the front of each side, so the same input repeats until a caller rewrites it
// through inputF or inputD.
template <class Engine> class EngineDriver {
  public:
    static constexpr int kSides = Engine::kSides;

    explicit EngineDriver(std::uint32_t signalSeed = 1,
                          std::array<std::uint32_t, kSides> seeds = defaultSeeds())
        : inF_(kSides * kMaxBlock), outF_(kSides * kMaxBlock), inD_(kSides * kMaxBlock),
          outD_(kSides * kMaxBlock) {
        fillNoise(inF_.data(), inF_.size(), signalSeed);
        // Widening the same floats gives both sample widths an identical signal.
        for (std::size_t i = 0; i < inF_.size(); ++i)
            inD_[i] = static_cast<double>(inF_[i]);
        engine.resetWithSeeds(seeds);
    }

    // Fixed seeds make runs repeatable, and the step of 977 gives each side a different one.
    static std::array<std::uint32_t, kSides> defaultSeeds() {
        std::array<std::uint32_t, kSides> s{};
        for (int i = 0; i < kSides; ++i)
            s[static_cast<std::size_t>(i)] = 0x9E3779B9u + 977u * static_cast<std::uint32_t>(i);
        return s;
    }

    void set(Param p, float v) { params.set(p, v); }

    // frames must not exceed kMaxBlock, or one side would run into the next and the last past the
    // buffer's end.
    void process(std::int64_t frames, double sampleRate, bool doublePrecision) {
        lastFrames = frames;
        // output() uses this to choose the buffer that the latest call wrote.
        lastDouble = doublePrecision;
        if (doublePrecision) {
            const double* in[kSides];
            double* out[kSides];
            for (int s = 0; s < kSides; ++s) {
                in[s] = inD_.data() + s * kMaxBlock;
                out[s] = outD_.data() + s * kMaxBlock;
            }
            engine.processDoubleReplacing(params, sampleRate, in, out, frames);
        } else {
            const float* in[kSides];
            float* out[kSides];
            for (int s = 0; s < kSides; ++s) {
                in[s] = inF_.data() + s * kMaxBlock;
                out[s] = outF_.data() + s * kMaxBlock;
            }
            engine.processReplacing(params, sampleRate, in, out, frames);
        }
        // Zero frames still reach the engine but leave nothing to scan. allFinite is sticky: one
        // non-finite sample keeps it false through all later blocks.
        if (frames > 0)
            for (int s = 0; s < kSides; ++s)
                for (std::int64_t i = 0; i < frames; ++i)
                    allFinite = allFinite && std::isfinite(output(s, i));
    }

    // Valid for i below lastFrames; beyond that it returns samples left from earlier calls or the
    // initial zeros.
    double output(int side, std::int64_t i) const {
        const auto at = static_cast<std::size_t>(side * kMaxBlock + i);
        return lastDouble ? outD_[at] : static_cast<double>(outF_[at]);
    }

    // The two widths are separate storage: a caller that switches width between blocks must write
    // both to keep the signal the same.
    float* inputF(int side) { return inF_.data() + side * kMaxBlock; }
    double* inputD(int side) { return inD_.data() + side * kMaxBlock; }

    ParameterSet params;
    Engine engine;
    bool allFinite = true;
    std::int64_t lastFrames = 0;
    bool lastDouble = false;

  private:
    std::vector<float> inF_, outF_;
    std::vector<double> inD_, outD_;
};

} // namespace ferrovox::reliability
