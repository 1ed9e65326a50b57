// The strip's 22 controls, declared once. Every shell (VST, Audio Unit, LV2, the renderer)
// reads names, defaults, unit labels and symbols from this table; nothing restates them.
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

// Audio Unit parameter units (values of kAudioUnitParameterUnit_*).
enum class AuUnit : std::uint32_t { Generic = 0, Custom = 26 };

struct ParameterInfo {
    Param id;
    std::string_view name;   // host-visible name, at most 7 characters
    float defaultValue;      // 32-bit default (0.382 and 0.618 are the nearest floats)
    std::string_view label;  // VST unit label and Audio Unit unit name ("" for none)
    AuUnit auUnit;           // Custom exactly where a label exists
    std::string_view code;   // three-letter code of the AU name constants (kParameter<code>Name)
    std::string_view symbol; // lower-case LV2 port symbol
};

inline constexpr std::array<ParameterInfo, kNumParams> kParameters{{
    {Param::High, "High", 0.5f, "eq", AuUnit::Custom, "HIG", "high"},
    {Param::HMid, "HMid", 0.5f, "", AuUnit::Generic, "HMG", "hmid"},
    {Param::LMid, "LMid", 0.5f, "", AuUnit::Generic, "LMG", "lmid"},
    {Param::Bass, "Bass", 0.5f, "", AuUnit::Generic, "BSG", "bass"},
    {Param::HighF, "HighF", 0.5f, "freq", AuUnit::Custom, "HIF", "highf"},
    {Param::HMidF, "HMidF", 0.5f, "", AuUnit::Generic, "HMF", "hmidf"},
    {Param::LMidF, "LMidF", 0.5f, "", AuUnit::Generic, "LMF", "lmidf"},
    {Param::BassF, "BassF", 0.5f, "", AuUnit::Generic, "BSF", "bassf"},
    {Param::Thresh, "Thresh", 1.0f, "comp", AuUnit::Custom, "THR", "thresh"},
    {Param::Attack, "Attack", 0.382f, "", AuUnit::Generic, "ATK", "attack"},
    {Param::Release, "Release", 0.618f, "", AuUnit::Generic, "RLS", "release"},
    {Param::InvWet, "Inv/Wet", 1.0f, "", AuUnit::Generic, "RAT", "inv_wet"},
    {Param::Input, "Input", 0.5f, "trim", AuUnit::Custom, "TRM", "input"},
    {Param::ChaBus, "Cha/Bus", 0.0f, "mode", AuUnit::Custom, "MDE", "cha_bus"},
    {Param::Smooth, "Smooth", 0.5f, "", AuUnit::Generic, "SMO", "smooth"},
    {Param::More, "More", 0.0f, "tape", AuUnit::Custom, "MOR", "more"},
    {Param::Lowpass, "Lowpass", 1.0f, "", AuUnit::Generic, "LOP", "lowpass"},
    {Param::LowpasQ, "LowpasQ", 0.0f, "", AuUnit::Generic, "LPQ", "lowpasq"},
    {Param::Hipass, "Hipass", 0.0f, "", AuUnit::Generic, "HIP", "hipass"},
    {Param::HipassQ, "HipassQ", 0.0f, "", AuUnit::Generic, "HPQ", "hipassq"},
    {Param::Pan, "Pan", 0.5f, "pan", AuUnit::Custom, "PAN", "pan"},
    {Param::Fader, "Fader", 1.0f, "fader", AuUnit::Custom, "FAD", "fader"},
}};

constexpr int index(Param p) noexcept {
    return static_cast<int>(p);
}
constexpr const ParameterInfo& info(Param p) noexcept {
    return kParameters[static_cast<std::size_t>(p)];
}

// The mono build's parameters in its own ID order: stereo 0..19, then Fader as 20.
inline constexpr std::array<Param, kNumMonoParams> kMonoParameters{
    Param::High,   Param::HMid,    Param::LMid,   Param::Bass,   Param::HighF,   Param::HMidF,
    Param::LMidF,  Param::BassF,   Param::Thresh, Param::Attack, Param::Release, Param::InvWet,
    Param::Input,  Param::ChaBus,  Param::Smooth, Param::More,   Param::Lowpass, Param::LowpasQ,
    Param::Hipass, Param::HipassQ, Param::Fader,
};

// Mono parameter ID of a control; Pan has none.
constexpr std::optional<int> monoId(Param p) noexcept {
    if (p == Param::Pan)
        return std::nullopt;
    if (p == Param::Fader)
        return kNumMonoParams - 1;
    return index(p);
}

// Looks a control up by name, ignoring ASCII case ("thresh", "INV/WET").
std::optional<Param> findParameter(std::string_view name) noexcept;

} // namespace ferrovox
