// The bank of glided controls (14 in the stereo strip, 13 in the mono strip) and their shared
// phase. Every N samples of the stream an update shifts each control's points and takes new
// targets from the controls; in between each value glides along bezierBlend.
#pragma once

#include "BandSplitEq.h"
#include "ControlTargets.h"
#include "Lanes.h"
#include "LastResult.h"
#include "ParameterTable.h"
#include "SmoothedControl.h"
#include "StripLayout.h"

#include <array>
#include <cmath>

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
    // The targets that call pow or sin, reused while their controls stay put.
    LastResult<double, 1> dryMixTarget;
    LastResult<double, 2> lowpassTarget;
    LastResult<double, 2> hipassTarget;
    LastResult<double, 2> gainLeftTarget;
    LastResult<double, 2> gainRightTarget;

    void reset() noexcept { *this = {}; }

    double operator[](int i) const noexcept { return current[static_cast<std::size_t>(i)]; }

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

        auto read = [&](Param p) { return static_cast<double>(params.get(p)); };
        auto bandGain = [](double v) {
            if constexpr (Layout::kSides == 1)
                return monoBandGainTarget(v);
            else
                return bandGainTarget(v);
        };
        newest[kHighGain] = bandGain(read(Param::High));
        newest[kHmidGain] = bandGain(read(Param::HMid));
        newest[kLmidGain] = bandGain(read(Param::LMid));
        newest[kBassGain] = bandGain(read(Param::Bass));
        newest[kHighSplitTrim] = splitTrimTarget(terms.hmid, terms.high);
        newest[kMidSplitTrim] = splitTrimTarget(terms.lmid, terms.hmid);
        newest[kBassSplitTrim] = splitTrimTarget(terms.bass, terms.lmid);
        newest[kCompThreshold] = compThresholdTarget(read(Param::Thresh));
        thresholdRoot = std::sqrt(newest[kCompThreshold]);
        newest[kCompDryMix] = dryMixTarget(compDryMixTarget, read(Param::InvWet));
        newest[kTapeDrive] = tapeDriveTarget(read(Param::More));
        newest[kLowpassCoeff] = lowpassTarget(lowpassCoeffTarget, read(Param::Lowpass), rateScale);
        newest[kHipassCoeff] = hipassTarget(hipassCoeffTarget, read(Param::Hipass), rateScale);
        const double fader = read(Param::Fader);
        if constexpr (Layout::kSides == 1) {
            newest[kFaderGain] = faderGainTarget(fader);
        } else {
            // Pan is read once per output gain, as a host may change it in between.
            newest[kGainL] = gainLeftTarget(gainLTarget, read(Param::Pan), fader);
            newest[kGainR] = gainRightTarget(gainRTarget, read(Param::Pan), fader);
        }
    }
};

} // namespace ferrovox
