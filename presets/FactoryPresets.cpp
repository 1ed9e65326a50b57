#include "FactoryPresets.h"

#include <array>

namespace ferrovox::presets {

namespace {

// Band gains, Input and Pan sit at 0.5 for no change, Fader at 1; Thresh below 1 engages the
// compressor and Inv/Wet above 0.5 sets its wet share; Cha/Bus above 0.5 puts the bus curve on
// the input (the further, the stronger), at 0.5 or below the channel curve on the output; More
// above 0 drives the tape; Hipass above 0 and Lowpass below 1 engage the cascades, their Q
// controls adding stages.
constexpr std::array<PresetSetting, 0> kClean{};
constexpr std::array kBusGlue{
    PresetSetting{"Cha/Bus", 0.8f},  PresetSetting{"Thresh", 0.55f},  PresetSetting{"Attack", 0.35f},
    PresetSetting{"Release", 0.55f}, PresetSetting{"Inv/Wet", 0.75f},
};
constexpr std::array kVocalPresence{
    PresetSetting{"High", 0.58f},   PresetSetting{"HMid", 0.6f},     PresetSetting{"Bass", 0.46f},
    PresetSetting{"Hipass", 0.12f}, PresetSetting{"HipassQ", 0.3f},  PresetSetting{"Thresh", 0.6f},
    PresetSetting{"Attack", 0.25f}, PresetSetting{"Release", 0.45f}, PresetSetting{"Inv/Wet", 0.85f},
};
constexpr std::array kDrumPunch{
    PresetSetting{"Cha/Bus", 0.85f}, PresetSetting{"Thresh", 0.4f},  PresetSetting{"Attack", 0.55f},
    PresetSetting{"Release", 0.3f},  PresetSetting{"Inv/Wet", 0.8f}, PresetSetting{"Bass", 0.56f},
    PresetSetting{"High", 0.56f},    PresetSetting{"More", 0.2f},
};
constexpr std::array kTapeWarmth{
    PresetSetting{"More", 0.45f},   PresetSetting{"Input", 0.55f}, PresetSetting{"Lowpass", 0.85f},
    PresetSetting{"LowpasQ", 0.2f}, PresetSetting{"High", 0.48f},
};
constexpr std::array kBassTight{
    PresetSetting{"Hipass", 0.08f}, PresetSetting{"HipassQ", 0.5f},  PresetSetting{"LMid", 0.45f},
    PresetSetting{"Bass", 0.55f},   PresetSetting{"BassF", 0.4f},    PresetSetting{"Thresh", 0.5f},
    PresetSetting{"Attack", 0.4f},  PresetSetting{"Release", 0.35f}, PresetSetting{"Inv/Wet", 0.9f},
};
constexpr std::array kHipassCleanUp{
    PresetSetting{"Hipass", 0.18f},
    PresetSetting{"HipassQ", 0.6f},
};
constexpr std::array kMasteringTouch{
    PresetSetting{"Cha/Bus", 0.65f}, PresetSetting{"Thresh", 0.8f},  PresetSetting{"Attack", 0.45f},
    PresetSetting{"Release", 0.7f},  PresetSetting{"Inv/Wet", 0.6f}, PresetSetting{"More", 0.08f},
    PresetSetting{"High", 0.52f},
};

constexpr std::array kPresets{
    FactoryPreset{"clean-channel", "Clean Channel", "every control at its default", kClean},
    FactoryPreset{"bus-glue", "Gentle Bus Glue", "bus curve and slow, light compression to hold a mix",
                  kBusGlue},
    FactoryPreset{"vocal-presence", "Vocal Presence",
                  "lifted upper mids and air, rumble cut, even compression", kVocalPresence},
    FactoryPreset{"drum-bus-punch", "Drum Bus Punch",
                  "bus curve, firm compression with a late attack, a touch of tape", kDrumPunch},
    FactoryPreset{"tape-warmth", "Tape Warmth", "tape drive with a softened top", kTapeWarmth},
    FactoryPreset{"bass-tightening", "Bass Tightening",
                  "sub rumble cut, low mids thinned, the bass held steady", kBassTight},
    FactoryPreset{"hipass-clean-up", "High-Pass Clean-Up", "a steep high-pass and nothing else",
                  kHipassCleanUp},
    FactoryPreset{"mastering-touch", "Mastering Touch",
                  "a light bus curve, barely any compression, a hint of tape and air", kMasteringTouch},
};

// The index of the control of that name, or -1 (an index rather than a pointer: comparing
// pointers into the table is not a constant expression in every build).
constexpr int controlIndex(std::string_view name) noexcept {
    for (const auto& p : kParameters)
        if (p.name == name)
            return index(p.id);
    return -1;
}

// What every format's preset form relies on, checked where the table is compiled: each setting
// names a control exactly once with a value from 0 to 1; ids and names are unique, ids fit in
// file names and URIs, names in a VST program name.
static_assert(
    [] {
        for (std::size_t i = 0; i < kPresets.size(); ++i) {
            const auto& p = kPresets[i];
            if (p.id.empty() || p.name.empty() || p.name.size() > 24)
                return false;
            for (char c : p.id)
                if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
                    return false;
            for (char c : p.name)
                if (c < 0x20 || c > 0x7E || c == '/' || c == '\\' || c == '"' || c == ':')
                    return false;
            for (std::size_t j = 0; j < i; ++j)
                if (equalsIgnoringCase(kPresets[j].id, p.id) ||
                    equalsIgnoringCase(kPresets[j].name, p.name) ||
                    equalsIgnoringCase(kPresets[j].id, p.name) || equalsIgnoringCase(kPresets[j].name, p.id))
                    return false;
            for (std::size_t s = 0; s < p.settings.size(); ++s) {
                const auto& setting = p.settings[s];
                if (controlIndex(setting.control) < 0 || !(setting.value >= 0.0f && setting.value <= 1.0f))
                    return false;
                for (std::size_t t = 0; t < s; ++t)
                    if (p.settings[t].control == setting.control)
                        return false;
            }
        }
        return true;
    }(),
    "every factory preset has its own id and name and sets known controls within 0..1");

} // namespace

std::span<const FactoryPreset> factoryPresets() noexcept {
    return kPresets;
}

const FactoryPreset* findFactoryPreset(std::string_view idOrName) noexcept {
    for (const auto& p : kPresets)
        if (equalsIgnoringCase(p.id, idOrName) || equalsIgnoringCase(p.name, idOrName))
            return &p;
    return nullptr;
}

ParameterValues presetValues(const FactoryPreset& preset) noexcept {
    ParameterValues values{};
    for (const auto& p : kParameters)
        values[static_cast<std::size_t>(index(p.id))] = p.defaultValue;
    for (const auto& s : preset.settings)
        if (const int i = controlIndex(s.control); i >= 0) // always, checked above
            values[static_cast<std::size_t>(i)] = s.value;
    return values;
}

StateChunk presetChunk(const FactoryPreset& preset) noexcept {
    return encodeStateChunk(presetValues(preset));
}

} // namespace ferrovox::presets
