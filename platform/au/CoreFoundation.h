// A minimal Core Foundation for the Audio Unit layer: constant strings (the parameter and
// unit names a unit hands to hosts), CFStringGetCString, and the small property list that
// carries a unit's saved class-info state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using CFIndex = long;
using CFStringEncoding = std::uint32_t;
using Boolean = unsigned char;

inline constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

// An immutable string with static storage; every CFStringRef in this layer is a constant.
struct CFStringStorage {
    const char* bytes;
    CFIndex length;
};
using CFStringRef = const CFStringStorage*;

// A constant string from a literal, like the real CFSTR.
#define CFSTR(literal)                                                                                       \
    ([]() -> CFStringRef {                                                                                   \
        static constexpr CFStringStorage kString{"" literal, sizeof(literal) - 1};                           \
        return &kString;                                                                                     \
    }())

// A constant string over characters that live for the whole program (a table entry).
constexpr CFStringStorage CFStringMakeConstant(std::string_view text) noexcept {
    return CFStringStorage{text.data(), static_cast<CFIndex>(text.size())};
}

CFIndex CFStringGetLength(CFStringRef string) noexcept;

// Copies the string and a terminating zero into `buffer`. Fails (false, buffer emptied)
// when the string and its zero do not fit, or, for ASCII, when it holds other characters.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) noexcept;

// Opaque array of value names (no unit of ours hands one out).
struct CFArrayStorage;
using CFArrayRef = const CFArrayStorage*;

// The property-list dictionary of saved unit state: string keys, numbers, strings, bytes.
struct CFPropertyList {
    using Value = std::variant<std::int64_t, std::string, std::vector<std::uint8_t>>;
    std::map<std::string, Value> entries;
};
using CFPropertyListRef = const CFPropertyList*;

// Releases a property list obtained from a unit (the caller owns it).
void CFRelease(CFPropertyListRef list) noexcept;
