#include "engine/eq/EqBankKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

//==============================================================================
// Spans. Band by band over the span gives each sample the values it would get
// sample by sample: a band reads only its own states and its slot, which no call
// changes, and takes the sample the band before it gave. A silent bell at rest
// with zero states skips every sample of the span (skipping leaves the states
// zero); a sounding band with no crossfade runs its design in a tight loop, its
// weight and level the same for every sample; any other band runs sample by
// sample as the single calls do.

namespace
{
    // How a band's output y is weighed against its input v, as the single calls do.
    // The filter alone: the states move, the sample stays as it came.
    struct FilterOnly
    {
        static constexpr bool stores = false;
        double operator() (double v, double) const noexcept { return v; }
#if VANTREL_SSE2
        __m128d operator() (__m128d v, __m128d) const noexcept { return v; }
#endif
    };

    // v + (y - v) * w.
    struct Weighted
    {
        static constexpr bool stores = true;
        double w;

        double operator() (double v, double y) const noexcept { return v + (y - v) * w; }
#if VANTREL_SSE2
        __m128d operator() (__m128d v, __m128d y) const noexcept
        {
            return _mm_add_pd (v, _mm_mul_pd (_mm_sub_pd (y, v), _mm_set1_pd (w)));
        }
#endif
    };

    // A post band of a pass type: its level on y first.
    struct LevelWeighted
    {
        static constexpr bool stores = true;
        double g, w;

        double operator() (double v, double y) const noexcept
        {
            const double z = y * g;
            return v + (z - v) * w;
        }
#if VANTREL_SSE2
        __m128d operator() (__m128d v, __m128d y) const noexcept
        {
            const __m128d z = _mm_mul_pd (y, _mm_set1_pd (g));
            return _mm_add_pd (v, _mm_mul_pd (_mm_sub_pd (z, v), _mm_set1_pd (w)));
        }
#endif
    };

    // Each sample through the design in states s, weighed.
    template <typename Weigh>
    VANTREL_ALWAYS_INLINE void designSpan (const EqDesign& d, double* s, double* x, int n, Weigh weigh) noexcept
    {
        switch (d.form)
        {
            case EqDesign::onePoleSection:
            {
                const double c0 = d.onePole[0], c1 = d.onePole[1], c2 = d.onePole[2];
                double s0 = s[0];

                for (int i = 0; i < n; ++i)
                {
                    const double v = x[i];
                    const double u = (v - s0) * c0;
                    const double lp = s0 + u;
                    s0 = lp + u;
                    const double y = lp * c2 + v * c1;

                    if (Weigh::stores)
                        x[i] = weigh (v, y);
                }

                s[0] = s0;
                return;
            }

            case EqDesign::twoSections:
            {
                const EqSection c1 = d.section1, c2 = d.section2;
                double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];

                for (int i = 0; i < n; ++i)
                {
                    const double v = x[i];
                    const double y = c2.process (c1.process (v, s0, s1), s2, s3);

                    if (Weigh::stores)
                        x[i] = weigh (v, y);
                }

                s[0] = s0;
                s[1] = s1;
                s[2] = s2;
                s[3] = s3;
                return;
            }

            default:
            {
                const EqSection c1 = d.section1;
                double s0 = s[0], s1 = s[1];

                for (int i = 0; i < n; ++i)
                {
                    const double v = x[i];
                    const double y = c1.process (v, s0, s1);

                    if (Weigh::stores)
                        x[i] = weigh (v, y);
                }

                s[0] = s0;
                s[1] = s1;
                return;
            }
        }
    }

    // designSpan on two channels in their own states (16-byte aligned), side by side.
    template <typename Weigh>
    VANTREL_ALWAYS_INLINE void designPairSpan (const EqDesign& d, double* sa, double* sb, double* mid, double* side, int n, Weigh weigh) noexcept
    {
#if VANTREL_SSE2
        if (d.form != EqDesign::onePoleSection)
        {
            const EqSection c1 = d.section1, c2 = d.section2;
            const __m128d a = _mm_load_pd (sa), b = _mm_load_pd (sb);
            const __m128d c = _mm_load_pd (sa + 2), e = _mm_load_pd (sb + 2);
            __m128d p = _mm_unpacklo_pd (a, b), q = _mm_unpackhi_pd (a, b);
            __m128d p2 = _mm_unpacklo_pd (c, e), q2 = _mm_unpackhi_pd (c, e);

            const auto run = [&] (auto twoSections)
            {
                for (int i = 0; i < n; ++i)
                {
                    const __m128d x = _mm_setr_pd (mid[i], side[i]);
                    __m128d y = processSectionPair (c1, x, p, q);

                    if (decltype (twoSections)::value)
                        y = processSectionPair (c2, y, p2, q2);

                    if (Weigh::stores)
                    {
                        y = weigh (x, y);
                        _mm_storel_pd (mid + i, y);
                        _mm_storeh_pd (side + i, y);
                    }
                }
            };

            if (d.form == EqDesign::twoSections)
            {
                run (std::true_type {});
                _mm_store_pd (sa + 2, _mm_unpacklo_pd (p2, q2));
                _mm_store_pd (sb + 2, _mm_unpackhi_pd (p2, q2));
            }
            else
            {
                run (std::false_type {});
            }

            _mm_store_pd (sa, _mm_unpacklo_pd (p, q));
            _mm_store_pd (sb, _mm_unpackhi_pd (p, q));
            return;
        }
#endif
        designSpan (d, sa, mid, n, weigh);
        designSpan (d, sb, side, n, weigh);
    }

