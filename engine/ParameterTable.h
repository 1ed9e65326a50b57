// The strip's 22 controls, declared once. Every shell (VST, Audio Unit, LV2, CLAP, VST3, the
// renderer) and every generated file reads names, stable IDs, defaults, unit labels, kinds and
// symbols from this table; nothing restates them. Value texts are in ParameterText.h, the saved
// state in StateChunk.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ferrovox {

// Parameter index: the VST index, the stereo Audio Unit's parameter ID and the chunk order.
enum class Param : int {
    High = 0,
    HMid,
    LMid,
    Bass,
    HighF,
    HMidF,
    LMidF,
    BassF,
    Thresh,
    Attack,
    Release,
    InvWet,
    Input,
    ChaBus,
    Smooth,
    More,
    Lowpass,
    LowpasQ,
    Hipass,
    HipassQ,
    Pan,
    Fader,
};

inline constexpr int kNumParams = 22;     // stereo builds
inline constexpr int kNumMonoParams = 21; // mono build: no Pan, Fader at 20

// The part of the strip a control belongs to, for hosts that group controls (VST3 units). The
// input trim, Cha/Bus and Smooth act on the whole strip and sit in no part.
enum class ControlGroup : std::uint8_t {
    Strip,
    Eq,
    Compressor,
    Tape,
    Filters,
    Output,
};
inline constexpr std::array<std::string_view, 6> kControlGroupNames{"Strip", "EQ",      "Compressor",
                                                                    "Tape",  "Filters", "Output"};

// Every control is a continuous value from 0 to 1 and none is stepped, not even the two that
// choose a mode: Inv/Wet and Cha/Bus choose it by the side of 0.5 they are on and blend
// continuously within it.
struct ParameterInfo {
    Param id;
    // The ID that CLAP and VST3 hosts store in sessions and automation. Written out here, not
    // taken from the position, so it never changes with the table's order; the mono strip
    // uses the same ID for every control it shares with the stereo strip.
    std::uint32_t stableId;
    std::string_view name;   // host-visible name, at most 7 characters
    float defaultValue;      // 32-bit default (0.382 and 0.618 are the nearest floats)
    std::string_view label;  // unit label ("" for none): VST label, AU unit name, LV2 unit symbol
    std::string_view symbol; // lower-case LV2 port symbol, also accepted by the renderer
    ControlGroup group;

    constexpr bool hasUnit() const noexcept { return !label.empty(); }
};

inline constexpr std::array<ParameterInfo, kNumParams> kParameters{{
    {Param::High, 0, "High", 0.5f, "eq", "high", ControlGroup::Eq},
    {Param::HMid, 1, "HMid", 0.5f, "", "hmid", ControlGroup::Eq},
    {Param::LMid, 2, "LMid", 0.5f, "", "lmid", ControlGroup::Eq},
    {Param::Bass, 3, "Bass", 0.5f, "", "bass", ControlGroup::Eq},
    {Param::HighF, 4, "HighF", 0.5f, "freq", "highf", ControlGroup::Eq},
    {Param::HMidF, 5, "HMidF", 0.5f, "", "hmidf", ControlGroup::Eq},
    {Param::LMidF, 6, "LMidF", 0.5f, "", "lmidf", ControlGroup::Eq},
    {Param::BassF, 7, "BassF", 0.5f, "", "bassf", ControlGroup::Eq},
    {Param::Thresh, 8, "Thresh", 1.0f, "comp", "thresh", ControlGroup::Compressor},
    {Param::Attack, 9, "Attack", 0.382f, "", "attack", ControlGroup::Compressor},
    {Param::Release, 10, "Release", 0.618f, "", "release", ControlGroup::Compressor},
    {Param::InvWet, 11, "Inv/Wet", 1.0f, "", "inv_wet", ControlGroup::Compressor},
    {Param::Input, 12, "Input", 0.5f, "trim", "input", ControlGroup::Strip},
    {Param::ChaBus, 13, "Cha/Bus", 0.0f, "mode", "cha_bus", ControlGroup::Strip},
    {Param::Smooth, 14, "Smooth", 0.5f, "", "smooth", ControlGroup::Strip},
    {Param::More, 15, "More", 0.0f, "tape", "more", ControlGroup::Tape},
    {Param::Lowpass, 16, "Lowpass", 1.0f, "", "lowpass", ControlGroup::Filters},
    {Param::LowpasQ, 17, "LowpasQ", 0.0f, "", "lowpasq", ControlGroup::Filters},
    {Param::Hipass, 18, "Hipass", 0.0f, "", "hipass", ControlGroup::Filters},
    {Param::HipassQ, 19, "HipassQ", 0.0f, "", "hipassq", ControlGroup::Filters},
    {Param::Pan, 20, "Pan", 0.5f, "pan", "pan", ControlGroup::Output},
    {Param::Fader, 21, "Fader", 1.0f, "fader", "fader", ControlGroup::Output},
}};

constexpr int index(Param p) noexcept {
    return static_cast<int>(p);
}
constexpr const ParameterInfo& info(Param p) noexcept {
    return kParameters[static_cast<std::size_t>(p)];
}

// Each plug-in's controls in its host-facing order: the VST index, the Audio Unit parameter ID,
// the LV2 control port and the CLAP/VST3 list position all count in it.
// Stereo: every control, in index order.
inline constexpr std::array<Param, kNumParams> kStereoParameters = [] {
    std::array<Param, kNumParams> a{};
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = kParameters[i].id;
    return a;
}();
// Mono: stereo 0..19, then Fader as 20 (no Pan).
inline constexpr std::array<Param, kNumMonoParams> kMonoParameters{
    Param::High,   Param::HMid,    Param::LMid,   Param::Bass,   Param::HighF,   Param::HMidF,
    Param::LMidF,  Param::BassF,   Param::Thresh, Param::Attack, Param::Release, Param::InvWet,
    Param::Input,  Param::ChaBus,  Param::Smooth, Param::More,   Param::Lowpass, Param::LowpasQ,
    Param::Hipass, Param::HipassQ, Param::Fader,
};

// Mono parameter ID (position in kMonoParameters) of a control; Pan has none.
constexpr std::optional<int> monoId(Param p) noexcept {
    for (std::size_t i = 0; i < kMonoParameters.size(); ++i)
        if (kMonoParameters[i] == p)
            return static_cast<int>(i);
    return std::nullopt;
}

// The control with a stable ID, if any.
constexpr std::optional<Param> findStableId(std::uint32_t stableId) noexcept {
    for (const auto& p : kParameters)
        if (p.stableId == stableId)
            return p.id;
    return std::nullopt;
}

// Whether two texts are equal when ASCII letters are compared without case.
constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// Looks a control up by name, ignoring ASCII case ("thresh", "INV/WET").
std::optional<Param> findParameter(std::string_view name) noexcept;

} // namespace ferrovox
