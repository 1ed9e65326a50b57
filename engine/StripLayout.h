// Compile-time channel layouts. The stereo strip runs two sides with a pan law and two linked
// noise states; the mono strip (one per channel in the mono plug-in) runs one side with its own
// band-gain curve, a plain fader gain and a single noise state.
#pragma once

#include <cstddef>

namespace ferrovox {

// The glided controls, in the order an update treats them.
enum class Smoothed : int {
    HighGain = 0,
    HmidGain,
    LmidGain,
    BassGain,
    HighSplitTrim,
    MidSplitTrim,
    BassSplitTrim,
    CompThreshold,
    CompDryMix,
    TapeDrive,
    LowpassCoeff,
    HipassCoeff,
    GainL, // stereo: left output gain; mono: FaderGain
    GainR, // stereo only
    FaderGain = GainL,
};

// Where a glided control's values sit in the smoothing's arrays.
constexpr std::size_t slot(Smoothed c) noexcept {
    return static_cast<std::size_t>(c);
}

struct StereoLayout {
    static constexpr int kSides = 2;
    static constexpr int kControls = 14;
};

struct MonoLayout {
    static constexpr int kSides = 1;
    static constexpr int kControls = 13;
};

} // namespace ferrovox
