// Runs a golden scenario through the engine itself: the reference every shell is held to.
#pragma once

#include "GoldenRender.h"

#include "StripEngine.h"

#include <array>
#include <functional>
#include <vector>

namespace ferrovox::golden {

// A plain (single-threaded) parameter source for tests.
struct PlainParams {
    std::array<float, kNumParams> v{};
    PlainParams() {
        for (const auto& p : kParameters)
            v[static_cast<std::size_t>(p.id)] = p.defaultValue;
    }
    float get(Param p) const noexcept { return v[static_cast<std::size_t>(p)]; }
    void set(Param p, float x) noexcept { v[static_cast<std::size_t>(p)] = x; }
};

// Called just before and just after every processing call of a render (the samples are
// converted outside them).
struct CallHooks {
    std::function<void()> before, after;
};

// Renders `s.input` into `s.output`; `inPlace` processes in the input buffers.
std::vector<std::vector<double>> render(const Scenario& s, bool inPlace = false, const CallHooks& hooks = {});

} // namespace ferrovox::golden
