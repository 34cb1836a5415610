#pragma once

// The four-lane steps the unison kernels are built from (UnisonShapeKernels.cpp for the
// shape values, UnisonKernels.cpp for the voices and their mixes): a shape's values, the
// detune mixes, and the choice of kernel. Each keeps the plain forms' operations in their
// order, so the same bits.

#include "engine/oscillator/UnisonKernels.h"
#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonSamplePhase.h"
#include "engine/support/Simd.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
    // The one-at-a-time detune mixes (fewer than four voices, or no wide kernels).
    template <typename Value, typename Out>
    VANTREL_ALWAYS_INLINE void detuneMixesOneByOne (const Value* values, int count, double blend, Out* out) noexcept
    {
        for (int j = 0; j < count; ++j)
            out[j] = detuneMix (values[unisonSlot (j)], [values, j] (int k) { return (double) values[detuneSlot (j, k)]; },
                                blend);
    }

   #if VANTREL_X86_DISPATCH
    // The shapes value() computes with packed operations: the plain saws (the clamped
    // 2p - 1), "Square" (1 where 1 - p < threshold) and "Square Wide" (1 where p < threshold).
    // wideSquareFrom: "Square" as 1 where p >= its first phase (squareFirstPhase).
    enum WideKind { wideSaw, wideSquare, wideSquareWide, wideSquareFrom };

    // 2p - 1 in one fused multiply-add, for processors with FMA. The doubling is exact, so
    // its one rounding is the rounding of the subtraction, and the value that of 2p - 1
    // in two steps. The instruction is written out so that the compiler fuses nothing
    // else of the kernels (which would change their bits).
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d fusedSawOf (__m256d p) noexcept
    {
        __m256d y = p;
        asm ("vfmadd213pd %2, %1, %0" : "+x" (y) : "x" (_mm256_set1_pd (2.0)), "x" (_mm256_set1_pd (-1.0)));
        return y;
    }

    // value() of four sample phases; `fused` (FMA processors only) has the saw take
    // fusedSawOf.
    template <int kind, bool fused = false>
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d wideShapeOf (__m256d p, __m256d thresholds) noexcept
    {
        const __m256d ones = _mm256_set1_pd (1.0);

        if constexpr (fused && kind == wideSaw)
        {
            (void) ones;
            (void) thresholds;
            return fusedSawOf (p);
        }
        else if constexpr (kind == wideSaw)
        {
            // value() takes 2p - 1 - 2p m with m = 0: p is never negative, so the
            // zero it subtracts leaves every bit (NaN included) as it is. Its clamp
            // to -1..1 leaves 2p - 1 as it is too: a sample phase lies in 0..1 (1
            // excluded) or is NaN, which the clamp passes.
            return _mm256_sub_pd (_mm256_add_pd (p, p), ones);
        }
        else
        {
            // -1 with its sign bit cleared where below: +1
            __m256d below;
            if constexpr (kind == wideSquareFrom)
                below = _mm256_cmp_pd (p, thresholds, _CMP_GE_OQ);
            else
                below = _mm256_cmp_pd (kind == wideSquare ? _mm256_sub_pd (ones, p) : p, thresholds, _CMP_LT_OQ);
            return _mm256_xor_pd (_mm256_set1_pd (-1.0), _mm256_and_pd (below, _mm256_set1_pd (-0.0)));
        }
    }

    // Groups of four slots from `phase` on.
    template <int kind>
    __attribute__ ((target ("avx"), always_inline))
    inline void wideShapeGroups (double threshold, const double* phase, const double* step, const bool* mirrored,
                                 int groups, double offset, double ahead, float* out) noexcept
    {
        const __m256d offsets = _mm256_set1_pd (offset);
        const __m256d aheads = _mm256_set1_pd (ahead);
        const __m256d thresholds = _mm256_set1_pd (threshold);

        // Whether the run flips, once for the run rather than a group.
        if (mirrored == nullptr)
        {
            for (int i = 0; i < 4 * groups; i += 4)
            {
                const __m256d p = unisonSamplePhases4 (phase + i, step + i, nullptr, offsets, aheads);
                _mm_storeu_ps (out + i, _mm256_cvtpd_ps (wideShapeOf<kind> (p, thresholds)));
            }
            return;
        }

        for (int i = 0; i < 4 * groups; i += 4)
        {
            const __m256d p = unisonSamplePhases4 (phase + i, step + i, mirrored + i, offsets, aheads);
            _mm_storeu_ps (out + i, _mm256_cvtpd_ps (wideShapeOf<kind> (p, thresholds)));
        }
    }

    // wideShapeGroups without an offset, without steps ahead and with every step finite:
    // a phase inside the cycle is then its own sample phase (the offset and the zero
    // product leave it as it is but for a zero's sign, which the cycle's frac makes +0
    // and which no shape tells apart). False where a phase is not inside (a negative zero
    // counts as outside): the values are then not all written, and the general form
    // must run instead.
    template <int kind, bool fused>
    __attribute__ ((target ("avx"), always_inline))
    inline bool wideShapeGroupsInCycle (double threshold, const double* phase, int groups, float* out) noexcept
    {
        const __m256d ones = _mm256_set1_pd (1.0);
        const __m256d thresholds = _mm256_set1_pd (threshold);
        __m256d outside = _mm256_setzero_pd();

        for (int i = 0; i < 4 * groups; i += 4)
        {
            const __m256d p = _mm256_loadu_pd (phase + i);
            // sign bit set: not below 1 (NaN included), or negative
            outside = _mm256_or_pd (outside, _mm256_or_pd (_mm256_cmp_pd (p, ones, _CMP_NLT_UQ), p));
            _mm_storeu_ps (out + i, _mm256_cvtpd_ps (wideShapeOf<kind, fused> (p, thresholds)));
        }

        return _mm256_movemask_pd (outside) == 0;
    }

    // The values of every slot a pass reads in whole groups of four: a full bank in one
    // run, else each row's voices rounded up. `fused`: the in-cycle saws take fusedSawOf.
    template <int kind, bool inCycle, bool fused = false>
    __attribute__ ((target ("avx"), always_inline))
    inline bool wideShapeRuns (double threshold, const UnisonVoicePass& pass, float* values) noexcept
    {
        if (pass.detuned && pass.count == maxUnisonVoices)
        {
            // A full bank: a fixed run the compiler lays out whole.
            constexpr int groups = unisonSlotCapacity / 4;

            if constexpr (inCycle)
                return wideShapeGroupsInCycle<kind, fused> (threshold, pass.phase, groups, values);

            wideShapeGroups<kind> (threshold, pass.phase, pass.step, pass.mirrored, groups, pass.offset, pass.ahead,
                                   values);
            return true;
        }

        const int groups = (pass.count + 3) / 4;
        const int rows = pass.detuned ? numUnisonRows : 1;
        bool inside = true;

        for (int r = 0; r < rows; ++r)
        {
            const int start = r * unisonRowLength;

            if constexpr (inCycle)
                inside = wideShapeGroupsInCycle<kind, fused> (threshold, pass.phase + start, groups, values + start) && inside;
            else
                wideShapeGroups<kind> (threshold, pass.phase + start, pass.step + start,
                                       pass.mirrored != nullptr ? pass.mirrored + start : nullptr, groups, pass.offset,
                                       pass.ahead, values + start);
        }

        return inside;
    }

    // Four slots' values as doubles.
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d wideValues (const float* values) noexcept
    {
        return _mm256_cvtps_pd (_mm_loadu_ps (values));
    }

    __attribute__ ((target ("avx"), always_inline))
    inline __m256d wideValues (const double* values) noexcept
    {
        return _mm256_loadu_pd (values);
    }

    // The detune mixes' constants, set once for a bank or a chunk.
    struct ChunkMixConstants
    {
        __m256d copies2and5, copies0and3, copies1and4, sevenDivisor, threeDivisor, blend;
    };

    // The detune mixes of four lanes from their own values and their copies' (copy (k) gives
    // copy k's lanes), for the mix that blendKind names: 0 "7" alone (blend not above 0,
    // NaN too), 1 "3" alone (blend 1 or more), 2 the blend of both.
    template <int blendKind, typename Copy>
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d detuneMixLanes (__m256d main, Copy&& copy, const ChunkMixConstants& k) noexcept
    {
        const __m256d v2 = copy (2);
        const __m256d v5 = copy (5);
        __m256d three = _mm256_setzero_pd();

        if constexpr (blendKind != 0)
            three = _mm256_div_pd (_mm256_add_pd (_mm256_add_pd (main, _mm256_mul_pd (k.copies2and5, v2)),
                                                  _mm256_mul_pd (k.copies2and5, v5)),
                                   k.threeDivisor);

        if constexpr (blendKind == 1)
            return three;

        const __m256d pair0 = _mm256_add_pd (copy (0), copy (3));
        const __m256d pair1 = _mm256_add_pd (copy (1), copy (4));
        const __m256d pair2 = _mm256_add_pd (v2, v5);
        __m256d sum = _mm256_add_pd (main, _mm256_mul_pd (pair0, k.copies0and3));
        sum = _mm256_add_pd (sum, _mm256_mul_pd (pair1, k.copies1and4));
        sum = _mm256_add_pd (sum, _mm256_mul_pd (pair2, k.copies2and5));
        __m256d y = _mm256_div_pd (sum, k.sevenDivisor);

        if constexpr (blendKind == 2)
            y = _mm256_add_pd (y, _mm256_mul_pd (_mm256_sub_pd (three, y), k.blend));

        return y;
    }

    // The copies of voices j..j + 3: each copy's values of the four voices lie side by side
    // in its row.
    template <typename Value>
    struct VoiceCopies
    {
        const Value* values;
        int j;

        __attribute__ ((target ("avx"), always_inline))
        __m256d operator() (int copy) const noexcept { return wideValues (values + detuneSlot (j, copy)); }
    };

    // One slot's values of samples j..j + 3 of a chunk's table (a row of unisonSlotCapacity
    // a sample), from the first one's.
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d sampleLanes (const float* at) noexcept
    {
        constexpr int row = unisonSlotCapacity;
        return _mm256_cvtps_pd (_mm_set_ps (at[3 * row], at[2 * row], at[row], at[0]));
    }

    __attribute__ ((target ("avx"), always_inline))
    inline __m256d sampleLanes (const double* at) noexcept
    {
        constexpr int row = unisonSlotCapacity;
        return _mm256_set_pd (at[3 * row], at[2 * row], at[row], at[0]);
    }

    // The copies of one voice in samples j..j + 3 (`values` the row of sample j).
    template <typename Value>
    struct SampleCopies
    {
        const Value* values;
        int voice;

        __attribute__ ((target ("avx"), always_inline))
        __m256d operator() (int copy) const noexcept { return sampleLanes (values + detuneSlot (voice, copy)); }
    };

    // The detune mixes of voices j..j + 3.
    template <int blendKind, typename Value>
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d chunkDetuneMix (const Value* values, int j, const ChunkMixConstants& k) noexcept
    {
        return detuneMixLanes<blendKind> (wideValues (values + unisonSlot (j)), VoiceCopies<Value> { values, j }, k);
    }

    // Every voice of a bank of four or more in groups of four: the last few with the
    // group that ends at the last voice, which gives the voices it shares with the group
    // before the same values again.
    // Four mixes rounded to float; as doubles, the values of those floats (which a mix that
    // adds in double then reads without converting each).
    __attribute__ ((target ("avx"), always_inline))
    inline void storeDetuneMixes (float* out, __m256d mixes) noexcept
    {
        _mm_storeu_ps (out, _mm256_cvtpd_ps (mixes));
    }

    __attribute__ ((target ("avx"), always_inline))
    inline void storeDetuneMixes (double* out, __m256d mixes) noexcept
    {
        _mm256_storeu_pd (out, _mm256_cvtps_pd (_mm256_cvtpd_ps (mixes)));
    }

    // fixedCount, where not 0, is the count.
    template <int blendKind, int fixedCount, typename Out>
    __attribute__ ((target ("avx"), always_inline))
    inline void wideDetuneMixesOfBankIn (const float* values, int runningCount, const ChunkMixConstants& k,
                                         Out* out) noexcept
    {
        const int count = fixedCount != 0 ? fixedCount : runningCount;
        int j = 0;

        for (; j + 4 <= count; j += 4)
            storeDetuneMixes (out + j, chunkDetuneMix<blendKind> (values, j, k));

        if (j < count)
            storeDetuneMixes (out + count - 4, chunkDetuneMix<blendKind> (values, count - 4, k));
    }

    __attribute__ ((target ("avx"), always_inline))
    inline ChunkMixConstants chunkMixConstants (double blend) noexcept
    {
        return { _mm256_set1_pd (0.65), _mm256_set1_pd (0.9), _mm256_set1_pd (0.78), _mm256_set1_pd (sevenMixDivisor),
                 _mm256_set1_pd (threeMixDivisor), _mm256_set1_pd (blend) };
    }

    // Which mixes the blend takes is decided once for the bank rather than a group.
    template <int fixedCount = 0, typename Out>
    __attribute__ ((target ("avx"), always_inline))
    inline void wideDetuneMixesOfBankBody (const float* values, int count, double blend, Out* out) noexcept
    {
        const auto k = chunkMixConstants (blend);

        if (! (blend > 0.0))
            wideDetuneMixesOfBankIn<0, fixedCount> (values, count, k, out);
        else if (blend >= 1.0)
            wideDetuneMixesOfBankIn<1, fixedCount> (values, count, k, out);
        else
            wideDetuneMixesOfBankIn<2, fixedCount> (values, count, k, out);
    }

    const bool wideUnisonKernels = processorHasAvx();

    // Calls run (kind, threshold) with the wide form of the shape as a compile-time kind;
    // false for a shape without one.
    template <typename Run>
    bool withWideForm (const PreparedWaveShape& shape, Run&& run)
    {
        double threshold = 0.0;
        switch (shape.wideForm (threshold))
        {
            case PreparedWaveShape::WideForm::saw:
                run (std::integral_constant<int, wideSaw>(), threshold);
                return true;
            case PreparedWaveShape::WideForm::square:
                run (std::integral_constant<int, wideSquare>(), threshold);
                return true;
            case PreparedWaveShape::WideForm::squareWide:
                run (std::integral_constant<int, wideSquareWide>(), threshold);
                return true;
            case PreparedWaveShape::WideForm::none:
                break;
        }
        return false;
    }
   #endif
}
