#include "engine/oscillator/UnisonKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/support/Simd.h"
#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonSamplePhase.h"

#if VANTREL_X86_DISPATCH
bool unisonChunkFusedSaws = __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("fma");
#else
bool unisonChunkFusedSaws = false;
#endif
bool unisonChunkSquaresFrom = true;
bool unisonChunkLastVoiceInLanes = true;

const double sevenMixDivisor = std::sqrt (4.6818);
const double threeMixDivisor = std::sqrt (1.845);

namespace
{
    // Out of line: the four-at-a-time path calls it only for a remainder.
    VANTREL_NOINLINE void shapeValuesPlain (const PreparedWaveShape& shape, const double* phase, const double* step,
                           const bool* mirrored, int n, double offset, double ahead, float* out) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = shape.value (unisonSamplePhase (phase, step, mirrored, i, offset, ahead));
    }

    // The one-at-a-time detune mixes (fewer than four voices, or no wide kernels).
    template <typename Value, typename Out>
    VANTREL_ALWAYS_INLINE void detuneMixesOneByOne (const Value* values, int count, double blend, Out* out) noexcept
    {
        for (int j = 0; j < count; ++j)
            out[j] = detuneMix (values[unisonSlot (j)], [values, j] (int k) { return (double) values[detuneSlot (j, k)]; },
                                blend);
    }

    // unisonCycleValues one phase at a time.
    bool cycleValuesPlain (const PreparedWaveShape& shape, const double* phase, int n, bool mirrored,
                           float* out) noexcept
    {
        bool inside = true;

        for (int i = 0; i < n; ++i)
        {
            const double p = phase[i];
            inside = inside && ! std::signbit (p) && p < 1.0;
            out[i] = unisonShapeValue (shape, mirrored ? unisonCyclePhase (1.0 - p) : p);
        }

        return inside;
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

    template <int kind>
    __attribute__ ((target ("avx")))
    int wideShapeValues (double threshold, const double* phase, const double* step, const bool* mirrored, int n,
                         double offset, double ahead, float* out) noexcept
    {
        wideShapeGroups<kind> (threshold, phase, step, mirrored, n / 4, offset, ahead, out);
        return n / 4 * 4;
    }

    // unisonCycleValues of four phases, `outside` gaining the sign bit of a lane whose phase
    // is not inside the cycle: a phase inside is its own sample phase, which the wide
    // forms take as unisonShapeValue does.
    template <int kind, bool fused>
    __attribute__ ((target ("avx"), always_inline))
    inline __m128 wideCycleValuesOf (__m256d p, __m256d thresholds, bool mirrored, __m256d& outside) noexcept
    {
        const __m256d ones = _mm256_set1_pd (1.0);
        // sign bit set: not below 1 (NaN included), or negative (a negative zero too)
        outside = _mm256_or_pd (outside, _mm256_or_pd (_mm256_cmp_pd (p, ones, _CMP_NLT_UQ), p));

        if (mirrored)
        {
            p = _mm256_sub_pd (ones, p);
            p = _mm256_sub_pd (p, _mm256_round_pd (p, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
            p = _mm256_andnot_pd (_mm256_cmp_pd (p, ones, _CMP_GE_OQ), p);
        }

        return _mm256_cvtpd_ps (wideShapeOf<kind, fused> (p, thresholds));
    }

    // unisonCycleValues four at a time, the last few under a mask; `fused`: the saws take
    // fusedSawOf.
    template <int kind, bool fused>
    __attribute__ ((target ("avx")))
    bool wideCycleValues (double threshold, const double* phase, int n, bool mirrored, float* out) noexcept
    {
        const __m256d thresholds = _mm256_set1_pd (threshold);
        __m256d outside = _mm256_setzero_pd();
        int i = 0;

        for (; i + 8 <= n; i += 8)
        {
            _mm_storeu_ps (out + i, wideCycleValuesOf<kind, fused> (_mm256_loadu_pd (phase + i), thresholds, mirrored, outside));
            _mm_storeu_ps (out + i + 4, wideCycleValuesOf<kind, fused> (_mm256_loadu_pd (phase + i + 4), thresholds, mirrored,
                                                                 outside));
        }

        if (i + 4 <= n)
        {
            _mm_storeu_ps (out + i, wideCycleValuesOf<kind, fused> (_mm256_loadu_pd (phase + i), thresholds, mirrored, outside));
            i += 4;
        }

        if (i < n)
        {
            // The lanes past n read +0, which lies inside, and are not stored.
            const int tail = n - i;
            const __m256i mask = _mm256_set_epi64x (0, tail > 2 ? -1 : 0, tail > 1 ? -1 : 0, -1);
            const __m128i floatMask = _mm_set_epi32 (0, tail > 2 ? -1 : 0, tail > 1 ? -1 : 0, -1);
            _mm_maskstore_ps (out + i, floatMask, wideCycleValuesOf<kind, fused> (_mm256_maskload_pd (phase + i, mask), thresholds,
                                                                           mirrored, outside));
        }

        return _mm256_movemask_pd (outside) == 0;
    }

    // One addition of a steady chain, with its wrap.
    VANTREL_ALWAYS_INLINE double steadyAdvanced (double x, double step) noexcept
    {
        const double next = x + step;
        return next >= 1.0 ? next - 1.0 : next;
    }

    // The four phases of a steady chain after x, one addition at a time.
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d steadyFourAfter (double x, double step) noexcept
    {
        const double a = steadyAdvanced (x, step), b = steadyAdvanced (a, step), c = steadyAdvanced (b, step);
        return _mm256_set_pd (steadyAdvanced (c, step), c, b, a);
    }

    __attribute__ ((target ("avx"), always_inline))
    inline double lastLane (__m256d v) noexcept
    {
        const __m128d high = _mm256_extractf128_pd (v, 1);
        return _mm_cvtsd_f64 (_mm_unpackhi_pd (high, high));
    }

    // Four additions in every lane, none wrapped.
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d steadyFourAhead (__m256d v, __m256d steps) noexcept
    {
        return _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (_mm256_add_pd (v, steps), steps), steps), steps);
    }

    __attribute__ ((target ("avx"), always_inline))
    inline bool anyAtOrPastOne (__m256d v) noexcept
    {
        return _mm256_movemask_pd (_mm256_cmp_pd (v, _mm256_set1_pd (1.0), _CMP_GE_OQ)) != 0;
    }

    // unisonSteadyCycleValues: `lanes` holds x_j .. x_{j + 3} throughout. Adding the step
    // never lowers a phase, so where four additions in every lane end below 1 none of
    // them wrapped; else the lanes are worked out again one addition at a time. The
    // factors' bits are gathered as the samples go: whether they were steady shows
    // only at the end.
    template <int kind, bool fused>
    __attribute__ ((target ("avx")))
    bool wideSteadyCycle (double threshold, double& phase, const double* factors, double step, int n, float* out,
                          double* steps) noexcept
    {
        const __m256d thresholds = _mm256_set1_pd (threshold);
        const __m256d stepLanes = _mm256_set1_pd (step);
        const __m256d firstFactors = _mm256_broadcast_sd (factors);
        __m256d unlike = _mm256_setzero_pd();

        const double x0 = phase, x1 = steadyAdvanced (x0, step), x2 = steadyAdvanced (x1, step);
        __m256d lanes = _mm256_set_pd (steadyAdvanced (x2, step), x2, x1, x0);
        int j = 0;

        for (; j + 8 <= n; j += 8)
        {
            unlike = _mm256_or_pd (unlike, _mm256_xor_pd (_mm256_loadu_pd (factors + j), firstFactors));
            unlike = _mm256_or_pd (unlike, _mm256_xor_pd (_mm256_loadu_pd (factors + j + 4), firstFactors));
            _mm256_storeu_pd (steps + j, stepLanes);
            _mm256_storeu_pd (steps + j + 4, stepLanes);

            _mm_storeu_ps (out + j, _mm256_cvtpd_ps (wideShapeOf<kind, fused> (lanes, thresholds)));
            __m256d second = steadyFourAhead (lanes, stepLanes);
            __m256d third = steadyFourAhead (second, stepLanes);

            if (__builtin_expect (anyAtOrPastOne (third), 0))
            {
                second = steadyFourAfter (lastLane (lanes), step);
                third = steadyFourAfter (lastLane (second), step);
            }

            _mm_storeu_ps (out + j + 4, _mm256_cvtpd_ps (wideShapeOf<kind, fused> (second, thresholds)));
            lanes = third;
        }

        if (j + 4 <= n)
        {
            unlike = _mm256_or_pd (unlike, _mm256_xor_pd (_mm256_loadu_pd (factors + j), firstFactors));
            _mm256_storeu_pd (steps + j, stepLanes);

            _mm_storeu_ps (out + j, _mm256_cvtpd_ps (wideShapeOf<kind, fused> (lanes, thresholds)));
            __m256d next = steadyFourAhead (lanes, stepLanes);
            if (anyAtOrPastOne (next))
                next = steadyFourAfter (lastLane (lanes), step);
            lanes = next;
            j += 4;
        }

        const int tail = n - j;
        if (tail > 0)
        {
            const __m128i floatMask = _mm_set_epi32 (0, tail > 2 ? -1 : 0, tail > 1 ? -1 : 0, -1);
            _mm_maskstore_ps (out + j, floatMask, _mm256_cvtpd_ps (wideShapeOf<kind, fused> (lanes, thresholds)));

            for (int k = j; k < n; ++k)
            {
                unlike = _mm256_or_pd (unlike, _mm256_xor_pd (_mm256_broadcast_sd (factors + k), firstFactors));
                steps[k] = step;
            }
        }

        alignas (32) double last[4];
        _mm256_store_pd (last, lanes);
        phase = last[tail];
        return _mm256_testz_si256 (_mm256_castpd_si256 (unlike), _mm256_castpd_si256 (unlike)) != 0;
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

    // A full bank's count known, its groups laid out whole.
    template <typename Out>
    __attribute__ ((target ("avx")))
    void wideDetuneMixesOfBank (const float* values, int count, double blend, Out* out) noexcept
    {
        if (count == maxUnisonVoices)
            wideDetuneMixesOfBankBody<maxUnisonVoices> (values, count, blend, out);
        else
            wideDetuneMixesOfBankBody (values, count, blend, out);
    }

    // wideShapeRuns through the general form, out of line: the in-cycle form before it then
    // keeps nothing it loaded for this one.
    template <int kind>
    __attribute__ ((target ("avx"))) VANTREL_NOINLINE
    void wideShapeRunsAnyway (double threshold, const UnisonVoicePass& pass, float* values) noexcept
    {
        wideShapeRuns<kind, false> (threshold, pass, values);
    }

    // unisonVoiceValues of a shape with a wide form: the slots' values in whole groups of
    // four (a full bank in one run, else each row's voices rounded up), then the mixes.
    template <int kind, bool fused>
    __attribute__ ((target ("avx")))
    void wideVoiceValues (double threshold, const UnisonVoicePass& pass, double* voices) noexcept
    {
        alignas (32) std::array<float, unisonSlotCapacity> values;
        const bool inCycle = pass.mirrored == nullptr && pass.offset == 0.0 && pass.ahead == 0.0 && pass.stepsFinite;

        if (! (inCycle && wideShapeRuns<kind, true, fused> (threshold, pass, values.data())))
            wideShapeRunsAnyway<kind> (threshold, pass, values.data());

        if (! pass.detuned)
        {
            for (int j = 0; j < pass.count; ++j)
                voices[j] = values[(size_t) unisonSlot (j)];
        }
        else if (pass.count >= 4)
        {
            wideDetuneMixesOfBankBody (values.data(), pass.count, pass.blend, voices);
        }
        else
        {
            detuneMixesOneByOne (values.data(), pass.count, pass.blend, voices);
        }
    }

    // A group of four slots of a chunk: where it starts, and how many of its lanes the pass
    // moves (the rest keep their phases and steps; their values go unread).
    struct ChunkGroup
    {
        int start = 0;
        int lanes = 4;
    };

    // Samples of slot values a chunk's table holds at a time.
    constexpr int chunkTableSamples = 32;

    // What a chunk's table holds of a slot's value: the saws' value rounded to float, the
    // squares' +1 or -1 as the double it is (the same value either way), which spares
    // the conversion to float and the one back for the mixes.
    template <int kind>
    using ChunkValue = std::conditional_t<kind == wideSaw, float, double>;

    __attribute__ ((target ("avx"), always_inline))
    inline void storeChunkValues (float* values, __m256d v) noexcept
    {
        _mm_storeu_ps (values, _mm256_cvtpd_ps (v));
    }

    __attribute__ ((target ("avx"), always_inline))
    inline void storeChunkValues (double* values, __m256d v) noexcept
    {
        _mm256_storeu_pd (values, v);
    }

    // The first `lanes` (1..4) lanes of a group set.
    alignas (32) constexpr int64_t chunkLaneMasks[5][4] { { 0, 0, 0, 0 }, { -1, 0, 0, 0 }, { -1, -1, 0, 0 },
                                                          { -1, -1, -1, 0 }, { -1, -1, -1, -1 } };

    __attribute__ ((target ("avx"), always_inline))
    inline __m256d chunkLaneMask (int lanes) noexcept
    {
        return _mm256_load_pd (reinterpret_cast<const double*> (chunkLaneMasks[lanes]));
    }

    // B groups through samples first .. first + m - 1, their phases in registers: each
    // sample's values into the table (a row of unisonSlotCapacity a sample), then the
    // advance as the per-sample kernels make it. A phase that stays inside the cycle, or
    // leaves it by less than a whole one, moves in its lane; a sample in which any other
    // turns up leaves the registers and advances the groups' slots one at a time from
    // their phases as they were. Groups that are not `masked` lie side by side from the
    // first one's start. Every factor must keep every current step finite.
    //
    // `contained`: every current step of the samples lies in 0..1 (1 excluded), so that
    // every phase moves to below 2 and the wrap's subtraction of 1 or +0 is the
    // subtraction of the floor, and none leaves the cycle otherwise. `steady` (with
    // `contained`): every factor has the same bits, and so every current step of a slot.
    //
    // `fused`: the saw's values take fusedSawOf.
    template <int kind, int B, bool masked, bool contained, bool steady = false, bool fused = false>
    __attribute__ ((target ("avx"), always_inline))
    inline void chunkGroupsThrough (double threshold, const UnisonChunkPass& pass, const ChunkGroup* groups, int first,
                                    int m, ChunkValue<kind>* table) noexcept
    {
        static_assert (contained || ! steady, "a steady chunk is a contained one");
        const __m256d ones = _mm256_set1_pd (1.0);
        const __m256d thresholds = _mm256_set1_pd (threshold);
        int start[(size_t) B];
        __m256d phase[(size_t) B], lanes[(size_t) B];

        for (int b = 0; b < B; ++b)
        {
            start[b] = masked ? groups[b].start : groups[0].start + 4 * b;
            lanes[b] = masked ? chunkLaneMask (groups[b].lanes) : _mm256_setzero_pd();
        }

        const double* const step = pass.step;
        const double* const factor = pass.factor + first;

        // Every sample in lanes, with one check at the end: the first phase to leave the
        // cycle other than by less than a whole one is not NaN (phases inside the cycle
        // plus finite current steps), so the largest phase and the sign bits show it.
        {
            __m256d highest = _mm256_setzero_pd();
            __m256d signs = _mm256_setzero_pd();

            __m256d steadyStep[(size_t) B];

            for (int b = 0; b < B; ++b)
            {
                phase[b] = _mm256_loadu_pd (pass.phase + start[b]);
                if constexpr (steady)
                    steadyStep[b] = _mm256_mul_pd (_mm256_broadcast_sd (factor), _mm256_loadu_pd (step + start[b]));
            }

            // Two samples a round: the loop's own count and jump weigh on a round of few groups.
            #pragma GCC unroll 2
            for (int j = 0; j < m; ++j)
            {
                ChunkValue<kind>* const values = table + j * unisonSlotCapacity;
                const __m256d factors = _mm256_broadcast_sd (factor + j);

                for (int b = 0; b < B; ++b)
                {
                    // The advance first: the value is then the phase's last use, which the
                    // fused form may overwrite in place.
                    const __m256d next = _mm256_add_pd (phase[b], steady ? steadyStep[b]
                                                                         : _mm256_mul_pd (factors, _mm256_loadu_pd (step + start[b])));
                    storeChunkValues (values + start[b], wideShapeOf<kind, fused> (phase[b], thresholds));
                    if constexpr (contained)
                    {
                        phase[b] = _mm256_sub_pd (next, _mm256_round_pd (next, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
                        continue;
                    }

                    phase[b] = _mm256_sub_pd (next, _mm256_and_pd (_mm256_cmp_pd (next, ones, _CMP_GE_OQ), ones));
                    const __m256d moved = masked ? _mm256_and_pd (phase[b], lanes[b]) : phase[b];
                    highest = _mm256_max_pd (moved, highest);
                    signs = _mm256_or_pd (signs, moved);
                }
            }

            if (contained || _mm256_movemask_pd (_mm256_or_pd (signs, _mm256_cmp_pd (highest, ones, _CMP_NLT_UQ))) == 0)
            {
                const __m256d last = _mm256_broadcast_sd (factor + m - 1);

                for (int b = 0; b < B; ++b)
                {
                    const __m256d current = _mm256_mul_pd (last, _mm256_loadu_pd (step + start[b]));

                    if constexpr (masked)
                    {
                        const __m256i mask = _mm256_castpd_si256 (lanes[b]);
                        _mm256_maskstore_pd (pass.phase + start[b], mask, phase[b]);
                        _mm256_maskstore_pd (pass.currentStep + start[b], mask, current);
                    }
                    else
                    {
                        _mm256_storeu_pd (pass.phase + start[b], phase[b]);
                        _mm256_storeu_pd (pass.currentStep + start[b], current);
                    }
                }

                return;
            }
        }

        // Some phase left otherwise: the samples again from the phases as they were, with a
        // check a sample.
        for (int j = 0; j < m;)
        {
            for (int b = 0; b < B; ++b)
                phase[b] = _mm256_loadu_pd (pass.phase + start[b]);

            for (; j < m; ++j)
            {
                ChunkValue<kind>* const values = table + j * unisonSlotCapacity;
                const __m256d factors = _mm256_broadcast_sd (factor + j);
                __m256d wrapped[(size_t) B];
                __m256d outside = _mm256_setzero_pd();

                for (int b = 0; b < B; ++b)
                {
                    storeChunkValues (values + start[b], wideShapeOf<kind, fused> (phase[b], thresholds));
                    const __m256d next = _mm256_add_pd (phase[b], _mm256_mul_pd (factors, _mm256_loadu_pd (step + start[b])));
                    // next - 1 at or above 1, next - (+0) below; sign bit of `out` set: not
                    // below 1 (NaN included), or negative (a negative zero too)
                    wrapped[b] = _mm256_sub_pd (next, _mm256_and_pd (_mm256_cmp_pd (next, ones, _CMP_GE_OQ), ones));
                    __m256d out = _mm256_or_pd (_mm256_cmp_pd (wrapped[b], ones, _CMP_NLT_UQ), wrapped[b]);
                    if constexpr (masked)
                        out = _mm256_and_pd (out, lanes[b]);
                    outside = _mm256_or_pd (outside, out);
                }

                if (__builtin_expect (_mm256_movemask_pd (outside) != 0, 0))
                    break;

                for (int b = 0; b < B; ++b)
                    phase[b] = wrapped[b];
            }

            for (int b = 0; b < B; ++b)
            {
                if constexpr (masked)
                    _mm256_maskstore_pd (pass.phase + start[b], _mm256_castpd_si256 (lanes[b]), phase[b]);
                else
                    _mm256_storeu_pd (pass.phase + start[b], phase[b]);
            }

            if (j == m)
                break;

            // Sample j's advance one slot at a time (its current steps are written again
            // at the end).
            for (int b = 0; b < B; ++b)
                unisonAdvancePhases (pass.phase + start[b], step + start[b], pass.currentStep + start[b],
                                     masked ? groups[b].lanes : 4, factor[j], false);
            ++j;
        }

        // The current steps of the last advance, the same product again.
        const __m256d last = _mm256_broadcast_sd (factor + m - 1);

        for (int b = 0; b < B; ++b)
        {
            const __m256d current = _mm256_mul_pd (last, _mm256_loadu_pd (step + start[b]));

            if constexpr (masked)
                _mm256_maskstore_pd (pass.currentStep + start[b], _mm256_castpd_si256 (lanes[b]), current);
            else
                _mm256_storeu_pd (pass.currentStep + start[b], current);
        }
    }

    // Lanes from..3 of four voices' mixes (voices j..j + 3) to their rows of the voice table.
    template <int from>
    __attribute__ ((target ("avx"), always_inline))
    inline void storeVoiceLanes (__m256d y, float* voice, int stride) noexcept
    {
        const __m128 f = _mm256_cvtpd_ps (y);
        const int bits[4] = { _mm_extract_ps (f, 0), _mm_extract_ps (f, 1), _mm_extract_ps (f, 2), _mm_extract_ps (f, 3) };

        for (int l = from; l < 4; ++l)
            __builtin_memcpy (voice + l * stride, &bits[l], sizeof (float));
    }

    // The detune mixes of m samples of a table (four or more voices), as
    // wideDetuneMixesOfBankBody gives them, voice v of sample j to voices[v stride + j].
    // fixedCount, where not 0, is the count.
    template <int blendKind, int fixedCount, typename Value>
    __attribute__ ((target ("avx"), always_inline))
    inline void chunkDetuneMixes (const Value* table, int m, int runningCount, double blend, float* voices,
                                  int stride) noexcept
    {
        const int count = fixedCount != 0 ? fixedCount : runningCount;
        const auto k = chunkMixConstants (blend);
        const int whole = count / 4 * 4;
        // A last voice alone past the whole groups takes four samples at a time in the lanes
        // (the same operations lane by lane), which leaves its mixes side by side in its row;
        // the group that ends at it sees to the samples past them.
        const int samplesInLanes = unisonChunkLastVoiceInLanes && count - whole == 1 ? m / 4 * 4 : 0;

        #pragma GCC unroll 2
        for (int j = 0; j < m; ++j)
        {
            const Value* const values = table + j * unisonSlotCapacity;

            for (int g = 0; g < whole; g += 4)
                storeVoiceLanes<0> (chunkDetuneMix<blendKind> (values, g, k), voices + g * stride + j, stride);

            // The group that ends at the last voice, for the voices past the whole groups.
            float* const tail = voices + (count - 4) * stride + j;
            switch (count - whole)
            {
                case 1:
                    if (j >= samplesInLanes)
                        storeVoiceLanes<3> (chunkDetuneMix<blendKind> (values, count - 4, k), tail, stride);
                    break;
                case 2: storeVoiceLanes<2> (chunkDetuneMix<blendKind> (values, count - 4, k), tail, stride); break;
                case 3: storeVoiceLanes<1> (chunkDetuneMix<blendKind> (values, count - 4, k), tail, stride); break;
                default: break;
            }
        }

        const int last = count - 1;
        for (int j = 0; j < samplesInLanes; j += 4)
        {
            const Value* const values = table + j * unisonSlotCapacity;
            const __m256d y = detuneMixLanes<blendKind> (sampleLanes (values + unisonSlot (last)),
                                                         SampleCopies<Value> { values, last }, k);
            _mm_storeu_ps (voices + last * stride + j, _mm256_cvtpd_ps (y));
        }
    }

    // unisonChunkVoiceValues of a shape with a wide form: the groups a sample reads (a full
    // bank, the spare slot too, in sixteen; else each row's voices rounded up to groups
    // of four), in batches that keep their phases in registers through up to a table of
    // samples, then each sample's detune mixes as wideVoiceValues mixes them.
    template <int kind>
    __attribute__ ((target ("avx")))
    bool wideChunkVoiceValues (double threshold, const UnisonChunkPass& pass, float* voices) noexcept
    {
        const bool fullBank = pass.detuned && pass.count == maxUnisonVoices;
        std::array<ChunkGroup, unisonSlotCapacity / 4> groups;
        int numGroups = 0;

        if (fullBank)
        {
            for (; numGroups < unisonSlotCapacity / 4; ++numGroups)
                groups[(size_t) numGroups] = { 4 * numGroups, 4 };
        }
        else
        {
            const int perRow = (pass.count + 3) / 4;
            for (int r = 0; r < (pass.detuned ? numUnisonRows : 1); ++r)
                for (int k = 0; k < perRow; ++k)
                    groups[(size_t) numGroups++] = { r * unisonRowLength + 4 * k, std::min (4, pass.count - 4 * k) };
        }

        // The first sample reads its phases as they are (the later ones read phases the
        // advance has brought inside the cycle): each must lie inside, its sign bit clear,
        // with a finite current step. Every current step of the chunk lies inside 0..1
        // where no factor is negative, no step has its sign bit set and the largest factor
        // times the largest step is below 1 (a product grows with either factor).
        bool contained = false;
        bool steady = false;
        {
            const __m256d ones = _mm256_set1_pd (1.0);
            const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffff));
            const __m256d infinity = _mm256_set1_pd (std::numeric_limits<double>::infinity());
            __m256d bad = _mm256_setzero_pd();
            __m256d steps = _mm256_setzero_pd();
            __m256d signs = _mm256_setzero_pd();

            for (int g = 0; g < numGroups; ++g)
            {
                const auto& group = groups[(size_t) g];
                const __m256d lanes = chunkLaneMask (group.lanes);
                const __m256d p = _mm256_loadu_pd (pass.phase + group.start);
                const __m256d c = _mm256_and_pd (_mm256_loadu_pd (pass.currentStep + group.start), magnitude);
                const __m256d b = _mm256_or_pd (_mm256_or_pd (_mm256_cmp_pd (p, ones, _CMP_NLT_UQ), p),
                                                _mm256_cmp_pd (c, infinity, _CMP_NLT_UQ));
                bad = _mm256_or_pd (bad, _mm256_and_pd (b, lanes));

                const __m256d st = _mm256_and_pd (_mm256_loadu_pd (pass.step + group.start), lanes);
                steps = _mm256_max_pd (st, steps);
                // a sign bit, or NaN (which the largest passes by)
                signs = _mm256_or_pd (signs, _mm256_or_pd (st, _mm256_cmp_pd (st, st, _CMP_UNORD_Q)));
            }

            if (_mm256_movemask_pd (bad) != 0)
                return false;

            // A product with the largest step that is not finite; below 0 or NaN; the
            // largest (a NaN passed by, as the comparison below does); any bit unlike the
            // first factor's.
            const __m256d first = _mm256_broadcast_sd (pass.factor);
            const __m256d largest = _mm256_set1_pd (pass.largestStep);
            __m256d infinite = _mm256_setzero_pd();
            __m256d negative = _mm256_setzero_pd();
            __m256d highestFactors = _mm256_setzero_pd();
            __m256d unlike = _mm256_setzero_pd();
            int j = 0;

            for (; j + 4 <= pass.n; j += 4)
            {
                const __m256d f = _mm256_loadu_pd (pass.factor + j);
                infinite = _mm256_or_pd (infinite, _mm256_cmp_pd (_mm256_and_pd (_mm256_mul_pd (f, largest), magnitude),
                                                                  infinity, _CMP_NLT_UQ));
                negative = _mm256_or_pd (negative, _mm256_cmp_pd (f, _mm256_setzero_pd(), _CMP_NGE_UQ));
                highestFactors = _mm256_max_pd (f, highestFactors);
                unlike = _mm256_or_pd (unlike, _mm256_xor_pd (f, first));
            }

            if (_mm256_movemask_pd (infinite) != 0)
                return false;
            for (int k = j; k < pass.n; ++k)
                if (! std::isfinite (pass.factor[k] * pass.largestStep))
                    return false;

            alignas (32) double lanes[4];
            _mm256_store_pd (lanes, highestFactors);
            double highest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
            bool nonNegative = _mm256_movemask_pd (negative) == 0;
            steady = _mm256_testz_si256 (_mm256_castpd_si256 (unlike), _mm256_castpd_si256 (unlike)) != 0;

            for (; j < pass.n; ++j)
            {
                const double f = pass.factor[j];
                nonNegative = nonNegative && f >= 0.0; // NaN too
                highest = f > highest ? f : highest;
                steady = steady && std::memcmp (&f, pass.factor, sizeof f) == 0;
            }

            _mm256_store_pd (lanes, steps);
            const double largestStep = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
            contained = nonNegative && _mm256_movemask_pd (signs) == 0 && highest * largestStep < 1.0;
        }

        alignas (32) std::array<ChunkValue<kind>, chunkTableSamples * unisonSlotCapacity> table;
        // The saws' steady chunks (their bulk) take the fused form where the processor has it.
        constexpr bool saw = kind == wideSaw;
        const bool fusedSaws = saw && unisonChunkFusedSaws;

        for (int first = 0; first < pass.n; first += chunkTableSamples)
        {
            const int m = std::min (chunkTableSamples, pass.n - first);
            int g = 0;

            if (fullBank && contained && steady && fusedSaws)
            {
                for (; g < numGroups; g += 4)
                    chunkGroupsThrough<kind, 4, false, true, true, true> (threshold, pass, groups.data() + g, first, m,
                                                                          table.data());
            }
            else if (fullBank && contained && steady)
            {
                for (; g < numGroups; g += 4)
                    chunkGroupsThrough<kind, 4, false, true, true> (threshold, pass, groups.data() + g, first, m,
                                                                    table.data());
            }
            else if (fullBank && contained)
            {
                for (; g < numGroups; g += 4)
                    chunkGroupsThrough<kind, 4, false, true> (threshold, pass, groups.data() + g, first, m, table.data());
            }
            else if (fullBank)
            {
                for (; g < numGroups; g += 4)
                    chunkGroupsThrough<kind, 4, false, false> (threshold, pass, groups.data() + g, first, m, table.data());
            }
            else if (contained && steady && fusedSaws)
            {
                for (; g + 2 <= numGroups; g += 2)
                    chunkGroupsThrough<kind, 2, true, true, true, true> (threshold, pass, groups.data() + g, first, m,
                                                                         table.data());
                if (g < numGroups)
                    chunkGroupsThrough<kind, 1, true, true, true, true> (threshold, pass, groups.data() + g, first, m,
                                                                         table.data());
            }
            else if (contained && steady)
            {
                for (; g + 2 <= numGroups; g += 2)
                    chunkGroupsThrough<kind, 2, true, true, true> (threshold, pass, groups.data() + g, first, m,
                                                                   table.data());
                if (g < numGroups)
                    chunkGroupsThrough<kind, 1, true, true, true> (threshold, pass, groups.data() + g, first, m,
                                                                   table.data());
            }
            else if (contained)
            {
                for (; g + 2 <= numGroups; g += 2)
                    chunkGroupsThrough<kind, 2, true, true> (threshold, pass, groups.data() + g, first, m, table.data());
                if (g < numGroups)
                    chunkGroupsThrough<kind, 1, true, true> (threshold, pass, groups.data() + g, first, m, table.data());
            }
            else
            {
                for (; g + 2 <= numGroups; g += 2)
                    chunkGroupsThrough<kind, 2, true, false> (threshold, pass, groups.data() + g, first, m, table.data());
                if (g < numGroups)
                    chunkGroupsThrough<kind, 1, true, false> (threshold, pass, groups.data() + g, first, m, table.data());
            }

            float* const out = voices + first;
            const int stride = pass.voiceStride;

            if (fullBank)
            {
                if (! (pass.blend > 0.0))
                    chunkDetuneMixes<0, maxUnisonVoices> (table.data(), m, pass.count, pass.blend, out, stride);
                else if (pass.blend >= 1.0)
                    chunkDetuneMixes<1, maxUnisonVoices> (table.data(), m, pass.count, pass.blend, out, stride);
                else
                    chunkDetuneMixes<2, maxUnisonVoices> (table.data(), m, pass.count, pass.blend, out, stride);
                continue;
            }

            if (pass.detuned && pass.count >= 4)
            {
                if (! (pass.blend > 0.0))
                    chunkDetuneMixes<0, 0> (table.data(), m, pass.count, pass.blend, out, stride);
                else if (pass.blend >= 1.0)
                    chunkDetuneMixes<1, 0> (table.data(), m, pass.count, pass.blend, out, stride);
                else
                    chunkDetuneMixes<2, 0> (table.data(), m, pass.count, pass.blend, out, stride);
                continue;
            }

            for (int j = 0; j < m; ++j)
            {
                const ChunkValue<kind>* const values = table.data() + j * unisonSlotCapacity;
                float mixes[maxUnisonVoices];

                if (pass.detuned)
                    detuneMixesOneByOne (values, pass.count, pass.blend, mixes);

                for (int v = 0; v < pass.count; ++v)
                    out[v * stride + j] = pass.detuned ? mixes[v] : (float) values[unisonSlot (v)];
            }
        }

        return true;
    }

    // unisonVoiceMixes four samples at a time; fixedCount, where not 0, is the count.
    template <int fixedCount>
    __attribute__ ((target ("avx")))
    int wideVoiceMixes (const float* voices, int stride, int runningCount, int n, double volume, bool invert,
                        double normalisation, float* sums) noexcept
    {
        const int count = fixedCount != 0 ? fixedCount : runningCount;
        const __m256d volumes = _mm256_set1_pd (volume);
        const __m256d divisor = _mm256_set1_pd (normalisation);
        const __m256d sign = invert ? _mm256_set1_pd (-0.0) : _mm256_setzero_pd();
        int j = 0;

        for (; j + 4 <= n; j += 4)
        {
            const __m256d first = wideValues (voices + j);
            __m256d others = _mm256_setzero_pd();

            for (int v = 1; v < count; ++v)
                others = _mm256_add_pd (others, wideValues (voices + v * stride + j));

            others = _mm256_xor_pd (others, sign);
            _mm_storeu_ps (sums + j, _mm256_cvtpd_ps (_mm256_div_pd (_mm256_add_pd (first, _mm256_mul_pd (volumes, others)),
                                                                     divisor)));
        }

        return j;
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

bool unisonVoiceValues (const PreparedWaveShape& shape, const UnisonVoicePass& pass, double* voices) noexcept
{
   #if VANTREL_X86_DISPATCH
    if (wideUnisonKernels
        && withWideForm (shape, [&] (auto kind, double threshold)
                         {
                             constexpr int k = decltype (kind)::value;
                             if (k == wideSaw && unisonChunkFusedSaws)
                                 wideVoiceValues<k, k == wideSaw> (threshold, pass, voices);
                             else
                                 wideVoiceValues<k, false> (threshold, pass, voices);
                         }))
        return true;
   #else
    (void) shape;
    (void) pass;
    (void) voices;
   #endif

    return false;
}

void unisonShapeValues (const PreparedWaveShape& shape, const double* phase, const double* step,
                        const bool* mirrored, int n, double offset, double ahead, float* out) noexcept
{
   #if VANTREL_X86_DISPATCH
    if (wideUnisonKernels && n >= 4)
    {
        int done = 0;
        withWideForm (shape, [&] (auto kind, double threshold)
        {
            done = wideShapeValues<decltype (kind)::value> (threshold, phase, step, mirrored, n, offset, ahead, out);
        });

        if (done == n)
            return;

        phase += done;
        step += done;
        out += done;
        n -= done;
        if (mirrored != nullptr)
            mirrored += done;
    }
   #endif

    shapeValuesPlain (shape, phase, step, mirrored, n, offset, ahead, out);
}

bool unisonCycleValues (const PreparedWaveShape& shape, const double* phase, int n, bool mirrored,
                        float* out) noexcept
{
   #if VANTREL_X86_DISPATCH
    if (wideUnisonKernels && n > 0)
    {
        bool inside = false;
        if (withWideForm (shape, [&] (auto kind, double threshold)
                          {
                              constexpr int k = decltype (kind)::value;
                              inside = k == wideSaw && unisonChunkFusedSaws
                                           ? wideCycleValues<k, k == wideSaw> (threshold, phase, n, mirrored, out)
                                           : wideCycleValues<k, false> (threshold, phase, n, mirrored, out);
                          }))
            return inside;
    }
   #endif

    return cycleValuesPlain (shape, phase, n, mirrored, out);
}

bool unisonSteadyCycleValues (const PreparedWaveShape& shape, double& phase, const double* factors, double step,
                              int n, float* out, double* steps) noexcept
{
   #if VANTREL_X86_DISPATCH
    if (! wideUnisonKernels || n <= 0 || ! (phase >= 0.0 && phase < 1.0) || std::signbit (phase)
        || ! (step >= 0.0 && step < 1.0))
        return false;

    double threshold = 0.0;
    double moved = phase;
    bool steady = false;

    switch (shape.wideForm (threshold))
    {
        case PreparedWaveShape::WideForm::saw:
            steady = unisonChunkFusedSaws ? wideSteadyCycle<wideSaw, true> (threshold, moved, factors, step, n, out, steps)
                                          : wideSteadyCycle<wideSaw, false> (threshold, moved, factors, step, n, out, steps);
            break;
        case PreparedWaveShape::WideForm::square:
            steady = wideSteadyCycle<wideSquare, false> (threshold, moved, factors, step, n, out, steps);
            break;
        case PreparedWaveShape::WideForm::squareWide:
            steady = wideSteadyCycle<wideSquareWide, false> (threshold, moved, factors, step, n, out, steps);
            break;
        case PreparedWaveShape::WideForm::none:
            return false;
    }

    if (steady)
        phase = moved;
    return steady;
   #else
    (void) shape, (void) phase, (void) factors, (void) step, (void) n, (void) out, (void) steps;
    return false;
   #endif
}

bool unisonShapeValuesWide (const PreparedWaveShape& shape) noexcept
{
   #if VANTREL_X86_DISPATCH
    double threshold = 0.0;
    return wideUnisonKernels && shape.wideForm (threshold) != PreparedWaveShape::WideForm::none;
   #else
    (void) shape;
    return false;
   #endif
}

namespace
{
    template <typename Out>
    void detuneMixesOf (const float* values, int count, double blend, Out* out) noexcept
    {
       #if VANTREL_X86_DISPATCH
        if (wideUnisonKernels && count >= 4)
        {
            wideDetuneMixesOfBank (values, count, blend, out);
            return;
        }
       #endif

        detuneMixesOneByOne (values, count, blend, out);
    }
}

void unisonDetuneMixes (const float* values, int count, double blend, float* out) noexcept
{
    detuneMixesOf (values, count, blend, out);
}

void unisonDetuneMixes (const float* values, int count, double blend, double* out) noexcept
{
    detuneMixesOf (values, count, blend, out);
}

bool squareFirstPhase (double threshold, double& first) noexcept
{
    // 1 - p rounds monotonically, so the phases with 1 - p < threshold are those from
    // some first one on. It lies next to 1 - threshold where the phases there are no
    // denser than the differences: a few steps of one ulp find it and its neighbour
    // below shows it is the first.
    if (! (threshold > 0.0 && threshold <= 1.0))
        return false;
    const auto below = [] (double x) { return std::nextafter (x, -1.0); };
    const auto above = [] (double x) { return std::nextafter (x, 2.0); };
    double c = 1.0 - threshold;
    for (int i = 0; i < 4 && c > 0.0 && 1.0 - below (c) < threshold; ++i)
        c = below (c);
    for (int i = 0; i < 4 && ! (1.0 - c < threshold); ++i)
        c = above (c);
    if (! (c > 0.0 && 1.0 - c < threshold && ! (1.0 - below (c) < threshold)))
        return false;
    first = c;
    return true;
}

bool unisonChunkVoiceValues (const PreparedWaveShape& shape, const UnisonChunkPass& pass, float* voices) noexcept
{
   #if VANTREL_X86_DISPATCH
    if (wideUnisonKernels && pass.n > 0)
    {
        double threshold = 0.0, first = 0.0;
        if (shape.wideForm (threshold) == PreparedWaveShape::WideForm::square && unisonChunkSquaresFrom
            && squareFirstPhase (threshold, first))
            return wideChunkVoiceValues<wideSquareFrom> (first, pass, voices);

        bool taken = false;
        if (withWideForm (shape, [&] (auto kind, double formThreshold)
                          { taken = wideChunkVoiceValues<decltype (kind)::value> (formThreshold, pass, voices); }))
            return taken;
    }
   #else
    (void) shape;
    (void) pass;
    (void) voices;
   #endif

    return false;
}

void unisonVoiceMixes (const float* voices, int voiceStride, int count, int n, double volume, bool invert,
                       double normalisation, float* sums) noexcept
{
    int j = 0;

    if (count <= 1)
    {
        for (; j < n; ++j)
            sums[j] = (float) (double) voices[j];
        return;
    }

   #if VANTREL_X86_DISPATCH
    if (wideUnisonKernels)
        j = count == maxUnisonVoices
                ? wideVoiceMixes<maxUnisonVoices> (voices, voiceStride, count, n, volume, invert, normalisation, sums)
                : wideVoiceMixes<0> (voices, voiceStride, count, n, volume, invert, normalisation, sums);
   #endif

    for (; j < n; ++j)
    {
        const double first = voices[j];
        double others = 0.0;

        for (int v = 1; v < count; ++v)
            others += (double) voices[v * voiceStride + j];

        if (invert)
            others = -others;

        sums[j] = (float) ((first + volume * others) / normalisation);
    }
}
