#include "engine/chorus/ChorusSpanKernel.h"

// The chorus's AVX kernels and drivers: four lanes of doubles, two samples' or two
// units' taps side by side, each lane meeting the two-lane steps in the same order.

#if VANTREL_SSE2 && VANTREL_X86_DISPATCH

// The members the pair kernel reads two at a time, each pair side by side. (offsetof on
// ChorusUnit, which has no virtual bases, holds though its members' access differs.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert (offsetof (ChorusUnit, scaleTarget) == offsetof (ChorusUnit, scale) + sizeof (double)
                   && offsetof (ChorusUnit, depth) == offsetof (ChorusUnit, delayOffset) + sizeof (float)
                   && offsetof (DelayRing, mask) == offsetof (DelayRing, size) + sizeof (int),
               "neighbours read in one load");
#pragma GCC diagnostic pop

// Four lanes of doubles where the processor has AVX: two samples' taps, or two units'
// taps, side by side. Every lane meets the operations the two-lane forms give its tap,
// in the same order, so the same bits.
struct ChorusWideKernel
{
    using Kernel = ChorusSpanKernel;
    using Control = Kernel::Control;
    using Filters = Kernel::Filters;
    static constexpr int spanChunk = Kernel::spanChunk;
    static constexpr int fewestForSpan = 4;

    static VANTREL_AVX_INLINE __m256d lanes (double a, double b) noexcept { return _mm256_setr_pd (a, a, b, b); }

    // A constant of chorusConstants, read where it is used.
    static VANTREL_AVX_INLINE __m256d vectorOf (const double (&c)[4]) noexcept { return _mm256_load_pd (c); }
    static VANTREL_AVX_INLINE __m128 vectorOf (const float (&c)[4]) noexcept { return _mm_load_ps (c); }
    template <typename Integer>
    static VANTREL_AVX_INLINE __m128i vectorOf (const Integer (&c)[4]) noexcept
    {
        return _mm_load_si128 (reinterpret_cast<const __m128i*> (c));
    }

    // DelayRing::readAt on four located positions: lanes 0 and 1 in ring a, 2 and 3 in ring b.
    static VANTREL_AVX_INLINE __m256d readTaps (const float* da, int ma, const float* db, int mb,
                                                 __m128i whole, __m256d fraction) noexcept
    {
        const int i0 = _mm_cvtsi128_si32 (whole);
        const int i1 = _mm_extract_epi32 (whole, 1);
        const int i2 = _mm_extract_epi32 (whole, 2);
        const int i3 = _mm_extract_epi32 (whole, 3);
        const int j0 = (i0 - 1) & ma;
        const int j1 = (i1 - 1) & ma;
        const int j2 = (i2 - 1) & mb;
        const int j3 = (i3 - 1) & mb;
        __m128 h4, l4, m4, o4;

        if (j0 <= ma - 3 && j1 <= ma - 3 && j2 <= mb - 3 && j3 <= mb - 3)
        {
            h4 = _mm_loadu_ps (da + j0);
            l4 = _mm_loadu_ps (da + j1);
            m4 = _mm_loadu_ps (db + j2);
            o4 = _mm_loadu_ps (db + j3);
            _MM_TRANSPOSE4_PS (h4, l4, m4, o4);
        }
        else
        {
            h4 = _mm_setr_ps (da[j0], da[j1], db[j2], db[j3]);
            l4 = _mm_setr_ps (da[i0 & ma], da[i1 & ma], db[i2 & mb], db[i3 & mb]);
            m4 = _mm_setr_ps (da[(i0 + 1) & ma], da[(i1 + 1) & ma], db[(i2 + 1) & mb], db[(i3 + 1) & mb]);
            o4 = _mm_setr_ps (da[(i0 + 2) & ma], da[(i1 + 2) & ma], db[(i2 + 2) & mb], db[(i3 + 2) & mb]);
        }

        return interpolate (h4, l4, m4, o4, fraction);
    }

    // DelayRing::locate on four lanes (lfo: the tap LFO values in lanes 0 .. 3).
    static VANTREL_AVX_INLINE __m256d delays (__m128 lfo, __m256d reach, __m256d offset, __m256d longest) noexcept
    {
        const __m256d delay = _mm256_add_pd (_mm256_mul_pd (_mm256_cvtps_pd (lfo), reach), offset);
        return _mm256_min_pd (_mm256_max_pd (delay, vectorOf (chorusConstants.two)), longest);
    }

    // DelayRing::readAt on four located positions in one ring (readTaps with a = b), the
    // check for points wrapping round the ring's end made on all four at once.
    static VANTREL_AVX_INLINE __m256d readRing (const float* d, int mask, __m128i whole, __m256d fraction) noexcept
    {
        const __m128i j = _mm_and_si128 (_mm_sub_epi32 (whole, _mm_set1_epi32 (1)), _mm_set1_epi32 (mask));

        if (_mm_movemask_ps (_mm_castsi128_ps (_mm_cmpgt_epi32 (j, _mm_set1_epi32 (mask - 3)))) != 0)
            return readTaps (d, mask, d, mask, whole, fraction);

        __m128 h4 = _mm_loadu_ps (d + (unsigned) _mm_cvtsi128_si32 (j));
        __m128 l4 = _mm_loadu_ps (d + (unsigned) _mm_extract_epi32 (j, 1));
        __m128 m4 = _mm_loadu_ps (d + (unsigned) _mm_extract_epi32 (j, 2));
        __m128 o4 = _mm_loadu_ps (d + (unsigned) _mm_extract_epi32 (j, 3));
        _MM_TRANSPOSE4_PS (h4, l4, m4, o4);
        return interpolate (h4, l4, m4, o4, fraction);
    }

