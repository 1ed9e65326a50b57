/*
 * Checks the control table at compile time and finds controls by name or symbol.
 */
#include "ParameterTable.h"

namespace ferrovox {

// What hosts and saved sessions rely on, checked where the table is compiled.
static_assert(
    [] {
        for (std::size_t i = 0; i < kParameters.size(); ++i) {
            const auto& p = kParameters[i];
            // The position must equal the enum value because info() indexes kParameters by it.
            if (index(p.id) != static_cast<int>(i) || p.name.empty() || p.name.size() > 7 ||
                p.symbol.empty() || p.label.size() > 8)
                return false;
            // Comparing with earlier entries only still covers each pair once.
            for (std::size_t j = 0; j < i; ++j)
                if (kParameters[j].stableId == p.stableId || kParameters[j].symbol == p.symbol ||
                    kParameters[j].name == p.name)
                    return false;
        }
        return true;
    }(),
    "every control has its own position, stable ID, name and symbol");

// Returns the first match in table order; an empty name gives nullopt, as the assertion above
// keeps names and symbols non-empty.
std::optional<Param> findParameter(std::string_view name) noexcept {
    for (const auto& p : kParameters)
        if (equalsIgnoringCase(p.name, name) || equalsIgnoringCase(p.symbol, name))
            return p.id;
    return std::nullopt;
}

} // namespace ferrovox
