#pragma once

#include <cstdint>

// Counts the heap allocations of the calling thread, for tests of code that must not
// allocate (the audio thread). Counts operator new and, except under the address
// sanitizer (which owns malloc itself), malloc, calloc, realloc and the aligned
// allocators too, so containers of the framework that call malloc directly are seen.
namespace AllocationCounter
{
std::int64_t allocationsOnThisThread() noexcept;
bool seesMalloc() noexcept;
} // namespace AllocationCounter

// Allocations of this thread since construction.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept : start (AllocationCounter::allocationsOnThisThread()) {}
    std::int64_t count() const noexcept { return AllocationCounter::allocationsOnThisThread() - start; }

private:
    std::int64_t start;
};