#if VANTREL_SSE2
    // Two weighings side by side: lane 0 as a's, lane 1 as b's.
    template <typename WA, typename WB>
    struct LaneWeigh
    {
        WA a;
        WB b;

        __m128d operator() (__m128d v, __m128d y) const noexcept { return _mm_move_sd (b (v, y), a (v, y)); }
    };

    template <>
    struct LaneWeigh<FilterOnly, FilterOnly>
    {
        FilterOnly a, b;

        __m128d operator() (__m128d v, __m128d) const noexcept { return v; }
    };

    template <>
    struct LaneWeigh<Weighted, Weighted>
    {
        Weighted a, b;

        __m128d operator() (__m128d v, __m128d y) const noexcept
        {
            return _mm_add_pd (v, _mm_mul_pd (_mm_sub_pd (y, v), _mm_setr_pd (a.w, b.w)));
        }
    };

    template <>
    struct LaneWeigh<LevelWeighted, LevelWeighted>
    {
        LevelWeighted a, b;

        __m128d operator() (__m128d v, __m128d y) const noexcept
        {
            const __m128d z = _mm_mul_pd (y, _mm_setr_pd (a.g, b.g));
            return _mm_add_pd (v, _mm_mul_pd (_mm_sub_pd (z, v), _mm_setr_pd (a.w, b.w)));
        }
    };

    // Two one-section bands in a row over a span, in place (n > 0): band b runs a sample
    // behind band a, the two side by side (a in the low lane), so that neither waits on
    // the other's result of the same sample. Each lane meets the operations of
    // EqSection::process and of its weighing in their order: the bits of designSpan
    // over a, then over b.
    template <typename WA, typename WB>
    VANTREL_ALWAYS_INLINE void sectionChainSpan (const EqSection& ca, double* sa, WA wa, const EqSection& cb, double* sb, WB wb,
                                  double* x, int n) noexcept
    {
        double a0 = sa[0], a1 = sa[1];
        const double first = x[0];
        const double firstOut = wa (first, ca.process (first, a0, a1));

        const __m128d c1 = _mm_setr_pd (ca.a1, cb.a1), c2 = _mm_setr_pd (ca.a2, cb.a2), c3 = _mm_setr_pd (ca.a3, cb.a3);
        const __m128d m0 = _mm_setr_pd (ca.m0, cb.m0), m1 = _mm_setr_pd (ca.m1, cb.m1), m2 = _mm_setr_pd (ca.m2, cb.m2);
        const LaneWeigh<WA, WB> weigh { wa, wb };
        __m128d p = _mm_setr_pd (a0, sb[0]), q = _mm_setr_pd (a1, sb[1]);
        __m128d out = _mm_set_sd (firstOut);

        for (int i = 1; i < n; ++i)
        {
            // a's input sample i, b's the output of a at i - 1.
            const __m128d v = _mm_unpacklo_pd (_mm_load_sd (x + i), out);
            const __m128d h = _mm_sub_pd (v, q);
            const __m128d b = _mm_add_pd (_mm_mul_pd (c1, p), _mm_mul_pd (c2, h));
            const __m128d l = _mm_add_pd (_mm_add_pd (q, _mm_mul_pd (c2, p)), _mm_mul_pd (c3, h));
            p = _mm_sub_pd (_mm_add_pd (b, b), p);
            q = _mm_sub_pd (_mm_add_pd (l, l), q);
            const __m128d y = _mm_add_pd (_mm_add_pd (_mm_mul_pd (m0, v), _mm_mul_pd (m1, b)), _mm_mul_pd (m2, l));
            out = weigh (v, y);
            _mm_storeh_pd (x + i - 1, out);
        }

        _mm_storel_pd (sa, p);
        _mm_storel_pd (sa + 1, q);
        double b0 = _mm_cvtsd_f64 (_mm_unpackhi_pd (p, p)), b1 = _mm_cvtsd_f64 (_mm_unpackhi_pd (q, q));
        const double last = _mm_cvtsd_f64 (out);
        x[n - 1] = wb (last, cb.process (last, b0, b1));
        sb[0] = b0;
        sb[1] = b1;
    }
