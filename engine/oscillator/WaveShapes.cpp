#include "engine/oscillator/WaveShapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/support/Simd.h"
#include "engine/oscillator/UnisonSamplePhase.h"

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    double smoothstep (double t) noexcept
    {
        t = std::clamp (t, 0.0, 1.0);
        return t * t * (3.0 - 2.0 * t);
    }

    float limitUnit (double y) noexcept { return (float) std::clamp (y, -1.0, 1.0); }

    double effectiveShape (double s) noexcept
    {
        // NaN and anything at or below the threshold give the plain form.
        return s > plainShapeThreshold ? std::min (s, 1.0) : 0.0;
    }

    //==========================================================================
    // The saw family: a rising saw pulled towards -1 inside windows, y = 2p - 1 - 2 p m(p),
    // with the pull weight m at 1 inside a window and smoothstep edges of width `edge`.
    // A window narrower than its edge keeps the literal edge formula (a falling edge then
    // starts below full weight); rising and falling edges meet in the middle.

    // Integrals of u^k S(u): S = 3u^2 - 2u^3.
    double integralS (double u) noexcept { return u * u * u - 0.5 * u * u * u * u; }
    double integralUS (double u) noexcept { const double u4 = u * u * u * u; return 0.75 * u4 - 0.4 * u4 * u; }

    // Integral over [x0, x1] of t S((t - a) / e), the argument staying within 0..1.
    double integralTS (double x0, double x1, double a, double e) noexcept
    {
        const double u0 = (x0 - a) / e;
        const double u1 = (x1 - a) / e;
        return e * (a * (integralS (u1) - integralS (u0)) + e * (integralUS (u1) - integralUS (u0)));
    }

    double halfSquares (double x0, double x1) noexcept { return 0.5 * (x1 * x1 - x0 * x0); }

    //==========================================================================
    // "Sine" and "Triangle" run on the shifted phase q = p - 0.75: held at -1 for the
    // first c = 0.9 s of it, then one period squeezed into the rest.
    double shiftedPhase (double p) noexcept
    {
        const double q = p - 0.75;
        return q < 0.0 ? q + 1.0 : q;
    }

    double triangleOf (double e) noexcept { return e < 0.5 ? 4.0 * e - 1.0 : 1.0 - 4.0 * (e - 0.5); }

    double triangleIntegral (double e) noexcept
    {
        if (e < 0.5)
            return 2.0 * e * e - e;

        const double x = e - 0.5;
        return x - 2.0 * x * x;
    }

    // Integral over the shifted phase from 0 to q.
    double heldIntegral (bool sine, double q, double c, double span) noexcept
    {
        if (q <= c)
            return -q;

        const double e = (q - c) / span;

        if (sine)
            return -c - span / twoPi * std::sin (twoPi * e);

        return -c + span * triangleIntegral (e);
    }
}

