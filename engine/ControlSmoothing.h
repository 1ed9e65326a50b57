// The bank of glided controls (14 in the stereo strip, 13 in the mono strip) and their shared
// phase. Every N samples of the stream an update shifts each control's points and takes new
// targets from the controls; in between each value glides along bezierBlend.
#pragma once

#include "BandSplitEq.h"
#include "ControlTargets.h"
#include "ParameterTable.h"
#include "SmoothedControl.h"
#include "StripLayout.h"

#include <array>
#include <cmath>

namespace ferrovox {

template <class Layout>
struct ControlSmoothing {
    std::array<SmoothedControl, Layout::kControls> controls{};
    double phase = 0.0; // smoothPhase

    void reset() noexcept { *this = {}; }

    double operator[](int i) const noexcept { return controls[static_cast<std::size_t>(i)].current; }

    // One tick: advance the phase, update when it passes the threshold, then evaluate every
    // control at the (possibly reset) phase. thresholdRoot follows each new compThreshold target.
    template <class Params>
    void tick(const IntervalTiming& timing, const Params& params, const SplitTerms& terms, double rateScale,
              double& thresholdRoot) noexcept {
        phase = timing.step + phase;
        if (phase > timing.threshold)
            update(params, terms, rateScale, thresholdRoot);
        for (auto& c : controls)
            c.evaluate(phase);
    }

    template <class Params>
    void update(const Params& params, const SplitTerms& terms, double rateScale, double& thresholdRoot) noexcept {
        for (auto& c : controls)
            c.shift();
        phase = 0.0;

        auto read = [&](Param p) { return static_cast<double>(params.get(p)); };
        auto bandGain = [](double v) {
            if constexpr (Layout::kSides == 1)
                return monoBandGainTarget(v);
            else
                return bandGainTarget(v);
        };
        controls[kHighGain].newest = bandGain(read(Param::High));
        controls[kHmidGain].newest = bandGain(read(Param::HMid));
        controls[kLmidGain].newest = bandGain(read(Param::LMid));
        controls[kBassGain].newest = bandGain(read(Param::Bass));
        controls[kHighSplitTrim].newest = splitTrimTarget(terms.hmid, terms.high);
        controls[kMidSplitTrim].newest = splitTrimTarget(terms.lmid, terms.hmid);
        controls[kBassSplitTrim].newest = splitTrimTarget(terms.bass, terms.lmid);
        controls[kCompThreshold].newest = compThresholdTarget(read(Param::Thresh));
        thresholdRoot = std::sqrt(controls[kCompThreshold].newest);
        controls[kCompDryMix].newest = compDryMixTarget(read(Param::InvWet));
        controls[kTapeDrive].newest = tapeDriveTarget(read(Param::More));
        controls[kLowpassCoeff].newest = lowpassCoeffTarget(read(Param::Lowpass), rateScale);
        controls[kHipassCoeff].newest = hipassCoeffTarget(read(Param::Hipass), rateScale);
        const double fader = read(Param::Fader);
        if constexpr (Layout::kSides == 1) {
            controls[kFaderGain].newest = faderGainTarget(fader);
        } else {
            // Pan is read once per output gain, as a host may change it in between.
            controls[kGainL].newest = gainLTarget(read(Param::Pan), fader);
            controls[kGainR].newest = gainRTarget(read(Param::Pan), fader);
        }
    }
};

} // namespace ferrovox
