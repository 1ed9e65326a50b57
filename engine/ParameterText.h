// The texts hosts show for control values, and the reading of values a user types.
//
// Display: the raw normalised value with no scaling and no unit, as a fixed budget of
// characters: the integer digits, a point, then the fraction's digits truncated (not rounded)
// to fill the budget. With the budget of 8 every format uses and a magnitude below 1,000,000
// the text has exactly 8 characters: 0.5 gives "0.500000", 0.382f gives "0.381999".
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace ferrovox {

inline constexpr std::size_t kValueTextChars = 8;

struct ValueText {
    char chars[kValueTextChars + 1] = {};
    std::string_view view() const noexcept { return chars; }
};

// The display text of a control value (budget 8).
ValueText valueText(float value) noexcept;

// The same conversion into `text` with a budget of `budget` characters (at most budget + 1
// bytes are written, the last a terminating zero). An integer part that does not fit gives
// "overflow", a non-finite value "nan", "inf" or "-inf", each cut to the budget.
void formatValueText(float value, char* text, std::size_t budget) noexcept;

// A typed control value: a decimal number (optional sign, fraction, exponent) from 0 to 1,
// with blanks around it allowed; the display texts read back as the values they show. Numbers
// too small for a float read as 0. Anything else, and numbers outside 0..1, give nothing.
std::optional<float> parseValueText(std::string_view text) noexcept;

} // namespace ferrovox