#endif

    // The span kernels, in their three-operand encodings where the processor has AVX:
    // fewer register copies, no fused multiply-add, the same bits.
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    template <typename Weigh>
    __attribute__ ((target ("avx"), noinline)) void designSpanWide (const EqDesign& d, double* s, double* x, int n, Weigh weigh) noexcept
    {
        designSpan (d, s, x, n, weigh);
    }

    template <typename Weigh>
    __attribute__ ((target ("avx"), noinline)) void designPairSpanWide (const EqDesign& d, double* sa, double* sb, double* mid,
                                                                        double* side, int n, Weigh weigh) noexcept
    {
        designPairSpan (d, sa, sb, mid, side, n, weigh);
    }

    template <typename WA, typename WB>
    __attribute__ ((target ("avx"), noinline)) void sectionChainSpanWide (const EqSection& ca, double* sa, WA wa, const EqSection& cb,
                                                                          double* sb, WB wb, double* x, int n) noexcept
    {
        sectionChainSpan (ca, sa, wa, cb, sb, wb, x, n);
    }

    // The same kernels as they are, out of line beside the wide ones: the dispatch that
    // picks between them then stays a test and a jump.
    template <typename Weigh>
    __attribute__ ((noinline)) void designSpanPlain (const EqDesign& d, double* s, double* x, int n, Weigh weigh) noexcept
    {
        designSpan (d, s, x, n, weigh);
    }

    template <typename Weigh>
    __attribute__ ((noinline)) void designPairSpanPlain (const EqDesign& d, double* sa, double* sb, double* mid,
                                                         double* side, int n, Weigh weigh) noexcept
    {
        designPairSpan (d, sa, sb, mid, side, n, weigh);
    }

    template <typename WA, typename WB>
    __attribute__ ((noinline)) void sectionChainSpanPlain (const EqSection& ca, double* sa, WA wa, const EqSection& cb,
                                                           double* sb, WB wb, double* x, int n) noexcept
    {
        sectionChainSpan (ca, sa, wa, cb, sb, wb, x, n);
    }
 #define VANTREL_EQ_SPAN_PLAIN(kernel) kernel##Plain
#else
 #define VANTREL_EQ_SPAN_PLAIN(kernel) kernel
#endif

    template <typename Weigh>
    void runDesignSpan (const EqDesign& d, double* s, double* x, int n, Weigh weigh) noexcept
    {
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
        if (wideEqKernels)
            return designSpanWide (d, s, x, n, weigh);
#endif
        VANTREL_EQ_SPAN_PLAIN (designSpan) (d, s, x, n, weigh);
    }

    template <typename Weigh>
    void runDesignPairSpan (const EqDesign& d, double* sa, double* sb, double* mid, double* side, int n, Weigh weigh) noexcept
    {
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
        if (wideEqKernels)
            return designPairSpanWide (d, sa, sb, mid, side, n, weigh);
#endif
        VANTREL_EQ_SPAN_PLAIN (designPairSpan) (d, sa, sb, mid, side, n, weigh);
    }

