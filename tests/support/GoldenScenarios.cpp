// The golden scenarios: controls, call sizes, seeds and input of every golden render. The
// renders in tests/golden/ are these, run through the engine by ferrovox-make-golden.
#include "GoldenRender.h"

#include "ParameterTable.h"

#include <utility>

namespace ferrovox::golden {

namespace {
// Builds a full parameter vector with each default stored at its own parameter's index, so the
// result does not depend on the order of the kParameters table.
std::vector<float> defaults() {
    // Sized by the table, so every index(p.id) must be below kParameters.size(); the unchecked
    // writes here and in definitions() rely on that.
    std::vector<float> v(kParameters.size());
    for (const auto& p : kParameters)
        v[static_cast<std::size_t>(index(p.id))] = p.defaultValue;
    return v;
}

// Turns a Param into the plain number a ParamChange carries, the same index that picks its slot in
// Scenario::params.
ParamChange change(std::uint32_t beforeCall, Param p, float value) {
    return {beforeCall, static_cast<std::uint32_t>(index(p)), value};
}

// One row of the table in definitions(), before it is expanded into four scenarios that differ
// only in entry bits, seeds and name.
struct Base {
    std::string name;
    Engine engine;
    double rate;
    std::vector<std::uint32_t> calls;
    // Only departures from the defaults; a parameter not listed keeps its default, and if one is
    // listed twice the later value wins.
    std::vector<std::pair<Param, float>> settings;
    std::vector<ParamChange> changes;
    // Handed to testSignal; each row has its own number, so changing one alters the input of that
    // row's four scenarios.
    std::uint32_t variant;
};
} // namespace

// Filters the full set and keeps its order: Mono with 32 bits gives four names, from two rows
// times two seed sets. Widths other than 32 and 64 give an empty list.
std::vector<std::string> definitionNames(Engine engine, std::uint32_t entryBits) {
    std::vector<std::string> names;
    // Builds every scenario, input signal included, just to read the names, so each call costs as
    // much as definitions() itself.
    for (const auto& d : definitions())
        if (d.engine == engine && d.entryBits == entryBits)
            names.push_back(d.name);
    return names;
}

std::vector<Scenario> definitions() {
    // Uneven call sizes that still add up to 2048, the same total as 4 x 512 and 8 x 256 in the
    // other rows.
    const std::vector<std::uint32_t> odd{100, 37, 511, 1, 64, 300, 3, 1030, 2};
    const std::vector<Base> bases{
        {"defaults", Engine::Stereo, 44100.0, {512, 512, 512, 512}, {}, {}, 0},
        {"bus-glue",
         Engine::Stereo,
         48000.0,
         odd,
         {{Param::ChaBus, 0.9f},
          {Param::Thresh, 0.4f},
          {Param::Attack, 0.3f},
          {Param::Release, 0.5f},
          {Param::InvWet, 0.8f},
          {Param::High, 0.6f},
          {Param::Bass, 0.55f},
          {Param::Smooth, 0.1f}},
         {},
         1},
        {"tape-push",
         Engine::Stereo,
         44100.0,
         {256, 256, 256, 256, 256, 256, 256, 256},
         {{Param::More, 0.7f},
          {Param::Input, 0.65f},
          {Param::Hipass, 0.25f},
          {Param::HipassQ, 0.4f},
          {Param::Lowpass, 0.7f},
          {Param::LowpasQ, 0.5f},
          {Param::Pan, 0.3f},
          {Param::Fader, 0.8f},
          {Param::Smooth, 0.0f},
          {Param::ChaBus, 0.2f}},
         {change(3, Param::More, 1.0f), change(3, Param::Thresh, 0.5f), change(5, Param::Hipass, 0.0f)},
         2},
        {"inverse-comp",
         Engine::Stereo,
         96000.0,
         odd,
         {{Param::InvWet, 0.2f},
          {Param::Thresh, 0.3f},
          {Param::Attack, 0.0f},
          {Param::Release, 0.2f},
          {Param::ChaBus, 0.5f},
          {Param::HighF, 0.8f},
          {Param::HMidF, 0.1f},
          {Param::LMidF, 0.2f},
          {Param::BassF, 0.9f},
          {Param::Smooth, 0.15f}},
         {},
         3},
        {"everything",
         Engine::Stereo,
         44100.0,
         odd,
         {{Param::ChaBus, 1.0f},
          {Param::Thresh, 0.1f},
          {Param::InvWet, 0.0f},
          {Param::More, 1.0f},
          {Param::HipassQ, 1.0f},
          {Param::LowpasQ, 1.0f},
          {Param::Hipass, 0.5f},
          {Param::Lowpass, 0.3f},
          {Param::Smooth, 0.05f},
          {Param::High, 1.0f},
          {Param::HMid, 0.0f},
          {Param::LMid, 0.8f},
          {Param::Bass, 0.2f}},
         {},
         4},
        {"mono-defaults", Engine::Mono, 44100.0, {512, 512, 512, 512}, {}, {}, 5},
        {"mono-strip",
         Engine::Mono,
         48000.0,
         odd,
         {{Param::More, 0.6f},
          {Param::Thresh, 0.35f},
          {Param::InvWet, 0.7f},
          {Param::ChaBus, 0.8f},
          {Param::Hipass, 0.2f},
          {Param::Lowpass, 0.6f},
          {Param::LowpasQ, 0.3f},
          {Param::Smooth, 0.1f},
          {Param::Fader, 0.9f},
          {Param::High, 0.7f}},
         {change(4, Param::InvWet, 0.3f)},
         6},
    };
    // Seven rows times two widths times two seed sets make 28 scenarios, starting with
    // defaults-f32-glibc, defaults-f32-msvcrt, defaults-f64-glibc.
    std::vector<Scenario> out;
    for (const auto& b : bases) {
        for (std::uint32_t bits : {32u, 64u}) {
            for (int seedSet = 0; seedSet < 2; ++seedSet) {
                Scenario s;
                s.engine = b.engine;
                s.entryBits = bits;
                // This choice and the name suffix below test seedSet separately and must agree, or
                // a render would carry the wrong seed label.
                s.seeds = seedSet == 0 ? kGlibcSeeds : kMsvcrtSeeds;
                s.name = b.name + (bits == 32 ? "-f32" : "-f64") + (seedSet == 0 ? "-glibc" : "-msvcrt");
                s.sampleRate = b.rate;
                s.callSizes = b.calls;
                // Defaults go in first, because the row's settings then overwrite single slots of
                // this full-size vector.
                s.params = defaults();
                for (auto [p, v] : b.settings)
                    s.params[static_cast<std::size_t>(index(p))] = v;
                s.changes = b.changes;
                // Comes after the other fields because the signal's dimensions and rate are read
                // from the scenario being filled.
                s.input = testSignal(s.channels(), s.frames(), s.sampleRate, b.variant);
                out.push_back(std::move(s));
            }
        }
    }
    return out;
}

} // namespace ferrovox::golden
