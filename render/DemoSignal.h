// The demo's test material, generated in code: a few bars of drum-like transients (kick,
// snare, hats), a bass line and a chord pad, in stereo. Deterministic: the noise comes from a
// fixed integer generator, and the same build makes the same samples every run.
#pragma once

#include <vector>

namespace ferrovox::render {

// Interleaved stereo at `sampleRate`, `seconds` long, peaking at about -3 dBFS.
std::vector<float> makeDemoSignal(double sampleRate, double seconds);

} // namespace ferrovox::render
