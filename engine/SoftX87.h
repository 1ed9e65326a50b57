// SoftX87: the x87 80-bit extended format (64-bit significand, 15-bit exponent) computed with
// integer arithmetic, for processors that have no such type. Conversions from double, +, -, *,
// / and the conversion back to double round to nearest, ties to even, exactly as the x87 unit
// does at its default (extended) precision, gradual underflow included, and NaNs propagate as
// it propagates them; so a computation written on SoftX87 gives the bits long double gives on
// x86. Only what the strip's extended arithmetic needs is here.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#if defined(__SIZEOF_INT128__)
#define FERROVOX_HAS_SOFT_X87 1

namespace ferrovox {

class SoftX87 {
    __extension__ typedef unsigned __int128 U128;

  public:
    // The format's layout in memory: sign and biased exponent, significand with its integer bit.
    struct Bits {
        std::uint16_t signExponent = 0;
        std::uint64_t significand = 0;
        friend bool operator==(const Bits&, const Bits&) = default;
    };

    constexpr SoftX87() noexcept = default; // +0

    // Every double is exactly an x87 value.
    constexpr SoftX87(double v) noexcept { *this = fromDouble(v); }

    // The nearest x87 value (exact where long double is the x87 type; rounded where it is wider).
    constexpr SoftX87(long double v) noexcept { *this = fromLongDouble(v); }

    // Rounded to the nearest double, as an x87 store to a double rounds.
    explicit constexpr operator double() const noexcept { return toDouble(); }

#if LDBL_MANT_DIG >= 64 && LDBL_MAX_EXP >= 16384
    // Exact: this target's long double holds every x87 value.
    operator long double() const noexcept {

        switch (kind_) {
        case Kind::Zero:
            return neg_ ? -0.0L : 0.0L;
        case Kind::Infinite:
            return neg_ ? -__builtin_huge_vall() : __builtin_huge_vall();
        case Kind::NaN:
            return __builtin_nanl("");
        case Kind::Finite:
            break;
        }
        const long double m = std::ldexp(static_cast<long double>(sig_), exp_ - 63); // exact
        return neg_ ? -m : m;
    }
#endif

    constexpr Bits bits() const noexcept {
        switch (kind_) {
        case Kind::Zero:
            return {signBit(), 0};
        case Kind::Infinite:
            return {static_cast<std::uint16_t>(signBit() | 0x7FFF), kIntegerBit};
        case Kind::NaN:
            return {static_cast<std::uint16_t>(signBit() | 0x7FFF), sig_};
        case Kind::Finite:
            break;
        }
        if (exp_ >= kMinExp)
            return {static_cast<std::uint16_t>(signBit() | (exp_ + kBias)), sig_};
        return {signBit(), sig_ >> (kMinExp - exp_)}; // denormal
    }

    friend constexpr SoftX87 operator+(SoftX87 a, SoftX87 b) noexcept {
        return add(a, b, false);
    }
    friend constexpr SoftX87 operator-(SoftX87 a, SoftX87 b) noexcept {
        return add(a, b, true);
    }
    friend constexpr SoftX87 operator*(SoftX87 a, SoftX87 b) noexcept {
        return multiply(a, b);
    }
    friend constexpr SoftX87 operator/(SoftX87 a, SoftX87 b) noexcept {
        return divide(a, b);
    }

  private:
    enum class Kind : std::uint8_t { Zero, Finite, Infinite, NaN };

    static constexpr int kBias = 16383;
    static constexpr int kMinExp = -16382; // smallest normal exponent
    static constexpr int kMaxExp = 16383;
    static constexpr std::uint64_t kIntegerBit = 1ull << 63;
    static constexpr std::uint64_t kQuietBit = 1ull << 62;

    // Finite: value = sig_ * 2^(exp_ - 63) with sig_'s top bit set (denormal results are kept
    // normalised here, with the low bits the format cannot hold already rounded off).
    // NaN: sig_ is the payload with the integer and quiet bits set.
    std::uint64_t sig_ = 0;
    std::int32_t exp_ = 0;
    bool neg_ = false;
    Kind kind_ = Kind::Zero;

    constexpr std::uint16_t signBit() const noexcept {
        return neg_ ? 0x8000 : 0;
    }

