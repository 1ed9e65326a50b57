// ferrovox-make-golden DIR: writes every golden scenario, rendered by the engine, into DIR.
#include "EngineRender.h"
#include "GoldenRender.h"

#include <cstdio>
#include <string>

// Exits with 2 on a wrong argument count and 1 at the first file it cannot write, leaving the
// files already written in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ferrovox-make-golden DIR\n");
        return 2;
    }
    // A copy, so the output can be filled in.
    for (auto s : ferrovox::golden::definitions()) {
        s.output = ferrovox::golden::render(s);
        const std::string path = std::string(argv[1]) + "/" + s.name + ".fvg";
        if (!ferrovox::golden::write(path, s)) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