//==============================================================================
void PreparedWaveShape::prepare (int w, double s) noexcept
{
    waveIndex = w;
    amount = effectiveShape (s);
    windowCount = 0;

    switch (w)
    {
        case waveShapeSaw2:
        case waveShapeSaw:
        case waveShapeSaw4:
        {
            if (amount > 0.0)
            {
                if (w == waveShapeSaw2)
                {
                    spacing = 0.5;
                    windows[0] = { 0.0, 0.492 * amount, 0.014, false };
                    windows[1] = { 0.5, 0.492 * amount, 0.014, true };
                    windowCount = 2;
                }
                else if (w == waveShapeSaw)
                {
                    spacing = 1.0;
                    windows[0] = { 0.0, 0.985 * amount, 0.012, false };
                    windowCount = 1;
                }
                else
                {
                    spacing = 0.25;
                    for (int i = 0; i < 4; ++i)
                        windows[(size_t) i] = { 0.25 * i, 0.245 * amount, 0.01, false };
                    windowCount = 4;
                }
            }

            double moment = 0.0;
            for (int i = 0; i < windowCount; ++i)
            {
                momentBefore[(size_t) i] = moment;
                auto& win = windows[(size_t) i];
                win.end = win.start + win.width;
                win.riseTo = win.risingEdge ? std::min (win.start + win.edge, win.start + 0.5 * win.width) : win.start;
                win.fallFrom = win.risingEdge ? std::max (win.end - win.edge, win.start + 0.5 * win.width)
                                              : std::max (win.end - win.edge, win.start);
                win.momentToFall = halfSquares (win.riseTo, win.fallFrom);

                if (win.risingEdge)
                    win.momentToFall += integralTS (win.start, win.riseTo, win.start, win.edge);

                win.momentToEnd = win.momentToFall + halfSquares (win.fallFrom, win.end)
                                  - integralTS (win.fallFrom, win.end, win.end - win.edge, win.edge);
                moment += win.momentToEnd;
            }

            fullIntegral = -2.0 * moment; // 1 - 1 - 2 * moment
            break;
        }

        case waveShapeSquare:
            edge = 0.5 + 0.49 * amount;
            fullIntegral = 1.0 - 2.0 * edge;
            break;

        case waveShapeSquareWide:
            edge = 0.99 - 0.98 * amount;
            fullIntegral = 2.0 * edge - 1.0;
            break;

        case waveShapeSine:
        case waveShapeTriangle:
            held = 0.9 * amount;
            span = 1.0 - held;
            integralToStart = heldIntegral (w == waveShapeSine, 0.25, held, span);
            fullIntegral = heldIntegral (w == waveShapeSine, 1.0, held, span);
            if (w == waveShapeSine && amount <= 0.0)
                fullIntegral = 0.0;
            break;

        default:
            fullIntegral = 0.0;
            break;
    }

    // The same thresholds value() compares with.
    form = WideForm::none;
    formThreshold = 0.0;

    if ((w == waveShapeSaw2 || w == waveShapeSaw || w == waveShapeSaw4) && windowCount == 0)
    {
        form = WideForm::saw;
    }
    else if (w == waveShapeSquare)
    {
        form = WideForm::square;
        formThreshold = 0.5 - 0.49 * amount;
    }
    else if (w == waveShapeSquareWide)
    {
        form = WideForm::squareWide;
        formThreshold = edge;
    }
}

int PreparedWaveShape::windowAt (double p) const noexcept
{
    const int i = (int) (p / spacing);
    return std::clamp (i, 0, windowCount - 1);
}

double PreparedWaveShape::sawValue (double p) const noexcept
{
    double m = 0.0;

    if (windowCount > 0)
    {
        const auto& w = windows[(size_t) windowAt (p)];

        if (p >= w.start && p <= w.end)
        {
            m = p >= w.fallFrom ? 1.0 - smoothstep ((p - (w.end - w.edge)) / w.edge) : 1.0;

            if (w.risingEdge && p < w.riseTo)
                m = std::min (m, smoothstep ((p - w.start) / w.edge));
        }
    }

    return 2.0 * p - 1.0 - 2.0 * p * m;
}

double PreparedWaveShape::sawIntegral (double p) const noexcept
{
    double moment = 0.0;

    if (windowCount > 0 && p > 0.0)
    {
        const int i = windowAt (p);
        const auto& w = windows[(size_t) i];
        moment = momentBefore[(size_t) i];

        if (p >= w.end)
            moment += w.momentToEnd;
        else if (p > w.fallFrom)
            moment += w.momentToFall + halfSquares (w.fallFrom, p) - integralTS (w.fallFrom, p, w.end - w.edge, w.edge);
        else if (p > w.riseTo)
            moment += w.momentToFall - halfSquares (p, w.fallFrom);
        else if (p > w.start && w.risingEdge)
            moment += integralTS (w.start, p, w.start, w.edge);
    }

    return p * p - p - 2.0 * moment;
}