    static constexpr SoftX87 make(Kind kind, bool neg, std::uint64_t sig = 0, std::int32_t exp = 0) noexcept {
        SoftX87 r;
        r.kind_ = kind;
        r.neg_ = neg;
        r.sig_ = sig;
        r.exp_ = exp;
        return r;
    }
    // The x87 "indefinite": what an invalid operation (inf - inf, 0 * inf, 0 / 0) returns.
    static constexpr SoftX87 indefinite() noexcept {
        return make(Kind::NaN, true, kIntegerBit | kQuietBit);
    }

    // sign * mag * 2^scale, rounded; `sticky` stands for nonzero bits below mag's last one.
    static constexpr SoftX87 round(bool neg, U128 mag, int scale, bool sticky) noexcept {
        if (mag == 0)
            return make(Kind::Zero, neg);
        const int lead = 127 - countLeadingZeros(mag);
        mag <<= 127 - lead;
        int exp = scale + lead; // exponent of the leading bit
        if (exp < kMinExp) {    // denormal: fewer significand bits survive
            const int shift = kMinExp - exp;
            if (shift >= 128) {
                sticky = true;
                mag = 0;
            } else {
                sticky = sticky || (mag & ((U128(1) << shift) - 1)) != 0;
                mag >>= shift;
            }
            exp = kMinExp;
        }
        std::uint64_t kept = static_cast<std::uint64_t>(mag >> 64);
        const auto rest = static_cast<std::uint64_t>(mag);
        // Up when the guard bit is set and anything below it, or the last kept bit, is too.
        const std::uint64_t up = (rest >> 63) & (static_cast<std::uint64_t>((rest << 1) != 0) |
                                                 static_cast<std::uint64_t>(sticky) | kept);
        kept += up;
        if (kept == 0) {
            if (up == 0)
                return make(Kind::Zero, neg);
            kept = kIntegerBit; // carried out of the significand
            ++exp;
        }
        if (exp > kMaxExp)
            return make(Kind::Infinite, neg, kIntegerBit);
        const int lz = std::countl_zero(kept); // nonzero only for denormals
        return make(Kind::Finite, neg, kept << lz, exp - lz);
    }

    static constexpr int countLeadingZeros(U128 v) noexcept {
        const auto hi = static_cast<std::uint64_t>(v >> 64);
        return hi != 0 ? std::countl_zero(hi) : 64 + std::countl_zero(static_cast<std::uint64_t>(v));
    }

    // Of two NaN operands the x87 unit returns the one with the larger significand.
    static constexpr SoftX87 propagate(SoftX87 a, SoftX87 b) noexcept {
        if (a.kind_ == Kind::NaN && b.kind_ == Kind::NaN)
            return b.sig_ > a.sig_ ? b : a;
        return a.kind_ == Kind::NaN ? a : b;
    }

    static constexpr SoftX87 fromDouble(double v) noexcept {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        const bool neg = (bits >> 63) != 0;
        const int field = static_cast<int>((bits >> 52) & 0x7FF);
        const std::uint64_t fraction = bits & ((1ull << 52) - 1);
        if (field == 0x7FF)
            return fraction == 0 ? make(Kind::Infinite, neg, kIntegerBit)
                                 : make(Kind::NaN, neg, kIntegerBit | kQuietBit | (fraction << 11));
        if (field == 0) {
            if (fraction == 0)
                return make(Kind::Zero, neg);
            const int lz = std::countl_zero(fraction);
            return make(Kind::Finite, neg, fraction << lz, -1011 - lz);
        }
        return make(Kind::Finite, neg, kIntegerBit | (fraction << 11), field - 1023);
    }

    constexpr double toDouble() const noexcept {
        const std::uint64_t sign = neg_ ? 1ull << 63 : 0;
        switch (kind_) {
        case Kind::Zero:
            return std::bit_cast<double>(sign);
        case Kind::Infinite:
            return std::bit_cast<double>(sign | 0x7FF0000000000000ull);
        case Kind::NaN:
            return std::bit_cast<double>(sign | 0x7FF0000000000000ull | ((sig_ >> 11) & ((1ull << 52) - 1)));
        case Kind::Finite:
            break;
        }
        if (exp_ > 1023)
            return std::bit_cast<double>(sign | 0x7FF0000000000000ull);
        // Keep 53 bits (fewer for a subnormal double); the field below is the biased exponent
        // minus one, so adding the kept bits with their leading bit sets the exponent, and a
        // carry from rounding moves it up, to infinity if need be.
        int shift = 11;
        int field = exp_ + 1022;
        if (field < 0) {
            shift -= field;
            field = 0;
        }
        std::uint64_t kept = 0;
        bool guard = false, lower = false;
        if (shift < 64) {
            kept = sig_ >> shift;
            guard = ((sig_ >> (shift - 1)) & 1u) != 0;
            lower = (sig_ & ((1ull << (shift - 1)) - 1)) != 0;
        } else if (shift == 64) {
            guard = (sig_ >> 63) != 0;
            lower = (sig_ << 1) != 0;
        } else {
            lower = true;
        }
        if (guard && (lower || (kept & 1u) != 0))
            ++kept;
        return std::bit_cast<double>(sign | ((static_cast<std::uint64_t>(field) << 52) + kept));
    }

