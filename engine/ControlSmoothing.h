// The bank of glided controls (14 in the stereo strip, 13 in the mono strip) and their shared
// phase. Every N samples of the stream an update shifts each control's points and takes new
// targets from the controls; in between each value glides along bezierBlend.
#pragma once

#include "BandSplitEq.h"
#include "BezierBlend.h"
#include "ControlTargets.h"
#include "Lanes.h"
#include "StripLayout.h"

#include <array>

namespace ferrovox {

template <class Layout> struct ControlSmoothing {
    // The controls' points, one array per point (padded to whole groups of four, the unused
    // slots staying zero), so an evaluation blends two or four controls per register.
    static constexpr int kSlots = (Layout::kControls + 3) / 4 * 4;
    alignas(16) std::array<double, kSlots> newest{};
    alignas(16) std::array<double, kSlots> middle{};
    alignas(16) std::array<double, kSlots> oldest{};
    alignas(16) std::array<double, kSlots> current{};
    double phase = 0.0; // smoothPhase
    SmoothingTargets<Layout> targets;

    // The value the stages read in the present sample.
    double operator[](Smoothed c) const noexcept { return current[slot(c)]; }

    // One tick: advance the phase, update when it passes the threshold, then evaluate every
    // control at the (possibly reset) phase. thresholdRoot follows each new compThreshold target.
    // W: the lane type the controls are blended in (two or four per register).
    template <class W = F64x2, class Params>
    FERROVOX_LANES_INLINE void tick(const IntervalTiming& timing, const Params& params,
                                    const SplitTerms& terms, double rateScale,
                                    double& thresholdRoot) noexcept {
        phase = timing.step + phase;
        if (phase > timing.threshold)
            update(params, terms, rateScale, thresholdRoot);
        evaluate<W>();
    }

    // current = 0.5 * bezierBlend(oldest, middle, newest, phase) for every control.
    template <class W = F64x2> FERROVOX_LANES_INLINE void evaluate() noexcept {
        const BlendWeights w(phase);
        constexpr int kLanes = sizeof(W) / sizeof(double);
        for (int i = 0; i < kSlots; i += kLanes) {
            const auto k = static_cast<std::size_t>(i);
            const W v = 0.5 * bezierBlend(W::load(&oldest[k]), W::load(&middle[k]), W::load(&newest[k]), w);
            v.store(&current[k]);
        }
    }

    template <class Params>
    [[gnu::noinline]] void update(const Params& params, const SplitTerms& terms, double rateScale,
                                  double& thresholdRoot) noexcept {
        oldest = middle;
        middle = newest;
        phase = 0.0;
        targets.compute(params, terms, rateScale, newest.data(), thresholdRoot);
    }
};

} // namespace ferrovox
