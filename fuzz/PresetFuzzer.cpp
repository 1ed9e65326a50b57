// The command-line tool's preset reader with any bytes: text presets, 88-byte chunks, and
// files that are neither. A bad preset must end in the tool's own RenderError (any other
// exception escapes and fails the run), and whatever loads leaves every control within 0..1.
#include "Errors.h"
#include "ParameterText.h"
#include "Presets.h"
#include "StateChunk.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace ferrovox;

namespace {

void checkRange(const ParameterSet& params) {
    for (int p = 0; p < kNumParams; ++p) {
        const float v = params.get(static_cast<Param>(p));
        if (!(v >= 0.0f && v <= 1.0f)) {
            std::fprintf(stderr, "preset left control %d at %.9g\n", p, static_cast<double>(v));
            std::abort();
        }
    }
}

// One scratch file per process, rewritten for every input, for the file-level loader.
const std::string& scratchPath() {
    static const std::string path = [] {
        char name[] = "/tmp/ferrovox-preset-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    ParameterSet fromText;
    try {
        render::loadTextPreset(text, "fuzz", fromText);
    } catch (const render::RenderError&) {
    }
    checkRange(fromText);

    if (const auto value = parseValueText(text); value && !(*value >= 0.0f && *value <= 1.0f))
        std::abort();

    ParameterSet fromChunk;
    loadStateChunk(data, size, fromChunk);
    checkRange(fromChunk);

    if (FILE* f = std::fopen(scratchPath().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        ParameterSet fromFile;
        try {
            render::loadPresetFile(scratchPath(), fromFile);
        } catch (const render::RenderError&) {
        }
        checkRange(fromFile);
        // What loads saves as text that loads back to the same floats.
        ParameterSet again;
        render::loadTextPreset(render::makeTextPreset(fromFile), "round trip", again);
        for (int p = 0; p < kNumParams; ++p)
            if (!(again.get(static_cast<Param>(p)) == fromFile.get(static_cast<Param>(p))))
                std::abort();
    }
    return 0;
}