    static constexpr SoftX87 fromLongDouble(long double v) noexcept {
        if (v != v)
            return indefinite();
        const bool neg = __builtin_copysignl(1.0L, v) < 0.0L; // also for -0
        if (neg)
            v = -v;
        if (v == 0.0L)
            return make(Kind::Zero, neg);
        if (v > LDBL_MAX)
            return make(Kind::Infinite, neg, kIntegerBit);
        // v = m * 2^e with m in [2^63, 2^64); scaling by powers of two is exact.
        int e = 0;
        while (v >= 0x1p96L) {
            v *= 0x1p-32L;
            e += 32;
        }
        while (v >= 0x1p64L) {
            v *= 0.5L;
            e += 1;
        }
        while (v < 0x1p31L) {
            v *= 0x1p32L;
            e -= 32;
        }
        while (v < 0x1p63L) {
            v *= 2.0L;
            e -= 1;
        }
        const auto hi = static_cast<std::uint64_t>(v);
        const long double below = (v - static_cast<long double>(hi)) * 0x1p64L; // exact
        const auto lo = static_cast<std::uint64_t>(below);
        const bool sticky = below != static_cast<long double>(lo);
        return round(neg, (U128(hi) << 64) | lo, e - 64, sticky);
    }

    static constexpr SoftX87 add(SoftX87 a, SoftX87 b, bool subtract) noexcept {
        if (a.kind_ != Kind::Finite || b.kind_ != Kind::Finite)
            return addSpecial(a, b, subtract);
        b.neg_ = b.neg_ != subtract;
        if (a.exp_ < b.exp_ || (a.exp_ == b.exp_ && a.sig_ < b.sig_)) {
            const SoftX87 t = a;
            a = b;
            b = t;
        }
        // b aligned to a: hi:lo, and a sticky bit for what falls below lo.
        const int d = a.exp_ - b.exp_;
        std::uint64_t hi = 0, lo = 0;
        bool sticky = false;
        if (d == 0) {
            hi = b.sig_;
        } else if (d < 64) {
            hi = b.sig_ >> d;
            lo = b.sig_ << (64 - d);
        } else if (d == 64) {
            lo = b.sig_;
        } else if (d < 128) {
            lo = b.sig_ >> (d - 64);
            sticky = (b.sig_ << (128 - d)) != 0;
        } else {
            sticky = true;
        }
        int exp = a.exp_;
        std::uint64_t sum = 0;
        if (a.neg_ == b.neg_) {
            sum = a.sig_ + hi;
            if (sum < hi) { // carried: one bit up
                sticky = sticky || (lo & 1u) != 0;
                lo = (lo >> 1) | (sum << 63);
                sum = (sum >> 1) | kIntegerBit;
                ++exp;
            }
        } else {
            // With a sticky part, b is hi:lo plus less than one unit of lo: subtracting one unit
            // more leaves hi:lo the exact result cut to its bits, the sticky bit the rest.
            const std::uint64_t borrow = lo != 0 || sticky ? 1u : 0u;
            lo = 0 - lo - (sticky ? 1u : 0u);
            sum = a.sig_ - hi - borrow; // |a| >= |b|: no borrow out
            if (sum == 0 && lo == 0 && !sticky)
                return make(Kind::Zero, false);
            if (sum == 0) { // only when the exponents are at most one apart: exact
                sum = lo;
                lo = 0;
                exp -= 64;
            }
            const int z = std::countl_zero(sum); // more than 1 only when exact, as above
            if (z > 0) {
                sum = (sum << z) | (lo >> (64 - z));
                lo <<= z;
                exp -= z;
            }
        }
        return roundNormalised(a.neg_, sum, lo, sticky, exp);
    }