    // The Catmull-Rom polynomial of readTaps on the four points of four reads.
    static VANTREL_AVX_INLINE __m256d interpolate (__m128 h4, __m128 l4, __m128 m4, __m128 o4, __m256d fraction) noexcept
    {
        const __m256d h = _mm256_cvtps_pd (h4);
        const __m256d l = _mm256_cvtps_pd (l4);
        const __m256d m = _mm256_cvtps_pd (m4);
        const __m256d o = _mm256_cvtps_pd (o4);

        const auto& k = chorusConstants;
        const __m256d half = vectorOf (k.half);
        const __m256d c3 = _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (l, m), vectorOf (k.oneAndHalf)), _mm256_mul_pd (_mm256_sub_pd (o, h), half));
        const __m256d c2 = _mm256_sub_pd (_mm256_add_pd (_mm256_sub_pd (h, _mm256_mul_pd (vectorOf (k.twoAndHalf), l)), _mm256_add_pd (m, m)),
                                          _mm256_mul_pd (half, o));
        const __m256d c1 = _mm256_mul_pd (_mm256_sub_pd (m, h), half);
        return _mm256_add_pd (_mm256_mul_pd (_mm256_add_pd (_mm256_mul_pd (_mm256_add_pd (_mm256_mul_pd (c3, fraction), c2), fraction), c1), fraction), l);
    }

    // Both taps' triangle values of two samples (lanes 0, 1 the first's).
    static VANTREL_AVX_INLINE __m128 trianglesOfTwo (const double* phase) noexcept
    {
        const __m128d ab = _mm_loadu_pd (phase);
        __m256d p = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_unpacklo_pd (ab, ab)), _mm_unpackhi_pd (ab, ab), 1);
        return trianglesOf (p);
    }

    // The taps' triangle values at phases (a, a, b, b), the second of each pair half a
    // cycle on: triangleAt's operations, lane by lane, at any phase. The processor's
    // floor gives floorOf's bits for every input (zeros keep their sign, NaN and the
    // infinities pass), and inside the cycle it takes off the one that tapTriangles'
    // compare does, or nothing.
    static VANTREL_AVX_INLINE __m128 trianglesOf (__m256d phases) noexcept
    {
        const auto& k = chorusConstants;
        const __m256d one = vectorOf (k.one);
        __m256d p = _mm256_add_pd (phases, _mm256_setr_pd (0.0, 0.5, 0.0, 0.5));
        p = _mm256_sub_pd (p, _mm256_floor_pd (p));
        // |p - 0.5| as a mask of every bit but the sign, which can be read in place
        const __m256d centred = _mm256_and_pd (_mm256_sub_pd (p, vectorOf (k.half)),
                                               _mm256_castsi256_pd (_mm256_load_si256 (reinterpret_cast<const __m256i*> (k.doubleMagnitude))));
        return _mm256_cvtpd_ps (_mm256_sub_pd (_mm256_mul_pd (centred, vectorOf (k.four)), one));
    }

    // tapTriangles at any phase with the processor's floor (trianglesOf on one unit's two
    // taps): no test of the cycle, the same bits.
    static VANTREL_AVX_INLINE __m128 tapTriangles (double phase) noexcept
    {
        const auto& k = chorusConstants;
        __m128d p = _mm_add_pd (_mm_set1_pd (phase), _mm_setr_pd (0.0, 0.5));
        p = _mm_sub_pd (p, _mm_floor_pd (p));
        const __m128d centred = _mm_and_pd (_mm_sub_pd (p, _mm_load_pd (k.half)),
                                            _mm_castsi128_pd (_mm_load_si128 (reinterpret_cast<const __m128i*> (k.doubleMagnitude))));
        return _mm_cvtpd_ps (_mm_sub_pd (_mm_mul_pd (centred, _mm_load_pd (k.four)), _mm_load_pd (k.one)));
    }

    // Kernel::one with those triangle values.
    static VANTREL_AVX_INLINE void one (ChorusUnit& u, float x, float& outL, float& outR) noexcept
    {
        Kernel::oneWithTargets (u, x, outL, outR, tapTriangles (u.lfoPhase));
    }

    // DelayRing::write's samples, n of them from ring position w on, limited as it does.
    static VANTREL_AVX_INLINE void writeRun (float* d, int w, const float* x, int n) noexcept
    {
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            const __m128 v = _mm_loadu_ps (x + i);
            _mm_storeu_ps (d + w + i, _mm_and_ps (v, _mm_cmple_ps (_mm_and_ps (v, magnitude), largest)));
        }

        for (; i < n; ++i)
            d[w + i] = std::isfinite (x[i]) ? x[i] : 0.0f;
    }

    // One section on both taps (Filters::run's steps, on two-lane or four-lane vectors).
    template <typename V, typename Ops>
    static VANTREL_AVX_INLINE void section (V a1, V a2, V a3, V x, V& s0, V& s1, V& band, V& low, Ops ops) noexcept
    {
        const V hh = ops.sub (x, s1);
        band = ops.add (ops.mul (a1, s0), ops.mul (a2, hh));
        low = ops.add (ops.add (s1, ops.mul (a2, s0)), ops.mul (a3, hh));
        s0 = ops.sub (ops.add (band, band), s0);
        s1 = ops.sub (ops.add (low, low), s1);
    }

    struct Ops2
    {
        VANTREL_AVX_INLINE __m128d add (__m128d a, __m128d b) const noexcept { return _mm_add_pd (a, b); }
        VANTREL_AVX_INLINE __m128d sub (__m128d a, __m128d b) const noexcept { return _mm_sub_pd (a, b); }
        VANTREL_AVX_INLINE __m128d mul (__m128d a, __m128d b) const noexcept { return _mm_mul_pd (a, b); }
    };

    struct Ops4
    {
        VANTREL_AVX_INLINE __m256d add (__m256d a, __m256d b) const noexcept { return _mm256_add_pd (a, b); }
        VANTREL_AVX_INLINE __m256d sub (__m256d a, __m256d b) const noexcept { return _mm256_sub_pd (a, b); }
        VANTREL_AVX_INLINE __m256d mul (__m256d a, __m256d b) const noexcept { return _mm256_mul_pd (a, b); }
    };

    static VANTREL_AVX_INLINE __m256d joined (__m128d low, __m128d high) noexcept
    {
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (low), high, 1);
    }

    // Filters::run over a chunk's reads with the sections staggered: the high pass of
    // sample k runs beside the first low pass of sample k - 1 (in four lanes), and the
    // second low pass takes sample k - 2. Every lane meets its section's operations in
    // their order, so the same bits. Chunks of fewer than 2 samples go through Filters::run.
    template <Kernel::Output output>
    static VANTREL_AVX_INLINE void runFilters (Filters& f, const ChorusUnit& u, const double (*reads)[2], int start, int count,
                                                const float* x, float* outA, float* outB) noexcept
    {
        if (count < 2)
        {
            f.run<output> (u, reads, start, count, x, outA, outB);
            return;
        }

        const auto& c = u.sectionLanes;
        const auto coefficient = [&c] (int lane) { return _mm_load_pd (c[lane]); };
        enum : int { hp = ChorusUnit::highPassLanes, lp1 = ChorusUnit::lowPass1Lanes, lp2 = ChorusUnit::lowPass2Lanes };
        const __m128d hpA1 = coefficient (hp + 0), hpA2 = coefficient (hp + 1), hpA3 = coefficient (hp + 2);
        const __m128d hpK = coefficient (ChorusUnit::highPassK);
        const __m128d lp1A1 = coefficient (lp1 + 0), lp1A2 = coefficient (lp1 + 1), lp1A3 = coefficient (lp1 + 2);
        const __m128d lp2A1 = coefficient (lp2 + 0), lp2A2 = coefficient (lp2 + 1), lp2A3 = coefficient (lp2 + 2);
        const __m128d gain = _mm_set1_pd (ChorusUnit::tapGain);
        const Ops2 two;

        const auto emit = [&] (int k, __m128d lp2Low)
        {
            const __m128 out = _mm_cvtpd_ps (_mm_mul_pd (lp2Low, gain));
            const int i = start + k;

            if (output == Kernel::stereo)
            {
                _mm_store_ss (outA + i, out);
                _mm_store_ss (outB + i, _mm_shuffle_ps (out, out, 1));
            }
            else
            {
                const __m128 sum = _mm_add_ss (out, _mm_shuffle_ps (out, out, 1));
                _mm_store_ss (outA + i, _mm_add_ss (_mm_load_ss (x + i), _mm_mul_ss (sum, _mm_set_ss (0.5f))));
            }
        };

        // Samples 0 and 1: the high pass of both, the first low pass of sample 0.
        __m128d band, low;
        __m128d read = _mm_load_pd (reads[0]);
        section (hpA1, hpA2, hpA3, read, f.hp0, f.hp1, band, low, two);
        __m128d high = _mm_sub_pd (_mm_sub_pd (read, _mm_mul_pd (hpK, band)), low);

        read = _mm_load_pd (reads[1]);
        section (hpA1, hpA2, hpA3, read, f.hp0, f.hp1, band, low, two);
        const __m128d nextHigh = _mm_sub_pd (_mm_sub_pd (read, _mm_mul_pd (hpK, band)), low);
        section (lp1A1, lp1A2, lp1A3, high, f.lp10, f.lp11, band, low, two);
        __m128d lowOfFirst = low;  // the first low pass's output, one sample behind the high pass
        high = nextHigh;

        {
            const __m256d a1 = joined (hpA1, lp1A1), a2 = joined (hpA2, lp1A2), a3 = joined (hpA3, lp1A3);
            __m256d s0 = joined (f.hp0, f.lp10), s1 = joined (f.hp1, f.lp11);
            const Ops4 four;

            // Two samples a round: the loop's own count and jump weigh on a round this short.
            #pragma GCC unroll 2
            for (int k = 2; k < count; ++k)
            {
                read = _mm_load_pd (reads[k]);
                __m256d band4, low4;
                section (a1, a2, a3, joined (read, high), s0, s1, band4, low4, four);
                high = _mm_sub_pd (_mm_sub_pd (read, _mm_mul_pd (hpK, _mm256_castpd256_pd128 (band4))), _mm256_castpd256_pd128 (low4));

                section (lp2A1, lp2A2, lp2A3, lowOfFirst, f.lp20, f.lp21, band, low, two);
                emit (k - 2, low);
                lowOfFirst = _mm256_extractf128_pd (low4, 1);
            }

            f.hp0 = _mm256_castpd256_pd128 (s0);
            f.hp1 = _mm256_castpd256_pd128 (s1);
            f.lp10 = _mm256_extractf128_pd (s0, 1);
            f.lp11 = _mm256_extractf128_pd (s1, 1);
        }

        // The last two samples' remaining sections.
        section (lp1A1, lp1A2, lp1A3, high, f.lp10, f.lp11, band, low, two);
        const __m128d lowOfLast = low;
        section (lp2A1, lp2A2, lp2A3, lowOfFirst, f.lp20, f.lp21, band, low, two);
        emit (count - 2, low);
        section (lp2A1, lp2A2, lp2A3, lowOfLast, f.lp20, f.lp21, band, low, two);
        emit (count - 1, low);
    }

    // One unit's span a chunk at a time, in stages: first the LFO phase of each sample
    // (and, while the scale moves, its reach and offset), then two samples at a time
    // the tap LFOs and the read positions, then the writes, the reads and the filters.
    // Each sample meets the operations the sample by sample order gives it. The writes
    // go in before the reads when no read of the chunk reaches back to where a later
    // sample of the chunk writes; else each pair's two writes go in before its reads,
    // as in runInterleaved. Rings of fewer than 8 samples go through runInterleaved.
    template <Kernel::Output output, bool fixedScale>
    static VANTREL_AVX_INLINE void run (ChorusUnit& u, const float* x, float* outA, float* outB, int n) noexcept
    {
        if (u.ring.size < 8)
        {
            runInterleaved<output, fixedScale> (u, x, outA, outB, n);
            return;
        }

        Control control (u, fixedScale);
        alignas (32) double reads[spanChunk + 1][2];
        alignas (32) double fractions[spanChunk + 1][2];
        alignas (16) int32_t wholes[spanChunk + 1][2];
        double phases[spanChunk + 1];
        double reachOf[fixedScale ? 1 : spanChunk + 1], offsetOf[fixedScale ? 1 : spanChunk + 1];

        float* const d = control.d;
        const int mask = control.mask;
        const int size = control.size;
        const __m256d longest = _mm256_set1_pd ((double) (size - 4));
        __m256d reach = _mm256_set1_pd (control.reach);
        __m256d offset = _mm256_set1_pd (control.offset);
        __m128 lfo = control.lfo;
        const __m128 lfoSmoothing = control.lfoSmoothing;

        for (int start = 0; start < n; start += spanChunk)
        {
            const int count = n - start < spanChunk ? n - start : spanChunk;
            const int w0 = control.w;

            // Two samples a round, as the filters' loop.
            #pragma GCC unroll 2
            for (int k = 0; k < count; ++k)
            {
                phases[k] = control.phase;

                if (! fixedScale)
                {
                    control.stepScale();
                    reachOf[k] = control.reach;
                    offsetOf[k] = control.offset;
                }

                control.phase += control.step;

                if (control.phase >= 1.0)
                    control.phase -= floorOf (control.phase);
            }

            // A pair missing its second sample takes the phase after the chunk and the
            // first's reach there; nothing reads what it gives.
            phases[count] = control.phase;

            if (! fixedScale)
            {
                reachOf[count] = reachOf[count - 1];
                offsetOf[count] = offsetOf[count - 1];
            }

            __m256d furthest = _mm256_set1_pd (2.0);
            const __m128i sizes = _mm_set1_epi32 (size), masks = _mm_set1_epi32 (mask), two = _mm_set1_epi32 (2);
            __m128i position = _mm_add_epi32 (_mm_set1_epi32 (w0), _mm_setr_epi32 (0, 0, 1, 1));  // w0 + k for each lane's sample

            for (int k = 0; k < count; k += 2)
            {
                const __m128 targets = trianglesOfTwo (phases + k);
                const __m128 first = _mm_add_ps (lfo, _mm_mul_ps (_mm_sub_ps (targets, lfo), lfoSmoothing));
                const __m128 second = _mm_add_ps (first, _mm_mul_ps (_mm_sub_ps (_mm_movehl_ps (targets, targets), first), lfoSmoothing));
                lfo = k + 1 < count ? second : first;

                if (! fixedScale)
                {
                    reach = lanes (reachOf[k], reachOf[k + 1]);
                    offset = lanes (offsetOf[k], offsetOf[k + 1]);
                }

                const __m256d delay = delays (_mm_movelh_ps (first, second), reach, offset, longest);
                furthest = _mm256_max_pd (furthest, delay);

                const __m128i at = _mm_and_si128 (position, masks);
                position = _mm_add_epi32 (position, two);
                const __m256d e = _mm256_sub_pd (_mm256_cvtepi32_pd (_mm_add_epi32 (at, sizes)), delay);
                const __m128i whole = _mm256_cvttpd_epi32 (e);
                _mm_store_si128 (reinterpret_cast<__m128i*> (wholes[k]), whole);
                _mm256_store_pd (fractions[k], _mm256_sub_pd (e, _mm256_cvtepi32_pd (whole)));
            }

            const __m128d reachBack = _mm_max_pd (_mm256_castpd256_pd128 (furthest), _mm256_extractf128_pd (furthest, 1));
            const bool writesFirst = _mm_cvtsd_f64 (_mm_max_sd (reachBack, _mm_unpackhi_pd (reachBack, reachBack)))
                                   < (double) (size - count - 4);

            if (writesFirst)
            {
                const int run1 = count < size - w0 ? count : size - w0;
                writeRun (d, w0, x + start, run1);
                writeRun (d, 0, x + start + run1, count - run1);
            }

            for (int k = 0; k < count; k += 2)
            {
                if (! writesFirst)
                {
                    const int i = start + k;
                    d[(w0 + k) & mask] = std::isfinite (x[i]) ? x[i] : 0.0f;

                    if (k + 1 < count)
                        d[(w0 + k + 1) & mask] = std::isfinite (x[i + 1]) ? x[i + 1] : 0.0f;
                }

                const __m128i whole = _mm_load_si128 (reinterpret_cast<const __m128i*> (wholes[k]));
                _mm256_store_pd (reads[k], readRing (d, mask, whole, _mm256_load_pd (fractions[k])));
            }

            control.w = (w0 + count) & mask;

            // The filter states come in for the chunk's filters only: held over the stages
            // before, they would wait on the stack.
            Filters filters (u);
            runFilters<output> (filters, u, reads, start, count, x, outA, outB);
            filters.store (u);
        }

        control.lfo = lfo;
        control.finish (u, fixedScale, n, false);
    }

    // One unit's span, its samples' reads two at a time. The second sample's write comes
    // before the first sample's reads: a read reaches back at most size - 3 positions
    // (the delay stops at size - 4), so it never meets the next two positions, whose
    // samples are older by size - 1 and size - 2. Rings of fewer than 8 samples, whose
    // delays stop short of 2, take the samples one at a time.
    template <Kernel::Output output, bool fixedScale>
    static VANTREL_AVX_INLINE void runInterleaved (ChorusUnit& u, const float* x, float* outA, float* outB, int n) noexcept
    {
        Control control (u, fixedScale);
        Filters filters (u);
        alignas (32) double reads[spanChunk][2];
        const bool twoAtATime = control.size >= 8;
        const __m256d longest = _mm256_set1_pd ((double) (control.size - 4));
        __m256d reach = _mm256_set1_pd (control.reach);
        __m256d offset = _mm256_set1_pd (control.offset);

        for (int start = 0; start < n; start += spanChunk)
        {
            const int count = n - start < spanChunk ? n - start : spanChunk;
            int k = 0;

            if (twoAtATime)
            {
                for (; k + 1 < count; k += 2)
                {
                    control.write (x[start + k]);

                    if (! fixedScale)
                        control.stepScale();

                    const double reachFirst = control.reach, offsetFirst = control.offset;
                    const __m128 lfoFirst = control.stepLfo();
                    const double positionFirst = (double) (control.size + control.w);
                    control.advance();

                    control.write (x[start + k + 1]);

                    if (! fixedScale)
                    {
                        control.stepScale();
                        reach = lanes (reachFirst, control.reach);
                        offset = lanes (offsetFirst, control.offset);
                    }

                    const __m128 lfoBoth = _mm_movelh_ps (lfoFirst, control.stepLfo());
                    const __m256d e = _mm256_sub_pd (lanes (positionFirst, (double) (control.size + control.w)),
                                                     delays (lfoBoth, reach, offset, longest));
                    control.advance();

                    const __m128i whole = _mm256_cvttpd_epi32 (e);
                    const __m256d fraction = _mm256_sub_pd (e, _mm256_cvtepi32_pd (whole));
                    _mm256_store_pd (reads[k], readTaps (control.d, control.mask, control.d, control.mask, whole, fraction));
                }
            }

            for (; k < count; ++k)
                _mm_store_pd (reads[k], control.sample<fixedScale> (x[start + k]));

            filters.run<output> (u, reads, start, count, x, outA, outB);
        }

        control.finish (u, fixedScale, n);
        filters.store (u);
    }

    template <Kernel::Output output>
    static VANTREL_AVX_INLINE void span (ChorusUnit& u, const float* x, float* outA, float* outB, int n) noexcept
    {
        // A span's setting up costs more than a few single samples.
        if (n < fewestForSpan)
        {
            for (int i = 0; i < n; ++i)
            {
                const float in = x[i];
                float l, r;
                one (u, in, l, r);

                if (output == Kernel::stereo)
                {
                    outA[i] = l;
                    outB[i] = r;
                }
                else
                {
                    outA[i] = in + (l + r) * 0.5f;
                }
            }

            return;
        }

        if (Control::scaleIsFixed (u))
            run<output, true> (u, x, outA, outB, n);
        else
            run<output, false> (u, x, outA, outB, n);
    }

    //==========================================================================
    static VANTREL_AVX_INLINE __m256d coefficient (const ChorusUnit& a, const ChorusUnit& b, int lane) noexcept
    {
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_pd (a.sectionLanes[lane])), _mm_load_pd (b.sectionLanes[lane]), 1);
    }

    static VANTREL_AVX_INLINE __m256d state (const ChorusUnit& a, const ChorusUnit& b, int lane) noexcept
    {
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_load_pd (a.stateLanes[lane])), _mm_load_pd (b.stateLanes[lane]), 1);
    }

    static VANTREL_AVX_INLINE void storeState (ChorusUnit& a, ChorusUnit& b, int lane, __m256d value) noexcept
    {
        _mm_store_pd (a.stateLanes[lane], _mm256_castpd256_pd128 (value));
        _mm_store_pd (b.stateLanes[lane], _mm256_extractf128_pd (value, 1));
    }

    // Two units' spans side by side: unit a's taps in lanes 0 and 1, b's in 2 and 3.
    // outA and outB: a's left and right (stereo) or its mix; outC and outD the same for b.
    template <Kernel::Output output, bool fixedScale>
    static VANTREL_AVX_INLINE void runPair (ChorusUnit& unitA, const float* xa, float* outA, float* outB,
                                             ChorusUnit& unitB, const float* xb, float* outC, float* outD, int n) noexcept
    {
        Control a (unitA, fixedScale), b (unitB, fixedScale);

        // Both units' tap LFOs in one vector, each lane with its unit's smoothing.
        __m128 targets = _mm_movelh_ps (a.targets, b.targets);
        __m128 lfo = _mm_movelh_ps (a.lfo, b.lfo);
        const __m128 lfoSmoothing = _mm_movelh_ps (a.lfoSmoothing, b.lfoSmoothing);

        const __m256d longest = lanes ((double) (a.size - 4), (double) (b.size - 4));
        const __m256d gain = _mm256_set1_pd (ChorusUnit::tapGain);
        __m256d reach = lanes (a.reach, b.reach);
        __m256d offset = lanes (a.offset, b.offset);

        enum : int { hp = ChorusUnit::highPassLanes, lp1 = ChorusUnit::lowPass1Lanes, lp2 = ChorusUnit::lowPass2Lanes };
        const __m256d hpA1 = coefficient (unitA, unitB, hp + 0), hpA2 = coefficient (unitA, unitB, hp + 1);
        const __m256d hpA3 = coefficient (unitA, unitB, hp + 2), hpK = coefficient (unitA, unitB, ChorusUnit::highPassK);
        const __m256d lp1A1 = coefficient (unitA, unitB, lp1 + 0), lp1A2 = coefficient (unitA, unitB, lp1 + 1);
        const __m256d lp1A3 = coefficient (unitA, unitB, lp1 + 2);
        const __m256d lp2A1 = coefficient (unitA, unitB, lp2 + 0), lp2A2 = coefficient (unitA, unitB, lp2 + 1);
        const __m256d lp2A3 = coefficient (unitA, unitB, lp2 + 2);

        __m256d hp0 = state (unitA, unitB, 0), hp1 = state (unitA, unitB, 1);
        __m256d lp10 = state (unitA, unitB, 2), lp11 = state (unitA, unitB, 3);
        __m256d lp20 = state (unitA, unitB, 4), lp21 = state (unitA, unitB, 5);

        alignas (32) double reads[spanChunk][4];

        for (int start = 0; start < n; start += spanChunk)
        {
            const int count = n - start < spanChunk ? n - start : spanChunk;

            for (int k = 0; k < count; ++k)
            {
                a.write (xa[start + k]);
                b.write (xb[start + k]);

                if (! fixedScale)
                {
                    a.stepScale();
                    b.stepScale();
                    reach = lanes (a.reach, b.reach);
                    offset = lanes (a.offset, b.offset);
                }

                lfo = _mm_add_ps (lfo, _mm_mul_ps (_mm_sub_ps (targets, lfo), lfoSmoothing));
                const __m256d e = _mm256_sub_pd (lanes ((double) (a.size + a.w), (double) (b.size + b.w)),
                                                 delays (lfo, reach, offset, longest));
                const __m128i whole = _mm256_cvttpd_epi32 (e);
                const __m256d fraction = _mm256_sub_pd (e, _mm256_cvtepi32_pd (whole));
                _mm256_store_pd (reads[k], readTaps (a.d, a.mask, b.d, b.mask, whole, fraction));

                a.advancePosition();
                b.advancePosition();
                targets = trianglesOf (lanes (a.phase, b.phase));
            }

            for (int k = 0; k < count; ++k)
            {
                const __m256d read = _mm256_load_pd (reads[k]);

                __m256d hh = _mm256_sub_pd (read, hp1);
                const __m256d hpBand = _mm256_add_pd (_mm256_mul_pd (hpA1, hp0), _mm256_mul_pd (hpA2, hh));
                const __m256d hpLow = _mm256_add_pd (_mm256_add_pd (hp1, _mm256_mul_pd (hpA2, hp0)), _mm256_mul_pd (hpA3, hh));
                hp0 = _mm256_sub_pd (_mm256_add_pd (hpBand, hpBand), hp0);
                hp1 = _mm256_sub_pd (_mm256_add_pd (hpLow, hpLow), hp1);
                const __m256d high = _mm256_sub_pd (_mm256_sub_pd (read, _mm256_mul_pd (hpK, hpBand)), hpLow);

                hh = _mm256_sub_pd (high, lp11);
                const __m256d lp1Band = _mm256_add_pd (_mm256_mul_pd (lp1A1, lp10), _mm256_mul_pd (lp1A2, hh));
                const __m256d lp1Low = _mm256_add_pd (_mm256_add_pd (lp11, _mm256_mul_pd (lp1A2, lp10)), _mm256_mul_pd (lp1A3, hh));
                lp10 = _mm256_sub_pd (_mm256_add_pd (lp1Band, lp1Band), lp10);
                lp11 = _mm256_sub_pd (_mm256_add_pd (lp1Low, lp1Low), lp11);

                hh = _mm256_sub_pd (lp1Low, lp21);
                const __m256d lp2Band = _mm256_add_pd (_mm256_mul_pd (lp2A1, lp20), _mm256_mul_pd (lp2A2, hh));
                const __m256d lp2Low = _mm256_add_pd (_mm256_add_pd (lp21, _mm256_mul_pd (lp2A2, lp20)), _mm256_mul_pd (lp2A3, hh));
                lp20 = _mm256_sub_pd (_mm256_add_pd (lp2Band, lp2Band), lp20);
                lp21 = _mm256_sub_pd (_mm256_add_pd (lp2Low, lp2Low), lp21);

                const __m128 out = _mm256_cvtpd_ps (_mm256_mul_pd (lp2Low, gain));
                const int i = start + k;

                if (output == Kernel::stereo)
                {
                    _mm_store_ss (outA + i, out);
                    _mm_store_ss (outB + i, _mm_shuffle_ps (out, out, 1));
                    _mm_store_ss (outC + i, _mm_shuffle_ps (out, out, 2));
                    _mm_store_ss (outD + i, _mm_shuffle_ps (out, out, 3));
                }
                else
                {
                    // mixWet: x + (left + right) * 0.5, for a in lane 0 and b in lane 2
                    const __m128 sum = _mm_add_ps (out, _mm_shuffle_ps (out, out, _MM_SHUFFLE (2, 3, 0, 1)));
                    const __m128 in = _mm_setr_ps (xa[i], 0.0f, xb[i], 0.0f);
                    const __m128 mixed = _mm_add_ps (in, _mm_mul_ps (sum, _mm_set1_ps (0.5f)));
                    _mm_store_ss (outA + i, mixed);
                    _mm_store_ss (outC + i, _mm_movehl_ps (mixed, mixed));
                }
            }
        }

        a.targets = targets;
        a.lfo = lfo;
        b.targets = _mm_movehl_ps (targets, targets);
        b.lfo = _mm_movehl_ps (lfo, lfo);
        a.finish (unitA, fixedScale, n);
        b.finish (unitB, fixedScale, n);
        storeState (unitA, unitB, 0, hp0);
        storeState (unitA, unitB, 1, hp1);
        storeState (unitA, unitB, 2, lp10);
        storeState (unitA, unitB, 3, lp11);
        storeState (unitA, unitB, 4, lp20);
        storeState (unitA, unitB, 5, lp21);
    }

    // Two units with rings, n > 0.
    template <Kernel::Output output>
    static VANTREL_AVX_INLINE void spanPair (ChorusUnit& a, const float* xa, float* outA, float* outB,
                                              ChorusUnit& b, const float* xb, float* outC, float* outD, int n) noexcept
    {
        if (Control::scaleIsFixed (a) && Control::scaleIsFixed (b))
            runPair<output, true> (a, xa, outA, outB, b, xb, outC, outD, n);
        else
            runPair<output, false> (a, xa, outA, outB, b, xb, outC, outD, n);
    }

    //==========================================================================
    // One sample of two different units with rings of four samples or more, their taps
    // side by side as in runPair (a's in lanes 0 and 1, b's in 2 and 3) and their state
    // read and written in place as Kernel::one does: each lane meets one's operations for its tap.
    // Returns the four tap outputs (a's left and right, then b's).
    // x holds a's sample in lane 0, b's in lane 1.
    static VANTREL_AVX_INLINE __m128 onePair (ChorusUnit& a, ChorusUnit& b, __m128 x) noexcept
    {
        const auto& k = chorusConstants;

        // DelayRing::write of both samples, each limited as it does (non-finite to zero).
        const __m128 finite = _mm_cmple_ps (_mm_and_ps (x, _mm_castsi128_ps (vectorOf (k.floatMagnitude))), vectorOf (k.largestFloat));
        const __m128 kept = _mm_and_ps (x, finite);
        _mm_store_ss (a.ring.data + a.writeIndex, kept);
        _mm_store_ss (b.ring.data + b.writeIndex, _mm_shuffle_ps (kept, kept, 1));

        if (a.writeIndex >= a.ring.dirtyEnd)
            a.ring.dirtyEnd = a.writeIndex + 1;

        if (b.writeIndex >= b.ring.dirtyEnd)
            b.ring.dirtyEnd = b.writeIndex + 1;

        // Kernel::begin's delay offsets and reaches, as (offset a, reach a, offset b, reach b):
        // a unit whose scale and target are both one neither steps nor scales them (times
        // one would leave the same bits, so the product takes both units at once).
        __m256d reachOffset = _mm256_cvtps_pd (floatPairs (&a.delayOffset, &b.delayOffset));

        if (_mm256_movemask_pd (_mm256_cmp_pd (doublePairs (&a.scale, &b.scale), vectorOf (k.one), _CMP_NEQ_UQ)) != 0)
            reachOffset = _mm256_mul_pd (reachOffset, steppedScales (a, b));

        const __m256d offset = _mm256_permute_pd (reachOffset, 0x0);
        const __m256d reach = _mm256_permute_pd (reachOffset, 0xf);

        // Both units' triangle values (a's taps in lanes 0 and 1, b's in 2 and 3).
        const __m128 targets = trianglesOf (_mm256_blend_pd (_mm256_broadcast_sd (&a.lfoPhase), _mm256_broadcast_sd (&b.lfoPhase), 0xc));

        const __m128 previous = floatPairs (a.tapLfo, b.tapLfo);
        const __m128 smoothing = _mm_movelh_ps (_mm_set1_ps (a.lfoSmoothing), _mm_set1_ps (b.lfoSmoothing));
        const __m128 lfo = _mm_add_ps (previous, _mm_mul_ps (_mm_sub_ps (targets, previous), smoothing));
        Kernel::storePair (a.tapLfo, lfo);
        _mm_storeh_pi (reinterpret_cast<__m64*> (b.tapLfo), lfo);

        // DelayRing::locate on the four taps, then readAt: the check for points wrapping
        // round either ring's end made on all four at once.
        const __m128i rings = _mm_castps_si128 (floatPairs (reinterpret_cast<const float*> (&a.ring.size),
                                                            reinterpret_cast<const float*> (&b.ring.size)));  // size, mask of a, then of b
        const __m128i written = _mm_insert_epi32 (_mm_cvtsi32_si128 (a.writeIndex), b.writeIndex, 2);
        const __m128i masks = _mm_shuffle_epi32 (rings, _MM_SHUFFLE (3, 3, 1, 1));
        const __m256d longest = _mm256_cvtepi32_pd (_mm_sub_epi32 (_mm_shuffle_epi32 (rings, _MM_SHUFFLE (2, 2, 0, 0)),
                                                                   vectorOf (k.fourInt)));
        const __m256d e = _mm256_sub_pd (_mm256_cvtepi32_pd (_mm_shuffle_epi32 (_mm_add_epi32 (rings, written),
                                                                                _MM_SHUFFLE (2, 2, 0, 0))),
                                         delays (lfo, reach, offset, longest));
        const __m128i whole = _mm256_cvttpd_epi32 (e);
        const __m256d fraction = _mm256_sub_pd (e, _mm256_cvtepi32_pd (whole));
        const __m128i j = _mm_and_si128 (_mm_sub_epi32 (whole, vectorOf (k.oneInt)), masks);
        __m128 h4, l4, m4, o4;

        // (All but three positions of each ring leave the four points in a run.)
        if (__builtin_expect (_mm_movemask_ps (_mm_castsi128_ps (_mm_cmpgt_epi32 (j, _mm_sub_epi32 (masks, vectorOf (k.threeInt)))))
                              != 0, 0))
        {
            h4 = pointsFrom (a.ring, _mm_cvtsi128_si32 (j));
            l4 = pointsFrom (a.ring, _mm_extract_epi32 (j, 1));
            m4 = pointsFrom (b.ring, _mm_extract_epi32 (j, 2));
            o4 = pointsFrom (b.ring, _mm_extract_epi32 (j, 3));
        }
        else
        {
            h4 = _mm_loadu_ps (a.ring.data + (unsigned) _mm_cvtsi128_si32 (j));
            l4 = _mm_loadu_ps (a.ring.data + (unsigned) _mm_extract_epi32 (j, 1));
            m4 = _mm_loadu_ps (b.ring.data + (unsigned) _mm_extract_epi32 (j, 2));
            o4 = _mm_loadu_ps (b.ring.data + (unsigned) _mm_extract_epi32 (j, 3));
        }

        _MM_TRANSPOSE4_PS (h4, l4, m4, o4);
        const __m256d read = interpolate (h4, l4, m4, o4, fraction);

        // The usual pair, an oscillator's two units, shares its design (its key and rate):
        // each coefficient is then a whole vector of the first unit's lanes.
        const __m256d low = oneDesign (a, b) ? runSections<true> (a, b, read) : runSections<false> (a, b, read);

        // Kernel::end on both units, the ring positions stepped side by side.
        Kernel::stepPhase (a);
        Kernel::stepPhase (b);
        const __m128i next = _mm_and_si128 (_mm_add_epi32 (written, vectorOf (k.oneInt)), masks);
        a.writeIndex = _mm_cvtsi128_si32 (next);
        b.writeIndex = _mm_extract_epi32 (next, 2);
        return _mm256_cvtpd_ps (_mm256_mul_pd (low, vectorOf (k.tapGain)));
    }

    static VANTREL_AVX_INLINE bool oneDesign (const ChorusUnit& a, const ChorusUnit& b) noexcept
    {
        return _mm_movemask_pd (_mm_cmpeq_pd (_mm_load_pd (a.laneDesign), _mm_load_pd (b.laneDesign))) == 3;
    }

    // A coefficient lane of two units, a's in lanes 0 and 1, b's in 2 and 3.
    template <bool sameDesign>
    struct Coefficients
    {
        const ChorusUnit& a;
        const ChorusUnit& b;

        VANTREL_AVX_INLINE __m256d operator() (int lane) const noexcept
        {
            return sameDesign ? _mm256_loadu_pd (a.sectionLanes[lane]) : coefficient (a, b, lane);
        }
    };

    // onePair's tap filters on four reads, states read and written in place; the second low
    // pass's output.
    template <bool sameDesign>
    static VANTREL_AVX_INLINE __m256d runSections (ChorusUnit& a, ChorusUnit& b, __m256d read) noexcept
    {
        const Coefficients<sameDesign> c { a, b };

        enum : int { hp = ChorusUnit::highPassLanes, lp1 = ChorusUnit::lowPass1Lanes, lp2 = ChorusUnit::lowPass2Lanes };
        const Ops4 four;
        __m256d s0 = state (a, b, 0), s1 = state (a, b, 1), band, low;
        section (c (hp + 0), c (hp + 1), c (hp + 2), read, s0, s1, band, low, four);
        storeState (a, b, 0, s0);
        storeState (a, b, 1, s1);
        const __m256d high = _mm256_sub_pd (_mm256_sub_pd (read, _mm256_mul_pd (c (ChorusUnit::highPassK), band)), low);

        s0 = state (a, b, 2);
        s1 = state (a, b, 3);
        section (c (lp1 + 0), c (lp1 + 1), c (lp1 + 2), high, s0, s1, band, low, four);
        storeState (a, b, 2, s0);
        storeState (a, b, 3, s1);

        s0 = state (a, b, 4);
        s1 = state (a, b, 5);
        section (c (lp2 + 0), c (lp2 + 1), c (lp2 + 2), low, s0, s1, band, low, four);
        storeState (a, b, 4, s0);
        storeState (a, b, 5, s1);
        return low;
    }

    // Two neighbouring floats (or ints) of a in the low lanes, of b in the high ones: one
    // load each.
    static VANTREL_AVX_INLINE __m128 floatPairs (const float* a, const float* b) noexcept
    {
        return _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (a))),
                             reinterpret_cast<const __m64*> (b));
    }

    // Two neighbouring doubles of a in lanes 0 and 1, of b in 2 and 3.
    static VANTREL_AVX_INLINE __m256d doublePairs (const double* a, const double* b) noexcept
    {
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (a)), _mm_loadu_pd (b), 1);
    }

    // The four points from ring position j on, round the ring's end (a ring of at least
    // four samples): four of its last four and first four positions side by side. Inline,
    // with no call and no stack: onePair then keeps every value in registers it need not save.
    static VANTREL_AVX_INLINE __m128 pointsFrom (const DelayRing& ring, int j) noexcept
    {
        if (j <= ring.mask - 3)
            return _mm_loadu_ps (ring.data + j);

        const __m128i last = _mm_castps_si128 (_mm_loadu_ps (ring.data + ring.mask - 3));
        const __m128i first = _mm_castps_si128 (_mm_loadu_ps (ring.data));

        switch (j - (ring.mask - 3))
        {
            case 1:  return _mm_castsi128_ps (_mm_alignr_epi8 (first, last, 4));
            case 2:  return _mm_castsi128_ps (_mm_alignr_epi8 (first, last, 8));
            default: return _mm_castsi128_ps (_mm_alignr_epi8 (first, last, 12));
        }
    }

    // Kernel::begin's scale step on each unit that is not at one with its target, then
    // the scales as (a, a, b, b); a unit at one gives one.
    static VANTREL_AVX_INLINE __m256d steppedScales (ChorusUnit& a, ChorusUnit& b) noexcept
    {
        const auto step = [] (ChorusUnit& u)
        {
            if (u.scale != 1.0 || u.scaleTarget != 1.0)
            {
                u.scale += (u.scaleTarget - u.scale) * u.scaleSmoothing;

                if (std::abs (u.scaleTarget - u.scale) < 1.0e-9)
                    u.scale = u.scaleTarget;
            }
        };

        step (a);
        step (b);
        return lanes (a.scale, b.scale);
    }
};

