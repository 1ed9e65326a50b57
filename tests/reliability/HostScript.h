// A fixed walk through every mode of the strip, shared by the real-time, stress and race
// tests: all stages engaged, compressor and console mode switches, cascades engaged and then
// cleared, smoothing extremes, sample-rate changes (including unusable rates) and block sizes
// from nothing to 8192. A "driver" adapts one shell or engine to it:
//   void set(ferrovox::Param, float);
//   void process(std::int64_t frames, double sampleRate, bool doublePrecision);
// where process runs one block of `frames` frames of the driver's own preallocated input.
#pragma once

#include "ParameterTable.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace ferrovox::reliability {

inline constexpr std::int64_t kMaxBlock = 8192;

struct ScriptStep {
    std::vector<std::pair<Param, float>> changes;
    std::int64_t frames;
    double sampleRate;
    bool doublePrecision;
};

inline const std::vector<ScriptStep>& modeWalk() {
    using P = Param;
    static const std::vector<ScriptStep> steps = {
        {{}, 512, 44100.0, false},
        // Every stage engaged: bus curve, trim, compressor, tape, both cascades at full depth.
        {{{P::ChaBus, 1.0f},
          {P::Input, 0.9f},
          {P::High, 1.0f},
          {P::Bass, 0.0f},
          {P::Thresh, 0.2f},
          {P::InvWet, 1.0f},
          {P::More, 1.0f},
          {P::Hipass, 0.3f},
          {P::HipassQ, 1.0f},
          {P::Lowpass, 0.6f},
          {P::LowpasQ, 1.0f}},
         2048,
         44100.0,
         false},
        {{}, 4096, 44100.0, true},
        // Compressor to its inverse mode, console to the channel curve and back to the bus.
        {{{P::InvWet, 0.0f}}, 1024, 48000.0, false},
        {{{P::ChaBus, 0.0f}}, 333, 48000.0, true},
        {{{P::ChaBus, 0.7f}, {P::InvWet, 0.5f}}, 1, 96000.0, false},
        {{}, 8192, 96000.0, false},
        // Cascades switched off (their state is cleared once), then on again with one stage.
        {{{P::Hipass, 0.0f}, {P::Lowpass, 1.0f}}, 2048, 44100.0, false},
        {{{P::Hipass, 1.0f}, {P::HipassQ, 0.0f}, {P::Lowpass, 0.0f}, {P::LowpasQ, 0.0f}},
         2048,
         44100.0,
         true},
        // Compressor and tape bypassed and back; smoothing at both ends.
        {{{P::Thresh, 1.0f}, {P::More, 0.0f}, {P::Smooth, 0.0f}}, 777, 8000.0, false},
        {{{P::Thresh, 0.0f}, {P::More, 0.5f}, {P::Smooth, 1.0f}}, 4096, 384000.0, false},
        // Calls that must do nothing, and rates the engine replaces by 44100 (the CLAP and VST3
        // shells refuse them, and the strip stays inactive until the next good rate).
        {{}, 0, 44100.0, false},
        {{}, -7, 44100.0, true},
        {{{P::Pan, 0.0f}, {P::Fader, 0.0f}}, 64, 0.0, false},
        {{{P::Pan, 1.0f}, {P::Fader, 1.0f}}, 64, -1.0, true},
        {{}, 256, 1e12, false},
        {{}, 8192, 22050.0, true},
    };
    return steps;
}

template <class Driver> void runWalk(Driver& driver, int rounds = 1) {
    for (int round = 0; round < rounds; ++round)
        for (const auto& step : modeWalk()) {
            for (auto [p, v] : step.changes)
                driver.set(p, v);
            driver.process(step.frames, step.sampleRate, step.doublePrecision);
        }
}

// Deterministic test audio: full-scale noise from a linear congruential generator.
inline void fillNoise(float* data, std::size_t n, std::uint32_t& seed, float amplitude = 1.0f) {
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        data[i] = amplitude * static_cast<float>(static_cast<double>(seed) / 2147483648.0 - 1.0);
    }
}

} // namespace ferrovox::reliability