float PreparedWaveShape::value (double p) const noexcept
{
    switch (waveIndex)
    {
        case waveShapeSaw2:
        case waveShapeSaw:
        case waveShapeSaw4:
            return limitUnit (sawValue (p));

        case waveShapeSquare:
            return 1.0 - p < 0.5 - 0.49 * amount ? 1.0f : -1.0f;

        case waveShapeSquareWide:
            return p < edge ? 1.0f : -1.0f;

        case waveShapeSine:
        {
            if (amount <= 0.0)
                return (float) std::sin (twoPi * p);

            const double q = shiftedPhase (p);
            return q < held ? -1.0f : limitUnit (-std::cos (twoPi * (q - held) / span));
        }

        case waveShapeTriangle:
        {
            const double q = shiftedPhase (p);
            return q < held ? -1.0f : limitUnit (triangleOf ((q - held) / span));
        }

        default:
            return 0.0f;
    }
}

#if VANTREL_X86_DISPATCH
namespace
{
    // The plain saw (no windows) and the two squares, four phases at a time, with the
    // same operations as value(): the same bits.
    __attribute__ ((target ("avx")))
    int wideValues (int kind, double threshold, const double* phases, float* out, int n) noexcept
    {
        const __m256d twos = _mm256_set1_pd (2.0);
        const __m256d ones = _mm256_set1_pd (1.0);
        const __m256d minusOnes = _mm256_set1_pd (-1.0);
        const __m256d zeros = _mm256_set1_pd (0.0);
        const __m256d thresholds = _mm256_set1_pd (threshold);
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            const __m256d p = _mm256_loadu_pd (phases + i);

            if (kind == 0)
            {
                // limitUnit (2 p - 1 - 2 p * 0): clamp keeps a NaN as it is
                const __m256d twoP = _mm256_mul_pd (twos, p);
                __m256d y = _mm256_sub_pd (_mm256_sub_pd (twoP, ones), _mm256_mul_pd (twoP, zeros));
                // min (a, b) is a < b ? a : b and max (a, b) is a > b ? a : b, each giving b
                // for a NaN: the clamp's own comparisons in the same order.
                y = _mm256_max_pd (minusOnes, _mm256_min_pd (ones, y));
                _mm_storeu_ps (out + i, _mm256_cvtpd_ps (y));
            }
            else
            {
                // "Square": 1 - p < threshold; "Square Wide": p < edge (threshold)
                const __m256d x = kind == 1 ? _mm256_sub_pd (ones, p) : p;
                const int below = _mm256_movemask_pd (_mm256_cmp_pd (x, thresholds, _CMP_LT_OQ));
                for (int k = 0; k < 4; ++k)
                    out[i + k] = (below >> k) & 1 ? 1.0f : -1.0f;
            }
        }

        return i;
    }
}
#endif

#if VANTREL_X86_DISPATCH
namespace
{
    const bool wideShapeValues = processorHasAvx();
}
#endif

void PreparedWaveShape::values (const double* phases, float* out, int n) const noexcept
{
   #if VANTREL_X86_DISPATCH
    if (wideShapeValues)
    {
        int kind = -1;
        double threshold = 0.0;

        if ((waveIndex == waveShapeSaw2 || waveIndex == waveShapeSaw || waveIndex == waveShapeSaw4) && windowCount == 0)
            kind = 0;
        else if (waveIndex == waveShapeSquare)
            kind = 1, threshold = 0.5 - 0.49 * amount;
        else if (waveIndex == waveShapeSquareWide)
            kind = 2, threshold = edge;

        if (kind >= 0)
        {
            const int done = wideValues (kind, threshold, phases, out, n);
            phases += done;
            out += done;
            n -= done;
        }
    }
   #endif

    // The cases of value(), each as its own loop.
    switch (waveIndex)
    {
        case waveShapeSaw2:
        case waveShapeSaw:
        case waveShapeSaw4:
            if (windowCount == 0)
            {
                for (int i = 0; i < n; ++i)
                    out[i] = limitUnit (2.0 * phases[i] - 1.0 - 2.0 * phases[i] * 0.0);
            }
            else
            {
                for (int i = 0; i < n; ++i)
                    out[i] = limitUnit (sawValue (phases[i]));
            }
            return;

        case waveShapeSquare:
        {
            const double threshold = 0.5 - 0.49 * amount;
            for (int i = 0; i < n; ++i)
                out[i] = 1.0 - phases[i] < threshold ? 1.0f : -1.0f;
            return;
        }

        case waveShapeSquareWide:
            for (int i = 0; i < n; ++i)
                out[i] = phases[i] < edge ? 1.0f : -1.0f;
            return;

        default:
            for (int i = 0; i < n; ++i)
                out[i] = value (phases[i]);
            return;
    }
}

