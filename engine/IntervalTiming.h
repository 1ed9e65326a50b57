// IntervalTiming: turns a per-sample fraction into a period of whole samples, the phase step
// and the threshold at which a phase that grows by that step completes a period. It paces the
// control smoothing, the crossovers and the compressor's envelope.
#pragma once

#include "InstructionSetNamespace.h"

#include <cstdint>

namespace ferrovox {
FERROVOX_ISA_BEGIN

struct IntervalTiming {
    std::int32_t period = 1;
    double step = 0.99999999;
    double threshold = 0.0;
};

// period = trunc(1/x) for x > 1e-6, else 999999; step = 0.99999999 / period;
// threshold = 1 - (period / (period + 1)) * step. A fraction above 1 would give period 0,
// which no phase can run; it is held at 1.
IntervalTiming intervalTiming(double x) noexcept;

FERROVOX_ISA_END
} // namespace ferrovox
