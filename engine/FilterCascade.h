// FilterCascade: a chain of up to 28 identical two-state lowpass stages per side. The lowpass
// takes the last stage's output; the hipass subtracts the mean of all stage outputs from the
// signal. An inactive cascade zeroes its state once and passes the signal unchanged.
#pragma once

#include "Lanes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ferrovox {

inline constexpr int kCascadeSlots = 29;
inline constexpr std::int32_t kMaxCascadeStages = 28;

// trunc(pow(Q * 3, 3) + 1): 1 stage at Q 0, 28 at Q 1; held to 1..28 for any other Q.
std::int32_t cascadeStageCount(double q) noexcept;

// A cascade's state as it is kept between calls: per side, one level and one slope per stage.
template <int Sides> struct FilterCascade {
    std::array<std::array<double, kCascadeSlots>, Sides> level{};
    std::array<std::array<double, kCascadeSlots>, Sides> slope{};
    bool cleared = false;
};

// A cascade's state in lanes (left and right side by side) for the span of one processing
// call: loaded from its FilterCascade before the first sample and stored back after the last.
//
// One stage with coefficient c, input x and that stage's level and slope:
//   a = (x - level) * c + (1 - c) * slope;  slope = a;  b = (a * c + level) * (1 - c);
//   y = c * x + b;  level = c * y + b;  the output is y.
// The lowpass passes the signal through stages 0..n-1 and takes the last output; the hipass
// runs them on a copy and subtracts 1/n of every stage's output from the signal. Here (1 - c)
// is formed once per frame instead of twice per stage, and 1/n once per call.
template <int Sides> struct CascadeLanes {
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

    // A chunk of frames through the hipass step: runs of frames with c > 0 go stage by stage,
    // every other frame clears the state once (as the per-frame step does) and passes. c holds
    // each frame's coefficient, cLanes and oneMinusC c and 1 - c in every lane, share 1 / stages.
    void hipassFrames(const double* c, const V* cLanes, const V* oneMinusC, std::int32_t stages, double share,
                      V* x, V* scratch, int frames) noexcept {
        int f = 0;
        while (f < frames) {
            if (!(c[f] > 0.0)) {
                clearOnce();
                ++f;
                continue;
            }
            int end = f + 1;
            while (end < frames && c[end] > 0.0)
                ++end;
            for (int k = f; k < end; ++k)
                scratch[k] = x[k];
            runFrames<true>(cLanes + f, oneMinusC + f, stages, share, scratch + f, x + f, end - f);
            cleared = false;
            f = end;
        }
    }

    // A chunk of frames through the lowpass step: runs of frames with c < 1 go stage by stage.
    void lowpassFrames(const double* c, const V* cLanes, const V* oneMinusC, std::int32_t stages, V* x,
                       int frames) noexcept {
        int f = 0;
        while (f < frames) {
            if (!(c[f] < 1.0)) {
                clearOnce();
                ++f;
                continue;
            }
            int end = f + 1;
            while (end < frames && c[end] < 1.0)
                ++end;
            runFrames<false>(cLanes + f, oneMinusC + f, stages, 0.0, x + f, nullptr, end - f);
            cleared = false;
            f = end;
        }
    }

  private:
    void clearOnce() noexcept {
        if (!cleared) {
            level = {};
            slope = {};
            cleared = true;
        }
    }

    // The steps over a run of frames, stage by stage. Stage i of frame f needs stage i - 1 of
    // frame f and stage i of frame f - 1, nothing else, so the stages may run over the frames in
    // any order that keeps those two: here groups of up to four stages move over the frames in a
    // diagonal, stage i + g one frame behind stage i + g - 1, which gives the processor four
    // independent recurrences at a time instead of one chain through all the stages of a frame.
    // c and oneMinusC hold each frame's coefficient and 1 - c in both lanes; x holds each
    // frame's value between groups, out (hipass) the signal with each stage's share removed in
    // stage order.
    template <bool Hipass>
    void runFrames(const V* c, const V* oneMinusC, std::int32_t stages, double share, V* x, V* out,
                   int frames) noexcept {
        std::int32_t first = 0;
        for (; first + 4 <= stages; first += 4)
            runGroup<4, Hipass>(first, c, oneMinusC, share, x, out, frames);
        switch (stages - first) {
        case 3:
            runGroup<3, Hipass>(first, c, oneMinusC, share, x, out, frames);
            break;
        case 2:
            runGroup<2, Hipass>(first, c, oneMinusC, share, x, out, frames);
            break;
        case 1:
            runGroup<1, Hipass>(first, c, oneMinusC, share, x, out, frames);
            break;
        default:
            break;
        }
    }

    static V stage(V c, V oneMinusC, V x, V& lvl, V& slp) noexcept {
        const V a = (x - lvl) * c + oneMinusC * slp;
        slp = a;
        const V b = (a * c + lvl) * oneMinusC;
        const V y = c * x + b;
        lvl = c * y + b;
        return y;
    }

    template <int G, bool Hipass>
    void runGroup(std::int32_t first, const V* c, const V* oneMinusC, double share, V* x, V* out,
                  int frames) noexcept {
        V lvl[G], slp[G];
        for (int g = 0; g < G; ++g) {
            lvl[g] = level[static_cast<std::size_t>(first + g)];
            slp[g] = slope[static_cast<std::size_t>(first + g)];
        }
        // One diagonal step: stage g takes frame t - g, whose value stage g - 1 left in x[f]
        // in the previous step.
        auto diagonal = [&](int t, auto checked) {
            for (int g = 0; g < G; ++g) {
                const int f = t - g;
                if constexpr (decltype(checked)::value)
                    if (f < 0 || f >= frames)
                        continue;
                const V y = stage(c[f], oneMinusC[f], x[f], lvl[g], slp[g]);
                x[f] = y;
                if constexpr (Hipass)
                    out[f] = out[f] - share * y;
            }
        };
        int t = 0;
        for (; t < G - 1; ++t)
            diagonal(t, std::true_type{});
        for (; t < frames; ++t)
            diagonal(t, std::false_type{});
        for (; t < frames + G - 1; ++t)
            diagonal(t, std::true_type{});
        for (int g = 0; g < G; ++g) {
            level[static_cast<std::size_t>(first + g)] = lvl[g];
            slope[static_cast<std::size_t>(first + g)] = slp[g];
        }
    }
};

} // namespace ferrovox
