/*
 * Converts between .fxp bytes and a ParameterSet: readFxpProgram unwraps the state chunk for
 * loading, and fxpChunkProgram wraps an encoded one for saving.
 */
#include "FxpPreset.h"

#include "Errors.h"
#include "Presets.h"
#include "StateChunk.h"

namespace ferrovox::render {

void loadFxpPreset(std::string_view bytes, const std::string& source, ParameterSet& params) {
    const presets::FxpReading program = presets::readFxpProgram(bytes);
    if (!program.problem.empty())
        throw RenderError(source, "not a usable .fxp preset: " + program.problem);
    // This call gets no size, so it relies on readFxpProgram having accepted the chunk; a throw
    // here comes before params is touched.
    checkChunkValues(program.chunk.data(), source);
    if (!loadStateChunk(program.chunk.data(), program.chunk.size(), params))
        throw RenderError(source, "not a usable .fxp preset: its values cannot be read");
}

std::string makeFxpPreset(const ParameterSet& params, std::string_view programName) {
    return presets::fxpChunkProgram(encodeStateChunk(params), programName);
}

} // namespace ferrovox::render
