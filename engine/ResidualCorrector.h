// ResidualCorrector: a gain correction driven by the second and third differences of what a
// shaper removed from the signal (the residue). The console curves and the tape stage each
// own one per side; the stereo stages keep both sides' histories in lanes.
#pragma once

#include "FourLanes.h"
#include "InstructionSetNamespace.h"
#include "Lanes.h"

namespace ferrovox {
FERROVOX_ISA_BEGIN

template <class V> struct ResidualCorrector {
    V h0{}; // previous residue
    V h1{}; // previous first difference
    V h2{}; // previous second difference
    V h3{}; // previous third difference

    // Returns `shaped` times the correction factor and advances the histories.
    FERROVOX_LANES_INLINE V apply(V before, V shaped) noexcept {
        const V r = before - shaped;
        const V d1 = h0 - r;
        const V d2 = h1 - d1;
        const V d3 = h2 - d2;
        const V factor =
            ((0.0618 * absLanes(d2) + 1.0) - 0.05982 * absLanes(d3)) + 0.0206 * absLanes(h3 - d3);
        h0 = r;
        h1 = d1;
        h2 = d2;
        h3 = d3;
        return shaped * factor;
    }
};

// A stereo corrector over a run of frames, two frames per four-lane vector. A frame's histories
// are the residue and its first three differences at the frame before, so a vector's differences
// come from the vector and the second frame of the one before it: the same subtractions, in the
// same order, as apply frame by frame.
template <class V4> struct CorrectorFrames {
    V4 r, d1, d2, d3; // of the previous vector (its second frame is the frame before)

    FERROVOX_LANES_INLINE explicit CorrectorFrames(const ResidualCorrector<F64x2>& c) noexcept
        : r(V4::ofFrames(c.h0, c.h0)), d1(V4::ofFrames(c.h1, c.h1)), d2(V4::ofFrames(c.h2, c.h2)),
          d3(V4::ofFrames(c.h3, c.h3)) {}

    FERROVOX_LANES_INLINE V4 apply(V4 before, V4 shaped) noexcept {
        const V4 rr = before - shaped;
        const V4 e1 = frameBefore(r, rr) - rr;
        const V4 e2 = frameBefore(d1, e1) - e1;
        const V4 e3 = frameBefore(d2, e2) - e2;
        const V4 factor = ((0.0618 * absLanes(e2) + 1.0) - 0.05982 * absLanes(e3)) +
                          0.0206 * absLanes(frameBefore(d3, e3) - e3);
        r = rr;
        d1 = e1;
        d2 = e2;
        d3 = e3;
        return shaped * factor;
    }

    // The histories as the run's last frame left them: the second frame of the last vector, or
    // its first when the run ended on a single frame.
    FERROVOX_LANES_INLINE void storeInto(ResidualCorrector<F64x2>& c, bool endsOnFirstFrame) const noexcept {
        c.h0 = endsOnFirstFrame ? lowFrame(r) : highFrame(r);
        c.h1 = endsOnFirstFrame ? lowFrame(d1) : highFrame(d1);
        c.h2 = endsOnFirstFrame ? lowFrame(d2) : highFrame(d2);
        c.h3 = endsOnFirstFrame ? lowFrame(d3) : highFrame(d3);
    }
};

FERROVOX_ISA_END
} // namespace ferrovox
