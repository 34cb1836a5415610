/*
 * Computes a wave shape's values at many unison phases into float buffers. Each entry point uses
 * the AVX kernels when the processor has AVX and the shape has a packed form, and the plain loops
 * otherwise. unisonShapeValues reads general sample phases (offset, steps ahead, mirroring), doing
 * whole groups of four wide and any remainder one by one. unisonCycleValues takes phases already
 * in the cycle and reports whether every one was inside. unisonSteadyCycleValues walks one phase
 * by a fixed step per sample and moves the caller's phase only when every factor's bits match the
 * first.
 */
#include "engine/oscillator/UnisonWideSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

// The shapes' values at many phases at once: the plain loops, and the AVX kernels for the
// shapes that have a packed form.

namespace
{
    // Out of line: the four-at-a-time path calls it only for a remainder.
    VANTREL_NOINLINE void shapeValuesPlain (const PreparedWaveShape& shape, const double* phase, const double* step,
                           const bool* mirrored, int n, double offset, double ahead, float* out) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = shape.value (unisonSamplePhase (phase, step, mirrored, i, offset, ahead));
    }

    // unisonCycleValues one phase at a time.
    bool cycleValuesPlain (const PreparedWaveShape& shape, const double* phase, int n, bool mirrored,
                           float* out) noexcept
    {
        // Starts true and turns false at the first phase that is negative (a negative zero too),
        // at or past 1, or NaN; every value is still written.
        bool inside = true;

        for (int i = 0; i < n; ++i)
        {
            const double p = phase[i];
            // signbit catches -0.0, which a p >= 0 test would pass; NaN fails p < 1.0.
            inside = inside && ! std::signbit (p) && p < 1.0;
            // A mirrored phase reads frac (1 - p): 0.25 gives 0.75, and 0 gives frac (1) = 0.
            out[i] = unisonShapeValue (shape, mirrored ? unisonCyclePhase (1.0 - p) : p);
        }

        return inside;
    }

   #if VANTREL_X86_DISPATCH
    template <int kind>
    __attribute__ ((target ("avx")))
    int wideShapeValues (double threshold, const double* phase, const double* step, const bool* mirrored, int n,
                         double offset, double ahead, float* out) noexcept
    {
        // Only the n / 4 whole groups run here; for n = 10 the return is 8, and the caller does
        // the last 2 plainly.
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

        // The inside test above sees the phase before the flip, as the plain loop's test does.
        if (mirrored)
        {
            p = _mm256_sub_pd (ones, p);
            // floor through rounding toward negative infinity, then a lane left at 1 or more
            // becomes +0, as unisonCyclePhase gives.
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

        // Two groups per pass, then at most one more group, then 1 to 3 phases under a mask.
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
            // set_epi64x lists lanes from high to low: lane 0 always, lane 1 when tail > 1, lane 2
            // when tail > 2, lane 3 never; tail = 2 loads and stores lanes 0 and 1.
            const __m256i mask = _mm256_set_epi64x (0, tail > 2 ? -1 : 0, tail > 1 ? -1 : 0, -1);
            const __m128i floatMask = _mm_set_epi32 (0, tail > 2 ? -1 : 0, tail > 1 ? -1 : 0, -1);
            _mm_maskstore_ps (out + i, floatMask, wideCycleValuesOf<kind, fused> (_mm256_maskload_pd (phase + i, mask), thresholds,
                                                                           mirrored, outside));
        }

        // movemask gathers the four sign bits; 0 means no lane was outside.
        return _mm256_movemask_pd (outside) == 0;
    }

    // One addition of a steady chain, with its wrap.
    VANTREL_ALWAYS_INLINE double steadyAdvanced (double x, double step) noexcept
    {
        const double next = x + step;
        // One subtraction is enough: the caller admits only a phase and a step in [0, 1), so next
        // stays below 2.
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
        // Lane 3, the latest phase of the four.
        const __m128d high = _mm256_extractf128_pd (v, 1);
        return _mm_cvtsd_f64 (_mm_unpackhi_pd (high, high));
    }

    // Four additions in every lane, none wrapped.
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d steadyFourAhead (__m256d v, __m256d steps) noexcept
    {
        // Each lane takes the same four additions, in the same order, that the chain would take
        // from that lane's phase, so where none wraps the bits match the one-at-a-time chain.
        return _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (_mm256_add_pd (v, steps), steps), steps), steps);
    }

    __attribute__ ((target ("avx"), always_inline))
    inline bool anyAtOrPastOne (__m256d v) noexcept
    {
        // An ordered comparison: a NaN lane counts as not past 1.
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
        // Gathers the XOR of each factor's bits with the first factor's; any set bit marks a
        // factor that differs, a zero of the other sign included.
        __m256d unlike = _mm256_setzero_pd();

        const double x0 = phase, x1 = steadyAdvanced (x0, step), x2 = steadyAdvanced (x1, step);
        __m256d lanes = _mm256_set_pd (steadyAdvanced (x2, step), x2, x1, x0);
        int j = 0;

        for (; j + 8 <= n; j += 8)
        {
            unlike = _mm256_or_pd (unlike, _mm256_xor_pd (_mm256_loadu_pd (factors + j), firstFactors));
            unlike = _mm256_or_pd (unlike, _mm256_xor_pd (_mm256_loadu_pd (factors + j + 4), firstFactors));
            // Every sample's step is the same step, written whether or not the factors turn out
            // steady.
            _mm256_storeu_pd (steps + j, stepLanes);
            _mm256_storeu_pd (steps + j + 4, stepLanes);

            _mm_storeu_ps (out + j, _mm256_cvtpd_ps (wideShapeOf<kind, fused> (lanes, thresholds)));
            // second holds x_{j+4}..x_{j+7} and third x_{j+8}..x_{j+11}. With step 0.1 and lanes
            // 0.5..0.8, third would reach 1.3..1.6, so both are rebuilt with wraps from x_{j+3}.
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
            // Same check for a single group: any lane at or past 1 rebuilds the four from x_{j+3}
            // with wraps.
            if (anyAtOrPastOne (next))
                next = steadyFourAfter (lastLane (lanes), step);
            lanes = next;
            j += 4;
        }

        const int tail = n - j;
        if (tail > 0)
        {
            // Only the first tail values are stored; the factors and steps of these samples are
            // handled one at a time below.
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
        // Lane tail holds x_n, the phase after the last sample: for n = 10 the loops end at j = 8
        // with lanes x8..x11, so phase becomes x10. With tail 0 it is lane 0.
        phase = last[tail];
        // testz of unlike with itself is true only when every gathered bit is zero, that is, when
        // every factor matched the first.
        return _mm256_testz_si256 (_mm256_castpd_si256 (unlike), _mm256_castpd_si256 (unlike)) != 0;
    }
   #endif
}

