/*
 * Reads figures out of a section's Markdown tables, compares them with measurements, and writes
 * measurements in the same notation. A section is split into lines, its table rows into cells, and
 * each figure cell into a value, its decimals and a unit; rows that cannot be read are kept as
 * problems. The check turns those problems into failures, then matches figures to measurements by
 * label. Parsing and writing share the two sign strings below, so what one writes the other can
 * read.
 */
#include "StatedFigures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace ferrovox::behaviour {
namespace {

constexpr std::string_view kMinus = "\u2212";
constexpr std::string_view kPlusMinus = "\u00b1";

// A carriage return is dropped at the end only, which lets lines ending in CR LF match headings
// and table rows. The result is a view into the caller's text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The cells of a table row "| a | b |"; none when the line is not a row.
std::vector<std::string_view> cells(std::string_view line) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '|' || line.back() != '|')
        return {};
    // Only the outer bars go: "| a | b |" becomes " a | b " and splits into two cells. Even "||"
    // gives one empty cell, so an empty result can only mean that the line is not a row.
    line = line.substr(1, line.size() - 2);
    std::vector<std::string_view> out;
    for (;;) {
        const auto bar = line.find('|');
        out.push_back(trim(line.substr(0, bar)));
        if (bar == std::string_view::npos)
            return out;
        line.remove_prefix(bar + 1);
    }
}

bool isSeparator(std::string_view line) {
    const auto row = cells(line);
    if (row.empty())
        return false;
    // The search finds nothing in an empty cell either, so without the test for emptiness a row of
    // blank cells would pass as a separator.
    for (auto c : row)
        if (c.empty() || c.find_first_not_of(":-") != std::string_view::npos)
            return false;
    return true;
}

int headingLevel(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == '#')
        ++n;
    // Hashes without a space after them are no heading and give 0.
    return n > 0 && n < line.size() && line[n] == ' ' ? static_cast<int>(n) : 0;
}

} // namespace

std::optional<WrittenValue> parseWrittenValue(std::string_view cell) {
    cell = trim(cell);
    double sign = 1.0;
    if (cell.starts_with(kMinus)) {
        sign = -1.0;
        cell.remove_prefix(kMinus.size());
    } else if (cell.starts_with(kPlusMinus)) {
        cell.remove_prefix(kPlusMinus.size());
    } else if (cell.starts_with("-")) {
        sign = -1.0;
        cell.remove_prefix(1);
    } else if (cell.starts_with("+")) {
        cell.remove_prefix(1);
    }
    std::size_t digits = 0, point = std::string_view::npos;
    // The scan takes one point at most; a second one stops it, and "1.2.3 dB" then fails because
    // the rest does not start with a space.
    while (digits < cell.size() && ((cell[digits] >= '0' && cell[digits] <= '9') ||
                                    (cell[digits] == '.' && point == std::string_view::npos))) {
        if (cell[digits] == '.')
            point = digits;
        ++digits;
    }
    const std::string number(cell.substr(0, digits));
    if (number.empty() || number.front() == '.' || number.back() == '.')
        return std::nullopt;
    const std::string_view rest = cell.substr(digits);
    // The size is tested first because front() needs a character to read. After the space exactly
    // one word must follow.
    if (rest.size() < 2 || rest.front() != ' ' || trim(rest).empty() ||
        trim(rest).find(' ') != std::string_view::npos)
        return std::nullopt;
    WrittenValue v;
    v.value = sign * std::strtod(number.c_str(), nullptr);
    // For "4.14" the scan ends at 4 with the point at 1, which gives 2 decimals.
    v.decimals = point == std::string_view::npos ? 0 : static_cast<int>(digits - point - 1);
    v.unit = std::string(trim(rest));
    return v;
}

