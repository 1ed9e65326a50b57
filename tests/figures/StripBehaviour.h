// Measurements of what the strip does by design and a listener notices: the compressor's
// dependence on the host's call size, switches that act at call boundaries, corners and times
// that follow the sample rate, aliasing without oversampling, and defaults that are not neutral.
// Each figure is measured on the engine's output the way an engineer would measure a plug-in:
// tones in, levels and spectra out.
#pragma once

#include "StatedFigures.h"

#include <vector>

namespace ferrovox::behaviour {

// Every figure, in the README's order. Takes about a second.
std::vector<Figure> measureFigures();

} // namespace ferrovox::behaviour