namespace chorusWide
{
    // The single sample in its three-operand encodings (fewer register copies, no fused
    // multiply-add) with the floor's triangle values: the same bits.
    __attribute__ ((target ("avx"))) void stereoSampleWide (ChorusUnit& u, float x, float& l, float& r) noexcept
    {
        ChorusWideKernel::one (u, x, l, r);
    }

    __attribute__ ((target ("avx"))) float monoSampleWide (ChorusUnit& u, float x) noexcept
    {
        float l, r;
        ChorusWideKernel::one (u, x, l, r);
        return x + (l + r) * 0.5f;
    }

    __attribute__ ((target ("avx"))) void stereoSpanWide (ChorusUnit& u, const float* x, float* l, float* r, int n) noexcept
    {
        ChorusWideKernel::span<ChorusSpanKernel::stereo> (u, x, l, r, n);
    }

    __attribute__ ((target ("avx"))) void monoSpanWide (ChorusUnit& u, const float* x, float* out, int n) noexcept
    {
        ChorusWideKernel::span<ChorusSpanKernel::monoMix> (u, x, out, nullptr, n);
    }

    __attribute__ ((target ("avx"))) void stereoPairWide (ChorusUnit& a, const float* xa, float* la, float* ra,
                                                         ChorusUnit& b, const float* xb, float* lb, float* rb, int n) noexcept
    {
        ChorusWideKernel::spanPair<ChorusSpanKernel::stereo> (a, xa, la, ra, b, xb, lb, rb, n);
    }

