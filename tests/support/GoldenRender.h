// Golden renders: fixed scenarios (controls, sample rate, call sizes, noise seeds, input) with
// the output the engine produced for them. Every shell and every build must reproduce them bit
// for bit. Files are little-endian binary and self-contained, so any test host (native, or a
// Windows build under Wine) can replay them without the engine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ferrovox::golden {

// One control change applied before the call with index `beforeCall`.
struct ParamChange {
    std::uint32_t beforeCall = 0;
    std::uint32_t index = 0;
    float value = 0.0f;
};

enum class Engine : std::uint32_t {
    Stereo = 2, // StripEngine (VST arithmetic)
    Mono = 1,   // MonoStripEngine (one channel of the mono plug-in)
};

struct Scenario {
    std::string name;
    Engine engine = Engine::Stereo;
    std::uint32_t entryBits = 32;         // 32: processReplacing, 64: processDoubleReplacing
    std::array<std::uint32_t, 2> seeds{}; // noise states after reset (mono uses seeds[0])
    double sampleRate = 44100.0;
    std::vector<std::uint32_t> callSizes; // sums to the frame count
    std::vector<float> params;            // 22 values (mono: indexed as stereo, Pan unused)
    std::vector<ParamChange> changes;
    // Channel-major samples; 32-bit scenarios hold floats widened to double (exact).
    std::vector<std::vector<double>> input;
    std::vector<std::vector<double>> output;

    std::uint32_t channels() const { return engine == Engine::Stereo ? 2u : 1u; }
    std::uint32_t frames() const;
};

// The noise states a fresh process's first instance draws from rand() on each C library.
inline constexpr std::array<std::uint32_t, 2> kGlibcSeeds{0u - 1804289383u, 0u - 846930886u};
inline constexpr std::array<std::uint32_t, 2> kMsvcrtSeeds{0u - 41u, 0u - 18467u};

bool write(const std::string& path, const Scenario& s);
bool read(const std::string& path, Scenario& s, std::string* error = nullptr);

// The scenario definitions with their inputs; output left empty (GoldenScenarios.cpp, in
// ferrovox_golden_render, which knows the parameter table).
std::vector<Scenario> definitions();
// The names of the definitions for one engine and entry width, in their order.
std::vector<std::string> definitionNames(Engine engine, std::uint32_t entryBits);

// A scenario's name, or a golden file's stem, as a test's name: every character that is not a
// letter or a digit becomes '_'.
std::string testName(std::string name);

// Deterministic music-like test material: transients, a bass line, tones, silence and
// overs, built from integer noise and plain arithmetic so every platform makes the same
// samples. Values are exact 32-bit floats.
std::vector<std::vector<double>> testSignal(std::uint32_t channels, std::uint32_t frames, double sampleRate,
                                            std::uint32_t variant);

} // namespace ferrovox::golden