double PreparedWaveShape::integral (double p) const noexcept
{
    switch (waveIndex)
    {
        case waveShapeSaw2:
        case waveShapeSaw:
        case waveShapeSaw4:
            return sawIntegral (p);

        case waveShapeSquare:
            return p <= edge ? -p : p - 2.0 * edge;

        case waveShapeSquareWide:
            return p <= edge ? p : 2.0 * edge - p;

        case waveShapeSine:
        case waveShapeTriangle:
        {
            const bool sine = waveIndex == waveShapeSine;

            if (sine && amount <= 0.0)
                return (1.0 - std::cos (twoPi * p)) / twoPi;

            if (p < 0.75)
                return heldIntegral (sine, p + 0.25, held, span) - integralToStart;

            return heldIntegral (sine, 1.0, held, span) - integralToStart + heldIntegral (sine, p - 0.75, held, span);
        }

        default:
            return 0.0;
    }
}

float PreparedWaveShape::antialiased (double p, double d) const noexcept
{
    p -= std::floor (p);

    if (! (std::abs (d) >= 1.0e-9)) // NaN steps too
        return value (p);

    const double k = std::floor (p - d);
    const double from = std::clamp (p - d - k, 0.0, 1.0);
    double area = integral (p) - integral (from);

    if (k != 0.0) // the step crossed the cycle's end k times
        area -= k * fullIntegral;

    return limitUnit (area / d);
}

#if VANTREL_X86_DISPATCH
namespace
{
    // mask ? a : b for masks of whole lanes. Written with and/or: the compiler may split
    // a blend into one branch a lane.
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d selectLanes (__m256d mask, __m256d a, __m256d b) noexcept
    {
        return _mm256_or_pd (_mm256_and_pd (mask, a), _mm256_andnot_pd (mask, b));
    }

    // The integral of the shape from 0 to x, as integral() takes it.
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d wideIntegral (int kind, __m256d x, __m256d edges, __m256d twoEdges) noexcept
    {
        if (kind == 0) // x * x - x - 2 * 0
            return _mm256_sub_pd (_mm256_sub_pd (_mm256_mul_pd (x, x), x),
                                  _mm256_mul_pd (_mm256_set1_pd (2.0), _mm256_setzero_pd()));

        const __m256d below = _mm256_cmp_pd (x, edges, _CMP_LE_OQ);

        if (kind == 1) // x <= edge ? -x : x - 2 edge
            return selectLanes (below, _mm256_xor_pd (x, _mm256_set1_pd (-0.0)), _mm256_sub_pd (x, twoEdges));

        // x <= edge ? x : 2 edge - x
        return selectLanes (below, x, _mm256_sub_pd (twoEdges, x));
    }

    // What every group of a run of antialiasedValues() shares.
    struct WideAntialiasRun
    {
        __m256d offsets, aheads, ones, minusOnes, zeros, signs, smallest, edges, twoEdges, fulls, changes;
    };

    // The steps of four lanes, each its step plus the change, negated where mirrored.
    template <bool Flips>
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d wideAntialiasSteps (const WideAntialiasRun& r, const double* steps, const bool* mirrored, int i) noexcept
    {
        __m256d d = _mm256_add_pd (_mm256_loadu_pd (steps + i), r.changes);

        if constexpr (Flips)
        {
            // The four flags (bytes of 0 or 1) in one load, widened to lane masks.
            int32_t flags;
            static_assert (sizeof (bool) == 1, "four flags in one 32-bit load");
            std::memcpy (&flags, mirrored + i, sizeof flags);
            const __m256d flips = _mm256_cmp_pd (_mm256_cvtepi32_pd (_mm_cvtepu8_epi32 (_mm_cvtsi32_si128 (flags))), r.zeros,
                                                 _CMP_NEQ_OQ);
            d = _mm256_xor_pd (d, _mm256_and_pd (flips, r.signs));
        }

        return d;
    }

