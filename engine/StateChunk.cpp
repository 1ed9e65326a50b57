/*
 * Converts the control values to the saved bytes and back. Saving collects the parameters into an
 * index-ordered array, packs it, then appends the trailer if the extras differ from their
 * defaults. Loading is layered: raw bits are read first, then mended, then stored, and a short
 * chunk stops it before the parameter set is touched. The trailer is decoded separately, so
 * restoring a whole state takes both loadStateChunk and decodeStateExtras.
 */
#include "StateChunk.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace ferrovox {

StateChunk encodeStateChunk(const ParameterValues& values) noexcept {
    StateChunk chunk{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto bits = std::bit_cast<std::uint32_t>(values[i]);
        if (bits == 0x80000000u) // -0 is saved as +0: one setting, one byte pattern
            bits = 0;
        // Shifting instead of copying memory fixes the byte order on any machine: 1.0f is
        // 0x3F800000 and is stored as 00 00 80 3F.
        for (std::size_t b = 0; b < 4; ++b)
            chunk[4 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    return chunk;
}

StateChunk encodeStateChunk(const ParameterSet& params) noexcept {
    ParameterValues values{};
    // Values are placed by index, so the order of the table's rows does not affect the layout.
    for (const auto& p : kParameters)
        values[static_cast<std::size_t>(index(p.id))] = params.get(p.id);
    return encodeStateChunk(values);
}

std::optional<ParameterValues> readStateChunkValues(const void* data, std::size_t size) noexcept {
    if (!data || size < kStateChunkBytes)
        return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    ParameterValues values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits = 0;
        // The cast comes before the shift because a byte promotes to signed int, where 0x80 << 24
        // would reach the sign bit.
        for (std::size_t b = 0; b < 4; ++b)
            bits |= static_cast<std::uint32_t>(bytes[4 * i + b]) << (8 * b);
        values[i] = std::bit_cast<float>(bits);
    }
    return values;
}

std::optional<ParameterValues> decodeStateChunk(const void* data, std::size_t size) noexcept {
    auto values = readStateChunkValues(data, size);
    if (!values)
        return std::nullopt;
    for (const auto& p : kParameters) {
        float& v = (*values)[static_cast<std::size_t>(index(p.id))];
        v = sanitizeHostValue(p.defaultValue, v); // NaN: the default
    }
    return values;
}

bool loadStateChunk(const void* data, std::size_t size, ParameterSet& params) noexcept {
    const auto values = decodeStateChunk(data, size);
    if (!values)
        return false;
    for (const auto& p : kParameters)
        params.set(p.id, (*values)[static_cast<std::size_t>(index(p.id))]);
    return true;
}

namespace {
constexpr std::uint8_t kTrailerTag[4] = {'F', 'v', 'T', 'r'};
constexpr std::uint8_t kTrailerVersion = 1;
constexpr std::uint8_t kBypassedFlag = 0x01;
} // namespace

SavedState encodeState(const ParameterSet& params, const StateExtras& extras) noexcept {
    SavedState state;
    const StateChunk chunk = encodeStateChunk(params);
    std::copy(chunk.begin(), chunk.end(), state.bytes.begin());
    state.size = kStateChunkBytes;
    // The size stays 88 here although the buffer holds 96, so writers must go by size, not by the
    // array's length.
    if (extras == StateExtras{})
        return state;
    std::uint8_t* trailer = state.bytes.data() + kStateChunkBytes;
    std::copy(std::begin(kTrailerTag), std::end(kTrailerTag), trailer);
    trailer[4] = kTrailerVersion;
    trailer[5] = extras.bypassed ? kBypassedFlag : 0;
    state.size = kMaxStateBytes; // bytes 6 and 7 stay zero
    return state;
}

bool hasStateTrailer(const void* data, std::size_t size) noexcept {
    if (!data || size < kMaxStateBytes)
        return false;
    const auto* trailer = static_cast<const std::uint8_t*>(data) + kStateChunkBytes;
    // The size check above keeps all these reads in bounds; version 0 counts as no trailer.
    return std::equal(std::begin(kTrailerTag), std::end(kTrailerTag), trailer) && trailer[4] >= 1;
}

StateExtras decodeStateExtras(const void* data, std::size_t size) noexcept {
    StateExtras extras;
    // Only bit 0 is tested, so flags of 0x03 still read as bypassed.
    if (hasStateTrailer(data, size))
        extras.bypassed = (static_cast<const std::uint8_t*>(data)[kStateChunkBytes + 5] & kBypassedFlag) != 0;
    return extras;
}

} // namespace ferrovox
