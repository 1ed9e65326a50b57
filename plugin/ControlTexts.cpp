/*
 * Converts control values to display text and typed text back to values, keeping no state between
 * calls. Display text starts from the value clamped as a control would store it, and labelledText
 * appends the unit to that same result. Typed numbers lose their unit here before parseValueText
 * judges them, while switch words are matched whole. Input that can't be shown or read gives an
 * empty optional.
 */
#include "ControlTexts.h"

#include "ParameterSet.h"

#include <algorithm>

namespace ferrovox::plugin {

namespace {
// labelledText copies the label without a bounds check, so its fixed buffer relies on this limit.
static_assert(
    [] {
        for (const auto& p : kParameters)
            if (p.label.size() > kMaxLabelChars)
                return false;
        return true;
    }(),
    "every label fits the labelled text");

char lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) noexcept {
    if (suffix.empty() || text.size() < suffix.size())
        return false;
    return sameIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// The blanks parseValueText allows around a number.
bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

std::optional<ValueText> displayText(double value) noexcept {
    // NaN must stop here: sanitizeHostValue would replace it with the 0.0f passed below and show a
    // real-looking zero.
    if (value != value)
        return std::nullopt;
    return valueText(sanitizeHostValue(0.0f, static_cast<float>(value)));
}

std::optional<LabelledText> labelledText(Param p, double value) noexcept {
    const auto display = displayText(value);
    if (!display)
        return std::nullopt;
    LabelledText t;
    const std::string_view shown = display->view();
    const std::string_view label = info(p).label;
    char* end = std::copy(shown.begin(), shown.end(), t.chars);
    if (!label.empty()) {
        *end++ = ' ';
        end = std::copy(label.begin(), label.end(), end);
    }
    *end = '\0';
    return t;
}

std::optional<float> parseTypedValue(Param p, std::string_view text) noexcept {
    // Trailing blanks go first, or the label in "0.25 EQ " would not be at the end; "0.25 " then
    // goes to parseValueText.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (endsWithIgnoringCase(text, info(p).label))
        text.remove_suffix(info(p).label.size());
    return parseValueText(text);
}

std::optional<bool> parseSwitchText(std::string_view text) noexcept {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // Text of blanks alone is empty by now and matches neither word.
    if (text == "1" || sameIgnoringCase(text, "on"))
        return true;
    if (text == "0" || sameIgnoringCase(text, "off"))
        return false;
    return std::nullopt;
}

} // namespace ferrovox::plugin
