#include "UnisonKernels.h"

#include <array>
#include <cmath>

#include "CpuDispatch.h"
#include "OscillatorUnison.h"
#include "UnisonSamplePhase.h"

const double sevenMixDivisor = std::sqrt (4.6818);
const double threeMixDivisor = std::sqrt (1.845);

namespace
{
    // Out of line: the four-at-a-time path calls it only for a remainder.
    VANTREL_NEVER_INLINE void shapeValuesPlain (const PreparedWaveShape& shape, const double* phase, const double* step,
                           const bool* mirrored, int n, double offset, double ahead, float* out) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = shape.value (unisonSamplePhase (phase, step, mirrored, i, offset, ahead));
    }

    // The one-at-a-time detune mixes (fewer than four voices, or no wide kernels).
    VANTREL_ALWAYS_INLINE void detuneMixesOneByOne (const float* values, int count, double blend, float* out) noexcept
    {
        for (int j = 0; j < count; ++j)
            out[j] = detuneMix (values[unisonSlot (j)], [values, j] (int k) { return (double) values[detuneSlot (j, k)]; },
                                blend);
    }

   #if VANTREL_X86_DISPATCH
    // The shapes value() computes with packed operations: the plain saws (the clamped
    // 2p - 1), "Square" (1 where 1 - p < threshold) and "Square Wide" (1 where p < threshold).
    enum WideKind { wideSaw, wideSquare, wideSquareWide };

    // value() of four sample phases.
    template <int kind>
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d wideShapeOf (__m256d p, __m256d thresholds) noexcept
    {
        const __m256d ones = _mm256_set1_pd (1.0);

        if constexpr (kind == wideSaw)
        {
            // value() takes 2p - 1 - 2p m with m = 0: p is never negative, so the
            // zero it subtracts leaves every bit (NaN included) as it is. Its clamp
            // to -1..1 leaves 2p - 1 as it is too: a sample phase lies in 0..1 (1
            // excluded) or is NaN, which the clamp passes.
            return _mm256_sub_pd (_mm256_add_pd (p, p), ones);
        }
        else
        {
            const __m256d x = kind == wideSquare ? _mm256_sub_pd (ones, p) : p;
            // -1 with its sign bit cleared where below: +1
            const __m256d below = _mm256_cmp_pd (x, thresholds, _CMP_LT_OQ);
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

        for (int i = 0; i < 4 * groups; i += 4)
        {
            const __m256d p = unisonSamplePhases4 (phase + i, step + i, mirrored != nullptr ? mirrored + i : nullptr, offsets, aheads);
            _mm_storeu_ps (out + i, _mm256_cvtpd_ps (wideShapeOf<kind> (p, thresholds)));
        }
    }

    // wideShapeGroups without an offset, without steps ahead and with every step finite:
    // a phase inside the cycle is then its own sample phase (the offset and the zero
    // product leave it as it is but for a zero's sign, which the cycle's frac makes +0
    // and which no shape tells apart). False where a phase is not inside (a negative zero
    // counts as outside): the values are then not all written, and the general form
    // must run instead.
    template <int kind>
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
            _mm_storeu_ps (out + i, _mm256_cvtpd_ps (wideShapeOf<kind> (p, thresholds)));
        }

        return _mm256_movemask_pd (outside) == 0;
    }

    // The values of every slot a pass reads in whole groups of four: a full bank in one
    // run, else each row's voices rounded up.
    template <int kind, bool inCycle>
    __attribute__ ((target ("avx"), always_inline))
    inline bool wideShapeRuns (double threshold, const UnisonVoicePass& pass, float* values) noexcept
    {
        if (pass.detuned && pass.count == maxUnisonVoices)
        {
            // A full bank: a fixed run the compiler lays out whole.
            constexpr int groups = unisonSlotCapacity / 4;

            if constexpr (inCycle)
                return wideShapeGroupsInCycle<kind> (threshold, pass.phase, groups, values);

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
                inside = wideShapeGroupsInCycle<kind> (threshold, pass.phase + start, groups, values + start) && inside;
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

    // Four slots' values as doubles.
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d wideValues (const float* values) noexcept
    {
        return _mm256_cvtps_pd (_mm_loadu_ps (values));
    }

    // The detune mixes of voices j..j + 3: each copy's values of the four voices lie side
    // by side in its row.
    __attribute__ ((target ("avx"), always_inline))
    inline void wideDetuneMixes (const float* values, int j, double blend, float* out) noexcept
    {
        const __m256d main = wideValues (values + unisonSlot (j));
        const __m256d v2 = wideValues (values + detuneSlot (j, 2));
        const __m256d v5 = wideValues (values + detuneSlot (j, 5));
        const __m256d a = _mm256_set1_pd (0.65);

        // "3" only where it is heard
        const __m256d three = blend > 0.0 ? _mm256_div_pd (_mm256_add_pd (_mm256_add_pd (main, _mm256_mul_pd (a, v2)),
                                                                          _mm256_mul_pd (a, v5)),
                                                           _mm256_set1_pd (threeMixDivisor))
                                          : _mm256_setzero_pd();
        __m256d y;

        if (blend >= 1.0)
        {
            y = three;
        }
        else
        {
            const __m256d pair0 = _mm256_add_pd (wideValues (values + detuneSlot (j, 0)), wideValues (values + detuneSlot (j, 3)));
            const __m256d pair1 = _mm256_add_pd (wideValues (values + detuneSlot (j, 1)), wideValues (values + detuneSlot (j, 4)));
            const __m256d pair2 = _mm256_add_pd (v2, v5);
            __m256d sum = _mm256_add_pd (main, _mm256_mul_pd (pair0, _mm256_set1_pd (0.9)));
            sum = _mm256_add_pd (sum, _mm256_mul_pd (pair1, _mm256_set1_pd (0.78)));
            sum = _mm256_add_pd (sum, _mm256_mul_pd (pair2, a));
            y = _mm256_div_pd (sum, _mm256_set1_pd (sevenMixDivisor));

            if (blend > 0.0)
                y = _mm256_add_pd (y, _mm256_mul_pd (_mm256_sub_pd (three, y), _mm256_set1_pd (blend)));
        }

        _mm_storeu_ps (out + j, _mm256_cvtpd_ps (y));
    }

    // Every voice of a bank of four or more in groups of four: the last few with the
    // group that ends at the last voice, which gives the voices it shares with the group
    // before the same values again.
    __attribute__ ((target ("avx"), always_inline))
    inline void wideDetuneMixesOfBankBody (const float* values, int count, double blend, float* out) noexcept
    {
        int j = 0;

        for (; j + 4 <= count; j += 4)
            wideDetuneMixes (values, j, blend, out);

        if (j < count)
            wideDetuneMixes (values, count - 4, blend, out);
    }

    __attribute__ ((target ("avx")))
    void wideDetuneMixesOfBank (const float* values, int count, double blend, float* out) noexcept
    {
        wideDetuneMixesOfBankBody (values, count, blend, out);
    }

    // unisonVoiceValues of a shape with a wide form: the slots' values in whole groups of
    // four (a full bank in one run, else each row's voices rounded up), then the mixes.
    template <int kind>
    __attribute__ ((target ("avx")))
    void wideVoiceValues (double threshold, const UnisonVoicePass& pass, float* voices) noexcept
    {
        alignas (32) std::array<float, unisonSlotCapacity> values;
        const bool inCycle = pass.mirrored == nullptr && pass.offset == 0.0 && pass.ahead == 0.0 && pass.stepsFinite;

        if (! (inCycle && wideShapeRuns<kind, true> (threshold, pass, values.data())))
            wideShapeRuns<kind, false> (threshold, pass, values.data());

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

    const bool wideUnisonKernels = processorHasAvx();
   #endif
}

bool unisonVoiceValues (const PreparedWaveShape& shape, const UnisonVoicePass& pass, float* voices) noexcept
{
   #if VANTREL_X86_DISPATCH
    if (wideUnisonKernels)
    {
        double threshold = 0.0;

        switch (shape.wideForm (threshold))
        {
            case PreparedWaveShape::WideForm::saw:
                wideVoiceValues<wideSaw> (threshold, pass, voices);
                return true;
            case PreparedWaveShape::WideForm::square:
                wideVoiceValues<wideSquare> (threshold, pass, voices);
                return true;
            case PreparedWaveShape::WideForm::squareWide:
                wideVoiceValues<wideSquareWide> (threshold, pass, voices);
                return true;
            case PreparedWaveShape::WideForm::none:
                break;
        }
    }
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
        double threshold = 0.0;

        switch (shape.wideForm (threshold))
        {
            case PreparedWaveShape::WideForm::saw:
                done = wideShapeValues<wideSaw> (threshold, phase, step, mirrored, n, offset, ahead, out);
                break;
            case PreparedWaveShape::WideForm::square:
                done = wideShapeValues<wideSquare> (threshold, phase, step, mirrored, n, offset, ahead, out);
                break;
            case PreparedWaveShape::WideForm::squareWide:
                done = wideShapeValues<wideSquareWide> (threshold, phase, step, mirrored, n, offset, ahead, out);
                break;
            case PreparedWaveShape::WideForm::none:
                break;
        }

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

void unisonDetuneMixes (const float* values, int count, double blend, float* out) noexcept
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
