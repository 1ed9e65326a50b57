// ferrovox-make-preset-goldens DIR: every factory preset rendered by the engine, through the
// 64-bit entry in calls of 512 frames (the renderer's default block), as golden files
// DIR/<id>-stereo.fvg and DIR/<id>-mono.fvg. The input never comes near the input guard, so the
// output does not depend on the noise seeds: every plug-in with the preset loaded, and the
// renderer with --preset, must give these bits.
#include "EngineRender.h"
#include "FactoryPresets.h"
#include "GoldenRender.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace ferrovox;

// Two tones and an offset per channel: loud enough to reach the compressor and the tape, and
// at least 0.02 away from zero at every frame.
std::vector<double> material(std::size_t frames, double a, double b) {
    std::vector<double> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i);
        const double v = 0.45 * std::sin(t * a) + 0.25 * std::sin(t * b + 0.7);
        out[i] = v >= 0.0 ? v + 0.02 : v - 0.02;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ferrovox-make-preset-goldens DIR\n");
        return 2;
    }
    constexpr std::size_t kFrames = 4096;
    for (const auto& preset : presets::factoryPresets()) {
        const ParameterValues values = presets::presetValues(preset);
        for (const auto engine : {golden::Engine::Stereo, golden::Engine::Mono}) {
            const bool stereo = engine == golden::Engine::Stereo;
            golden::Scenario s;
            s.name = std::string(preset.id) + (stereo ? "-stereo" : "-mono");
            s.engine = engine;
            s.entryBits = 64;
            s.seeds = golden::kGlibcSeeds;
            s.callSizes.assign(kFrames / 512, 512);
            s.params.assign(values.begin(), values.end());
            s.input.push_back(material(kFrames, 0.0571, 0.311));
            if (stereo)
                s.input.push_back(material(kFrames, 0.0433, 0.197));
            s.output = golden::render(s);
            const std::string path = std::string(argv[1]) + "/" + s.name + ".fvg";
            if (!golden::write(path, s)) {
                std::fprintf(stderr, "%s: cannot write\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