void unisonShapeValues (const PreparedWaveShape& shape, const double* phase, const double* step,
                        const bool* mirrored, int n, double offset, double ahead, float* out) noexcept
{
   #if VANTREL_X86_DISPATCH
    // Below four phases no whole group exists, so the plain loop does everything.
    if (wideUnisonKernels && n >= 4)
    {
        int done = 0;
        // For a shape without a wide form the lambda never runs, done stays 0 and the whole run
        // goes to the plain loop.
        withWideForm (shape, [&] (auto kind, double threshold)
        {
            done = wideShapeValues<decltype (kind)::value> (threshold, phase, step, mirrored, n, offset, ahead, out);
        });

        if (done == n)
            return;

        // The remainder starts past the wide groups; mirrored moves only when present, since null
        // means no slot flips.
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
        // inside is only read when withWideForm ran the lambda, which sets it.
        if (withWideForm (shape, [&] (auto kind, double threshold)
                          {
                              constexpr int k = decltype (kind)::value;
                              // The fused saw applies to saws alone, and only where
                              // unisonChunkFusedSaws allows it.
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
    // Refuses, writing nothing, unless the phase lies in [0, 1) without a negative zero and the
    // step lies in [0, 1); NaN fails both range tests.
    if (! wideUnisonKernels || n <= 0 || ! (phase >= 0.0 && phase < 1.0) || std::signbit (phase)
        || ! (step >= 0.0 && step < 1.0))
        return false;

    double threshold = 0.0;
    double moved = phase;
    bool steady = false;

    switch (shape.wideForm (threshold))
    {
        case PreparedWaveShape::WideForm::saw:
            // A false return here has still written out and steps for all n samples; only the
            // phase is left as it was.
            steady = unisonChunkFusedSaws ? wideSteadyCycle<wideSaw, true> (threshold, moved, factors, step, n, out, steps)
                                          : wideSteadyCycle<wideSaw, false> (threshold, moved, factors, step, n, out, steps);
            break;
        case PreparedWaveShape::WideForm::square:
            steady = wideSteadyCycle<wideSquare, false> (threshold, moved, factors, step, n, out, steps);
            break;
        case PreparedWaveShape::WideForm::squareWide:
            steady = wideSteadyCycle<wideSquareWide, false> (threshold, moved, factors, step, n, out, steps);
            break;
        // No packed form: false, with nothing written.
        case PreparedWaveShape::WideForm::none:
            return false;
    }

    // The caller's phase takes x_n only when the run was steady.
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
    // True only when the wide kernels exist and the shape has a packed form; the threshold itself
    // is not used here.
    return wideUnisonKernels && shape.wideForm (threshold) != PreparedWaveShape::WideForm::none;
   #else
    (void) shape;
    return false;
   #endif
}
