#pragma once

#include <cstddef>

// A block of zeroed memory taken straight from the operating system, so that
// pages nobody has written stay out of the process's resident memory: the
// chorus and delay rings of 128 voices are sized for the highest rate the
// voices can run at, but only the part a note reaches is ever touched.
// Move-only. Allocation may fail (the block then stays empty).
class ZeroPageBlock
{
public:
    ZeroPageBlock() noexcept = default;
    ~ZeroPageBlock() { release(); }

    ZeroPageBlock (ZeroPageBlock&& other) noexcept;
    ZeroPageBlock& operator= (ZeroPageBlock&& other) noexcept;
    ZeroPageBlock (const ZeroPageBlock&) = delete;
    ZeroPageBlock& operator= (const ZeroPageBlock&) = delete;

    // Replaces the block with a new zeroed one of at least `bytes` bytes.
    // Returns false (and leaves the block empty) when the system refuses.
    bool allocate (size_t bytes) noexcept;
    void release() noexcept;

    void* data() const noexcept { return base; }
    size_t size() const noexcept { return bytes; }

    // The granularity the rings are laid out on, so that each one starts on
    // its own page.
    static size_t pageSize() noexcept;

private:
    void* base = nullptr;
    size_t bytes = 0;
};
