// The probes of FourLaneProbes.h on the AVX2 vectors; compiled for AVX2 in the avx2 namespace.
#include "FourLaneProbes.h"
#include "OneSideProbes.h"

namespace ferrovox::avx2probes {

// A plain function around a template: naming Avx2F64x4 here instantiates the shared probe in this
// translation unit, so callers need only the signature, not the vector type.
void operations(const double* a, const double* b, double* out) {
    probes::allOperations<Avx2F64x4>(a, b, out);
}
void twiceOperations(const double* a, const double* b, double* out) {
    probes::twiceOperations<Avx2F64x4>(a, b, out);
}
void log1p(const double* x, double* out, double* needsScalar) {
    probes::lanesLog1p<Avx2F64x4>(x, out, needsScalar);
}
void expm1(const double* x, double* out) {
    probes::lanesExpm1<Avx2F64x4>(x, out);
}
void fourLaneCurves(const double* x, double* shaped, int frames, double a) {
    // Room for 64 frames on the stack and no check below, so frames must lie in 0 to 64.
    F64x2 in[64], out[64];
    // Frames are interleaved pairs: frame 3 is loaded from x + 6, so x must hold 2 * frames
    // doubles.
    for (int f = 0; f < frames; ++f)
        in[f] = F64x2::load(x + 2 * f);
    probes::fourLaneCurves<Avx2F64x4>(in, out, frames, a);
    // Only the first frames entries are written back, in the same pair layout; shaped beyond 2 *
    // frames stays untouched.
    for (int f = 0; f < frames; ++f)
        out[f].store(shaped + 2 * f);
}
void tapeFourLanes(const double* x, double* out) {
    probes::tapeFourLanes<Avx2F64x4>(x, out);
}

} // namespace ferrovox::avx2probes

// The one-side forms (OneSideProbes.h).
namespace ferrovox::avx2probes {

// There is no separate output: state and x are the only writable arguments, so a caller that still
// needs the input keeps a copy.
void oneSideCascade(OneSideState& state, bool hipass, const double* c, const double* omc, int stages,
                    double share, double* x, int frames) {
    probes::oneSideCascade<Avx2F64x4>(state, hipass, c, omc, stages, share, x, frames);
}
void oneSideStages(OneSideState& state, const OneSideCompressorSettings& settings, bool bus, double chaBus,
                   const double* root, const double* drive, double* x, int frames) {
    probes::oneSideStages<Avx2F64x4>(state, settings, bus, chaBus, root, drive, x, frames);
}

} // namespace ferrovox::avx2probes
