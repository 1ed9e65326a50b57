// The one-side (mono strip) lane forms as the tests probe them, written once on a lane type: on
// the processor's two lanes and on four plain lanes in OneSideLanesTests.cpp, on AVX2 in
// Avx2Probes.cpp (call those only where fourLanesUsable()). The state goes in and out as plain
// values, the same whatever namespace the stage types of a file live in.
#pragma once

#include "ConsoleCurves.h"
#include "FilterCascade.h"
#include "FourLanes.h"
#include "InstructionSetNamespace.h"
#include "StripCompressor.h"
#include "TapeStage.h"

#include <type_traits>

namespace ferrovox {

// A compressor's settings for one run, and the states the probes carry from run to run.
struct OneSideCompressorSettings {
    double attack = 0.0, release = 0.0, threshold = 0.0, dryMix = 0.0;
    bool wetSide = true;
};
struct OneSideState {
    double level[kCascadeSlots] = {}, slope[kCascadeSlots] = {}; // a cascade's stages
    double compressor[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0};  // peak, the envelope, the gain
    double tape[4] = {}, console[4] = {};                        // the correctors' histories
};

FERROVOX_ISA_BEGIN
namespace probes {

template <class C> FERROVOX_LANES_INLINE void toCorrector(const double (&h)[4], C& c) noexcept {
    c.h0 = h[0];
    c.h1 = h[1];
    c.h2 = h[2];
    c.h3 = h[3];
}
template <class C> FERROVOX_LANES_INLINE void fromCorrector(const C& c, double (&h)[4]) noexcept {
    h[0] = c.h0;
    h[1] = c.h1;
    h[2] = c.h2;
    h[3] = c.h3;
}

// One run through a one-side cascade with all its frames active; V4 void: the two-lane forms.
template <class V4>
FERROVOX_LANES_INLINE void oneSideCascade(OneSideState& state, bool hipass, const double* c,
                                          const double* omc, int stages, double share, double* x,
                                          int frames) noexcept {
    CascadeLanes<1> k;
    for (int s = 0; s < kCascadeSlots; ++s) {
        k.level[static_cast<std::size_t>(s)] = state.level[s];
        k.slope[static_cast<std::size_t>(s)] = state.slope[s];
    }
    double scratch[256];
    if (hipass)
        k.template hipassFrames<V4>(c, c, omc, stages, share, x, scratch, frames);
    else
        k.template lowpassFrames<V4>(c, c, omc, stages, x, frames);
    for (int s = 0; s < kCascadeSlots; ++s) {
        state.level[s] = k.level[static_cast<std::size_t>(s)];
        state.slope[s] = k.slope[static_cast<std::size_t>(s)];
    }
}

// One run through the compressor, the tape (IEEE double) and a console curve, in chunks of at
// most 64 frames as the chain gives them; V4 void: the two-lane forms.
template <class V4>
FERROVOX_LANES_INLINE void oneSideStages(OneSideState& state, const OneSideCompressorSettings& settings,
                                         bool bus, double chaBus, const double* root, const double* drive,
                                         double* x, int frames) noexcept {
    CompressorSettings cs;
    cs.attackTiming = compressorAttackTiming(settings.attack, 1.0);
    cs.releaseStep = compressorReleaseStep(settings.release, 1.0);
    cs.threshold = settings.threshold;
    cs.dryMix = settings.dryMix;
    cs.wetSide = settings.wetSide;
    cs.bypass = false;
    StripCompressor comp;
    double* const fields[7] = {&comp.peak,      &comp.envSum,    &comp.envPhase, &comp.envNewest,
                               &comp.envMiddle, &comp.envOldest, &comp.compGain};
    for (int k = 0; k < 7; ++k)
        *fields[k] = state.compressor[k];
    TapeStage<1, double> tape;
    ConsoleStage<1> console;
    toCorrector(state.tape, tape.corrector);
    toCorrector(state.console, console.corrector);
    for (int f = 0; f < frames; f += 64) {
        const int n = frames - f < 64 ? frames - f : 64;
        if constexpr (std::is_void_v<V4>) {
            comp.processChunk<1>(cs, root + f, x + f, n);
            tape.processChunk(drive + f, x + f, n);
            if (bus)
                console.template busChunk<64>(x + f, n, chaBus);
            else
                console.template channelChunk<64>(x + f, n, chaBus);
        } else {
            comp.processChunkFourLanes<V4, 64>(cs, root + f, x + f, n);
            tape.template processChunkFourLanes<V4, 64>(drive + f, x + f, n);
            if (bus)
                console.template busChunkFourLanes<V4, 64>(x + f, n, chaBus);
            else
                console.template channelChunkFourLanes<V4, 64>(x + f, n, chaBus);
        }
    }
    for (int k = 0; k < 7; ++k)
        state.compressor[k] = *fields[k];
    fromCorrector(tape.corrector, state.tape);
    fromCorrector(console.corrector, state.console);
}

} // namespace probes
FERROVOX_ISA_END

// The probes on the AVX2 vectors.
namespace avx2probes {
void oneSideCascade(OneSideState& state, bool hipass, const double* c, const double* omc, int stages,
                    double share, double* x, int frames);
void oneSideStages(OneSideState& state, const OneSideCompressorSettings& settings, bool bus, double chaBus,
                   const double* root, const double* drive, double* x, int frames);
} // namespace avx2probes

} // namespace ferrovox