    // hi (leading bit set) and the 64 bits below it, a sticky bit for anything further down,
    // the leading bit at 2^exp: rounded. Beyond the normal range the general rounding does it.
    static constexpr SoftX87 roundNormalised(bool neg, std::uint64_t hi, std::uint64_t lo, bool sticky,
                                             int exp) noexcept {
        if (exp < kMinExp || exp > kMaxExp)
            return round(neg, (U128(hi) << 64) | lo, exp - 127, sticky);
        hi += (lo >> 63) &
              (static_cast<std::uint64_t>((lo << 1) != 0) | static_cast<std::uint64_t>(sticky) | hi);
        if (hi == 0) { // carried out of the significand
            hi = kIntegerBit;
            if (++exp > kMaxExp)
                return make(Kind::Infinite, neg, kIntegerBit);
        }
        return make(Kind::Finite, neg, hi, exp);
    }

    // Sums with a zero, an infinity or a NaN.
    static constexpr SoftX87 addSpecial(SoftX87 a, SoftX87 b, bool subtract) noexcept {
        if (a.kind_ == Kind::NaN || b.kind_ == Kind::NaN)
            return propagate(a, b);
        b.neg_ = b.neg_ != subtract;
        if (a.kind_ == Kind::Infinite || b.kind_ == Kind::Infinite) {
            if (a.kind_ == Kind::Infinite && b.kind_ == Kind::Infinite && a.neg_ != b.neg_)
                return indefinite();
            return a.kind_ == Kind::Infinite ? a : b;
        }
        if (b.kind_ == Kind::Zero)
            return a.kind_ == Kind::Zero ? make(Kind::Zero, a.neg_ && b.neg_) : a;
        return b; // a is zero
    }

    static constexpr SoftX87 multiply(SoftX87 a, SoftX87 b) noexcept {
        const bool neg = a.neg_ != b.neg_;
        if (a.kind_ != Kind::Finite || b.kind_ != Kind::Finite) {
            if (a.kind_ == Kind::NaN || b.kind_ == Kind::NaN)
                return propagate(a, b);
            if (a.kind_ == Kind::Infinite || b.kind_ == Kind::Infinite) {
                if (a.kind_ == Kind::Zero || b.kind_ == Kind::Zero)
                    return indefinite();
                return make(Kind::Infinite, neg, kIntegerBit);
            }
            return make(Kind::Zero, neg);
        }
        const U128 p = U128(a.sig_) * b.sig_; // in [2^126, 2^128)
        auto hi = static_cast<std::uint64_t>(p >> 64);
        auto lo = static_cast<std::uint64_t>(p);
        int exp = a.exp_ + b.exp_ + 1;
        if ((hi >> 63) == 0) {
            hi = (hi << 1) | (lo >> 63);
            lo <<= 1;
            --exp;
        }
        return roundNormalised(neg, hi, lo, false, exp);
    }

    static constexpr SoftX87 divide(SoftX87 a, SoftX87 b) noexcept {
        if (a.kind_ == Kind::NaN || b.kind_ == Kind::NaN)
            return propagate(a, b);
        const bool neg = a.neg_ != b.neg_;
        if (a.kind_ == Kind::Infinite)
            return b.kind_ == Kind::Infinite ? indefinite() : make(Kind::Infinite, neg, kIntegerBit);
        if (b.kind_ == Kind::Infinite)
            return make(Kind::Zero, neg);
        if (b.kind_ == Kind::Zero)
            return a.kind_ == Kind::Zero ? indefinite() : make(Kind::Infinite, neg, kIntegerBit);
        if (a.kind_ == Kind::Zero)
            return make(Kind::Zero, neg);
        // 64 or 65 quotient bits from the first division; with 64, a second one gives 64 more.
        const U128 n = U128(a.sig_) << 64;
        const U128 q = n / b.sig_, r = n % b.sig_;
        if ((q >> 64) != 0)
            return round(neg, q, a.exp_ - b.exp_ - 64, r != 0);
        const U128 n2 = r << 64;
        const U128 q2 = n2 / b.sig_, r2 = n2 % b.sig_;
        return round(neg, (q << 64) | q2, a.exp_ - b.exp_ - 128, r2 != 0);
    }
};

} // namespace ferrovox

#endif
