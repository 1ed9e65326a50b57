// VST 2.4 preset files, as hosts export and import them. Every one starts with a big-endian
// header: "CcnK", the size of the rest, the kind, a version, the plug-in's ID "fvq8", its
// version, and a count (of parameters in a program, of programs in a bank). A program (.fxp)
// then has a 28-byte name and either the 88-byte state chunk ("FPCh": its size, then the chunk)
// or the 22 values as big-endian floats ("FxCk"). A bank (.fxb, "FxBk", version 2) has the
// current program's number, 124 reserved bytes and its programs of values.
// The factory preset files and the renderer's --save-preset and --preset FILE all go through
// this one writer and reader.
#pragma once

#include "StateChunk.h"

#include <span>
#include <string>
#include <string_view>

namespace ferrovox::presets {

// Whether bytes start like an .fxp (or .fxb) file.
bool looksLikeFxp(std::string_view bytes) noexcept;

// A chunk program ("FPCh") holding `chunk`. The name is cut to 27 characters, and any byte but
// printable ASCII in it becomes '_'.
std::string fxpChunkProgram(const StateChunk& chunk, std::string_view programName);

struct FxbProgram {
    std::string_view name;
    StateChunk chunk;
};
// A bank ("FxBk") of programs of values ("FxCk"), its first program current.
std::string fxbValueBank(std::span<const FxbProgram> programs);

// A program's values as the state chunk's bytes (FPCh: its first 88 bytes; FxCk: the floats in
// the chunk's byte order), or why the bytes are no program of this plug-in (`problem` not empty).
struct FxpReading {
    StateChunk chunk{};
    std::string problem;
};
FxpReading readFxpProgram(std::string_view bytes);

} // namespace ferrovox::presets
