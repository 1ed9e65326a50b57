// The engine's own maths (log1p, expm1, sin, pow) and its two extended computations (the tape
// curve and the dither noise, in double and in the x87 format) as x86-64 computes them, stored
// in tests/golden/x86-results.txt: every other processor must give the same bits. The file
// holds a few hundred listed cases per function (edges first) and, for each function, a digest
// of the results of a long sweep of generated arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ferrovox::x86results {

enum class Function { Log1p, Expm1, Sin, Pow, Tape, TapeX87, Dither, DitherX87 };
inline constexpr Function kFunctions[] = {Function::Log1p,  Function::Expm1,    Function::Sin,
                                          Function::Pow,    Function::Tape,     Function::TapeX87,
                                          Function::Dither, Function::DitherX87};

// Arguments as bits: a double, and a second double (pow) or the 32-bit noise state (dither).
struct Arguments {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
};

struct Entry {
    Function function;
    Arguments args;
    std::uint64_t result;
};

struct Sweep {
    Function function;
    std::uint64_t count;
    std::uint64_t digest;
};

const char* name(Function f);

// This build's result, as bits; every NaN is written as the one quiet NaN 0x7ff8000000000000
// (processors differ in the NaN an invalid operation makes, and no NaN reaches the output).
std::uint64_t evaluate(Function f, Arguments args);

// The edge cases of a function, then the first cases of its sweep.
std::vector<Arguments> listedArguments(Function f);

// The i-th generated case of a function's sweep, and the digest of a sweep's results.
Arguments sweepArguments(Function f, std::uint64_t i);
std::uint64_t sweepLength(Function f);
std::uint64_t sweepDigest(Function f, std::uint64_t count);

bool write(const std::string& path, const std::vector<Entry>& entries, const std::vector<Sweep>& sweeps);
bool read(const std::string& path, std::vector<Entry>& entries, std::vector<Sweep>& sweeps,
          std::string* error);

} // namespace ferrovox::x86results
