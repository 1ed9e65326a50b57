/*
 * Counts heap allocations per thread by replacing the allocation entry points with versions that
 * bump a thread-local counter while that thread is armed. An AllocationScope arms its thread and
 * remembers the counter's starting value, so its result is a difference. With glibc and no
 * sanitizer, the C functions do the counting and operator new is seen through malloc; otherwise
 * operator new counts itself. Releases are never counted.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FERROVOX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define FERROVOX_SANITIZED 1
#endif
#endif

namespace {
// Plain thread-local words: initial-exec TLS in the executable, so touching them inside
// malloc itself never allocates.
thread_local bool tArmed = false;
// Never reset: each scope subtracts its own starting value, so scopes can nest.
thread_local std::size_t tCount = 0;

inline void note() noexcept {
    if (tArmed)
        ++tCount;
}
} // namespace

#if !defined(FERROVOX_SANITIZED) && defined(__GLIBC__)
extern "C" {
// glibc's own entry points. Forwarding to these rather than to malloc and its siblings keeps the
// replacements below from calling themselves.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
    note();
    return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) {
    note();
    return __libc_calloc(count, n);
}
// Counts one per call, even when the block shrinks or stays in place.
void* realloc(void* p, std::size_t n) {
    note();
    return __libc_realloc(p, n);
}
void free(void* p) {
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t n) {
    note();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    note();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    note();
    void* p = __libc_memalign(alignment, n);
    // Failure is reported by the return value alone; errno plays no part for the caller and *out
    // is left untouched.
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#define FERROVOX_COUNTS_C 1
#endif

namespace {
// operator new allocates through malloc; it counts itself only when malloc does not.
inline void noteNew() noexcept {
#if !defined(FERROVOX_COUNTS_C)
    note();
#endif
}

void* allocate(std::size_t n) {
    noteNew();
    // malloc(0) may return null, which would be mistaken for exhaustion and throw, while operator
    // new must give a non-null pointer for size zero.
    if (n == 0)
        n = 1;
    if (void* p = std::malloc(n))
        return p;
    throw std::bad_alloc();
}
void* allocateAligned(std::size_t n, std::align_val_t a) {
    noteNew();
    const auto alignment = static_cast<std::size_t>(a);
    // Rounds up to a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128. Zero
    // stays zero, so the call below asks for one whole alignment unit instead.
    n = (n + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc(alignment, n == 0 ? alignment : n))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    // The exception must end here, since leaving a noexcept function would terminate the program.
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocateAligned(n, a);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// Aligned blocks come from aligned_alloc, whose memory plain free accepts, so the alignment is not
// needed.
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace ferrovox::reliability {

bool countsCAllocations() noexcept {
#if defined(FERROVOX_COUNTS_C)
    return true;
#else
    return false;
#endif
}

// Saving the previous flag lets an inner scope end without disarming the outer one, which also
// counts the inner scope's allocations. Construct and destroy on the same thread, innermost first.
AllocationScope::AllocationScope() noexcept : start_(tCount), wasArmed_(tArmed) {
    tArmed = true;
}
AllocationScope::~AllocationScope() {
    tArmed = wasArmed_;
}
// Reads the calling thread's counter, so it is meaningful only on the thread that opened the
// scope.
std::size_t AllocationScope::allocations() const noexcept {
    return tCount - start_;
}

} // namespace ferrovox::reliability
