// Counts heap allocations made by the calling thread while a scope is open. The executable
// that links AllocationCounter.cpp replaces the global operator new family, and (outside
// sanitizer builds, whose runtimes own malloc) the C allocation functions too, so an
// allocation reached through either road is seen.
#pragma once

#include <cstddef>

namespace ferrovox::reliability {

// True when malloc/calloc/realloc are interposed as well as operator new.
bool countsCAllocations() noexcept;

// Counts the allocations of the current thread from construction until destruction.
class AllocationScope {
  public:
    AllocationScope() noexcept;
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    std::size_t allocations() const noexcept;

  private:
    std::size_t start_;
    bool wasArmed_;
};

} // namespace ferrovox::reliability
