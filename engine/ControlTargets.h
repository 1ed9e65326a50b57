// The targets of the glided controls: what each smoothing update computes from the controls.
// Powers written as cubes and squares are repeated multiplication; only the dry-mix curve and
// the filter coefficients call pow.
#pragma once

#include "IntervalTiming.h"

namespace ferrovox {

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

} // namespace ferrovox
