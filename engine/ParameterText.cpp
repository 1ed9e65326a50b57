#include "ParameterText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

namespace ferrovox {

namespace {
void copyCut(char* text, std::string_view s, std::size_t budget) noexcept {
    const std::size_t n = std::min(s.size(), budget);
    std::copy_n(s.data(), n, text);
    text[n] = '\0';
}

bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// ---- reading a decimal number exactly --------------------------------------------------------
//
// The reading does not depend on the C library's locale or on its number parsing: a number is
// read as written and rounded to the nearest double (ties to even), by comparing it exactly
// with the doubles around it.

// A decimal number as written: its digits with the point left out (leading zeros included), the
// power of ten of the last digit, and where its first significant digit stands.
struct Decimal {
    std::string_view text;       // the whole number, point and exponent included
    std::size_t mantissaEnd = 0; // where the digits and the point end
    std::int64_t lastPower = 0;  // the value is (the digits as an integer) x 10^lastPower
    std::int64_t order = 0;      // 10^(order-1) <= value < 10^order; 0 for the value 0
    bool zero = true;
    bool negativeExponent = false; // the exponent is written with a minus sign
};

// Digits, at most one point among them and at least one digit, then optionally e or E, a sign
// and at least one digit; nothing before or after. Exponents beyond a million are held there.
std::optional<Decimal> readDecimal(std::string_view text) noexcept {
    Decimal d;
    d.text = text;
    std::size_t i = 0;
    std::int64_t digits = 0, fractionDigits = 0, leadingZeros = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            fractionDigits += point ? 1 : 0;
            if (d.zero && c == '0')
                ++leadingZeros;
            else
                d.zero = false;
        } else {
            break;
        }
    }
    if (digits == 0)
        return std::nullopt;
    d.mantissaEnd = i;
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            d.negativeExponent = text[i++] == '-';
        if (i == text.size())
            return std::nullopt;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000);
        }
        if (d.negativeExponent)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;
    d.lastPower = exponent - fractionDigits;
    d.order = d.zero ? 0 : digits - leadingZeros + d.lastPower;
    return d;
}

