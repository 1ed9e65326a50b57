// The texts CLAP and VST3 hosts show for a control value, and the reading of typed values.
// The display is the VST build's ("0.500000"); formats without a unit field show the control's
// unit label after it ("0.500000 eq").
#pragma once

#include "ParameterTable.h"
#include "ParameterText.h"

#include <optional>
#include <string_view>

namespace ferrovox::plugin {

inline constexpr std::size_t kMaxLabelChars = 8;

// Copies at most room - 1 characters of `src` into a host's buffer and terminates it.
inline void copyText(char* dst, std::size_t room, std::string_view src) noexcept {
    if (!dst || room == 0)
        return;
    const std::size_t n = src.size() < room - 1 ? src.size() : room - 1;
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = src[i];
    dst[n] = '\0';
}

// The display of a value a host asks about, clamped to 0..1 as it would be stored; nothing for NaN.
std::optional<ValueText> displayText(double value) noexcept;

struct LabelledText {
    char chars[kValueTextChars + 1 + kMaxLabelChars + 1] = {};
    std::string_view view() const noexcept { return chars; }
};

// The display, then a blank and the control's label when it has one.
std::optional<LabelledText> labelledText(Param p, double value) noexcept;

// A typed value: a number from 0 to 1 (see parseValueText), optionally followed by the
// control's label in any case ("0.25", " 0.25 EQ "). Anything else gives nothing.
std::optional<float> parseTypedValue(Param p, std::string_view text) noexcept;

// A typed switch (the VST3 bypass): "on" or "1" is true, "off" or "0" false, in any case and
// with blanks around. Anything else gives nothing.
std::optional<bool> parseSwitchText(std::string_view text) noexcept;

} // namespace ferrovox::plugin
