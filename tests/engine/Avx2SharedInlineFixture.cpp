// What build.avx2-objects must reject: an AVX2-compiled file that defines a plain inline function
// outside ferrovox::avx2, kept out of line, so that the linker may give its AVX2 copy to a
// baseline caller. Compiled for AVX2 as the chain is, never linked into anything.
namespace ferrovox {

[[gnu::noinline]] inline double doubledOutsideTheNamespace(double x) noexcept {
    return x * 2.0;
}

// The caller is in the namespace, so that the inline function is the only symbol to reject.
namespace avx2 {
double callsTheSharedHelper(double x) noexcept;
double callsTheSharedHelper(double x) noexcept {
    return doubledOutsideTheNamespace(x);
}
} // namespace avx2

} // namespace ferrovox
