#include "ParameterText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace ferrovox {

namespace {
void copyCut(char* text, std::string_view s, std::size_t budget) noexcept {
    const std::size_t n = std::min(s.size(), budget);
    std::copy_n(s.data(), n, text);
    text[n] = '\0';
}

bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

void formatValueText(float value, char* text, std::size_t budget) noexcept {
    if (!text)
        return;
    // Longer budgets than 24 gain nothing: 10^22 is the last power of ten a double holds exactly.
    budget = std::min<std::size_t>(budget, 24);
    double v = static_cast<double>(value);
    if (std::isnan(v))
        return copyCut(text, "nan", budget);
    if (std::isinf(v))
        return copyCut(text, v < 0.0 ? "-inf" : "inf", budget);

    char out[64];
    std::size_t length = 0;
    if (v < 0.0) {
        out[length++] = '-';
        v = -v;
    }

    // Integer digits (a lone 0 below 1).
    if (v >= 1e18)
        return copyCut(text, "overflow", budget);
    char digits[24];
    std::size_t count = 0;
    auto integer = static_cast<std::uint64_t>(v);
    do {
        digits[count++] = static_cast<char>('0' + integer % 10);
        integer /= 10;
    } while (integer != 0);
    if (length + count + 1 > budget)
        return copyCut(text, "overflow", budget);
    while (count > 0)
        out[length++] = digits[--count];
    out[length++] = '.';

    // Fraction: scale by 10^places and peel digits off from the last place backwards,
    // truncating at every step.
    const std::size_t places = budget - length;
    const double fraction = std::fmod(v, 1.0);
    double scale = 1.0; // 10^places, exact
    for (std::size_t i = 0; i < places; ++i)
        scale *= 10.0;
    double product = fraction * scale;
    for (std::size_t i = places; i > 0; --i) {
        int digit = 0;
        if (fraction != 0.0) {
            digit = static_cast<int>(std::fmod(product, 10.0));
            product /= 10.0;
        }
        out[length + i - 1] = static_cast<char>('0' + digit);
    }
    length += places;
    copyCut(text, std::string_view(out, length), budget);
}

ValueText valueText(float value) noexcept {
    ValueText t;
    formatValueText(value, t.chars, kValueTextChars);
    return t;
}

std::optional<float> parseValueText(std::string_view text) noexcept {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes no sign of its own here, and neither "inf" nor "nan" is a value.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.'))
        return std::nullopt;
    double v = 0.0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v, std::chars_format::general);
    if (r.ptr != end)
        return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large for a double, or too small: only the second is a control value (0).
        const auto e = text.find_first_of("eE");
        if (e == std::string_view::npos || e + 1 >= text.size() || text[e + 1] != '-')
            return std::nullopt;
        v = 0.0;
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    const float f = static_cast<float>(negative ? -v : v);
    if (!(f >= 0.0f && f <= 1.0f))
        return std::nullopt;
    return f + 0.0f; // -0 is stored as 0
}

} // namespace ferrovox
