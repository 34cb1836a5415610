#include "engine/support/ZeroPageBlock.h"

#include <utility>

#if defined(_WIN32)
 #define WIN32_LEAN_AND_MEAN
 #define NOMINMAX
 #include <windows.h>
#else
 #include <sys/mman.h>
 #include <unistd.h>
#endif

ZeroPageBlock::ZeroPageBlock (ZeroPageBlock&& other) noexcept
    : base (std::exchange (other.base, nullptr)),
      bytes (std::exchange (other.bytes, 0))
{
}

ZeroPageBlock& ZeroPageBlock::operator= (ZeroPageBlock&& other) noexcept
{
    if (this != &other)
    {
        release();
        base = std::exchange (other.base, nullptr);
        bytes = std::exchange (other.bytes, 0);
    }

    return *this;
}

bool ZeroPageBlock::allocate (size_t wanted) noexcept
{
    release();

    if (wanted == 0)
        return true;

    const size_t page = pageSize();
    const size_t rounded = (wanted + page - 1) / page * page;

   #if defined(_WIN32)
    // Committed pages are zero-filled on first touch and only then join the
    // working set.
    void* p = VirtualAlloc (nullptr, rounded, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);

    if (p == nullptr)
        return false;
   #else
    // Anonymous pages read as zero and take no memory until written; no swap
    // is reserved for pages that may never be used.
    void* p = mmap (nullptr, rounded, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);

    if (p == MAP_FAILED)
        return false;
   #endif

    base = p;
    bytes = rounded;
    return true;
}

void ZeroPageBlock::release() noexcept
{
    if (base == nullptr)
        return;

   #if defined(_WIN32)
    VirtualFree (base, 0, MEM_RELEASE);
   #else
    munmap (base, bytes);
   #endif

    base = nullptr;
    bytes = 0;
}

size_t ZeroPageBlock::pageSize() noexcept
{
   #if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo (&info);
    return (size_t) info.dwPageSize;
   #else
    const long page = sysconf (_SC_PAGESIZE);
    return page > 0 ? (size_t) page : 4096;
   #endif
}