SectionFigures readSectionFigures(std::string_view markdown, std::string_view heading) {
    SectionFigures out;
    std::vector<std::string_view> lines;
    // The bound includes the end of the text, so a text ending in a newline yields a last empty
    // line.
    for (std::size_t start = 0; start <= markdown.size();) {
        const auto end = markdown.find('\n', start);
        lines.push_back(
            markdown.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    const int level = headingLevel(heading);
    std::size_t i = 0;
    while (i < lines.size() && trim(lines[i]) != heading)
        ++i;
    if (i == lines.size()) {
        out.problems.push_back("no section \"" + std::string(heading) + "\"");
        return out;
    }
    // Stepping past the heading first matters, since its own level would end the loop at once.
    for (++i; i < lines.size(); ++i) {
        const int l = headingLevel(lines[i]);
        if (l > 0 && l <= level)
            break;
        const auto row = cells(lines[i]);
        if (row.empty() || isSeparator(lines[i]))
            continue;
        // A header looks like any other row and is known only by the separator on the line after
        // it.
        if (i + 1 < lines.size() && isSeparator(lines[i + 1]))
            continue; // a table's header
        const int lineNumber = static_cast<int>(i) + 1;
        const auto figure = row.size() == 2 ? parseWrittenValue(row[1]) : std::nullopt;
        // Reading goes on after a bad row, so one pass reports them all.
        if (!figure) {
            out.problems.push_back("line " + std::to_string(lineNumber) + ": not \"| label | figure |\"");
            continue;
        }
        out.figures.push_back({std::string(row[0]), *figure, std::string(row[1]), lineNumber});
    }
    return out;
}

bool holds(const WrittenValue& stated, double measured) {
    const double halfUnit = 0.5 * std::pow(10.0, -stated.decimals);
    return std::isfinite(measured) && std::fabs(measured - stated.value) <= halfUnit;
}

CheckReport checkFigures(const SectionFigures& stated, const std::vector<Figure>& measured) {
    CheckReport report;
    auto fail = [&](std::string line) {
        report.lines.push_back("FAIL " + line);
        ++report.failures;
    };
    for (const auto& p : stated.problems)
        fail(p);
    // The map points into `measured`; if a label occurs twice there, the later figure is the one
    // compared.
    std::map<std::string, const Figure*> byLabel;
    for (const auto& f : measured)
        byLabel[f.label] = &f;
    std::map<std::string, int> times;
    for (const auto& s : stated.figures) {
        const std::string where = "line " + std::to_string(s.line) + ": " + s.label;
        const auto it = byLabel.find(s.label);
        if (it == byLabel.end()) {
            fail(where + ": nothing measures this");
            continue;
        }
        // Counted before the value is judged, so a wrong figure fails once and not also as
        // unstated.
        ++times[s.label];
        const Figure& m = *it->second;
        char measuredText[64];
        std::snprintf(measuredText, sizeof measuredText, "%.4f %s", m.value, m.unit.c_str());
        const std::string line = where + ": stated " + s.text + ", measured " + measuredText;
        if (s.figure.unit == m.unit && holds(s.figure, m.value))
            report.lines.push_back("ok   " + line);
        else
            fail(line);
    }
    // Looking up a label that no row stated creates a count of 0, which fails just as 2 does.
    for (const auto& m : measured)
        if (times[m.label] != 1)
            fail("\"" + m.label + "\" (" + writeValue(m) + ") is stated " + std::to_string(times[m.label]) +
                 " times, not once");
    return report;
}

std::string writeValue(double value, int decimals, std::string_view unit, bool signedValue, bool bound) {
    char digits[64];
    // The digits come from the magnitude, and the zero test reads them back as rounded: −0.001
    // with two decimals gives "0.00" and loses its minus.
    std::snprintf(digits, sizeof digits, "%.*f", decimals, std::fabs(value));
    // A value that rounds to zero carries no sign.
    const bool zero = std::strtod(digits, nullptr) == 0.0;
    // A bound is tested first, so it gets ± whatever its sign, even at zero.
    std::string s;
    if (bound)
        s = kPlusMinus;
    else if (value < 0 && !zero)
        s = kMinus;
    else if (signedValue && !zero)
        s = "+";
    return s + digits + " " + std::string(unit);
}

} // namespace ferrovox::behaviour