// The two sides of the comparison below give their significant digits one by one through
// next(), from the first significant digit on, and zeros after the last.
class TextDigits {
  public:
    explicit TextDigits(const Decimal& d) noexcept : text_(d.text.substr(0, d.mantissaEnd)) {
        while (at_ < text_.size() && (text_[at_] == '0' || text_[at_] == '.'))
            ++at_;
    }
    char next() noexcept {
        while (at_ < text_.size() && text_[at_] == '.')
            ++at_;
        return at_ < text_.size() ? text_[at_++] : '0';
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// A multiple of 2^-1075 (half the smallest double), below 2^1080, written out in decimal: the
// integer times 5^1075 has the same digits as the value, the last standing for 10^-1075.
class ExactBinary {
  public:
    static constexpr std::int64_t kLastPower = -1075;

    // `units` x 2^shift units of 2^-1075.
    ExactBinary(std::uint64_t units, int shift) noexcept {
        limbs_[0] = static_cast<std::uint32_t>(units % kBase);
        limbs_[1] = static_cast<std::uint32_t>(units / kBase % kBase);
        limbs_[2] = static_cast<std::uint32_t>(units / kBase / kBase);
        count_ = 3;
        for (; shift >= 29; shift -= 29)
            multiply(std::uint32_t{1} << 29);
        multiply(std::uint32_t{1} << shift);
        for (int five = 0; five < 1075; five += 13)
            multiply(five + 13 <= 1075 ? 1220703125u : power5(1075 - five));
        while (count_ > 1 && limbs_[count_ - 1] == 0)
            --count_;
        // Digits in the most significant limb.
        for (std::uint32_t top = limbs_[count_ - 1]; top != 0; top /= 10)
            ++topDigits_;
        limb_ = count_ - 1;
        digit_ = topDigits_;
    }
    std::int64_t digitCount() const noexcept {
        return topDigits_ + 9 * static_cast<std::int64_t>(count_ - 1);
    }
    bool zero() const noexcept { return count_ == 1 && limbs_[0] == 0; }
    char next() noexcept {
        if (digit_ == 0) {
            if (limb_ == 0)
                return '0';
            --limb_;
            digit_ = 9;
        }
        --digit_;
        std::uint32_t v = limbs_[limb_];
        for (int k = 0; k < digit_; ++k)
            v /= 10;
        return static_cast<char>('0' + v % 10);
    }

  private:
    static constexpr std::uint64_t kBase = 1'000'000'000;
    static std::uint32_t power5(int n) noexcept {
        std::uint32_t p = 1;
        while (n-- > 0)
            p *= 5;
        return p;
    }
    void multiply(std::uint32_t factor) noexcept {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            const std::uint64_t v = std::uint64_t{limbs_[i]} * factor + carry;
            limbs_[i] = static_cast<std::uint32_t>(v % kBase);
            carry = v / kBase;
        }
        while (carry != 0) {
            limbs_[count_++] = static_cast<std::uint32_t>(carry % kBase);
            carry /= kBase;
        }
    }

    // 2^1080 x 5^1075 < 10^1080: 120 limbs of nine digits, and room for the last carry.
    std::array<std::uint32_t, 124> limbs_{};
    std::size_t count_ = 0;
    int topDigits_ = 0;
    std::size_t limb_ = 0;
    int digit_ = 0;
};

// -1, 0 or 1 as a is below, equal to or above b: two nonzero values of the given orders with
// the given numbers of significant digits.
template <class A, class B>
int compareDigits(A& a, std::int64_t aOrder, std::int64_t aDigits, B& b, std::int64_t bOrder,
                  std::int64_t bDigits) noexcept {
    if (aOrder != bOrder)
        return aOrder < bOrder ? -1 : 1;
    for (std::int64_t i = 0, n = std::max(aDigits, bDigits); i < n; ++i) {
        const char x = a.next(), y = b.next();
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// The number against the value units x 2^-1075 (units below 2^1080, as a value and a shift).
int compareWithUnits(const Decimal& d, std::uint64_t units, int shift) noexcept {
    ExactBinary binary(units, shift);
    if (binary.zero())
        return d.zero ? 0 : 1;
    if (d.zero)
        return -1;
    TextDigits text(d);
    const std::int64_t textDigits = d.order - d.lastPower;
    const std::int64_t binaryOrder = binary.digitCount() + ExactBinary::kLastPower;
    return compareDigits(text, d.order, textDigits, binary, binaryOrder, binary.digitCount());
}

// A finite nonnegative double as units of 2^-1075: (mantissa, shift).
std::pair<std::uint64_t, int> unitsOf(std::uint64_t bits) noexcept {
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const int biased = static_cast<int>(bits >> 52);
    if (biased == 0)
        return {fraction, 1};                             // subnormal: fraction x 2^-1074
    return {fraction | (std::uint64_t{1} << 52), biased}; // x 2^(biased - 1075)
}

// The number from its first 19 significant digits in double arithmetic: within a few dozen
// patterns of the nearest double (a few roundings of a number read to 19 digits).
double firstGuess(const Decimal& d) noexcept {
    TextDigits digits(d);
    std::uint64_t leading = 0;
    const std::int64_t count = std::min<std::int64_t>(19, d.order - d.lastPower);
    for (std::int64_t i = 0; i < count; ++i)
        leading = leading * 10 + static_cast<std::uint64_t>(digits.next() - '0');
    double guess = static_cast<double>(leading);
    std::int64_t power = d.order - count; // guess x 10^power, and the order is at most 1
    for (; power < -22; power += 22)
        guess /= 1e22;
    static constexpr std::array<double, 23> kTens{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    return guess / kTens[static_cast<std::size_t>(-power)];
}

// The number rounded to the nearest double, ties to the even one, into `value`; false when it
// is too large for a double or too small to be told from 0 (it is not 0 itself).
bool nearestDouble(const Decimal& d, double& value) noexcept {
    value = 0.0;
    if (d.zero)
        return true;
    if (d.order > 1) { // 10 or more: never a control value, and not rounded here
        value = 10.0;
        return true;
    }
    if (d.order < -330) // below 2^-1075, half the smallest double
        return false;
    // The largest double not above the number, by bisection over the ordered bit patterns: from
    // 0 to 16, or between a few hundred patterns around a first guess once the comparisons show
    // that they hold it (value(low) <= number < value(high)).
    const auto below = [&](std::uint64_t bits) {
        const auto [units, shift] = unitsOf(bits);
        return compareWithUnits(d, units, shift) >= 0;
    };
    const std::uint64_t top = std::bit_cast<std::uint64_t>(16.0);
    const std::uint64_t guess = std::min(std::bit_cast<std::uint64_t>(firstGuess(d)), top);
    std::uint64_t low = guess > 256 ? guess - 256 : 0, high = std::min(guess + 256, top);
    if (!below(low) || below(high)) {
        low = 0;
        high = top;
    }
    while (high - low > 1) {
        const std::uint64_t mid = low + (high - low) / 2;
        if (below(mid))
            low = mid;
        else
            high = mid;
    }
    // Against the point halfway to the next double, (low + high) / 2: the two neighbours share
    // their shift, or the higher one's is one more (at a power of two), so the sum of their
    // units at the lower shift, taken at one shift less, is the halfway point exactly.
    const auto [lowUnits, lowShift] = unitsOf(low);
    const auto [highUnits, highShift] = unitsOf(low + 1);
    const std::uint64_t sum = (highShift == lowShift ? highUnits : highUnits * 2) + lowUnits;
    const int c = compareWithUnits(d, sum, lowShift - 1);
    const bool up = c > 0 || (c == 0 && (low & 1) != 0);
    const std::uint64_t bits = up ? low + 1 : low;
    if (bits == 0)
        return false;
    value = std::bit_cast<double>(bits);
    return true;
}
} // namespace

void formatValueText(float value, char* text, std::size_t budget) noexcept {
    if (!text)
        return;
    // Longer budgets than 24 gain nothing: 10^22 is the last power of ten a double holds exactly.
    budget = std::min<std::size_t>(budget, 24);
    double v = static_cast<double>(value);
    if (std::isnan(v))
        return copyCut(text, "nan", budget);
    if (std::isinf(v))
        return copyCut(text, v < 0.0 ? "-inf" : "inf", budget);

    char out[64];
    std::size_t length = 0;
    if (v < 0.0) {
        out[length++] = '-';
        v = -v;
    }

    // Integer digits (a lone 0 below 1).
    if (v >= 1e18)
        return copyCut(text, "overflow", budget);
    char digits[24];
    std::size_t count = 0;
    auto integer = static_cast<std::uint64_t>(v);
    do {
        digits[count++] = static_cast<char>('0' + integer % 10);
        integer /= 10;
    } while (integer != 0);
    if (length + count + 1 > budget)
        return copyCut(text, "overflow", budget);
    while (count > 0)
        out[length++] = digits[--count];
    out[length++] = '.';

    // Fraction: scale by 10^places and peel digits off from the last place backwards,
    // truncating at every step.
    const std::size_t places = budget - length;
    const double fraction = std::fmod(v, 1.0);
    double scale = 1.0; // 10^places, exact
    for (std::size_t i = 0; i < places; ++i)
        scale *= 10.0;
    double product = fraction * scale;
    for (std::size_t i = places; i > 0; --i) {
        int digit = 0;
        if (fraction != 0.0) {
            digit = static_cast<int>(std::fmod(product, 10.0));
            product /= 10.0;
        }
        out[length + i - 1] = static_cast<char>('0' + digit);
    }
    length += places;
    copyCut(text, std::string_view(out, length), budget);
}

ValueText valueText(float value) noexcept {
    ValueText t;
    formatValueText(value, t.chars, kValueTextChars);
    return t;
}

std::optional<float> parseValueText(std::string_view text) noexcept {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto number = readDecimal(text);
    if (!number)
        return std::nullopt;
    double v = 0.0;
    if (!nearestDouble(*number, v)) {
        // Too large for a double, or too small: only the second is a control value (0).
        if (!number->negativeExponent)
            return std::nullopt;
        v = 0.0;
    }
    const float f = static_cast<float>(negative ? -v : v);
    if (!(f >= 0.0f && f <= 1.0f))
        return std::nullopt;
    return f + 0.0f; // -0 is stored as 0
}

} // namespace ferrovox
