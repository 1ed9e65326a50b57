// The saved state every format shares: exactly 88 bytes, the 22 control values as IEEE-754
// single-precision numbers, little-endian, in parameter index order, with no header, version or
// name. VST 2.4 hosts store it as the plug-in's chunk, CLAP and VST3 hosts as its state, the
// renderer as a preset file, so a state saved by one format loads in every other.
//
// Loading follows one rule: fewer than 88 bytes are not ours and change nothing (bytes past the
// 88th are ignored); a NaN loads that control's default, since it would poison the engine's
// state for good; every other value is clamped to 0..1, and -0 loads as +0. Saving writes -0
// as +0 too, so a saved state is canonical.
#pragma once

#include "ParameterSet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ferrovox {

inline constexpr std::size_t kStateChunkBytes = 4 * kNumParams;

using StateChunk = std::array<std::uint8_t, kStateChunkBytes>;
using ParameterValues = std::array<float, kNumParams>; // in parameter index order

StateChunk encodeStateChunk(const ParameterValues& values) noexcept;
StateChunk encodeStateChunk(const ParameterSet& params) noexcept;

// The values a chunk holds, with the loading rule applied; nothing for a short chunk.
std::optional<ParameterValues> decodeStateChunk(const void* data, std::size_t size) noexcept;

// Decodes and stores every value; false (and the set untouched) for a short chunk.
bool loadStateChunk(const void* data, std::size_t size, ParameterSet& params) noexcept;

} // namespace ferrovox
