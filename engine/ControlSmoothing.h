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
    // The controls' points, one array per point (padded to whole lane pairs), so an evaluation
    // blends two controls per register.
    static constexpr int kSlots = (Layout::kControls + 1) / 2 * 2;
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
    template <class Params>
    void tick(const IntervalTiming& timing, const Params& params, const SplitTerms& terms, double rateScale,
              double& thresholdRoot) noexcept {
        phase = timing.step + phase;
        if (phase > timing.threshold)
            update(params, terms, rateScale, thresholdRoot);
        evaluate();
    }

    // current = 0.5 * bezierBlend(oldest, middle, newest, phase) for every control.
    void evaluate() noexcept {
        const BlendWeights w(phase);
        for (int i = 0; i < kSlots; i += 2) {
            const auto k = static_cast<std::size_t>(i);
            const F64x2 v = 0.5 * bezierBlend(F64x2::load(&oldest[k]), F64x2::load(&middle[k]),
                                              F64x2::load(&newest[k]), w);
            v.store(&current[k]);
        }
    }

    template <class Params>
    void update(const Params& params, const SplitTerms& terms, double rateScale,
                double& thresholdRoot) noexcept {
        oldest = middle;
        middle = newest;
        phase = 0.0;
        targets.compute(params, terms, rateScale, newest.data(), thresholdRoot);
    }
};

} // namespace ferrovox
