// The engine's own pow, sin, expm1 and log1p: within one ulp of an extended-precision
// reference across the ranges the strip uses and beyond, and the special values as the C
// library defines them.
#include "PortableMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Distance from the reference in units of the last place of the double nearest to it.
double ulpError(double got, long double reference) {
    const double nearest = static_cast<double>(reference);
    const double ulp = std::nextafter(std::fabs(nearest), kInf) - std::fabs(nearest);
    return static_cast<double>(std::fabs(static_cast<long double>(got) - reference) /
                               static_cast<long double>(ulp));
}

struct Sweep {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    double next() { // uniform in [0, 1)
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

TEST(PortableMath, WithinOneUlpOfAnExtendedReference) {
    Sweep r;
    double worst[4] = {};
    for (int i = 0; i < 300000; ++i) {
        const double u = r.next(), w = r.next();
        const double e = -45.0 * u + 6.0 * w;        // expm1: the curves' negative side and a little above
        const double l = -0.9999999 * u + 4.0 * w;   // log1p: (-1, 4)
        const double s = (u - 0.5) * 40.0;           // sin: the pan law's quarter turn and well beyond
        const double b = u * 4.0, y = 6.0 * w - 1.5; // pow: the strip's bases and exponents
        worst[0] = std::fmax(worst[0], ulpError(ferrovox::math::expm1(e), expm1l(e)));
        worst[1] = std::fmax(worst[1], ulpError(ferrovox::math::log1p(l), log1pl(l)));
        worst[2] = std::fmax(worst[2], ulpError(ferrovox::math::sin(s), sinl(s)));
        if (b > 0.0)
            worst[3] = std::fmax(worst[3], ulpError(ferrovox::math::pow(b, y), powl(b, y)));
    }
    EXPECT_LT(worst[0], 1.0) << "expm1";
    EXPECT_LT(worst[1], 1.0) << "log1p";
    EXPECT_LT(worst[2], 1.0) << "sin";
    EXPECT_LT(worst[3], 1.0) << "pow";
}

bool sameValue(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

TEST(PortableMath, SpecialValuesOfOneArgument) {
    // Zeros and arguments too small to change the result, the infinities, NaN, overflow and
    // the saturation of expm1 at -1, and log1p's domain edge.
    for (double x : {0.0, -0.0, 1e-300, -1e-300, 1e-17, -1e-17, kInf, -kInf, kNaN}) {
        EXPECT_TRUE(sameValue(ferrovox::math::expm1(x), std::expm1(x))) << "expm1(" << x << ")";
        EXPECT_TRUE(sameValue(ferrovox::math::log1p(x), std::log1p(x))) << "log1p(" << x << ")";
        EXPECT_TRUE(sameValue(ferrovox::math::sin(x), std::sin(x))) << "sin(" << x << ")";
    }
    for (double x : {709.79, 710.0, 1e300, -38.0, -40.0, -745.0, -1e300})
        EXPECT_TRUE(sameValue(ferrovox::math::expm1(x), std::expm1(x))) << "expm1(" << x << ")";
    for (double x : {-1.0, -1.5, -1e300, 1e300})
        EXPECT_TRUE(sameValue(ferrovox::math::log1p(x), std::log1p(x))) << "log1p(" << x << ")";
    // Far beyond the arguments the strip uses sin stays a sine value.
    for (double x : {0x1p31, -0x1p45, 0x1p52, 1e300, -1.7e308}) {
        const double v = ferrovox::math::sin(x);
        EXPECT_TRUE(v >= -1.0 && v <= 1.0) << "sin(" << x << ") = " << v;
    }
}

TEST(PortableMath, SpecialValuesOfPow) {
    struct Case {
        double x, y;
    };
    for (const Case& c :
         {Case{0.0, 2.0},      Case{0.0, -1.0},    Case{-0.0, -1.0},      Case{-0.0, 3.0},
          Case{-0.0, 0.5},     Case{-2.0, 3.0},    Case{-2.0, 2.0},       Case{-2.0, 0.5},
          Case{-1.0, kInf},    Case{-1.0, -kInf},  Case{0.5, kInf},       Case{2.0, -kInf},
          Case{2.0, kInf},     Case{0.5, -kInf},   Case{kInf, -2.0},      Case{kInf, 0.5},
          Case{-kInf, 3.0},    Case{-kInf, -3.0},  Case{-kInf, 2.0},      Case{2.0, 1024.0},
          Case{2.0, -1074.0},  Case{2.0, -1075.0}, Case{10.0, -3.0},      Case{kNaN, 0.0},
          Case{1.0, kNaN},     Case{kNaN, 1.0},    Case{2.0, kNaN},       Case{0.002, 1.0884353741496597},
          Case{1e-300, 2.0},   Case{1.5, 1e300},   Case{1.5, 1.7e308},    Case{0.5, -1.7e308},
          Case{-1.5, 1.7e308}, Case{0.5, 1.7e308}, Case{-8.0, 1.0 / 3.0}, Case{3.0, 0.0}}) {
        EXPECT_TRUE(sameValue(ferrovox::math::pow(c.x, c.y), std::pow(c.x, c.y)))
            << "pow(" << c.x << ", " << c.y << ")";
    }
}

} // namespace