#if VANTREL_SSE2
    template <typename WA, typename WB>
    void runSectionChainSpan (const EqSection& ca, double* sa, WA wa, const EqSection& cb, double* sb, WB wb,
                              double* x, int n) noexcept
    {
   #if VANTREL_X86_DISPATCH
        if (wideEqKernels)
            return sectionChainSpanWide (ca, sa, wa, cb, sb, wb, x, n);
   #endif
        VANTREL_EQ_SPAN_PLAIN (sectionChainSpan) (ca, sa, wa, cb, sb, wb, x, n);
    }
#endif

    // A sounding band with no crossfade: the same weight and level every sample.
    inline bool steadyBand (const EqBandSlot& s) noexcept
    {
        return ! s.silentAtRest && ! s.silentBell && s.morph >= 1.0f;
    }

    // to[i] = std::isfinite (from[i]) ? from[i] : 0.0 (to may be from).
    inline void finiteSpan (const double* from, double* to, int n) noexcept
    {
        int i = 0;
#if VANTREL_SSE2
        // A finite value is at most the largest in magnitude; a NaN compares false: the
        // mask keeps the finite values' bits and makes the others +0.
        const __m128d magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        const __m128d largest = _mm_set1_pd (std::numeric_limits<double>::max());

        for (; i + 2 <= n; i += 2)
        {
            const __m128d v = _mm_loadu_pd (from + i);
            _mm_storeu_pd (to + i, _mm_and_pd (v, _mm_cmple_pd (_mm_and_pd (v, magnitude), largest)));
        }
#endif
        for (; i < n; ++i)
            to[i] = std::isfinite (from[i]) ? from[i] : 0.0;
    }

#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    __attribute__ ((target ("avx"))) inline void finiteFour (const double* from, double* to) noexcept
    {
        const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
        const __m256d largest = _mm256_set1_pd (std::numeric_limits<double>::max());
        const __m256d v = _mm256_loadu_pd (from);
        _mm256_storeu_pd (to, _mm256_and_pd (v, _mm256_cmp_pd (_mm256_and_pd (v, magnitude), largest, _CMP_LE_OQ)));
    }

    // finiteSpan four values at a time, eight a loop. The last four values of the span
    // close it whatever is left: a value done twice comes out the same, as a finite
    // value (or the zero that stood for another) passes unchanged.
    __attribute__ ((target ("avx"), noinline)) void finiteSpanWide (const double* from, double* to, int n) noexcept
    {
        if (n < 4)
            return finiteSpan (from, to, n);

        const auto four = [from, to] (int i) { finiteFour (from + i, to + i); };
        int i = 0;

        for (; i + 8 <= n; i += 8)
        {
            four (i);
            four (i + 4);
        }

        if (i + 4 <= n)
        {
            four (i);
            i += 4;
        }

        if (i < n)
            four (n - 4);
    }
#endif

    inline void finiteValues (const double* from, double* to, int n) noexcept
    {
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
        if (wideEqKernels)
            return finiteSpanWide (from, to, n);
#endif
        finiteSpan (from, to, n);
    }

    inline void sanitiseSpan (double* x, int n) noexcept
    {
        finiteValues (x, x, n);
    }

    // Room for a copy of a span's samples, a stretch at a time.
    constexpr int spanChunk = 64;
}

// A steady band's run over the span, held back until the next band shows whether
// the two can run side by side (two one-section bands in a row can).
struct EqHeldBand
{
    enum Kind : int { filterOnly, weighted, levelWeighted };

    const EqDesign* design = nullptr;  // none held
    double* states = nullptr;
    Kind kind = filterOnly;
    double g = 1.0, w = 0.0;

    // Calls f with the band's weighing.
    template <typename F>
    void withWeigh (F&& f) const noexcept
    {
        if (kind == weighted)
            f (Weighted { w });
        else if (kind == levelWeighted)
            f (LevelWeighted { g, w });
        else
            f (FilterOnly {});
    }

    void runAlone (double* x, int n) const noexcept
    {
        withWeigh ([&] (auto weigh) { runDesignSpan (*design, states, x, n, weigh); });
    }
};

