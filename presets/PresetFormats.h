// The factory presets in the preset files of the VST formats, each carrying the preset's 88-byte
// state (or, in a bank's programs, the same 22 values as big-endian floats):
// - .fxp: a VST 2.4 chunk program (FxpFile.h), as hosts import it into a plug-in whose programs
//   are chunks;
// - .fxb: a VST 2.4 bank of every preset as a program of values (FxpFile.h);
// - .vstpreset: a VST3 preset (header "VST3", format version 1, the processor's class ID in its
//   32-character text form, the offset of the chunk list; the component state "Comp"; the list).
#pragma once

#include "FactoryPresets.h"
#include "ProductIdentity.h"

#include <span>
#include <string>

namespace ferrovox::presets {

std::string fxpProgram(const FactoryPreset& preset);
std::string fxbBank(std::span<const FactoryPreset> presets);
std::string vstPreset(const FactoryPreset& preset, const identity::Vst3ClassId& processor);

// The class ID's text form: its four words as upper-case hex, 32 characters.
std::string classIdText(const identity::Vst3ClassId& id);

} // namespace ferrovox::presets
