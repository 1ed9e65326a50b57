// Writes tests/golden/x86-results.txt from this build. The file is the x86-64 reference for
// every other processor, so only an x86-64 build has it; run it only when a change of the
// engine's maths is intended: ferrovox-make-x86-results tests/golden/x86-results.txt
#include "X86Results.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ferrovox-make-x86-results OUTPUT\n");
        return 2;
    }
    using namespace ferrovox::x86results;
    std::vector<Entry> entries;
    std::vector<Sweep> sweeps;
    for (Function f : kFunctions) {
        for (const Arguments& a : listedArguments(f))
            entries.push_back({f, a, evaluate(f, a)});
        sweeps.push_back({f, sweepLength(f), sweepDigest(f, sweepLength(f))});
    }
    if (!write(argv[1], entries, sweeps)) {
        std::fprintf(stderr, "ferrovox-make-x86-results: %s: cannot write\n", argv[1]);
        return 1;
    }
    std::printf("%zu listed results and %zu sweeps written to %s\n", entries.size(), sweeps.size(), argv[1]);
    return 0;
}
