// Compile-time channel layouts. The stereo strip runs two sides with a pan law and two linked
// noise states; the mono strip (one per channel in the mono plug-in) runs one side with its own
// band-gain curve, a plain fader gain and a single noise state.
#pragma once

namespace ferrovox {

// Indices of the glided controls, in the order an update treats them.
enum SmoothedIndex : int {
    kHighGain = 0,
    kHmidGain,
    kLmidGain,
    kBassGain,
    kHighSplitTrim,
    kMidSplitTrim,
    kBassSplitTrim,
    kCompThreshold,
    kCompDryMix,
    kTapeDrive,
    kLowpassCoeff,
    kHipassCoeff,
    kGainL, // stereo: left output gain; mono: faderGain
    kGainR, // stereo only
    kFaderGain = kGainL,
};

struct StereoLayout {
    static constexpr int kSides = 2;
    static constexpr int kControls = 14;
};

struct MonoLayout {
    static constexpr int kSides = 1;
    static constexpr int kControls = 13;
};

} // namespace ferrovox