namespace
{
    // Runs band b over the span, in place, after the held band a if any (which it then
    // no longer holds); a one-section b is held instead when nothing was.
    inline void runOrHold (EqHeldBand& a, const EqHeldBand& b, double* x, int n) noexcept
    {
        const bool pairs = b.design->form == EqDesign::oneSection;

        if (a.design == nullptr)
        {
            if (pairs)
                a = b;
            else
                b.runAlone (x, n);

            return;
        }

#if VANTREL_SSE2
        if (pairs && a.design->form == EqDesign::oneSection)
        {
            a.withWeigh ([&] (auto wa)
            {
                b.withWeigh ([&] (auto wb)
                {
                    runSectionChainSpan (a.design->section1, a.states, wa, b.design->section1, b.states, wb, x, n);
                });
            });
            a.design = nullptr;
            return;
        }
#endif

        a.runAlone (x, n);
        a.design = nullptr;

        if (pairs)
            a = b;
        else
            b.runAlone (x, n);
    }

    // Runs the held band, if any.
    inline void releaseHeld (EqHeldBand& a, double* x, int n) noexcept
    {
        if (a.design != nullptr)
            a.runAlone (x, n);

        a.design = nullptr;
    }
}

// One band of the pre chain over a span. Its gain levels go in at once (they do not
// depend on the signal); its signal work may wait in `held` for the next band's.
void EqBank::runPreBandSpan (int slot, EqBandState& st, double* y, double* gain, int n, EqHeldBand& held) noexcept
{
    EqBandSlot& s = slots[(size_t) slot];

    if (s.silentAtRest && st.isZero())
        return;

    if (! steadyBand (s))
    {
        releaseHeld (held, y, n);

        for (int i = 0; i < n; ++i)
            y[i] = runPreBand (slot, y[i], st, gain[i]);

        return;
    }

    // The filter runs at zero weight too; a pass type's level goes to the gain.
    const float w = s.preWeight();
    EqHeldBand band;
    band.design = &s.design;
    band.states = st.current;

    if (! (w <= 0.0f))
    {
        band.kind = EqHeldBand::weighted;
        band.w = w;

        if (isPassCode (s.design.designCode))
        {
            const double level = 1.0 + (bandLinearGain (slot) - 1.0) * w;

            for (int i = 0; i < n; ++i)
                gain[i] *= level;
        }
    }

    runOrHold (held, band, y, n);
}

void EqBank::processOscEqSpan (int o, const double* x, double* signal, double* gain, int n,
                               OscEqStates& states) noexcept
{
    if (n <= 0)
        return;

    finiteValues (x, signal, n);
    std::fill (gain, gain + n, 1.0);

    if (o < 0 || o >= numOscillators)
        return;

    EqHeldBand held;

    // A silent bell at rest with zero states (the usual case) is passed over here.
    const auto band = [&] (int slot, EqBandState& st)
    {
        if (! (slots[(size_t) slot].silentAtRest && st.isZero()))
            runPreBandSpan (slot, st, signal, gain, n, held);
    };

    for (int b = 0; b < bandsPerGroup; ++b)
        band (o * bandsPerGroup + b, states[(size_t) b]);

    for (int b = 0; b < bandsPerGroup; ++b)
        band (firstGlobalSlot + b, states[(size_t) (bandsPerGroup + b)]);

    releaseHeld (held, signal, n);
}

void EqBank::runPostBandSpan (int slot, int set, double* x, int n, EqHeldBand& held) noexcept
{
    EqBandSlot& s = slots[(size_t) slot];
    EqBandState& st = s.states[set];

    if (s.silentAtRest && st.isZero())
        return;

    if (! steadyBand (s))
    {
        releaseHeld (held, x, n);

        for (int i = 0; i < n; ++i)
            x[i] = runPost (slot, x[i], st);

        return;
    }

    // The filter runs at zero weight too: its states stay ready for a switch to post.
    const float w = s.postWeight();
    EqHeldBand band;
    band.design = &s.design;
    band.states = st.current;

    if (! (w <= 0.0f))
    {
        band.w = w;

        if (isPassCode (s.design.designCode))
        {
            band.kind = EqHeldBand::levelWeighted;
            band.g = bandLinearGain (slot);
        }
        else
        {
            band.kind = EqHeldBand::weighted;
        }
    }

    runOrHold (held, band, x, n);
}

void EqBank::runPostBandSpan (int slot, int set, double* x, int n) noexcept
{
    EqHeldBand held;
    runPostBandSpan (slot, set, x, n, held);
    releaseHeld (held, x, n);
}

