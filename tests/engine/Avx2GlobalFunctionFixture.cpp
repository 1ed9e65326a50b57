// What build.avx2-objects must reject: an AVX2-compiled file that defines an ordinary (not
// inline) function outside ferrovox::avx2. Its baseline twin has the same name, and from a static
// library the linker takes whichever member it reaches first, without a duplicate-definition
// error, so a baseline caller may run this copy. Compiled for AVX2 as the chain is, never linked
// into anything.
namespace ferrovox {

double halvedOutsideTheNamespace(double x) noexcept;
double halvedOutsideTheNamespace(double x) noexcept {
    return x * 0.5;
}

} // namespace ferrovox
