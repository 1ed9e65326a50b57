// The figures a README section states, read from its tables, and their check against
// measurements: a figure holds while the measured value rounds to it as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovox::behaviour {

// A value as written: "−16 dB", "+4.14 dB", "±0.00 dB", "2990 Hz", "100 %". `decimals` is the
// number of digits after the point, which sets how closely the value is stated.
struct WrittenValue {
    double value = 0.0;
    int decimals = 0;
    std::string unit;
};

// Reads a figure cell: an optional sign (+, -, U+2212 minus, ±), digits with an optional point,
// a space and a unit. Anything else gives no value.
std::optional<WrittenValue> parseWrittenValue(std::string_view cell);

// One row `| label | figure |` of a table in the section.
struct StatedFigure {
    std::string label;
    WrittenValue figure;
    std::string text; // the figure cell as written
    int line = 0;     // 1-based line in the file
};

struct SectionFigures {
    std::vector<StatedFigure> figures;
    std::vector<std::string> problems; // missing section, rows that are not label and figure
};

// The table rows of the section under the heading line `heading` (e.g. "## How the strip
// behaves") up to the next heading of the same or a higher level. Header and separator rows
// are skipped; every other row must be a label and a figure.
SectionFigures readSectionFigures(std::string_view markdown, std::string_view heading);

// Whether `measured` rounds to the stated figure: within half a unit of its last written digit.
bool holds(const WrittenValue& stated, double measured);

// A measured figure and how the README writes it.
struct Figure {
    std::string label; // the row label in the README's tables
    double value = 0.0;
    std::string unit;
    int decimals = 0;         // digits after the point
    bool signedValue = false; // written with + for a positive value
    bool bound = false;       // written as ±value
};

// Each stated figure against the measured one of the same label: every measured figure must be
// stated exactly once, with its unit, and hold; a row that nothing measures fails too. One line
// per stated figure and per fault.
struct CheckReport {
    std::vector<std::string> lines;
    int failures = 0;
};
CheckReport checkFigures(const SectionFigures& stated, const std::vector<Figure>& measured);

// Writes `value` as the README does: sign (U+2212 for minus, + for a gain unless `bound`, ± for
// a bound), `decimals` digits after the point, a space and the unit.
std::string writeValue(double value, int decimals, std::string_view unit, bool signedValue, bool bound);
inline std::string writeValue(const Figure& f) {
    return writeValue(f.value, f.decimals, f.unit, f.signedValue, f.bound);
}

} // namespace ferrovox::behaviour
