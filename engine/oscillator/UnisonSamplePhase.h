#pragma once

#include <cmath>

#include "engine/support/Simd.h"

// The phase at which one sample reads a running oscillator of a unison bank:
// frac (phase + offset + ahead * step), and frac (1 - that) where the oscillator is
// mirrored. frac takes a rounding artefact just below a whole number to 0.

inline double unisonCyclePhase (double x) noexcept
{
    x -= std::floor (x);
    return x >= 1.0 ? 0.0 : x;
}

inline double unisonSamplePhase (const double* phase, const double* step, const bool* mirrored, int i,
                                 double offset, double ahead) noexcept
{
    const double x = unisonCyclePhase (phase[i] + offset + ahead * step[i]);
    return mirrored != nullptr && mirrored[i] ? unisonCyclePhase (1.0 - x) : x;
}

// Whether a sample's phases need the `ahead * step` term. Not where the sample is no steps
// ahead and every step is finite: the product is then a zero, which leaves phase + offset
// as it is but for a zero's sign, and the frac makes either zero +0.
inline bool unisonReadsAhead (double ahead, bool stepsFinite) noexcept
{
    return ahead != 0.0 || ! stepsFinite;
}

#if VANTREL_X86_DISPATCH
// Four at a time with the same operations (the rounding instruction as the floor): the
// same bits. `mirrored` (may be null) points at the four slots' flags. Without `ahead`
// (see unisonReadsAhead) the steps are not read.
template <bool ahead = true>
__attribute__ ((target ("avx"), always_inline))
inline __m256d unisonSamplePhases4 (const double* phase, const double* step, const bool* mirrored, __m256d offsets,
                                    __m256d aheads) noexcept
{
    const __m256d ones = _mm256_set1_pd (1.0);
    constexpr int down = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;

    __m256d x = _mm256_add_pd (_mm256_loadu_pd (phase), offsets);
    if constexpr (ahead)
        x = _mm256_add_pd (x, _mm256_mul_pd (aheads, _mm256_loadu_pd (step)));
    x = _mm256_sub_pd (x, _mm256_round_pd (x, down));
    // x >= 1 gives +0, as the literal does
    x = _mm256_andnot_pd (_mm256_cmp_pd (x, ones, _CMP_GE_OQ), x);

    if (mirrored != nullptr)
    {
        int flags;
        static_assert (sizeof (bool) == 1, "four flags in one 32-bit load");
        __builtin_memcpy (&flags, mirrored, 4);
        const __m256d marked = _mm256_cmp_pd (_mm256_cvtepi32_pd (_mm_cvtepu8_epi32 (_mm_cvtsi32_si128 (flags))),
                                              _mm256_setzero_pd(), _CMP_NEQ_OQ);
        __m256d y = _mm256_sub_pd (ones, x);
        y = _mm256_sub_pd (y, _mm256_round_pd (y, down));
        y = _mm256_andnot_pd (_mm256_cmp_pd (y, ones, _CMP_GE_OQ), y);
        // and/or rather than a blend, which the compiler may split into one branch a lane
        x = _mm256_or_pd (_mm256_andnot_pd (marked, x), _mm256_and_pd (marked, y));
    }

    return x;
}
#endif