    __attribute__ ((target ("avx"))) void monoPairWide (ChorusUnit& a, const float* xa, float* outA,
                                                       ChorusUnit& b, const float* xb, float* outB, int n) noexcept
    {
        ChorusWideKernel::spanPair<ChorusSpanKernel::monoMix> (a, xa, outA, nullptr, b, xb, outB, nullptr, n);
    }

    inline __attribute__ ((target ("avx"), always_inline)) void monoPairSample (ChorusUnit& a, float xa, float& outA,
                                                                               ChorusUnit& b, float xb, float& outB) noexcept
    {
        const __m128 x = _mm_unpacklo_ps (_mm_set_ss (xa), _mm_set_ss (xb));
        const __m128 out = ChorusWideKernel::onePair (a, b, x);

        // mixWet: x + (left + right) * 0.5, for a in lane 0 and b in lane 2 (lanes 1 and 3 unused)
        const __m128 sum = _mm_add_ps (out, _mm_shuffle_ps (out, out, _MM_SHUFFLE (2, 3, 0, 1)));
        const __m128 mixed = _mm_add_ps (_mm_unpacklo_ps (x, x), _mm_mul_ps (sum, _mm_load_ps (chorusConstants.halfFloat)));
        outA = _mm_cvtss_f32 (mixed);
        outB = _mm_cvtss_f32 (_mm_movehl_ps (mixed, mixed));
    }

