/*
 * Replaces the global operator new and delete family and, on glibc builds without the address
 * sanitizer, the C allocation functions themselves, so each allocation adds one to a per-thread
 * counter. When malloc is interposed, the new operators reach it through std::malloc or
 * posix_memalign, so each allocation is counted exactly once there; otherwise allocate and
 * allocateAligned count for themselves. Every delete form frees with std::free, and seesMalloc
 * tells a test whether direct C allocations are counted on this build.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
 // The sanitizer check comes first so it overrides the glibc default below; both the GCC macro and
 // Clang's __has_feature are tried.
 #define VANTREL_COUNT_MALLOC 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define VANTREL_COUNT_MALLOC 0
 #endif
#endif
#ifndef VANTREL_COUNT_MALLOC
 #if defined(__GLIBC__)
  // Interposition needs glibc's __libc_ entry points declared below, so other C libraries get
  // operator-new counting only.
  #define VANTREL_COUNT_MALLOC 1
 #else
  #define VANTREL_COUNT_MALLOC 0
 #endif
#endif

namespace
{
// Plain thread-local storage of the executable: reachable without allocating.
thread_local std::int64_t allocations = 0;
} // namespace

// Reads the calling thread's own counter, so allocations on other threads never show. Nothing in
// this file lowers it.
std::int64_t AllocationCounter::allocationsOnThisThread() noexcept { return allocations; }
bool AllocationCounter::seesMalloc() noexcept { return VANTREL_COUNT_MALLOC != 0; }

#if VANTREL_COUNT_MALLOC
// The C allocator, interposed: every library of the process allocates through these.
extern "C"
{
// glibc's internal allocators are called directly, so the wrappers below don't recurse through the
// names they replace.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t size)
{
    ++allocations;
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    ++allocations;
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    ++allocations;
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    ++allocations;
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    ++allocations;
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    // Invalid alignments fail before anything is counted: 12 fails because 12 & 11 is 8, not 0,
    // and 4 fails for being below pointer size.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    ++allocations;
    auto* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}
#endif

namespace
{
// A zero-byte request becomes one byte so operator new still gets a real pointer; a failed malloc
// throws, as the throwing new must.
void* allocate (std::size_t size)
{
#if ! VANTREL_COUNT_MALLOC
    ++allocations; // malloc counts it otherwise
#endif
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
#if ! VANTREL_COUNT_MALLOC
    ++allocations;
#endif
    void* p = nullptr;
    // Alignment is raised to at least pointer size so small requests such as 4 pass the
    // posix_memalign check.
    const auto a = std::max (sizeof (void*), static_cast<std::size_t> (alignment));
    if (posix_memalign (&p, a, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}
} // namespace

// The throwing forms share allocate and allocateAligned; the nothrow forms catch bad_alloc and
// return nullptr instead.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}

// Each form ignores size and alignment and frees with std::free, which matches blocks from malloc
// and from the memalign functions alike.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
