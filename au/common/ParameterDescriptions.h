// What both units tell hosts about a parameter. Names, unit names, units and defaults come
// from the engine's parameter table; each unit lists its own IDs and name constants.
#pragma once

#include "AUBase.h"
#include "ParameterTable.h"

#include <array>
#include <cstddef>

namespace ferrovox::au {

namespace detail {
template <class Field> constexpr std::array<CFStringStorage, kNumParams> tableStrings(Field field) {
    std::array<CFStringStorage, kNumParams> strings{};
    for (std::size_t i = 0; i < kParameters.size(); ++i)
        strings[i] = CFStringMakeConstant(field(kParameters[i]));
    return strings;
}
inline constexpr auto kNames = tableStrings([](const ParameterInfo& p) { return p.name; });
inline constexpr auto kUnitNames = tableStrings([](const ParameterInfo& p) { return p.label; });
} // namespace detail

// Constant strings over the table's texts; they live as long as the program.
constexpr CFStringRef ParameterName(Param p) noexcept {
    return &detail::kNames[static_cast<std::size_t>(p)];
}
constexpr CFStringRef ParameterUnitName(Param p) noexcept {
    return &detail::kUnitNames[static_cast<std::size_t>(p)];
}

struct ParameterDescription {
    Param param;
    CFStringRef name;
    CFStringRef unitName; // null for the generic unit
};

// Fills a record for one parameter (the caller has set the readable and writable flags):
// the name, the custom unit with its name or the generic unit, the range 0..1 and the default.
inline void FillParameterInfo(const ParameterDescription& d, AudioUnitParameterInfo& outInfo) noexcept {
    AUBase::FillInParameterName(outInfo, d.name, false);
    if (d.unitName) {
        outInfo.unit = kAudioUnitParameterUnit_CustomUnit;
        outInfo.unitName = d.unitName;
    } else {
        outInfo.unit = kAudioUnitParameterUnit_Generic;
    }
    outInfo.minValue = 0.0f;
    outInfo.maxValue = 1.0f;
    outInfo.defaultValue = info(d.param).defaultValue;
}

} // namespace ferrovox::au
