// VST preset files (.fxp) for --preset FILE and --save-preset, through the factory presets'
// .fxp writer and reader (FxpFile.h). The values load through the one state-chunk codec, with
// its rule for NaN and out-of-range values.
#pragma once

#include "FxpFile.h"
#include "ParameterSet.h"

#include <string>
#include <string_view>

namespace ferrovox::render {

using presets::looksLikeFxp;

// Sets every control from an .fxp file's bytes; throws RenderError naming `source` and the fault.
void loadFxpPreset(std::string_view bytes, const std::string& source, ParameterSet& params);

// A chunk preset ("FPCh") with the given program name (cut to 27 ASCII characters).
std::string makeFxpPreset(const ParameterSet& params, std::string_view programName);

} // namespace ferrovox::render
