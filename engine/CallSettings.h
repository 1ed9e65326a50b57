// What a processing call derives from the controls before its first frame: the sample-rate
// scale, the smoothing interval, the trim, the crossover timings, the compressor's timings and
// switches, the tape switch, the console value and the cascades' stage counts.
#pragma once

#include "BandSplitEq.h"
#include "ControlTargets.h"
#include "FilterCascade.h"
#include "InstructionSetNamespace.h"
#include "IntervalTiming.h"
#include "LastResult.h"
#include "ParameterTable.h"
#include "SampleRate.h"
#include "StripCompressor.h"

#include <cmath>
#include <cstdint>

namespace ferrovox {
FERROVOX_ISA_BEGIN

// The sample rate over 44100, as every rate-dependent value scales with it.
inline double rateScaleOf(double sampleRate) noexcept {
    return usableSampleRate(sampleRate) * 2.2675736961451248e-05;
}

struct CallSettings {
    double rateScale = 1.0;
    IntervalTiming smoothing;
    double trim = 1.0;
    SplitTerms terms;
    SplitTimings splits;
    CompressorSettings compressor;
    bool tapeBypass = true;
    double chaBus = 0.0;
    std::int32_t lowpassStages = 1;
    std::int32_t hipassStages = 1;
};

// The per-call values that call pow, through Memo slots (LastResult: reused while their
// controls and the rate stay put).
template <template <class, int> class Memo = LastResult> struct CallTargets {
    Memo<IntervalTiming, 2> attackTiming;
    Memo<double, 2> releaseStep;
    Memo<std::int32_t, 1> lowpassStages;
    Memo<std::int32_t, 1> hipassStages;
};

// Reads 14 controls, in this order. compThreshold and compDryMix are the glided values as the
// previous call's last frame left them; the compressor reads them only through these copies.
template <class Params, template <class, int> class Memo>
CallSettings deriveCallSettings(const Params& params, double sampleRate, double compThreshold,
                                double compDryMix, CallTargets<Memo>& targets) noexcept {
    auto read = [&](Param p) { return static_cast<double>(params.get(p)); };
    CallSettings cs;
    cs.rateScale = rateScaleOf(sampleRate);
    cs.smoothing = smoothingTiming(read(Param::Smooth), cs.rateScale);
    cs.trim = 2.0 * read(Param::Input);
    const double highF = read(Param::HighF);
    const double hmidF = read(Param::HMidF);
    const double lmidF = read(Param::LMidF);
    const double bassF = read(Param::BassF);
    cs.terms = splitTerms(highF, hmidF, lmidF, bassF);
    cs.splits = splitTimings(cs.terms, cs.rateScale);
    cs.compressor.attackTiming =
        targets.attackTiming(compressorAttackTiming, read(Param::Attack), cs.rateScale);
    cs.compressor.releaseStep =
        targets.releaseStep(compressorReleaseStep, read(Param::Release), cs.rateScale);
    cs.compressor.threshold = compThreshold;
    cs.compressor.dryMix = compDryMix;
    cs.compressor.wetSide = read(Param::InvWet) > 0.499999;
    // While the glided threshold is still exactly 0 (the first calls after a reset) the
    // detector has no reference level and would divide by zero: the stage sits out.
    cs.compressor.bypass = read(Param::Thresh) > 0.9999 || cs.compressor.threshold == 0.0;
    cs.tapeBypass = read(Param::More) < 0.0001;
    cs.chaBus = read(Param::ChaBus);
    cs.lowpassStages = targets.lowpassStages(cascadeStageCount, read(Param::LowpasQ));
    cs.hipassStages = targets.hipassStages(cascadeStageCount, read(Param::HipassQ));
    return cs;
}

// The smoothing interval, in samples between updates, that a call would use now.
template <class Params> std::int32_t smoothingPeriod(const Params& params, double sampleRate) noexcept {
    return smoothingTiming(static_cast<double>(params.get(Param::Smooth)), rateScaleOf(sampleRate)).period;
}

FERROVOX_ISA_END
} // namespace ferrovox
