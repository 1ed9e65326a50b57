// The saved state every format shares: exactly 88 bytes, the 22 control values as IEEE-754
// single-precision numbers, little-endian, in parameter index order, with no header, version or
// name. VST 2.4 hosts store it as the plug-in's chunk, CLAP and VST3 hosts as its state, the
// renderer as a preset file, so a state saved by one format loads in every other.
//
// Loading follows one rule: fewer than 88 bytes are not ours and change nothing (bytes past the
// 88th are ignored); a NaN loads that control's default, since it would poison the engine's
// state for good; every other value is clamped to 0..1, and -0 loads as +0. Saving writes -0
// as +0 too, so a saved state is canonical.
//
// A state may carry, after the 88 bytes, a trailer with what only some formats keep (today the
// VST3 bypass): 8 bytes, the tag "FvTr", a version (1), a flags byte (bit 0: bypassed; the other
// bits 0) and two zero bytes. It is written only when it says something, so a state without it
// (every 88-byte state, whichever format saved it) means "not bypassed", and every reader of the
// chunk takes a state with a trailer, since bytes past the 88th are ignored. Readers take the
// trailer of any version from 1 up: a later version keeps these fields where they are and may
// add bytes after them. A missing, short or unknown trailer reads as "not bypassed".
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

// The values exactly as the chunk's bytes hold them, before the loading rule (NaN, -0 and values
// outside 0..1 as they are), for a reader that names a bad value instead of mending it; nothing
// for a short chunk.
std::optional<ParameterValues> readStateChunkValues(const void* data, std::size_t size) noexcept;

// Decodes and stores every value; false (and the set untouched) for a short chunk.
bool loadStateChunk(const void* data, std::size_t size, ParameterSet& params) noexcept;

inline constexpr std::size_t kStateTrailerBytes = 8;
inline constexpr std::size_t kMaxStateBytes = kStateChunkBytes + kStateTrailerBytes;

// What a state holds beside the controls.
struct StateExtras {
    bool bypassed = false;
    bool operator==(const StateExtras&) const = default;
};

// A whole saved state: the chunk, and the trailer when the extras are not the defaults.
struct SavedState {
    std::array<std::uint8_t, kMaxStateBytes> bytes{};
    std::size_t size = 0;
    const std::uint8_t* data() const noexcept { return bytes.data(); }
};
SavedState encodeState(const ParameterSet& params, const StateExtras& extras) noexcept;

// Whether the bytes after a state's chunk are a trailer this codec reads.
bool hasStateTrailer(const void* data, std::size_t size) noexcept;

// The extras a state holds: the trailer's, or the defaults without one.
StateExtras decodeStateExtras(const void* data, std::size_t size) noexcept;

} // namespace ferrovox
