// The targets of the glided controls: what each smoothing update computes from the controls.
// Powers written as cubes and squares are repeated multiplication; only the dry-mix curve and
// the filter coefficients call pow, the output gains sin.
#pragma once

#include "BandSplitEq.h"
#include "InstructionSetNamespace.h"
#include "IntervalTiming.h"
#include "LastResult.h"
#include "ParameterTable.h"
#include "StripLayout.h"

#include <cmath>

namespace ferrovox {
FERROVOX_ISA_BEGIN

// Smoothing interval from Smooth: max(((1 - Smooth) * 0.25)^3 / rateScale, 1e-5). N <= 99999.
IntervalTiming smoothingTiming(double smooth, double rateScale) noexcept;

double bandGainTarget(double v) noexcept;     // ((v + 0.5)^3 + 3) * 0.25, 1.0 at 0.5
double monoBandGainTarget(double v) noexcept; // ((v + 0.5)^3 + 2) * 0.3333333, just below 1 at 0.5
// (upperTerm - lowerTerm) * 0.1666666 + 0.84, e.g. highSplitTrim from (hmidTerm, highTerm).
double splitTrimTarget(double upperTerm, double lowerTerm) noexcept;
double compThresholdTarget(double thresh) noexcept;                   // (Thresh + 1/phi)^2 * phi
double compDryMixTarget(double invWet) noexcept;                      // (1 - 2|Inv/Wet - 0.5|)^phi
double tapeDriveTarget(double more) noexcept;                         // More * 3 + 1
double lowpassCoeffTarget(double lowpass, double rateScale) noexcept; // max(Lowpass, 0.002)^rateScale
double hipassCoeffTarget(double hipass, double rateScale) noexcept;   // Hipass^(rateScale + 2)
double gainLTarget(double pan, double fader) noexcept;
double gainRTarget(double pan, double fader) noexcept;
double faderGainTarget(double fader) noexcept; // mono: Fader * Fader, no pan law

// One update's targets, every control read at the moment it is needed, in table order (a host
// may change a control in between). The split trims come from the call's split terms. The
// targets that call pow or sin go through Memo slots: LastResult reuses the result while its
// arguments stay the same bits.
template <class Layout, template <class, int> class Memo = LastResult> struct SmoothingTargets {
    Memo<double, 1> dryMix;
    Memo<double, 2> lowpass;
    Memo<double, 2> hipass;
    Memo<double, 2> gainLeft;
    Memo<double, 2> gainRight;

    // Writes each control's new target to newest[slot(control)]; thresholdRoot follows the
    // compThreshold target.
    template <class Params>
    void compute(const Params& params, const SplitTerms& terms, double rateScale, double* newest,
                 double& thresholdRoot) noexcept {
        auto read = [&](Param p) { return static_cast<double>(params.get(p)); };
        auto set = [newest](Smoothed c, double v) { newest[slot(c)] = v; };
        auto bandGain = [](double v) {
            if constexpr (Layout::kSides == 1)
                return monoBandGainTarget(v);
            else
                return bandGainTarget(v);
        };
        set(Smoothed::HighGain, bandGain(read(Param::High)));
        set(Smoothed::HmidGain, bandGain(read(Param::HMid)));
        set(Smoothed::LmidGain, bandGain(read(Param::LMid)));
        set(Smoothed::BassGain, bandGain(read(Param::Bass)));
        set(Smoothed::HighSplitTrim, splitTrimTarget(terms.hmid, terms.high));
        set(Smoothed::MidSplitTrim, splitTrimTarget(terms.lmid, terms.hmid));
        set(Smoothed::BassSplitTrim, splitTrimTarget(terms.bass, terms.lmid));
        const double threshold = compThresholdTarget(read(Param::Thresh));
        set(Smoothed::CompThreshold, threshold);
        thresholdRoot = std::sqrt(threshold);
        set(Smoothed::CompDryMix, dryMix(compDryMixTarget, read(Param::InvWet)));
        set(Smoothed::TapeDrive, tapeDriveTarget(read(Param::More)));
        set(Smoothed::LowpassCoeff, lowpass(lowpassCoeffTarget, read(Param::Lowpass), rateScale));
        set(Smoothed::HipassCoeff, hipass(hipassCoeffTarget, read(Param::Hipass), rateScale));
        const double fader = read(Param::Fader);
        if constexpr (Layout::kSides == 1) {
            set(Smoothed::FaderGain, faderGainTarget(fader));
        } else {
            set(Smoothed::GainL, gainLeft(gainLTarget, read(Param::Pan), fader));
            set(Smoothed::GainR, gainRight(gainRTarget, read(Param::Pan), fader));
        }
    }
};

FERROVOX_ISA_END
} // namespace ferrovox
