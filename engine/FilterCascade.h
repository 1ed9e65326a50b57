// FilterCascade: a chain of up to 28 identical two-state lowpass stages per side. The lowpass
// takes the last stage's output; the hipass subtracts the mean of all stage outputs from the
// signal. An inactive cascade zeroes its state once and passes the signal unchanged.
#pragma once

#include "FourLanes.h"
#include "InstructionSetNamespace.h"
#include "Lanes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ferrovox {
FERROVOX_ISA_BEGIN

inline constexpr int kCascadeSlots = 29;
inline constexpr std::int32_t kMaxCascadeStages = 28;

// trunc(pow(Q * 3, 3) + 1): 1 stage at Q 0, 28 at Q 1; held to 1..28 for any other Q.
std::int32_t cascadeStageCount(double q) noexcept;

// A cascade's state as it is kept between calls: per side, one level and one slope per stage.
template <int Sides> struct FilterCascade {
    std::array<std::array<double, kCascadeSlots>, Sides> level{};
    std::array<std::array<double, kCascadeSlots>, Sides> slope{};
    bool cleared = false;
};

// A cascade's state in lanes (left and right side by side) for the span of one processing
// call: loaded from its FilterCascade before the first sample and stored back after the last.
//
// One stage with coefficient c, input x and that stage's level and slope:
//   a = (x - level) * c + (1 - c) * slope;  slope = a;  b = (a * c + level) * (1 - c);
//   y = c * x + b;  level = c * y + b;  the output is y.
// The lowpass passes the signal through stages 0..n-1 and takes the last output; the hipass
// runs them on a copy and subtracts 1/n of every stage's output from the signal. Here (1 - c)
// is formed once per frame instead of twice per stage, and 1/n once per call.
template <int Sides> struct CascadeLanes {
    using V = Lane<Sides>;
    std::array<V, kCascadeSlots> level{};
    std::array<V, kCascadeSlots> slope{};
    bool cleared = false;
    int touched = kCascadeSlots; // slots [touched, 29) are known to be zero

    void load(const FilterCascade<Sides>& f) noexcept {
        for (int i = 0; i < kCascadeSlots; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if constexpr (Sides == 2) {
                level[k] = F64x2::of(f.level[0][k], f.level[1][k]);
                slope[k] = F64x2::of(f.slope[0][k], f.slope[1][k]);
            } else {
                level[k] = f.level[0][k];
                slope[k] = f.slope[0][k];
            }
        }
        cleared = f.cleared;
        touched = cleared ? 0 : kCascadeSlots;
    }

    void store(FilterCascade<Sides>& f) const noexcept {
        for (int i = 0; i < kCascadeSlots; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if constexpr (Sides == 2) {
                f.level[0][k] = level[k].left();
                f.level[1][k] = level[k].right();
                f.slope[0][k] = slope[k].left();
                f.slope[1][k] = slope[k].right();
            } else {
                f.level[0][k] = level[k];
                f.slope[0][k] = slope[k];
            }
        }
        f.cleared = cleared;
    }

    // Whether the hipass (lowpass) runs on any of the frames; if not, the step only clears.
    static bool hipassRuns(const double* c, int frames) noexcept {
        for (int f = 0; f < frames; ++f)
            if (c[f] > 0.0)
                return true;
        return false;
    }
    static bool lowpassRuns(const double* c, int frames) noexcept {
        for (int f = 0; f < frames; ++f)
            if (c[f] < 1.0)
                return true;
        return false;
    }

    // Clears the state once, as the step does on a frame where the cascade is inactive. Only the
    // slots that can have changed since the last clear are written (a cascade that flickers on
    // for single frames, as the lowpass at Lowpass 1 does, runs one stage).
    void clearOnce() noexcept {
        if (!cleared) {
            for (int i = 0; i < touched; ++i) {
                level[static_cast<std::size_t>(i)] = V{};
                slope[static_cast<std::size_t>(i)] = V{};
            }
            touched = 0;
            cleared = true;
        }
    }

    // A chunk of frames through the hipass step: runs of frames with c > 0 go stage by stage,
    // every other frame clears the state once (as the per-frame step does) and passes. c holds
    // each frame's coefficient, cLanes and oneMinusC c and 1 - c in every lane, share 1 / stages.
    // V4 (a four-lane type, or void) runs the stages two at a time on four lanes.
    template <class V4 = void>
    FERROVOX_LANES_INLINE void hipassFrames(const double* c, const V* cLanes, const V* oneMinusC,
                                            std::int32_t stages, double share, V* x, V* scratch,
                                            int frames) noexcept {
        int f = 0;
        while (f < frames) {
            if (!(c[f] > 0.0)) {
                clearOnce();
                ++f;
                continue;
            }
            int end = f + 1;
            while (end < frames && c[end] > 0.0)
                ++end;
            for (int k = f; k < end; ++k)
                scratch[k] = x[k];
            runFrames<V4, true>(cLanes + f, oneMinusC + f, stages, share, scratch + f, x + f, end - f);
            cleared = false;
            touched = touched > stages ? touched : stages;
            f = end;
        }
    }

    // Whether both cascades run on every frame of a chunk, one stage each: then they go together.
    static bool bothRunOneStage(const double* hipassC, std::int32_t hipassStages, const double* lowpassC,
                                std::int32_t lowpassStages, int frames) noexcept {
        if (hipassStages != 1 || lowpassStages != 1)
            return false;
        for (int f = 0; f < frames; ++f)
            if (!(hipassC[f] > 0.0 && lowpassC[f] < 1.0))
                return false;
        return true;
    }

    // The hipass step and then the lowpass step over a chunk where both run one stage on every
    // frame: the lowpass stage takes frame t - 1 while the hipass stage takes frame t, so that
    // the two recurrences overlap. Each stage sees its frames in order and the lowpass the
    // hipass's output of each frame, as when the steps go one after the other. (Both stages in
    // one four-lane vector were slower: 12.1 against 10.1 ns per frame.)
    FERROVOX_LANES_INLINE static void oneStageEach(CascadeLanes& hipass, CascadeLanes& lowpass, const V* cH,
                                                   const V* oneMinusCH, const V* cL, const V* oneMinusCL,
                                                   double share, V* x, int frames) noexcept {
        V hl = hipass.level[0], hs = hipass.slope[0], ll = lowpass.level[0], ls = lowpass.slope[0];
        // Frame 0: the hipass alone; then both, one frame apart; the last frame: the lowpass alone.
        V rest = x[0] - share * stage(cH[0], oneMinusCH[0], x[0], hl, hs);
        for (int t = 1; t < frames; ++t) {
            const V yl = stage(cL[t - 1], oneMinusCL[t - 1], rest, ll, ls);
            const V in = x[t];
            rest = in - share * stage(cH[t], oneMinusCH[t], in, hl, hs);
            x[t - 1] = yl;
        }
        x[frames - 1] = stage(cL[frames - 1], oneMinusCL[frames - 1], rest, ll, ls);
        hipass.level[0] = hl;
        hipass.slope[0] = hs;
        lowpass.level[0] = ll;
        lowpass.slope[0] = ls;
        for (CascadeLanes* k : {&hipass, &lowpass}) {
            k->cleared = false;
            k->touched = k->touched > 1 ? k->touched : 1;
        }
    }

    // A chunk of frames through the lowpass step: runs of frames with c < 1 go stage by stage.
    template <class V4 = void>
    FERROVOX_LANES_INLINE void lowpassFrames(const double* c, const V* cLanes, const V* oneMinusC,
                                             std::int32_t stages, V* x, int frames) noexcept {
        int f = 0;
        while (f < frames) {
            if (!(c[f] < 1.0)) {
                clearOnce();
                ++f;
                continue;
            }
            int end = f + 1;
            while (end < frames && c[end] < 1.0)
                ++end;
            runFrames<V4, false>(cLanes + f, oneMinusC + f, stages, 0.0, x + f, nullptr, end - f);
            cleared = false;
            touched = touched > stages ? touched : stages;
            f = end;
        }
    }

  private:
    // The steps over a run of frames, stage by stage. Stage i of frame f needs stage i - 1 of
    // frame f and stage i of frame f - 1, nothing else, so the stages may run over the frames in
    // any order that keeps those two: here groups of up to four stages move over the frames in a
    // diagonal, stage i + g one frame behind stage i + g - 1, which gives the processor four
    // independent recurrences at a time instead of one chain through all the stages of a frame.
    // c and oneMinusC hold each frame's coefficient and 1 - c in both lanes; x holds each
    // frame's value between groups, out (hipass) the signal with each stage's share removed in
    // stage order.
    template <class V4, bool Hipass>
    FERROVOX_LANES_INLINE void runFrames(const V* c, const V* oneMinusC, std::int32_t stages, double share,
                                         V* x, V* out, int frames) noexcept {
        if constexpr (Sides == 1) {
            // One side: all the stages on one wavefront, two (or with V4, four) per vector.
            if (stages >= 2) {
                using W = std::conditional_t<std::is_void_v<V4>, F64x2, V4>;
                for (int f = 0; f < frames; f += kWavefrontFrames)
                    runWavefront<W, Hipass>(c + f, oneMinusC + f, stages, share, x + f,
                                            Hipass ? out + f : nullptr,
                                            std::min(kWavefrontFrames, frames - f));
                return;
            }
        } else if constexpr (!std::is_void_v<V4>) {
            runFramesFourLanes<V4, Hipass>(c, oneMinusC, stages, share, x, out, frames);
            return;
        }
        std::int32_t first = 0;
        for (; first + 4 <= stages; first += 4)
            runGroupOutOfLine<4, Hipass>(first, c, oneMinusC, share, x, out, frames);
        switch (stages - first) {
        case 3:
            runGroupOutOfLine<3, Hipass>(first, c, oneMinusC, share, x, out, frames);
            break;
        case 2:
            runGroupOutOfLine<2, Hipass>(first, c, oneMinusC, share, x, out, frames);
            break;
        case 1:
            runGroupOutOfLine<1, Hipass>(first, c, oneMinusC, share, x, out, frames);
            break;
        default:
            break;
        }
    }

    template <class W> FERROVOX_LANES_INLINE static W stage(W c, W oneMinusC, W x, W& lvl, W& slp) noexcept {
        const W a = (x - lvl) * c + oneMinusC * slp;
        slp = a;
        const W b = (a * c + lvl) * oneMinusC;
        const W y = c * x + b;
        lvl = c * y + b;
        return y;
    }

    // The two-lane groups each in a function of their own: inlined together into the cascades'
    // step, they competed for registers, and 28-stage cascades ran 14 % slower.
    template <int G, bool Hipass>
    [[gnu::noinline]] void runGroupOutOfLine(std::int32_t first, const V* c, const V* oneMinusC, double share,
                                             V* x, V* out, int frames) noexcept {
        runGroup<G, Hipass>(first, c, oneMinusC, share, x, out, frames);
    }

    template <int G, bool Hipass>
    FERROVOX_LANES_INLINE void runGroup(std::int32_t first, const V* c, const V* oneMinusC, double share,
                                        V* x, V* out, int frames) noexcept {
        V lvl[G], slp[G];
        _Pragma("GCC unroll 8") for (int g = 0; g < G; ++g) {
            lvl[g] = level[static_cast<std::size_t>(first + g)];
            slp[g] = slope[static_cast<std::size_t>(first + g)];
        }
        int t = 0;
        for (; t < G - 1; ++t)
            diagonalStep<G, Hipass, true>(t, c, oneMinusC, share, x, out, frames, lvl, slp);
        for (; t < frames; ++t)
            diagonalStep<G, Hipass, false>(t, c, oneMinusC, share, x, out, frames, lvl, slp);
        for (; t < frames + G - 1; ++t)
            diagonalStep<G, Hipass, true>(t, c, oneMinusC, share, x, out, frames, lvl, slp);
        _Pragma("GCC unroll 8") for (int g = 0; g < G; ++g) {
            level[static_cast<std::size_t>(first + g)] = lvl[g];
            slope[static_cast<std::size_t>(first + g)] = slp[g];
        }
    }

    // The stages on four lanes: groups of up to eight stages on the diagonal, two stages of both
    // sides per vector. At step t stage g takes frame t - g, so stages 2p and 2p + 1 of a group
    // take the neighbouring frames t - 2p and t - 2p - 1: one vector of x, c and 1 - c (the
    // chunk keeps each frame's two sides together), with stage 2p + 1 in the low half. The same
    // steps as runGroup, each stage on its own frames in the same order; eight recurrences in
    // flight instead of four. Groups of an odd size run their last stage on two lanes.
    template <class V4, bool Hipass>
    FERROVOX_LANES_INLINE void runFramesFourLanes(const V* c, const V* oneMinusC, std::int32_t stages,
                                                  double share, V* x, V* out, int frames) noexcept {
        if (stages > kWideFrom) {
            runWide<V4, Hipass>(c, oneMinusC, stages, share, x, out, frames);
            return;
        }
        std::int32_t first = 0;
        for (; first + 8 <= stages; first += 8)
            runPairGroup<V4, 4, 0, Hipass>(first, c, oneMinusC, share, x, out, frames);
        switch (stages - first) {
        case 7:
            runPairGroup<V4, 3, 1, Hipass>(first, c, oneMinusC, share, x, out, frames);
            break;
        case 6:
            runPairGroup<V4, 3, 0, Hipass>(first, c, oneMinusC, share, x, out, frames);
            break;
        case 5:
            runPairGroup<V4, 2, 1, Hipass>(first, c, oneMinusC, share, x, out, frames);
            break;
        case 4:
            runPairGroup<V4, 2, 0, Hipass>(first, c, oneMinusC, share, x, out, frames);
            break;
        case 3:
            runPairGroup<V4, 1, 1, Hipass>(first, c, oneMinusC, share, x, out, frames);
            break;
        case 2:
            runPairGroup<V4, 1, 0, Hipass>(first, c, oneMinusC, share, x, out, frames);
            break;
        case 1:
            runGroup<1, Hipass>(first, c, oneMinusC, share, x, out, frames);
            break;
        default:
            break;
        }
    }

    // The frames one wavefront takes at most (a longer run goes in several).
    static constexpr int kWavefrontFrames = 64;

    // One side's stages on one diagonal, L stages per vector (W a lane type of L = two or four
    // doubles): lane k of vector v holds stage s = v * L + k, which at step t takes
    // frame t - s. Stage s of frame f needs stage s - 1 of frame f and stage s of frame f - 1,
    // so each lane takes at step t what the lane below it gave at step t - 1 (lane 0 of vector 0
    // takes the run's input), and every stage of the cascade is in flight at once: the chain
    // through a stage's state is as long as it is frame after frame, but all of them overlap.
    // Each stage's coefficients reach its lane from an array in reversed frame order, so that a
    // vector's lanes (frames t - s, t - s - 1, ...) are one load. On the steps where a lane's
    // frame lies outside the run (the wavefront's two ends) that lane's state is kept as it was;
    // lanes beyond the last stage are scratch. The same steps as the two-lane groups, each stage
    // on its own frames in the same order.
    template <class W, bool Hipass>
    FERROVOX_LANES_INLINE void runWavefront(const V* c, const V* oneMinusC, std::int32_t stages, double share,
                                            V* x, V* out, int frames) noexcept {
        static_assert(Sides == 1);
        constexpr int L = static_cast<int>(sizeof(W) / sizeof(double));
        constexpr int kMaxVectors = (kMaxCascadeStages + L - 1) / L;
        constexpr int kPad = kMaxVectors * L;
        const int vectors = (stages + L - 1) / L;
        // Index of frame f in the reversed arrays: last - f, for f from -kPad to frames + kPad - 1.
        const int last = frames - 1 + kPad;
        const std::uint64_t kAll = ~std::uint64_t{0};
        double cr[kWavefrontFrames + 2 * kPad], omcr[kWavefrontFrames + 2 * kPad];
        double valid[kWavefrontFrames + 2 * kPad];
        for (int i = 0; i < frames + 2 * kPad; ++i) {
            const int f = last - i;
            const bool inside = f >= 0 && f < frames;
            cr[i] = inside ? c[f] : 0.5;
            omcr[i] = inside ? oneMinusC[f] : 0.5;
            valid[i] = std::bit_cast<double>(inside ? kAll : std::uint64_t{0});
        }
        alignas(32) double lvlA[kPad] = {}, slpA[kPad] = {};
        for (int s = 0; s < stages; ++s) {
            lvlA[s] = level[static_cast<std::size_t>(s)];
            slpA[s] = slope[static_cast<std::size_t>(s)];
        }
        W lvl[kMaxVectors], slp[kMaxVectors], y[kMaxVectors], rest[kMaxVectors];
        for (int v = 0; v < vectors; ++v) {
            lvl[v] = W::load(lvlA + v * L);
            slp[v] = W::load(slpA + v * L);
            y[v] = W::all(0.0);
            rest[v] = W::all(0.0);
        }
        const int outLane = (stages - 1) % L;
        const W shareLanes = W::all(share);
        alignas(32) double leaving[2 * L];
        const int steps = frames + stages - 1;
        for (int t = 0; t < steps; ++t) {
            const W input = W::all(t < frames ? x[t] : 0.0);
            W inputRest{};
            if constexpr (Hipass)
                inputRest = W::all(t < frames ? out[t] : 0.0);
            // The vectors with a frame in some lane: lane k of vector v takes frame t - v L - k.
            const int high = std::min(vectors - 1, t / L);
            const int low = t - frames + 1 > 0 ? (t - frames + 1) / L : 0;
            for (int v = high; v >= low; --v) {
                const int f0 = t - v * L; // lane 0's frame
                const int at = last - f0;
                const W cv = W::load(cr + at), omc = W::load(omcr + at);
                const W in = shiftInLanes(v == 0 ? input : y[v - 1], y[v]);
                W l = lvl[v], sl = slp[v];
                const W ys = stage(cv, omc, in, l, sl);
                if (f0 >= L - 1 && f0 < frames) {
                    lvl[v] = l;
                    slp[v] = sl;
                } else { // a wavefront's end: some lanes have no frame
                    const W keep = W::load(valid + at);
                    lvl[v] = select(keep, l, lvl[v]);
                    slp[v] = select(keep, sl, slp[v]);
                }
                if constexpr (Hipass)
                    rest[v] = shiftInLanes(v == 0 ? inputRest : rest[v - 1], rest[v]) - shareLanes * ys;
                y[v] = ys;
            }
            const int f = t - (stages - 1); // the frame the last stage took
            if (f >= 0) {
                y[vectors - 1].store(leaving);
                x[f] = leaving[outLane];
                if constexpr (Hipass) {
                    rest[vectors - 1].store(leaving + L);
                    out[f] = leaving[L + outLane];
                }
            }
        }
        for (int v = 0; v < vectors; ++v) {
            lvl[v].store(lvlA + v * L);
            slp[v].store(slpA + v * L);
        }
        for (int s = 0; s < stages; ++s) {
            level[static_cast<std::size_t>(s)] = lvlA[s];
            slope[static_cast<std::size_t>(s)] = slpA[s];
        }
    }

    // From this many stages on, one diagonal takes all of them at once, their state in memory.
    static constexpr std::int32_t kWideFrom = 8;

    // All the stages on one diagonal, for cascades longer than a group of registers holds: every
    // stage in flight at once. The slots are those of the groups (slot p: stage 2p + 1 in the low
    // half, stage 2p in the high half, an odd last stage on two lanes), their state, last outputs
    // and (hipass) remainders kept in memory, index 2p for stage 2p + 1 and 2p + 1 for stage 2p,
    // so that a slot is one four-lane load or store. At each step the slots go from the last to the
    // first: slot p reads what slot p - 1 left at the step before. Slots with one frame in the run
    // (at its two ends) go on two lanes.
    template <class V4, bool Hipass>
    FERROVOX_LANES_INLINE void runWide(const V* c, const V* oneMinusC, std::int32_t stages, double share,
                                       V* x, V* out, int frames) noexcept {
        constexpr int kMaxSlots = kMaxCascadeStages / 2;
        const int P = stages / 2;
        const bool odd = stages % 2 != 0;
        V lvl[2 * kMaxSlots], slp[2 * kMaxSlots], y[2 * kMaxSlots] = {}, rest[2 * kMaxSlots] = {};
        for (int p = 0; p < P; ++p) {
            lvl[2 * p] = level[static_cast<std::size_t>(2 * p + 1)];
            lvl[2 * p + 1] = level[static_cast<std::size_t>(2 * p)];
            slp[2 * p] = slope[static_cast<std::size_t>(2 * p + 1)];
            slp[2 * p + 1] = slope[static_cast<std::size_t>(2 * p)];
        }
        V lvlLast = level[static_cast<std::size_t>(2 * P)], slpLast = slope[static_cast<std::size_t>(2 * P)];
        const V4 share4 = V4::all(share);
        // The input of stage 2p (high half) at frame f: the group's input for stage 0.
        auto highInput = [&](int p, int f) FERROVOX_LANES_LAMBDA { return p == 0 ? x[f] : y[2 * p - 2]; };
        auto highRest = [&](int p, int f) FERROVOX_LANES_LAMBDA { return p == 0 ? out[f] : rest[2 * p - 2]; };

        for (int t = 0; t < frames + stages - 1; ++t) {
            if (odd) { // the last stage, 2P, at frame t - 2P, behind every slot
                const int f = t - 2 * P;
                if (f >= 0 && f < frames) {
                    const V ys = stage(c[f], oneMinusC[f], y[2 * P - 2], lvlLast, slpLast);
                    x[f] = ys;
                    if constexpr (Hipass)
                        out[f] = rest[2 * P - 2] - share * ys;
                }
            }
            // Slots with both frames in the run: p from pLow to pHigh; one frame: the ends.
            const int pHigh = t >= 1 ? std::min(P - 1, (t - 1) / 2) : -1;
            const int pLow = std::max(0, (t - frames + 2) / 2);
            if (t % 2 == 0 && t / 2 <= P - 1) { // stage 2p alone, at frame 0
                const int p = t / 2;
                const V ys = stage(c[0], oneMinusC[0], highInput(p, t), lvl[2 * p + 1], slp[2 * p + 1]);
                if constexpr (Hipass)
                    rest[2 * p + 1] = highRest(p, t) - share * ys;
                y[2 * p + 1] = ys;
            }
            for (int p = pHigh; p >= pLow; --p) {
                const int f = t - 2 * p - 1; // stage 2p + 1's frame; stage 2p takes f + 1
                const V4 in = V4::ofFrames(y[2 * p + 1], highInput(p, f + 1));
                V4 l = V4::loadFrames(lvl + 2 * p), sl = V4::loadFrames(slp + 2 * p);
                const V4 ys = stage(V4::loadFrames(c + f), V4::loadFrames(oneMinusC + f), in, l, sl);
                storeFrames(lvl + 2 * p, l);
                storeFrames(slp + 2 * p, sl);
                if constexpr (Hipass)
                    storeFrames(rest + 2 * p,
                                V4::ofFrames(rest[2 * p + 1], highRest(p, f + 1)) - share4 * ys);
                storeFrames(y + 2 * p, ys);
            }
            if ((t - frames) % 2 == 0 && t >= frames &&
                (t - frames) / 2 <= P - 1) { // stage 2p + 1 alone, last frame
                const int p = (t - frames) / 2;
                const int f = frames - 1;
                const V ys = stage(c[f], oneMinusC[f], y[2 * p + 1], lvl[2 * p], slp[2 * p]);
                if constexpr (Hipass)
                    rest[2 * p] = rest[2 * p + 1] - share * ys;
                y[2 * p] = ys;
            }
            if (!odd) { // the last stage, 2P - 1, left frame t - 2P + 1
                const int f = t - 2 * P + 1;
                if (f >= 0 && f < frames) {
                    x[f] = y[2 * P - 2];
                    if constexpr (Hipass)
                        out[f] = rest[2 * P - 2];
                }
            }
        }
        for (int p = 0; p < P; ++p) {
            level[static_cast<std::size_t>(2 * p + 1)] = lvl[2 * p];
            level[static_cast<std::size_t>(2 * p)] = lvl[2 * p + 1];
            slope[static_cast<std::size_t>(2 * p + 1)] = slp[2 * p];
            slope[static_cast<std::size_t>(2 * p)] = slp[2 * p + 1];
        }
        if (odd) {
            level[static_cast<std::size_t>(2 * P)] = lvlLast;
            slope[static_cast<std::size_t>(2 * P)] = slpLast;
        }
    }

    // One step of the diagonal on two lanes: stage g takes frame t - g, whose value stage g - 1
    // left in x[f] in the previous step. Checked: a step at an end of the run, where some of the
    // group's stages have no frame.
    template <int G, bool Hipass, bool Checked>
    FERROVOX_LANES_INLINE static void diagonalStep(int t, const V* c, const V* oneMinusC, double share, V* x,
                                                   V* out, int frames, V (&lvl)[G], V (&slp)[G]) noexcept {
        _Pragma("GCC unroll 8") for (int g = 0; g < G; ++g) {
            const int f = t - g;
            if constexpr (Checked)
                if (f < 0 || f >= frames)
                    continue;
            const V y = stage(c[f], oneMinusC[f], x[f], lvl[g], slp[g]);
            x[f] = y;
            if constexpr (Hipass)
                out[f] = out[f] - share * y;
        }
    }

    template <class V4, int P, int S, bool Hipass>
    FERROVOX_LANES_INLINE void runPairGroup(std::int32_t first, const V* c, const V* oneMinusC, double share,
                                            V* x, V* out, int frames) noexcept {
        constexpr int G = 2 * P + S;
        V lvl[G], slp[G];
        _Pragma("GCC unroll 8") for (int g = 0; g < G; ++g) {
            lvl[g] = level[static_cast<std::size_t>(first + g)];
            slp[g] = slope[static_cast<std::size_t>(first + g)];
        }
        int t = 0;
        for (; t < G - 1 && t < frames + G - 1; ++t)
            diagonalStep<G, Hipass, true>(t, c, oneMinusC, share, x, out, frames, lvl, slp);
        if (t < frames) {
            // From here every stage of the group has a frame. The values passed from stage to
            // stage stay in registers: what slot p takes at step t + 1 is the second frame of its
            // own outputs at step t followed by the first frame of slot p - 1's (the group's
            // input for slot 0); for the hipass, the signal's remainder travels the same way.
            V4 lvl4[P], slp4[P], in[P], rest[P];
            _Pragma("GCC unroll 8") for (int p = 0; p < P; ++p) {
                lvl4[p] = V4::ofFrames(lvl[2 * p + 1], lvl[2 * p]);
                slp4[p] = V4::ofFrames(slp[2 * p + 1], slp[2 * p]);
                in[p] = V4::loadFrames(x + (t - 2 * p - 1));
                if constexpr (Hipass)
                    rest[p] = V4::loadFrames(out + (t - 2 * p - 1));
            }
            V single{}, singleRest{}; // the odd last stage's input and, for the hipass, remainder
            if constexpr (S == 1) {
                single = x[t - 2 * P];
                if constexpr (Hipass)
                    singleRest = out[t - 2 * P];
            }
            const V4 share4 = V4::all(share);
            for (;; ++t) {
                V4 y[P];
                _Pragma("GCC unroll 8") for (int p = 0; p < P; ++p) {
                    const int f = t - 2 * p - 1; // the frame of stage 2p + 1; stage 2p takes f + 1
                    y[p] =
                        stage(V4::loadFrames(c + f), V4::loadFrames(oneMinusC + f), in[p], lvl4[p], slp4[p]);
                    if constexpr (Hipass)
                        rest[p] = rest[p] - share4 * y[p];
                }
                const int last = t - 2 * P + 1; // the frame that leaves the pairs
                if constexpr (S == 1) {
                    const int f = t - 2 * P;
                    const V ys = stage(c[f], oneMinusC[f], single, lvl[G - 1], slp[G - 1]);
                    x[f] = ys;
                    if constexpr (Hipass) {
                        singleRest = singleRest - share * ys;
                        out[f] = singleRest;
                    }
                    single = lowFrame(y[P - 1]);
                    if constexpr (Hipass)
                        singleRest = lowFrame(rest[P - 1]);
                } else {
                    x[last] = lowFrame(y[P - 1]);
                    if constexpr (Hipass)
                        out[last] = lowFrame(rest[P - 1]);
                }
                if (t + 1 == frames) {
                    // Back to memory, as the steps on two lanes keep it: each frame in flight
                    // holds the last output and remainder it has.
                    _Pragma("GCC unroll 8") for (int p = 0; p < P; ++p) {
                        storeFrames(x + (t - 2 * p - 1), y[p]);
                        if constexpr (Hipass)
                            storeFrames(out + (t - 2 * p - 1), rest[p]);
                    }
                    ++t;
                    break;
                }
                _Pragma("GCC unroll 8") for (int p = P - 1; p > 0; --p) {
                    in[p] = frameBefore(y[p], y[p - 1]);
                    if constexpr (Hipass)
                        rest[p] = frameBefore(rest[p], rest[p - 1]);
                }
                in[0] = frameBefore(y[0], V4::loadFrame(x + (t + 1), 0.0));
                if constexpr (Hipass)
                    rest[0] = frameBefore(rest[0], V4::loadFrame(out + (t + 1), 0.0));
            }
            _Pragma("GCC unroll 8") for (int p = 0; p < P; ++p) {
                lvl[2 * p + 1] = lowFrame(lvl4[p]);
                lvl[2 * p] = highFrame(lvl4[p]);
                slp[2 * p + 1] = lowFrame(slp4[p]);
                slp[2 * p] = highFrame(slp4[p]);
            }
        }
        for (; t < frames + G - 1; ++t)
            diagonalStep<G, Hipass, true>(t, c, oneMinusC, share, x, out, frames, lvl, slp);
        _Pragma("GCC unroll 8") for (int g = 0; g < G; ++g) {
            level[static_cast<std::size_t>(first + g)] = lvl[g];
            slope[static_cast<std::size_t>(first + g)] = slp[g];
        }
    }
};

FERROVOX_ISA_END
} // namespace ferrovox
