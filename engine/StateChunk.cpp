#include "StateChunk.h"

#include <bit>

namespace ferrovox {

StateChunk encodeStateChunk(const ParameterValues& values) noexcept {
    StateChunk chunk{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto bits = std::bit_cast<std::uint32_t>(values[i]);
        if (bits == 0x80000000u) // -0 is saved as +0: one setting, one byte pattern
            bits = 0;
        for (std::size_t b = 0; b < 4; ++b)
            chunk[4 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    return chunk;
}

StateChunk encodeStateChunk(const ParameterSet& params) noexcept {
    ParameterValues values{};
    for (const auto& p : kParameters)
        values[static_cast<std::size_t>(index(p.id))] = params.get(p.id);
    return encodeStateChunk(values);
}

std::optional<ParameterValues> decodeStateChunk(const void* data, std::size_t size) noexcept {
    if (!data || size < kStateChunkBytes)
        return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    ParameterValues values{};
    for (const auto& p : kParameters) {
        const auto i = static_cast<std::size_t>(index(p.id));
        std::uint32_t bits = 0;
        for (std::size_t b = 0; b < 4; ++b)
            bits |= static_cast<std::uint32_t>(bytes[4 * i + b]) << (8 * b);
        values[i] = sanitizeHostValue(p.defaultValue, std::bit_cast<float>(bits)); // NaN: the default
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

} // namespace ferrovox
