// The command-line tool's preset reader with any bytes: text presets, 88-byte chunks, .fxp
// files, and files that are none of them. A bad preset must end in the tool's own RenderError
// (any other exception escapes and fails the run), a refused preset changes no control, and
// whatever loads leaves every control within 0..1 and saves, as text and as .fxp, into files
// that load back to the same floats.
#include "Errors.h"
#include "FuzzInput.h"
#include "FxpPreset.h"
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

void checkSame(const ParameterSet& a, const ParameterSet& b, const char* what) {
    for (int p = 0; p < kNumParams; ++p) {
        const float x = a.get(static_cast<Param>(p)), y = b.get(static_cast<Param>(p));
        if (!(x == y)) { // values, so -0 and +0 are the same setting
            std::fprintf(stderr, "%s: control %d %.9g against %.9g\n", what, p, static_cast<double>(x),
                         static_cast<double>(y));
            std::abort();
        }
    }
}

// One scratch file per process, rewritten for every input, for the file-level loader.
const std::string& scratchPath() {
    return ferrovox::fuzz::scratchFile("/tmp/ferrovox-preset-fuzz-XXXXXX");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    ParameterSet fromText;
    try {
        render::loadTextPreset(bytes, "fuzz", fromText);
    } catch (const render::RenderError&) {
        checkSame(fromText, ParameterSet{}, "a refused text preset changed a control");
    }
    checkRange(fromText);

    if (const auto value = parseValueText(bytes); value && !(*value >= 0.0f && *value <= 1.0f))
        std::abort();

    ParameterSet fromChunk;
    loadStateChunk(data, size, fromChunk);
    checkRange(fromChunk);

    ParameterSet fromFxp;
    try {
        render::loadFxpPreset(bytes, "fuzz.fxp", fromFxp);
    } catch (const render::RenderError&) {
        checkSame(fromFxp, ParameterSet{}, "a refused .fxp changed a control");
    }
    checkRange(fromFxp);

    if (FILE* f = std::fopen(scratchPath().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        ParameterSet fromFile;
        try {
            render::loadPresetFile(scratchPath(), fromFile);
        } catch (const render::RenderError&) {
            checkSame(fromFile, ParameterSet{}, "a refused preset file changed a control");
        }
        checkRange(fromFile);
        // What loads saves as text and as .fxp, and each loads back to the same floats.
        ParameterSet again;
        render::loadTextPreset(render::makeTextPreset(fromFile), "round trip", again);
        checkSame(again, fromFile, "text round trip");
        ParameterSet viaFxp;
        render::loadPresetBytes(render::makeFxpPreset(fromFile, bytes.substr(0, 40)), "round trip.fxp",
                                viaFxp);
        checkSame(viaFxp, fromFile, ".fxp round trip");
    }
    return 0;
}
