/*
 * Maps control positions to the values the glided controls move towards, plus the interval between
 * those moves. Each function depends on its arguments alone, which lets SmoothingTargets reuse the
 * costly pow and sin results while the arguments stay the same.
 */
#include "ControlTargets.h"

#include "PortableMath.h"

#include <cmath>

namespace ferrovox {
FERROVOX_ISA_BEGIN

namespace {
constexpr double kPhi = 1.618033988749895;
constexpr double kInversePhi = 0.6180339887498949;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPanLaw = 1.414213562373094; // just below sqrt(2): centre gains 0.9999999999999992

double cube(double a) noexcept {
    return (a * a) * a;
}
} // namespace

IntervalTiming smoothingTiming(double smooth, double rateScale) noexcept {
    // The floor keeps the interval positive when Smooth is 1 and the cube is 0; Smooth 0 at
    // rateScale 1 gives 0.015625.
    const double x = std::fmax(cube((1.0 - smooth) * 0.25) / rateScale, 1e-5);
    return intervalTiming(x);
}

double bandGainTarget(double v) noexcept {
    return (cube(v + 0.5) + 3.0) * 0.25;
}
double monoBandGainTarget(double v) noexcept {
    return (cube(v + 0.5) + 2.0) * 0.3333333;
}
double splitTrimTarget(double upperTerm, double lowerTerm) noexcept {
    return (upperTerm - lowerTerm) * 0.1666666 + 0.84;
}
double compThresholdTarget(double thresh) noexcept {
    const double a = thresh + kInversePhi;
    return (a * a) * kPhi;
}
double compDryMixTarget(double invWet) noexcept {
    // Peaks at 1 for 0.5 and falls to 0 at both ends; beyond 0 to 1 the base turns negative and
    // pow yields NaN.
    return math::pow(1.0 - 2.0 * std::fabs(invWet - 0.5), kPhi);
}
double tapeDriveTarget(double more) noexcept {
    return more * 3.0 + 1.0;
}
double lowpassCoeffTarget(double lowpass, double rateScale) noexcept {
    return math::pow(std::fmax(lowpass, 0.002), rateScale);
}
double hipassCoeffTarget(double hipass, double rateScale) noexcept {
    // At rateScale 1 the exponent is 3, so 0.5 becomes 0.125.
    return math::pow(hipass, rateScale + 2.0);
}
double gainLTarget(double pan, double fader) noexcept {
    // Pan 0 gives about 1.414 at full fader, Pan 1 gives 0; gainRTarget mirrors this.
    return math::sin(kHalfPi - pan * kHalfPi) * ((fader * fader) * kPanLaw);
}
double gainRTarget(double pan, double fader) noexcept {
    return math::sin(pan * kHalfPi) * ((fader * fader) * kPanLaw);
}
double faderGainTarget(double fader) noexcept {
    return fader * fader;
}

FERROVOX_ISA_END
} // namespace ferrovox
