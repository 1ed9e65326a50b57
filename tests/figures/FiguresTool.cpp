// ferrovox-figures: measures what the strip does by design (StripBehaviour.h) and prints the
// figures as rows of the README's "How the strip behaves" tables. With --check README.md it
// reads that section's figures instead and fails unless each is what the strip measures,
// within half a unit of its last written digit.
#include "StatedFigures.h"
#include "StripBehaviour.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    using namespace ferrovox::behaviour;
    const bool checking = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 1 && !checking) {
        std::fprintf(stderr, "usage: ferrovox-figures [--check README.md]\n");
        return 2;
    }
    try {
        const auto measured = measureFigures();
        if (!checking) {
            std::printf("| Measurement | Figure |\n|---|---|\n");
            for (const auto& f : measured)
                std::printf("| %s | %s |\n", f.label.c_str(), writeValue(f).c_str());
            return 0;
        }
        std::ifstream file(argv[2], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "ferrovox-figures: cannot read %s\n", argv[2]);
            return 2;
        }
        std::stringstream text;
        text << file.rdbuf();
        const auto report =
            checkFigures(readSectionFigures(text.str(), "## How the strip behaves"), measured);
        for (const auto& line : report.lines)
            std::printf("%s\n", line.c_str());
        std::printf("%s: %d fault(s)\n", argv[2], report.failures);
        return report.failures == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ferrovox-figures: %s\n", e.what());
        return 2;
    }
}
