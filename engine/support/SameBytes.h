#pragma once

#include "engine/support/Simd.h"

#include <cstddef>
#include <cstring>

// Whether two objects of `size` bytes hold the same bytes: std::memcmp (a, b, size) == 0.
// A span's set-up asks it of a few hundred bytes of kept inputs every span, where the
// library call and its search for the first differing byte cost more than the compare.
namespace SameBytes
{
template <std::size_t size>
inline bool scalar (const void* a, const void* b) noexcept
{
    return std::memcmp (a, b, size) == 0;
}

#if VANTREL_X86_DISPATCH
// The same in the build for AVX: the xor of each 32 bytes or-ed together, the last 32
// bytes read overlapping those before where the size is not a multiple of 32 (a byte
// compared twice changes nothing).
template <std::size_t size>
__attribute__ ((target ("avx"))) bool wide (const void* a, const void* b) noexcept
{
    static_assert (size >= 32, "a size below one vector takes the scalar compare");
    const auto* p = static_cast<const unsigned char*> (a);
    const auto* q = static_cast<const unsigned char*> (b);
    __m256 differences = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32)
        differences = _mm256_or_ps (differences, _mm256_xor_ps (_mm256_loadu_ps (reinterpret_cast<const float*> (p + i)),
                                                                _mm256_loadu_ps (reinterpret_cast<const float*> (q + i))));
    if (i < size)
        differences = _mm256_or_ps (differences,
                                    _mm256_xor_ps (_mm256_loadu_ps (reinterpret_cast<const float*> (p + size - 32)),
                                                   _mm256_loadu_ps (reinterpret_cast<const float*> (q + size - 32))));
    const __m256i bits = _mm256_castps_si256 (differences);
    return _mm256_testz_si256 (bits, bits) != 0;
}

// Whether the processor takes wide.
inline const bool wideAvailable = processorHasAvx();
#endif

// The compare in the build for AVX where the processor has it.
template <std::size_t size>
inline bool same (const void* a, const void* b) noexcept
{
#if VANTREL_X86_DISPATCH
    if (wideAvailable)
        return wide<size> (a, b);
#endif
    return scalar<size> (a, b);
}
} // namespace SameBytes