void EqBank::runPostGroupSpan (int first, int set, double* x, int n) noexcept
{
    EqHeldBand held;

    for (int slot = first; slot < first + bandsPerGroup; ++slot)
        if (! (slots[(size_t) slot].silentAtRest && slots[(size_t) slot].states[set].isZero()))
            runPostBandSpan (slot, set, x, n, held);

    releaseHeld (held, x, n);
}

void EqBank::runPostBandPairSpan (int slot, int set0, double* mid, double* side, int n) noexcept
{
    EqBandSlot& s = slots[(size_t) slot];

    if (! steadyBand (s))
    {
        // A silent bell at rest on both channels: one look at both sets of states.
        if (s.silentAtRest && allStatesZero ({ &s.states[set0], &s.states[set0 + 1] }))
            return;

        // The channels' states are apart: one after the other.
        runPostBandSpan (slot, set0, mid, n);
        runPostBandSpan (slot, set0 + 1, side, n);
        return;
    }

    double* const a = s.states[set0].current;
    double* const b = s.states[set0 + 1].current;
    const float w = s.postWeight();

    if (w <= 0.0f)
        runDesignPairSpan (s.design, a, b, mid, side, n, FilterOnly {});
    else if (isPassCode (s.design.designCode))
        runDesignPairSpan (s.design, a, b, mid, side, n, LevelWeighted { bandLinearGain (slot), w });
    else
        runDesignPairSpan (s.design, a, b, mid, side, n, Weighted { w });
}

void EqBank::runPostGroupPairSpan (int first, int set0, double* mid, double* side, int n) noexcept
{
    for (int slot = first; slot < first + bandsPerGroup; ++slot)
    {
        const EqBandSlot& s = slots[(size_t) slot];

        // A silent bell at rest on both channels (the usual case) is passed over here.
        if (! (s.silentAtRest && allStatesZero ({ &s.states[set0], &s.states[set0 + 1] })))
            runPostBandPairSpan (slot, set0, mid, side, n);
    }
}

void EqBank::processPostEqSpan (int o, double* x, int n, int stateSet) noexcept
{
    const int set = stateSet >= 0 && stateSet < EqBandSlot::numStateSets ? stateSet : 0;

    if (n <= 0)
        return;

    sanitiseSpan (x, n);

    if (o >= 0 && o < numOscillators)
        runPostGroupSpan (o * bandsPerGroup, set, x, n);
}

void EqBank::processPostEqPairSpan (int o, double* mid, double* side, int n) noexcept
{
    if (n <= 0)
        return;

    sanitiseSpan (mid, n);
    sanitiseSpan (side, n);

    if (o >= 0 && o < numOscillators)
        runPostGroupPairSpan (o * bandsPerGroup, EqBandSlot::postChannel0, mid, side, n);
}

void EqBank::processGlobalEqSpan (double* x, int n, int channel, bool magma) noexcept
{
    const int set = channel != 0 ? EqBandSlot::postChannel1 : EqBandSlot::postChannel0;

    if (n <= 0)
        return;

    sanitiseSpan (x, n);

    if (! magma)
    {
        runPostGroupSpan (firstGlobalSlot, set, x, n);
        return;
    }

    // With "Magma" the bands run on a copy: the samples stay as they came.
    double copy[spanChunk];

    for (int start = 0; start < n; start += spanChunk)
    {
        const int count = std::min (spanChunk, n - start);
        std::memcpy (copy, x + start, sizeof (double) * (size_t) count);
        runPostGroupSpan (firstGlobalSlot, set, copy, count);
    }
}

void EqBank::processGlobalEqPairSpan (double* mid, double* side, int n, bool magma) noexcept
{
    if (n <= 0)
        return;

    sanitiseSpan (mid, n);
    sanitiseSpan (side, n);

    if (! magma)
    {
        runPostGroupPairSpan (firstGlobalSlot, EqBandSlot::postChannel0, mid, side, n);
        return;
    }

    double copyMid[spanChunk], copySide[spanChunk];

    for (int start = 0; start < n; start += spanChunk)
    {
        const int count = std::min (spanChunk, n - start);
        std::memcpy (copyMid, mid + start, sizeof (double) * (size_t) count);
        std::memcpy (copySide, side + start, sizeof (double) * (size_t) count);
        runPostGroupPairSpan (firstGlobalSlot, EqBandSlot::postChannel0, copyMid, copySide, count);
    }
}
