/*
 * Replays a scenario on a newly constructed engine, one processing call for each entry of
 * `callSizes`, and returns the output widened to double. `render` picks the engine and sample
 * types from the scenario; `renderWith` does the work: seeds and parameters first, then input
 * conversion, the calls, and conversion back. The hooks run inside the loop, next to the engine
 * call.
 */
#include "EngineRender.h"

namespace ferrovox::golden {

namespace {
template <class Engine, class Sample>
std::vector<std::vector<double>> renderWith(const Scenario& s, bool inPlace, const CallHooks& hooks) {
    constexpr int kSides = Engine::kSides;
    Engine engine;
    // An engine with one side takes only seeds[0].
    std::array<std::uint32_t, kSides> seeds{};
    for (int i = 0; i < kSides; ++i)
        seeds[static_cast<std::size_t>(i)] = s.seeds[static_cast<std::size_t>(i)];
    engine.resetWithSeeds(seeds);

    PlainParams params;
    // Parameters the scenario does not give keep the defaults that PlainParams starts with.
    for (std::size_t i = 0; i < s.params.size() && i < params.v.size(); ++i)
        params.v[i] = s.params[i];

    const std::uint32_t frames = s.frames();
    std::vector<std::vector<Sample>> in(kSides, std::vector<Sample>(frames));
    std::vector<std::vector<Sample>> out(kSides, std::vector<Sample>(frames));
    for (int c = 0; c < kSides; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            in[static_cast<std::size_t>(c)][i] = static_cast<Sample>(s.input[static_cast<std::size_t>(c)][i]);

    std::uint32_t at = 0;
    for (std::uint32_t call = 0; call < s.callSizes.size(); ++call) {
        // `params` carries over between calls, so a change holds until a later one replaces it; of
        // two for the same index and call, the last in the list wins.
        for (const auto& ch : s.changes)
            if (ch.beforeCall == call && ch.index < params.v.size())
                params.v[ch.index] = ch.value;
        const Sample* ip[kSides];
        Sample* op[kSides];
        for (int c = 0; c < kSides; ++c) {
            ip[c] = in[static_cast<std::size_t>(c)].data() + at;
            // In place, both pointers are the same, so a call overwrites its own input and the
            // result is read from `in` afterwards.
            op[c] = (inPlace ? in : out)[static_cast<std::size_t>(c)].data() + at;
        }
        if (hooks.before)
            hooks.before();
        if constexpr (sizeof(Sample) == sizeof(float))
            engine.processReplacing(params, s.sampleRate, ip, op, s.callSizes[call]);
        else
            engine.processDoubleReplacing(params, s.sampleRate, ip, op, s.callSizes[call]);
        if (hooks.after)
            hooks.after();
        at += s.callSizes[call];
    }
    std::vector<std::vector<double>> result(kSides, std::vector<double>(frames));
    for (int c = 0; c < kSides; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            result[static_cast<std::size_t>(c)][i] =
                static_cast<double>((inPlace ? in : out)[static_cast<std::size_t>(c)][i]);
    return result;
}
} // namespace

std::vector<std::vector<double>> render(const Scenario& s, bool inPlace, const CallHooks& hooks) {
    if (s.engine == Engine::Mono)
        return s.entryBits == 32 ? renderWith<MonoStripEngine, float>(s, inPlace, hooks)
                                 : renderWith<MonoStripEngine, double>(s, inPlace, hooks);
    return s.entryBits == 32 ? renderWith<StripEngine, float>(s, inPlace, hooks)
                             : renderWith<StripEngine, double>(s, inPlace, hooks);
}

} // namespace ferrovox::golden