    // Where a run's phases come from: taken as they are (through the frac), or a unison
    // bank's running phases read at its sample phases, with or without the steps ahead
    // (see unisonReadsAhead).
    enum WidePhases { ownPhases, bankPhases, bankPhasesNotAhead };

    // The phases of four lanes as antialiased() takes them.
    template <int phasesFrom, bool Flips>
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d wideAntialiasPhases (const WideAntialiasRun& r, const double* phases, const double* steps,
                                        const bool* mirrored, int i) noexcept
    {
        // A bank's sample phase is already +0..1 (1 excluded) or NaN, which p - floor (p)
        // leaves as it is, every bit.
        if constexpr (phasesFrom != ownPhases)
            return unisonSamplePhases4<phasesFrom == bankPhases> (phases + i, steps + i, Flips ? mirrored + i : nullptr,
                                                                  r.offsets, r.aheads);

        return _mm256_sub_pd (_mm256_loadu_pd (phases + i),
                              _mm256_round_pd (_mm256_loadu_pd (phases + i), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    }

    // The lanes whose step is too small to divide by: !(|d| >= 1e-9), NaN included.
    __attribute__ ((target ("avx"), always_inline))
    inline __m256d wideAntialiasSmall (const WideAntialiasRun& r, __m256d d) noexcept
    {
        return _mm256_cmp_pd (_mm256_andnot_pd (r.signs, d), r.smallest, _CMP_NGE_UQ);
    }

    // The clamped quotients of four lanes (those of small steps aside).
    template <int kind>
    __attribute__ ((target ("avx"), always_inline))
    inline __m128 wideAntialiasQuotients (const WideAntialiasRun& r, __m256d p, __m256d d) noexcept
    {
        const __m256d back = _mm256_sub_pd (p, d);
        const __m256d k = _mm256_round_pd (back, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        // clamp (p - d - k, 0, 1) leaves it as it is: back - floor (back) is +0..1 or NaN.
        const __m256d from = _mm256_sub_pd (back, k);

        __m256d area = _mm256_sub_pd (wideIntegral (kind, p, r.edges, r.twoEdges),
                                      wideIntegral (kind, from, r.edges, r.twoEdges));

        // The plain saw's full integral is a zero (see wideAntialiased), and its area is
        // never -0 (p * p - p is not): taking k times it away leaves every bit.
        if constexpr (kind != 0)
        {
            const __m256d crossed = _mm256_cmp_pd (k, r.zeros, _CMP_NEQ_UQ);
            area = selectLanes (crossed, _mm256_sub_pd (area, _mm256_mul_pd (k, r.fulls)), area);
        }

        return _mm256_cvtpd_ps (_mm256_max_pd (r.minusOnes, _mm256_min_pd (r.ones, _mm256_div_pd (area, d))));
    }

    // Lanes of one group marked in `small` take the plain value at their phase where read
    // (from `needed` on they go unread: 0 there, as the spare slot's step of 0 gives).
    __attribute__ ((target ("avx")))
    void wideAntialiasPlainLanes (const PreparedWaveShape& shape, __m256d p, int small, int i, int needed,
                                  float* out) noexcept
    {
        alignas (32) double lanes[4];
        _mm256_store_pd (lanes, p);

        for (int j = 0; j < 4; ++j)
            if (((small >> j) & 1) != 0)
                out[i + j] = i + j < needed ? shape.value (lanes[j]) : 0.0f;
    }

    // antialiased() four phases at a time for the plain saw (kind 0), "Square" (1) and
    // "Square Wide" (2), with the same operations in the same order: the same bits. A
    // step too small to divide by takes the plain value at its phase, as antialiased() does.
    // Unless `phasesFrom` is ownPhases the phases are a unison bank's, read at its sample
    // phases (offset, ahead) as antialiasedValuesAt() takes them. Flips: `mirrored` is not null,
    // known for the whole run rather than tested a group.
    template <int phasesFrom, int kind, bool Flips>
    __attribute__ ((target ("avx")))
    int wideAntialiasedOf (const PreparedWaveShape& shape, double edge, double fullIntegral,
                           const double* phases, const double* steps, const bool* mirrored, double stepChange,
                           double offset, double ahead, float* out, int n, int needed) noexcept
    {
        WideAntialiasRun r;
        r.offsets = _mm256_set1_pd (offset);
        r.aheads = _mm256_set1_pd (ahead);
        r.ones = _mm256_set1_pd (1.0);
        r.minusOnes = _mm256_set1_pd (-1.0);
        r.zeros = _mm256_set1_pd (0.0);
        r.signs = _mm256_set1_pd (-0.0);
        r.smallest = _mm256_set1_pd (1.0e-9);
        r.edges = _mm256_set1_pd (edge);
        r.twoEdges = _mm256_set1_pd (2.0 * edge);
        r.fulls = _mm256_set1_pd (fullIntegral);
        r.changes = _mm256_set1_pd (stepChange);

        const int whole = n / 4 * 4;
        // The groups whose every lane is read: the small steps among them are gathered and
        // seen to once after the run (they are rare), the lanes they take computed again.
        const int read = std::min (needed, whole) / 4 * 4;
        __m256d small = r.zeros;
        int i = 0;

        #pragma GCC unroll 4
        for (; i < read; i += 4)
        {
            const __m256d d = wideAntialiasSteps<Flips> (r, steps, mirrored, i);
            small = _mm256_or_pd (small, wideAntialiasSmall (r, d));
            const __m256d p = wideAntialiasPhases<phasesFrom, Flips> (r, phases, steps, mirrored, i);
            _mm_storeu_ps (out + i, wideAntialiasQuotients<kind> (r, p, d));
        }

        if (_mm256_movemask_pd (small) != 0)
        {
            for (int g = 0; g < read; g += 4)
            {
                const int lanes = _mm256_movemask_pd (wideAntialiasSmall (r, wideAntialiasSteps<Flips> (r, steps, mirrored, g)));
                if (lanes != 0)
                    wideAntialiasPlainLanes (shape, wideAntialiasPhases<phasesFrom, Flips> (r, phases, steps, mirrored, g),
                                             lanes, g, needed, out);
            }
        }

        // The groups with unread lanes, each seen to at once.
        for (; i < whole; i += 4)
        {
            const __m256d d = wideAntialiasSteps<Flips> (r, steps, mirrored, i);
            const __m256d p = wideAntialiasPhases<phasesFrom, Flips> (r, phases, steps, mirrored, i);
            _mm_storeu_ps (out + i, wideAntialiasQuotients<kind> (r, p, d));

            const int lanes = _mm256_movemask_pd (wideAntialiasSmall (r, d));
            if (lanes != 0)
                wideAntialiasPlainLanes (shape, p, lanes, i, needed, out);
        }

        return i;
    }

    // Each kind with its integral fixed at compile time: no test of the kind a group.
    template <int phasesFrom>
    __attribute__ ((always_inline)) inline int wideAntialiased (const PreparedWaveShape& shape, int kind, double edge, double fullIntegral,
                         const double* phases, const double* steps, const bool* mirrored, double stepChange,
                         double offset, double ahead, float* out, int n, int needed) noexcept
    {
        // A plain saw's full integral is 1 - 1 - 2 * 0: its crossings are not taken away.
        if (kind == 0 && fullIntegral != 0.0)
            return 0;

        switch (kind)
        {
            case 1:
                return mirrored != nullptr
                           ? wideAntialiasedOf<phasesFrom, 1, true> (shape, edge, fullIntegral, phases, steps, mirrored,
                                                                     stepChange, offset, ahead, out, n, needed)
                           : wideAntialiasedOf<phasesFrom, 1, false> (shape, edge, fullIntegral, phases, steps, mirrored,
                                                                      stepChange, offset, ahead, out, n, needed);
            case 2:
                return mirrored != nullptr
                           ? wideAntialiasedOf<phasesFrom, 2, true> (shape, edge, fullIntegral, phases, steps, mirrored,
                                                                     stepChange, offset, ahead, out, n, needed)
                           : wideAntialiasedOf<phasesFrom, 2, false> (shape, edge, fullIntegral, phases, steps, mirrored,
                                                                      stepChange, offset, ahead, out, n, needed);
            default:
                return mirrored != nullptr
                           ? wideAntialiasedOf<phasesFrom, 0, true> (shape, edge, fullIntegral, phases, steps, mirrored,
                                                                     stepChange, offset, ahead, out, n, needed)
                           : wideAntialiasedOf<phasesFrom, 0, false> (shape, edge, fullIntegral, phases, steps, mirrored,
                                                                      stepChange, offset, ahead, out, n, needed);
        }
    }

    // Known before any audio runs: the audio thread takes no first-use guard.
    const bool wideAntialiasing = processorHasAvx();
}
#endif

bool PreparedWaveShape::antialiasesWide() const noexcept
{
    return ((waveIndex == waveShapeSaw2 || waveIndex == waveShapeSaw || waveIndex == waveShapeSaw4) && windowCount == 0)
           || waveIndex == waveShapeSquare || waveIndex == waveShapeSquareWide;
}

void PreparedWaveShape::antialiasedValues (const double* phases, const double* steps, const bool* mirrored,
                                           double stepChange, float* out, int n) const noexcept
{
    int i = 0;

   #if VANTREL_X86_DISPATCH
    if (wideAntialiasing && antialiasesWide())
    {
        const int kind = waveIndex == waveShapeSquare ? 1 : waveIndex == waveShapeSquareWide ? 2 : 0;
        i = wideAntialiased<ownPhases> (*this, kind, edge, fullIntegral, phases, steps, mirrored, stepChange, 0.0, 0.0,
                                    out, n, n);
    }
   #endif

    for (; i < n; ++i)
    {
        const double d = steps[i] + stepChange;
        out[i] = antialiased (phases[i], mirrored != nullptr && mirrored[i] ? -d : d);
    }
}

void PreparedWaveShape::antialiasedValuesAt (const double* phases, const double* steps, const bool* mirrored,
                                             double offset, double ahead, double stepChange, float* out,
                                             int n, int needed, bool stepsFinite) const noexcept
{
    int i = 0;

   #if VANTREL_X86_DISPATCH
    if (wideAntialiasing && antialiasesWide())
    {
        const int kind = waveIndex == waveShapeSquare ? 1 : waveIndex == waveShapeSquareWide ? 2 : 0;
        if (unisonReadsAhead (ahead, stepsFinite))
            i = wideAntialiased<bankPhases> (*this, kind, edge, fullIntegral, phases, steps, mirrored, stepChange, offset,
                                             ahead, out, n, needed);
        else
            i = wideAntialiased<bankPhasesNotAhead> (*this, kind, edge, fullIntegral, phases, steps, mirrored,
                                                     stepChange, offset, ahead, out, n, needed);
    }
   #endif

    for (; i < n; ++i)
    {
        const double d = steps[i] + stepChange;
        const bool flip = mirrored != nullptr && mirrored[i];
        out[i] = antialiased (unisonSamplePhase (phases, steps, mirrored, i, offset, ahead), flip ? -d : d);
    }
}

//==============================================================================
namespace
{
    PreparedWaveShape preparedShape (int wave, double s) noexcept
    {
        PreparedWaveShape shape;
        shape.prepare (wave, s);
        return shape;
    }
}

float waveSaw2 (double p, double s) noexcept { return preparedShape (waveShapeSaw2, s).value (p); }
float waveSaw (double p, double s) noexcept { return preparedShape (waveShapeSaw, s).value (p); }
float waveSaw4 (double p, double s) noexcept { return preparedShape (waveShapeSaw4, s).value (p); }
float waveSquare (double p, double s) noexcept { return preparedShape (waveShapeSquare, s).value (p); }
float waveSquareWide (double p, double s) noexcept { return preparedShape (waveShapeSquareWide, s).value (p); }
float waveSine (double p, double s) noexcept { return preparedShape (waveShapeSine, s).value (p); }
float waveTriangle (double p, double s) noexcept { return preparedShape (waveShapeTriangle, s).value (p); }

float waveShapeValue (int wave, double p, double s) noexcept
{
    return preparedShape (wave, s).value (p);
}

double waveAntiderivative (int wave, double p, double s) noexcept
{
    return preparedShape (wave, s).integral (p);
}

float antiderivativeSample (int wave, double p, double d, double s) noexcept
{
    return preparedShape (wave, s).antialiased (p, d);
}

//==============================================================================
uint32_t noiseHash (uint32_t stepIndex, uint32_t seed) noexcept
{
    uint32_t h = (stepIndex * 374761393u) ^ seed;
    h ^= h >> 13;
    h *= 1274126177u;
    h ^= h >> 16;
    h *= 2246822519u;
    return h;
}

float noiseHashValue (uint32_t h) noexcept
{
    // 24 bits to -1..1; 8388607.5 is half of 2^24 - 1.
    return (float) ((double) ((h >> 8) ^ (h >> 21)) / 8388607.5 - 1.0);
}

float noiseShapeValue (uint32_t counter, double p, uint32_t seed, double m, bool mirrored) noexcept
{
    const double position = mirrored ? 1.0 - p : p;
    const uint32_t step = (uint32_t) std::clamp (std::floor (position * 256.0), 0.0, 256.0);
    const double v = noiseHashValue (noiseHash (counter + step, seed));

    m = m > 0.0 ? std::min (m, 1.0) : 0.0; // NaN too

    const double a = std::clamp (1.0 - 0.965 * m, 0.035, 1.0);
    return limitUnit ((1.0 + 1.25 * m) * a * v);
}

//==============================================================================
const WaveMeanTable& waveMeanTable()
{
    static const WaveMeanTable table = []
    {
        WaveMeanTable t {};
        constexpr int phases = 2048;

        for (int w = 0; w < numWaveShapes; ++w)
        {
            if (w == waveShapeNoise)
                continue;

            for (int j = 0; j < waveMeanColumns; ++j)
            {
                PreparedWaveShape shape;
                shape.prepare (w, j / 64.0);
                double sum = 0.0;

                for (int k = 0; k < phases; ++k)
                    sum += (double) shape.value ((k + 0.5) / phases);

                t[(size_t) w][(size_t) j] = (float) (sum / phases);
            }
        }

        return t;
    }();
    return table;
}

float waveMean (int wave, double s) noexcept
{
    if (wave < 0 || wave >= numWaveShapes)
        return 0.0f;

    const auto& row = waveMeanTable()[(size_t) wave];
    // Columns j and j + 1 around s * 64, so that s = 1 reads the last column.
    const double column = std::clamp (std::isnan (s) ? 0.0 : s * 64.0, 0.0, 64.0);
    const int j = std::min ((int) column, waveMeanColumns - 2);
    const double t = column - j;
    return (float) (row[(size_t) j] + (row[(size_t) j + 1] - row[(size_t) j]) * t);
}

//==============================================================================
float lfoWaveValue (double x, int type, uint32_t seed, uint32_t cycle, float amplitude, bool flip) noexcept
{
    float v;

    switch (type)
    {
        case lfoWaveSaw:
            v = (float) (1.0 - 2.0 * x);
            break;
        case lfoWaveSquare:
            v = x < 0.5 ? 1.0f : -1.0f;
            break;
        case lfoWaveNoise:
        {
            const uint32_t step = (uint32_t) std::clamp (std::floor (x * 256.0), 0.0, 256.0);
            v = noiseHashValue (noiseHash (step + 256u * cycle, seed)) * amplitude;
            break;
        }
        case lfoWaveTriangle:
            v = (float) (1.0 - 4.0 * std::abs (x - 0.5));
            break;
        default:
            v = std::sin (6.2831853f * (float) x);
            break;
    }

    return flip ? -v : v;
}
