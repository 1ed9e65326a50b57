// FilterCascade: a chain of up to 28 identical two-state lowpass stages per side. The lowpass
// takes the last stage's output; the hipass subtracts the mean of all stage outputs from the
// signal. An inactive cascade zeroes its state once and passes the signal unchanged.
#pragma once

#include "Lanes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace ferrovox {

inline constexpr int kCascadeSlots = 29;
inline constexpr std::int32_t kMaxCascadeStages = 28;

// trunc(pow(Q * 3, 3) + 1): 1 stage at Q 0, 28 at Q 1; held to 1..28 for any other Q.
std::int32_t cascadeStageCount(double q) noexcept;

template <int Sides>
struct FilterCascade {
    std::array<std::array<double, kCascadeSlots>, Sides> level{};
    std::array<std::array<double, kCascadeSlots>, Sides> slope{};
    bool cleared = false;

    void reset() noexcept { *this = {}; }

    static double stage(double c, double x, double& lvl, double& slp) noexcept {
        const double a = (x - lvl) * c + (1.0 - c) * slp;
        slp = a;
        const double b = (a * c + lvl) * (1.0 - c);
        const double y = c * x + b;
        lvl = c * y + b;
        return y;
    }

    void clearOnce() noexcept {
        if (!cleared) {
            level = {};
            slope = {};
            cleared = true;
        }
    }

    // Hipass step: active while c > 0.
    void hipass(double c, std::int32_t stages, double (&x)[Sides]) noexcept {
        if (c > 0.0) {
            const double w = 1.0 / stages;
            for (int s = 0; s < Sides; ++s) {
                double in = x[s];
                double out = x[s];
                for (std::int32_t i = 0; i < stages; ++i) {
                    const double y = stage(c, in, level[s][i], slope[s][i]);
                    out = out - w * y;
                    in = y;
                }
                x[s] = out;
            }
            cleared = false;
        } else {
            clearOnce();
        }
    }

    // Lowpass step: active while c < 1.
    void lowpass(double c, std::int32_t stages, double (&x)[Sides]) noexcept {
        if (c < 1.0) {
            for (int s = 0; s < Sides; ++s) {
                double v = x[s];
                for (std::int32_t i = 0; i < stages; ++i)
                    v = stage(c, v, level[s][i], slope[s][i]);
                x[s] = v;
            }
            cleared = false;
        } else {
            clearOnce();
        }
    }
};

// A cascade's state in lanes (left and right side by side) for the span of one processing
// call: loaded from its FilterCascade before the first sample and stored back after the last.
// The stage arithmetic is FilterCascade::stage, with (1 - c) formed once per sample instead of
// twice, and the hipass share 1/n passed in instead of divided per sample.
template <int Sides>
struct CascadeLanes {
    using V = Lane<Sides>;
    std::array<V, kCascadeSlots> level{};
    std::array<V, kCascadeSlots> slope{};
    bool cleared = false;

    void load(const FilterCascade<Sides>& f) noexcept {
        for (int i = 0; i < kCascadeSlots; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if constexpr (Sides == 2) {
                level[k] = F64x2::of(f.level[0][k], f.level[1][k]);
                slope[k] = F64x2::of(f.slope[0][k], f.slope[1][k]);
            } else {
                level[k] = f.level[0][k];
                slope[k] = f.slope[0][k];
            }
        }
        cleared = f.cleared;
    }

    void store(FilterCascade<Sides>& f) const noexcept {
        for (int i = 0; i < kCascadeSlots; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if constexpr (Sides == 2) {
                f.level[0][k] = level[k].left();
                f.level[1][k] = level[k].right();
                f.slope[0][k] = slope[k].left();
                f.slope[1][k] = slope[k].right();
            } else {
                f.level[0][k] = level[k];
                f.slope[0][k] = slope[k];
            }
        }
        f.cleared = cleared;
    }

    static V stage(double c, double oneMinusC, V x, V& lvl, V& slp) noexcept {
        const V a = (x - lvl) * c + oneMinusC * slp;
        slp = a;
        const V b = (a * c + lvl) * oneMinusC;
        const V y = c * x + b;
        lvl = c * y + b;
        return y;
    }

    void clearOnce() noexcept {
        if (!cleared) {
            level = {};
            slope = {};
            cleared = true;
        }
    }

    // Hipass step, active while c > 0; share is 1.0 / stages.
    V hipass(double c, std::int32_t stages, double share, V x) noexcept {
        if (!(c > 0.0)) {
            clearOnce();
            return x;
        }
        const double oneMinusC = 1.0 - c;
        V in = x;
        V out = x;
        for (std::int32_t i = 0; i < stages; ++i) {
            const auto k = static_cast<std::size_t>(i);
            const V y = stage(c, oneMinusC, in, level[k], slope[k]);
            out = out - share * y;
            in = y;
        }
        cleared = false;
        return out;
    }

    // Lowpass step, active while c < 1.
    V lowpass(double c, std::int32_t stages, V x) noexcept {
        if (!(c < 1.0)) {
            clearOnce();
            return x;
        }
        const double oneMinusC = 1.0 - c;
        for (std::int32_t i = 0; i < stages; ++i) {
            const auto k = static_cast<std::size_t>(i);
            x = stage(c, oneMinusC, x, level[k], slope[k]);
        }
        cleared = false;
        return x;
    }
};

} // namespace ferrovox
