// The instance's control values: 22 normalised 32-bit floats that host threads write and
// the audio thread reads, each one lock-free atomic word.
#pragma once

#include "ParameterTable.h"

#include <array>
#include <atomic>

namespace ferrovox {

class ParameterSet {
  public:
    ParameterSet() noexcept { resetToDefaults(); }

    void resetToDefaults() noexcept;

    float get(Param p) const noexcept {
        return values_[static_cast<std::size_t>(p)].load(std::memory_order_relaxed);
    }
    // Stores the value unchanged (callers guarantee 0..1).
    void set(Param p, float v) noexcept {
        values_[static_cast<std::size_t>(p)].store(v, std::memory_order_relaxed);
    }

    // Host-facing store: an index outside 0..21 is ignored, a NaN leaves the value as it
    // was, anything else is clamped to 0..1. Returns whether the index was valid.
    bool setFromHost(int index, float v) noexcept;
    // Host-facing load: 0 for an index outside 0..21.
    float getFromHost(int index) const noexcept;

  private:
    static_assert(std::atomic<float>::is_always_lock_free, "parameters must be lock-free");
    std::array<std::atomic<float>, kNumParams> values_;
};

// The rule every shell applies to a value from a host: NaN keeps `previous`, others clamp to
// 0..1, and -0 becomes +0 so that equal settings always save as equal bytes.
constexpr float sanitizeHostValue(float previous, float v) noexcept {
    if (v != v)
        return previous;
    return v <= 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace ferrovox
