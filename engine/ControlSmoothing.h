// The bank of glided controls (14 in the stereo strip, 13 in the mono strip) and their shared
// phase. Every N samples of the stream an update shifts each control's points and takes new
// targets from the controls; in between each value glides along bezierBlend.
#pragma once

#include "BandSplitEq.h"
#include "BezierBlend.h"
#include "ControlTargets.h"
#include "InstructionSetNamespace.h"
#include "Lanes.h"
#include "StripLayout.h"

#include <array>

namespace ferrovox {
FERROVOX_ISA_BEGIN

template <class Layout> struct ControlSmoothing {
    // The controls' points, one array per point (padded to whole groups of four, the unused
    // slots staying zero), so an evaluation blends two or four controls per register.
    static constexpr int kSlots = (Layout::kControls + 3) / 4 * 4;
    alignas(16) std::array<double, kSlots> newest{};
    alignas(16) std::array<double, kSlots> middle{};
    alignas(16) std::array<double, kSlots> oldest{};
    alignas(16) std::array<double, kSlots> current{};
    double phase = 0.0; // smoothPhase
    SmoothingTargets<Layout> targets;

    // The value the stages read in the present sample.
    double operator[](Smoothed c) const noexcept { return current[slot(c)]; }

    // Every control's value in each frame of a run, one row per control, and thresholdRoot in
    // each frame. Rows are padded so that whole vectors of frames can be written.
    // The equaliser's seven controls (the first seven slots) also in every lane of the sides,
    // as the passes read them.
    static constexpr int kEqControls = 7;
    template <int MaxFrames> struct Frames {
        static constexpr int kPadding = 4;
        alignas(32) double value[kSlots][MaxFrames + kPadding];
        Lane<Layout::kSides> lanes[kEqControls][MaxFrames + kPadding];
        double thresholdRoot[MaxFrames];
        const double* operator[](Smoothed c) const noexcept { return value[slot(c)]; }
    };

    // The ticks of a run of frames (the same steps as tick, frame after frame), with every
    // control's value in every frame written to out. The phase is stepped frame by frame and
    // each update happens at its frame, reading the controls then; between updates the points
    // stay put, so each control's values over a stretch of frames are blended W::kLanes frames
    // per register (the same blend of the same points at each frame's phase).
    template <class W, int MaxFrames, class Params>
    FERROVOX_LANES_INLINE void tickFrames(const IntervalTiming& timing, const Params& params,
                                          const SplitTerms& terms, double rateScale, double& thresholdRoot,
                                          int frames, Frames<MaxFrames>& out) noexcept {
        alignas(32) double phases[MaxFrames + Frames<MaxFrames>::kPadding] = {};
        int start = 0;
        for (int f = 0; f < frames; ++f) {
            phase = timing.step + phase;
            if (phase > timing.threshold) {
                blendFrames<W>(phases, start, f, out);
                update(params, terms, rateScale, thresholdRoot);
                start = f;
            }
            phases[f] = phase;
            out.thresholdRoot[f] = thresholdRoot;
        }
        blendFrames<W>(phases, start, frames, out);
        if (frames > 0)
            for (int k = 0; k < kSlots; ++k)
                current[static_cast<std::size_t>(k)] = out.value[k][frames - 1];
    }

    // One tick: advance the phase, update when it passes the threshold, then evaluate every
    // control at the (possibly reset) phase. thresholdRoot follows each new compThreshold target.
    // W: the lane type the controls are blended in (two or four per register).
    template <class W = F64x2, class Params>
    FERROVOX_LANES_INLINE void tick(const IntervalTiming& timing, const Params& params,
                                    const SplitTerms& terms, double rateScale,
                                    double& thresholdRoot) noexcept {
        phase = timing.step + phase;
        if (phase > timing.threshold)
            update(params, terms, rateScale, thresholdRoot);
        evaluate<W>();
    }

    // current = 0.5 * bezierBlend(oldest, middle, newest, phase) for every control.
    template <class W = F64x2> FERROVOX_LANES_INLINE void evaluate() noexcept {
        const BlendWeights w(phase);
        constexpr int kLanes = sizeof(W) / sizeof(double);
        for (int i = 0; i < kSlots; i += kLanes) {
            const auto k = static_cast<std::size_t>(i);
            const W v = 0.5 * bezierBlend(W::load(&oldest[k]), W::load(&middle[k]), W::load(&newest[k]), w);
            v.store(&current[k]);
        }
    }

    // current = 0.5 * bezierBlend(oldest, middle, newest, t) over frames [from, to) of a run,
    // each frame with its own phase t, W::kLanes frames per register. A register may run over
    // `to`: those frames belong to the next stretch, which writes them again.
    template <class W, int MaxFrames>
    FERROVOX_LANES_INLINE void blendFrames(const double* phases, int from, int to,
                                           Frames<MaxFrames>& out) const noexcept {
        constexpr int kLanes = sizeof(W) / sizeof(double);
        alignas(32) double wOldest[MaxFrames + Frames<MaxFrames>::kPadding];
        alignas(32) double wMiddle[MaxFrames + Frames<MaxFrames>::kPadding];
        alignas(32) double wNewest[MaxFrames + Frames<MaxFrames>::kPadding];
        for (int f = from; f < to; f += kLanes) {
            const W t = W::load(phases + f);
            const W u = 1.0 - t;
            (u * u).store(wOldest + f);
            ((u + u) * t).store(wMiddle + f);
            (t * t).store(wNewest + f);
        }
        for (int k = 0; k < kSlots; ++k) {
            const auto i = static_cast<std::size_t>(k);
            const W o = W::all(oldest[i]), m = W::all(middle[i]), n = W::all(newest[i]);
            for (int f = from; f < to; f += kLanes) {
                const W v = 0.5 * (((W::load(wOldest + f) * o + m) + m * W::load(wMiddle + f)) +
                                   W::load(wNewest + f) * n);
                v.store(out.value[k] + f);
                if (k < kEqControls)
                    storeSideLanes<Layout::kSides>(v, out.lanes[k] + f);
            }
        }
    }

    template <class Params>
    [[gnu::noinline]] void update(const Params& params, const SplitTerms& terms, double rateScale,
                                  double& thresholdRoot) noexcept {
        oldest = middle;
        middle = newest;
        phase = 0.0;
        targets.compute(params, terms, rateScale, newest.data(), thresholdRoot);
    }
};

FERROVOX_ISA_END
} // namespace ferrovox
