// A pure function's last arguments (compared by their bits) and result. The per-call and
// per-update values that call pow or sin are recomputed far more often than their controls
// move; reusing the last result when the arguments are the same bits gives the same bits.
#pragma once

#include "InstructionSetNamespace.h"

#include <array>
#include <bit>
#include <cstdint>

namespace ferrovox {
FERROVOX_ISA_BEGIN

template <class Result, int Arity> struct LastResult {
    std::array<std::uint64_t, Arity> args{};
    Result result{};
    bool valid = false;

    template <class F, class... A> Result operator()(F f, A... a) noexcept {
        static_assert(sizeof...(A) == Arity);
        const std::array<std::uint64_t, Arity> bits{std::bit_cast<std::uint64_t>(static_cast<double>(a))...};
        if (!valid || bits != args) {
            result = f(a...);
            args = bits;
            valid = true;
        }
        return result;
    }
};

FERROVOX_ISA_END
} // namespace ferrovox