    inline __attribute__ ((target ("avx"), always_inline)) void stereoMonoPairSample (ChorusUnit& a, float xa, float& la, float& ra,
                                                                                     ChorusUnit& b, float xb, float& outB) noexcept
    {
        const __m128 out = ChorusWideKernel::onePair (a, b, _mm_unpacklo_ps (_mm_set_ss (xa), _mm_set_ss (xb)));
        la = _mm_cvtss_f32 (out);
        ra = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));

        // mixWet: x + (left + right) * 0.5, for b in lanes 2 and 3
        const __m128 wet = _mm_movehl_ps (out, out);
        const __m128 sum = _mm_add_ss (wet, _mm_shuffle_ps (wet, wet, 1));
        outB = _mm_cvtss_f32 (_mm_add_ss (_mm_set_ss (xb), _mm_mul_ss (sum, _mm_load_ps (chorusConstants.halfFloat))));
    }

    __attribute__ ((target ("avx"))) void stereoMonoPairSampleWide (ChorusUnit& a, float xa, float& la, float& ra,
                                                                   ChorusUnit& b, float xb, float& outB) noexcept
    {
        stereoMonoPairSample (a, xa, la, ra, b, xb, outB);
    }

    // The voice's mid and side from a unit's two taps (processMidSide's last steps), given
    // the float sum and difference of the taps in lane 0 of each: x += sum * 0.5 and
    // side = difference * 0.5, in double.
    inline __attribute__ ((target ("avx"), always_inline)) void midSideOfLanes (__m128 sum, __m128 difference,
                                                                               double& x, double& side) noexcept
    {
        const __m128d halves = _mm_mul_pd (_mm_cvtps_pd (_mm_unpacklo_ps (sum, difference)), _mm_load_pd (chorusConstants.half));
        x += _mm_cvtsd_f64 (halves);
        _mm_storeh_pd (&side, halves);
    }

    inline __attribute__ ((target ("avx"), always_inline)) void midSideSample (ChorusUnit& u, double& x, double& side) noexcept
    {
        const __m128 out = ChorusWideKernel::Kernel::tapsWithTargets (u, (float) x, ChorusWideKernel::tapTriangles (u.lfoPhase));
        const __m128 swapped = _mm_permute_ps (out, _MM_SHUFFLE (2, 3, 0, 1));
        midSideOfLanes (_mm_add_ps (out, swapped), _mm_sub_ps (out, swapped), x, side);
    }

    inline __attribute__ ((target ("avx"), always_inline)) void midSideMonoPairSample (ChorusUnit& a, double& x, double& side,
                                                                                      ChorusUnit& b, double& partner) noexcept
    {
        // Both samples to float in one conversion (lanes 2 and 3 zero).
        const __m128 in = _mm_cvtpd_ps (_mm_loadh_pd (_mm_load_sd (&x), &partner));
        const __m128 out = ChorusWideKernel::onePair (a, b, in);

        // Neighbouring taps summed and differenced at once: a's left and right in lanes 0
        // and 1, b's in 2 and 3 (a float sum takes its operands either way round).
        const __m128 swapped = _mm_permute_ps (out, _MM_SHUFFLE (2, 3, 0, 1));
        const __m128 sum = _mm_add_ps (out, swapped);

        // mixWet: x + (left + right) * 0.5 for b, in lane 2
        const __m128 wet = _mm_add_ps (_mm_unpacklo_ps (in, in), _mm_mul_ps (sum, _mm_load_ps (chorusConstants.halfFloat)));
        midSideOfLanes (sum, _mm_sub_ps (out, swapped), x, side);
        partner = _mm_cvtss_f32 (_mm_movehl_ps (wet, wet));
    }
}


__attribute__ ((target ("avx"))) void ChorusUnit::mixWetPairWide (ChorusUnit& a, float xa, float& outA,
                                                                  ChorusUnit& b, float xb, float& outB) noexcept
{
    chorusWide::monoPairSample (a, xa, outA, b, xb, outB);
}

__attribute__ ((target ("avx"))) void ChorusUnit::processMidSideWide (ChorusUnit& u, double& x, double& side) noexcept
{
    chorusWide::midSideSample (u, x, side);
}

__attribute__ ((target ("avx"))) void ChorusUnit::processMidSideAndMixWetWide (ChorusUnit& a, double& x, double& side,
                                                                               ChorusUnit& b, double& partner) noexcept
{
    chorusWide::midSideMonoPairSample (a, x, side, b, partner);
}
#endif
