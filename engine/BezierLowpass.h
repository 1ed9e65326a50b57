// BezierLowpass: the undersampling crossover element. It sums its input over one period,
// keeps the last three completed sums (scaled) as control points and rebuilds a smooth output
// between them with bezierBlend. Both sides share one phase, so they complete periods together;
// their values travel in the two lanes of one register.
//
// The phase never depends on the signal. Over a run of frames it is stepped once, in a
// CrossoverSchedule (which frames complete a period, and each frame's blend weights), and the
// schedule serves every element paced by the same timing from the same phase: the three
// equaliser passes' elements of one split always share both.
#pragma once

#include "BezierBlend.h"
#include "InstructionSetNamespace.h"
#include "IntervalTiming.h"
#include "Lanes.h"

namespace ferrovox {
FERROVOX_ISA_BEGIN

template <int Sides, int MaxFrames> struct CrossoverSchedule;

template <int Sides> struct BezierLowpass {
    using V = Lane<Sides>;
    double phase = 0.0;
    V accumulator{};
    V newest{};
    V middle{};
    V oldest{};

    V process(const IntervalTiming& timing, double trim, V in) noexcept {
        phase = phase + timing.step;
        accumulator = accumulator + in * timing.step;
        if (phase > timing.threshold) {
            const double k = 0.5 - timing.step * 0.082;
            oldest = middle;
            middle = newest;
            newest = k * accumulator;
            accumulator = V{};
            phase = 0.0;
        }
        return trim * bezierBlend(oldest, middle, newest, BlendWeights(phase));
    }

    // One frame of a schedule: the same steps as process, with the frame's phase, period end
    // and weights (in every lane) taken from the schedule. k = 0.5 - step * 0.082 in every lane.
    FERROVOX_LANES_INLINE V processScheduled(V in, V trim, V step, V k, bool completes,
                                             const V (&weights)[3]) noexcept {
        accumulator = accumulator + in * step;
        if (completes) {
            oldest = middle;
            middle = newest;
            newest = k * accumulator;
            accumulator = V{};
        }
        return trim * (((weights[0] * oldest + middle) + middle * weights[1]) + weights[2] * newest);
    }

    // A run of frames on a schedule, in[f] to out[f]: processScheduled frame after frame, the
    // state in registers for the whole run.
    template <int MaxFrames>
    FERROVOX_LANES_INLINE void sweepScheduled(const CrossoverSchedule<Sides, MaxFrames>& s, const V* trim,
                                              const V* in, V* out, int frames) noexcept {
        BezierLowpass e = *this;
        for (int f = 0; f < frames; ++f)
            out[f] = e.processScheduled(in[f], trim[f], s.step, s.k, s.completes[f], s.weights[f]);
        if (frames > 0)
            e.phase = s.endPhase;
        *this = e;
    }
};

// The phase of one timing over a run of at most MaxFrames frames, from a given start.
template <int Sides, int MaxFrames> struct CrossoverSchedule {
    using V = Lane<Sides>;
    V weights[MaxFrames][3]; // BlendWeights of the frame's phase: oldest, middle, newest
    bool completes[MaxFrames];
    double endPhase = 0.0;
    V step{}, k{}; // the timing's step and 0.5 - step * 0.082, in every lane

    void compute(const IntervalTiming& timing, double phase, int frames) noexcept {
        for (int f = 0; f < frames; ++f) {
            phase = phase + timing.step;
            completes[f] = phase > timing.threshold;
            if (completes[f])
                phase = 0.0;
            const BlendWeights w(phase);
            weights[f][0] = laneAll<Sides>(w.oldest);
            weights[f][1] = laneAll<Sides>(w.middle);
            weights[f][2] = laneAll<Sides>(w.newest);
        }
        endPhase = phase;
        step = laneAll<Sides>(timing.step);
        k = laneAll<Sides>(0.5 - timing.step * 0.082);
    }
};

FERROVOX_ISA_END
} // namespace ferrovox
