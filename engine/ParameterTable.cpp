#include "ParameterTable.h"

namespace ferrovox {

namespace {
char lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}
} // namespace

std::optional<Param> findParameter(std::string_view name) noexcept {
    for (const auto& p : kParameters)
        if (equalsIgnoringCase(p.name, name) || equalsIgnoringCase(p.symbol, name))
            return p.id;
    return std::nullopt;
}

} // namespace ferrovox
