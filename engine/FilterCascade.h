// FilterCascade: a chain of up to 28 identical two-state lowpass stages per side. The lowpass
// takes the last stage's output; the hipass subtracts the mean of all stage outputs from the
// signal. An inactive cascade zeroes its state once and passes the signal unchanged.
#pragma once

#include <array>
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

} // namespace ferrovox
