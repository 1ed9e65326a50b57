/*
 * Produces, stores and reloads reference results for the engine's maths functions, with arguments
 * and results held as bit patterns so that comparisons are exact. A case index is hashed into
 * random words, these become arguments aimed at a chosen region of the function, and the
 * function's result is either listed or folded into a digest. Listed cases are the hand-picked
 * edges followed by the start of the sweep; the digest covers the whole sweep in one number.
 * Everything hangs on repeatability: changing the hash, the seeds, the regions or the order of
 * cases changes the stored values even when the functions themselves have not changed.
 */
#include "X86Results.h"

#include "NoiseDither.h"
#include "PortableMath.h"
#include "Precision.h"
#include "TapeStage.h"

#include <bit>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

namespace ferrovox::x86results {

namespace {

constexpr std::uint64_t kNaNBits = 0x7ff8000000000000ull;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// This many cases from the start of each sweep are also listed one by one. A mismatch among them
// names its arguments, whereas a digest only tells that something in the sweep differs.
constexpr std::uint64_t kListedFromSweep = 160;

// x != x holds only for NaN, and all NaNs become one pattern, because their sign and payload can
// differ between processors. Zeros are not merged: 0.0 and -0.0 count as different results.
std::uint64_t bits(double x) {
    return x != x ? kNaNBits : std::bit_cast<std::uint64_t>(x);
}
double value(std::uint64_t b) {
    return std::bit_cast<double>(b);
}

// The arithmetic wraps modulo 2^64. Each step can be undone, so different inputs give different
// outputs; sweepDigest relies on this.
std::uint64_t mix(std::uint64_t z) { // splitmix64's finaliser
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// One generated case's random words: r for choices, u and w uniform in [0, 1). Everything is
// derived from them in single steps, so no result depends on an order of evaluation.
struct Draw {
    std::uint64_t r;
    double u, w;
    // The choices read different parts of r: this one the whole word, sign() bit 8, pick() the
    // bits from 16 up, and magnitude() those from 32 up. Moving any of them changes the generated
    // cases.
    int mode(int n) const { return static_cast<int>(r % static_cast<std::uint64_t>(n)); }
    int pick(int n) const { return static_cast<int>((r >> 16) % static_cast<std::uint64_t>(n)); }
    double sign() const { return (r >> 8) & 1u ? -1.0 : 1.0; }
    double between(double lo, double hi) const { return lo + (hi - lo) * u; }
    double second(double lo, double hi) const { return lo + (hi - lo) * w; }
    // A significand from u at an exponent in [lowExp, highExp), signed.
    double magnitude(int lowExp, int highExp) const {
        // The range of exponents is covered evenly, so tiny and huge values are as frequent as
        // those near 1. With magnitude(-70, 10), a word that leaves 75 modulo 80 gives exponent 5,
        // and u = 0.5 then makes 1.5 * 2^5 = 48.
        return sign() * std::ldexp(1.0 + u, lowExp + static_cast<int>((r >> 32) % static_cast<std::uint64_t>(
                                                                                      highExp - lowExp)));
    }
};

Arguments one(double a) {
    return {bits(a), 0};
}
Arguments two(double a, double b) {
    return {bits(a), bits(b)};
}
// The noise state is stored as a plain integer, not as the bits of a double; evaluate() takes it
// back the same way.
Arguments dither(double v, std::uint32_t s) {
    return {bits(v), s};
}

// The mode first picks a region, so narrow places where an implementation changes its method get
// as many cases as the wide ranges. A uniform draw would hardly ever hit them.
Arguments generate(Function f, const Draw& d) {
    switch (f) {
    case Function::Log1p:
        switch (d.mode(4)) {
        case 0:
            return one(d.between(-0.9999999, 4.0));
        case 1: { // every size; negatives stay above -1
            // A negative draw at or below -1 lies outside the domain of log1p, so it is mirrored
            // rather than dropped: -8 becomes 8.
            const double m = d.magnitude(-70, 70);
            return one(m <= -1.0 ? -m : m);
        }
        case 2: // around the reduction's edges, sqrt(2)/2 - 1 and sqrt(2) - 1
            return one((d.pick(2) ? -0.2928932188134524 : 0.41421356237309503) + d.second(-1e-3, 1e-3));
        default: // the curves' side: (-1, 0) over 60 octaves
            // u is below 1, so the argument stays above -1 even when the shift is 0.
            return one(-std::ldexp(d.u, -d.pick(60)));
        }
    case Function::Expm1:
        switch (d.mode(3)) {
        case 0:
            return one(d.between(-45.0, 6.0));
        case 1:
            return one(d.magnitude(-70, 10));
        default: { // around ln2/2, 1.5 ln2 and 56 ln2
            constexpr double edges[] = {0.34657359027997264, 1.0397207708399179, 38.816242111356935};
            return one(d.sign() * (edges[d.pick(3)] + d.second(-1e-3, 1e-3)));
        }
        }
    case Function::Sin:
        switch (d.mode(3)) {
        case 0:
            return one(d.between(-20.0, 20.0));
        case 1: // the pan law's quarter turn
            return one(d.between(0.0, 1.5707963267948966));
        default:
            return one(d.magnitude(-40, 60));
        }
    case Function::Pow:
        switch (d.mode(3)) {
        case 0: // the strip's bases and exponents
            return two(d.between(0.0, 4.0), d.second(-1.5, 4.5));
        case 1: // control values (floats) to powers
            // Passing through float leaves 24 significant bits, as a control value has, and can
            // round u up to exactly 1.
            return two(static_cast<double>(static_cast<float>(d.u)), d.second(0.05, 12.0));
        default: {
            const double m = d.magnitude(-40, 40);
            // The base is made positive because a negative one with a fractional exponent would
            // give NaN nearly every time and test nothing.
            return two(m < 0.0 ? -m : m, d.second(-30.0, 30.0));
        }
        }
    case Function::Tape:
    case Function::TapeX87: // the shaper's input range, and down to where its series underflows
        if (d.mode(2))
            return one(d.between(-1.27, 1.27));
        // Exponents below about -1075 underflow to zero, so some of these cases are zeros with
        // either sign.
        return one(d.magnitude(-1100, 0));
    case Function::Dither:
    case Function::DitherX87: {
        const auto s = static_cast<std::uint32_t>(d.r >> 32);
        switch (d.mode(3)) {
        case 0:
            return dither(d.between(-2.0, 2.0), s);
        case 1:
            return dither(d.magnitude(-160, 40), s);
        default: { // within a few 64-bit ulps of a float: the results the dither decides
            const double near = static_cast<double>(static_cast<float>(d.between(-1.0, 1.0)));
            // pick(17) gives 0 to 16, so the offset runs from -8 to 8, with 0 testing the float
            // itself. For near = 0.75 the exponent is -1 and an offset of 3 adds 3 * 2^-53.
            const double offset = static_cast<double>(d.pick(17) - 8);
            return dither(near + std::ldexp(offset, std::ilogb(near) - 52), s);
        }
        }
    }
    }
    return {};
}

// These arguments are ones a random sweep would practically never draw: signed zeros, the smallest
// subnormal, infinities, NaN and the borders of a domain. They come first in the listing, and
// their order is the order in the stored file.
std::vector<Arguments> edges(Function f) {
    const double tiny = DBL_TRUE_MIN;
    switch (f) {
    case Function::Log1p: {
        std::vector<Arguments> v;
        for (double x : {0.0,     -0.0,    tiny,     -tiny,   1e-300,
                         -1e-300, 0x1p-29, -0x1p-29, 0x1p-54, 0x1.fffffp-30,
                         -0.2929, 0.41422, 1.0,      -0.5,    -0.9999999999999999,
                         1e300,   DBL_MAX, kInf,     -1.0,    -1.5,
                         -kInf,   kNaN})
            v.push_back(one(x));
        return v;
    }
    case Function::Expm1: {
        std::vector<Arguments> v;
        // 709.78 and 709.79 lie on either side of the logarithm of the largest double, about
        // 709.783, where the result overflows.
        for (double x :
             {0.0, -0.0, tiny, -tiny, 0x1p-54, -0x1p-55, 0.34657359027997264, -0.34657359027997264,
              38.816242111356935, 709.78, 709.79, 710.0, -38.0, -40.0, -745.0, -1e300, kInf, -kInf, kNaN})
            v.push_back(one(x));
        return v;
    }
    case Function::Sin: {
        std::vector<Arguments> v;
        for (double x : {0.0, -0.0, tiny, 0x1p-30, 0.7853981633974483, 1.5707963267948966, 3.141592653589793,
                         1e6, 0x1p31, -0x1p45, 0x1p52, 1e300, -1.7e308, kInf, kNaN})
            v.push_back(one(x));
        return v;
    }
    case Function::Pow: {
        std::vector<Arguments> v;
        // The pairs cover the special rules of pow, such as a base of 1 with a NaN exponent and a
        // negative base with whole and fractional exponents, as well as overflow at 2^1024 and
        // underflow at 2^-1075.
        for (auto [x, y] : {std::pair{0.002, 1.0884353741496597},
                            {2.0, 0.5},
                            {4.0, -1.5},
                            {0.0, 3.0},
                            {-0.0, -3.0},
                            {-2.0, 3.0},
                            {-2.0, 0.5},
                            {1.0, kNaN},
                            {kNaN, 0.0},
                            {0.5, 1e300},
                            {2.0, 1024.0},
                            {2.0, -1075.0},
                            {kInf, -1.0},
                            {0.9999999, 1e10},
                            {1e-300, 2.0}})
            v.push_back(two(x, y));
        return v;
    }
    case Function::Tape:
    case Function::TapeX87: {
        std::vector<Arguments> v;
        for (double x : {1.27, -1.27, 1.0, -1.0, 0.5, 1e-10, -1e-100, 1e-300, tiny, -tiny})
            v.push_back(one(x));
        return v;
    }
    case Function::Dither:
    case Function::DitherX87: {
        std::vector<Arguments> v;
        // Each value is paired with five noise states, which include both ends of the 32-bit range
        // and the two states at its middle. 1e39 and -1e300 are beyond what a float can hold.
        for (double x :
             {0.0, -0.0, 1.0, -1.0, 1e-45, 1.17549435e-38, 3.4028234663852886e38, 1e39, -1e300, kInf})
            for (std::uint32_t s : {0u, 1u, 2147483647u, 2147483648u, 4294967295u})
                v.push_back(dither(x, s));
        return v;
    }
    }
    return {};
}

// The seed of each function's sweep.
std::uint64_t seedOf(Function f) {
    // The function's number goes into both halves of the word. Reordering the enumeration
    // therefore changes the seeds, and with them the sweep cases and digests.
    return 0x5EED000000000000ull + static_cast<std::uint64_t>(f) * 0x100000001ull;
}

} // namespace

// These names are the keys in the results file: write() prints them and read() looks them up. They
// must be unique and free of spaces, and renaming one makes existing files unreadable.
const char* name(Function f) {
    switch (f) {
    case Function::Log1p:
        return "log1p";
    case Function::Expm1:
        return "expm1";
    case Function::Sin:
        return "sin";
    case Function::Pow:
        return "pow";
    case Function::Tape:
        return "tape";
    case Function::TapeX87:
        return "tape-x87";
    case Function::Dither:
        return "dither";
    case Function::DitherX87:
        return "dither-x87";
    }
    return "?";
}

// The second argument has two readings: the bits of a double for pow, an integer state for the
// dither. The other functions ignore it. The x87 variants compute in the extended type but still
// return the bits of a double.
std::uint64_t evaluate(Function f, Arguments args) {
    const double a = value(args.a);
    switch (f) {
    case Function::Log1p:
        return bits(math::log1p(a));
    case Function::Expm1:
        return bits(math::expm1(a));
    case Function::Sin:
        return bits(math::sin(a));
    case Function::Pow:
        return bits(math::pow(a, value(args.b)));
    case Function::Tape:
        return bits(tapeShape<double>(a));
    case Function::TapeX87:
        return bits(tapeShape<X87Extended>(a));
    case Function::Dither:
        return bits(addDither<double>(a, static_cast<std::uint32_t>(args.b)));
    case Function::DitherX87:
        return bits(addDither<X87Extended>(a, static_cast<std::uint32_t>(args.b)));
    }
    return 0;
}

Arguments sweepArguments(Function f, std::uint64_t i) {
    // A case depends on nothing but the function and its index, so any one can be rebuilt without
    // running those before it. Hashing the index first keeps neighbouring cases unrelated.
    const std::uint64_t r = mix(seedOf(f) ^ mix(i));
    const std::uint64_t u = mix(r);
    const std::uint64_t w = mix(u);
    // The top 53 bits times 2^-53 convert to double without rounding and stay below 1; a shifted
    // value of 2^52, for example, gives exactly 0.5.
    return generate(f,
                    Draw{r, static_cast<double>(u >> 11) * 0x1p-53, static_cast<double>(w >> 11) * 0x1p-53});
}

// The length is part of what the digest means: a different count gives a different digest, which
// is why the count is stored beside it.
std::uint64_t sweepLength(Function f) {
    switch (f) {
    case Function::Log1p:
    case Function::Expm1: // per sample in the curves
        return 1000000;
    default:
        return 200000;
    }
}

// Each result goes into the running hash, so the order of cases matters. Because mix can be
// undone, a single changed result always changes the final digest. A count of 0 returns the seed.
std::uint64_t sweepDigest(Function f, std::uint64_t count) {
    std::uint64_t h = seedOf(f);
    for (std::uint64_t i = 0; i < count; ++i)
        h = mix(h ^ evaluate(f, sweepArguments(f, i)));
    return h;
}

std::vector<Arguments> listedArguments(Function f) {
    std::vector<Arguments> v = edges(f);
    for (std::uint64_t i = 0; i < kListedFromSweep; ++i)
        v.push_back(sweepArguments(f, i));
    return v;
}

bool write(const std::string& path, const std::vector<Entry>& entries, const std::vector<Sweep>& sweeps) {
    // Binary mode keeps line endings as they are written, so the file has the same bytes on every
    // platform.
    std::ofstream out(path, std::ios::binary);
    out << "# The engine's own log1p, expm1, sin and pow and its tape curve and dither noise (in double\n"
           "# and in the x87 format) as x86-64 computes them; every processor must give the same bits.\n"
           "# Written by ferrovox-make-x86-results on x86-64, only when a change of output is intended.\n"
           "# <function> <argument> <second argument or noise state> <result>, bits in hex (NaN results\n"
           "# as 7ff8000000000000); then per function: sweep <function> <cases> <digest of the results>.\n";
    // The longest line fits easily: a name of ten characters, three fields of 16 digits with their
    // spaces and the newline make 62.
    char line[128];
    for (const auto& e : entries) {
        std::snprintf(line, sizeof line, "%s %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n",
                      name(e.function), e.args.a, e.args.b, e.result);
        out << line;
    }
    for (const auto& s : sweeps) {
        std::snprintf(line, sizeof line, "sweep %s %" PRIu64 " %016" PRIx64 "\n", name(s.function), s.count,
                      s.digest);
        out << line;
    }
    // A failed open or an earlier failed write leaves the stream in error, and the flush brings
    // out errors still held in the buffer, so this one result covers them all.
    return static_cast<bool>(out.flush());
}

// Appends to both vectors without clearing them. On failure it returns false with a message in
// error, which must not be null, and the vectors may already hold entries from the lines read so
// far, including the one that failed.
bool read(const std::string& path, std::vector<Entry>& entries, std::vector<Sweep>& sweeps,
          std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open";
        return false;
    }
    auto functionNamed = [](const std::string& n, Function& f) {
        for (Function g : kFunctions)
            if (n == name(g)) {
                f = g;
                return true;
            }
        return false;
    };
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before comments and blank lines are skipped, so the number in an error message
        // is the line's place in the file.
        ++lineNumber;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream is(line);
        std::string first, second;
        is >> first;
        bool ok = false;
        // The first word decides the form of the line, so no function may be called "sweep".
        if (first == "sweep") {
            Sweep s{};
            is >> second >> std::dec >> s.count >> std::hex >> s.digest;
            // The count is read as decimal and the digest as hex, matching write(). A missing or
            // malformed field sets the stream's fail state, and an unknown name fails the lookup;
            // text after the last field is ignored.
            ok = !is.fail() && functionNamed(second, s.function);
            sweeps.push_back(s);
        } else {
            Entry e{};
            is >> std::hex >> e.args.a >> e.args.b >> e.result;
            ok = !is.fail() && functionNamed(first, e.function);
            entries.push_back(e);
        }
        if (!ok) {
            *error = path + ":" + std::to_string(lineNumber) + ": cannot read \"" + line + "\"";
            return false;
        }
    }
    return true;
}

} // namespace ferrovox::x86results
