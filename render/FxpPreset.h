// VST preset files (.fxp), as hosts export and import them: a big-endian header ("CcnK", the
// size of the rest, the kind, a version, the plug-in's ID "fvq8", its version, the number of
// parameters and a 28-byte program name) followed either by the 88-byte state chunk ("FPCh":
// its size, then the chunk) or by the 22 values as big-endian floats ("FxCk"). Either way the
// values load through the one state-chunk codec, with its rule for NaN and out-of-range values.
#pragma once

#include "ParameterSet.h"

#include <string>
#include <string_view>

namespace ferrovox::render {

// Whether bytes start like an .fxp (or .fxb) file.
bool looksLikeFxp(std::string_view bytes) noexcept;

// Sets every control from an .fxp file's bytes; throws RenderError naming `source` and the fault.
void loadFxpPreset(std::string_view bytes, const std::string& source, ParameterSet& params);

// A chunk preset ("FPCh") with the given program name (cut to 27 ASCII characters).
std::string makeFxpPreset(const ParameterSet& params, std::string_view programName);

} // namespace ferrovox::render
