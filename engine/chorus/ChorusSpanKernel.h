#pragma once

// The chorus's two-lane kernel and the steps it shares: the unit's own drivers
// (ChorusUnit.cpp) run it, and the AVX ones (ChorusUnitWide.cpp) build their four lanes
// on its steps.

#include "engine/chorus/ChorusConstants.h"
#include "engine/chorus/ChorusUnit.h"
#include "engine/support/Simd.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{
    // std::floor's bits for every input (zeros, NaN and infinities pass as they are,
    // as does any magnitude from 2^52 up, which holds no fraction), without a library
    // call: a call inside the per-sample loop would make it keep its registers on the stack.
    VANTREL_ALWAYS_INLINE double floorOf (double x) noexcept
    {
        if (! (std::abs (x) < 4503599627370496.0) || x == 0.0)
            return x;

        const auto whole = (double) (long long) x;   // toward zero
        return whole > x ? whole - 1.0 : whole;
    }

    // The triangle value of one tap at a phase.
    VANTREL_ALWAYS_INLINE float triangleAt (double phase) noexcept
    {
        phase -= floorOf (phase);
        return (float) (std::abs (phase - 0.5) * 4.0 - 1.0);
    }

#if VANTREL_SSE2
    // Two lanes of a constant of chorusConstants, read where it is used (see ChorusConstants.h).
    VANTREL_ALWAYS_INLINE __m128d pairOf (const double (&c)[4]) noexcept
    {
        return _mm_load_pd (c);
    }

    // Both taps' triangle values at an LFO phase, tap 0 in the low lane, lanes 2 and 3 zero.
    VANTREL_ALWAYS_INLINE __m128 tapTriangles (double lfoPhase) noexcept
    {
        // Inside the cycle (always, unless the phase was set from outside) the second tap's
        // phase wraps once at most: a compare instead of a floor, the same result.
        if (lfoPhase >= 0.0 && lfoPhase < 1.0)
        {
            const auto& k = chorusConstants;
            const __m128d one = pairOf (k.one);
            __m128d phase = _mm_add_pd (_mm_set1_pd (lfoPhase), _mm_setr_pd (0.0, 0.5));
            phase = _mm_sub_pd (phase, _mm_and_pd (_mm_cmpge_pd (phase, one), one));
            // |phase - 0.5| as a mask of every bit but the sign, which can be read in place
            const __m128d centred = _mm_and_pd (_mm_sub_pd (phase, pairOf (k.half)),
                                                _mm_castsi128_pd (_mm_load_si128 (reinterpret_cast<const __m128i*> (k.doubleMagnitude))));
            return _mm_cvtpd_ps (_mm_sub_pd (_mm_mul_pd (centred, pairOf (k.four)), one));
        }

        return _mm_setr_ps (triangleAt (lfoPhase + 0.0), triangleAt (lfoPhase + 0.5), 0.0f, 0.0f);
    }
#endif
}

#if VANTREL_SSE2
// The samples of a span one after another with the unit's state held in locals
// and registers, the two taps side by side (tap 0 in the low lane): per sample the
// same operations in the same order as the one-tap scalar forms, so the same bits.
struct ChorusSpanKernel
{
    enum Output { stereo, monoMix };

    // Samples whose reads a span works out before it filters them (on the stack).
    static constexpr int spanChunk = 64;

    // A pair of floats to and from the two low lanes (the upper two loaded as zero), as
    // one unaligned eight-byte move.
    static VANTREL_ALWAYS_INLINE __m128 loadPair (const float (&pair)[2]) noexcept
    {
        return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (pair)));
    }

    static VANTREL_ALWAYS_INLINE void storePair (float (&pair)[2], __m128 values) noexcept
    {
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (pair), _mm_castps_si128 (values));
    }

    // One sample, the unit's state read where it is used and written back at once
    // (the span loop's locals would not fit the registers for a single sample).
    // A single sample's write and the scale's step, giving the sample's delay offset and reach.
    static VANTREL_ALWAYS_INLINE void begin (ChorusUnit& u, float x, double& offset, double& reach) noexcept
    {
        u.ring.write (u.writeIndex, std::isfinite (x) ? x : 0.0f);

        // The scale's step and scaledReach in one test: a step that lands both scale and
        // target on one leaves the product times one, the same values.
        offset = u.delayOffset;
        reach = u.depth;

        // scale != 1 || scaleTarget != 1 as one compare of the two (side by side, see the
        // pair kernel's checks): unordered or unequal, as != is.
        if (_mm_movemask_pd (_mm_cmpneq_pd (_mm_loadu_pd (&u.scale), _mm_set1_pd (1.0))) != 0)
        {
            u.scale += (u.scaleTarget - u.scale) * u.scaleSmoothing;

            if (std::abs (u.scaleTarget - u.scale) < 1.0e-9)
                u.scale = u.scaleTarget;

            offset *= u.scale;
            reach *= u.scale;
        }
    }

    // A single sample's step of the LFO phase and the ring position.
    static VANTREL_ALWAYS_INLINE void end (ChorusUnit& u) noexcept
    {
        stepPhase (u);
        u.writeIndex = (u.writeIndex + 1) & u.ring.mask;
    }

    static VANTREL_ALWAYS_INLINE void stepPhase (ChorusUnit& u) noexcept
    {
        u.lfoPhase += u.lfoStep;

        if (u.lfoPhase >= 1.0)
            u.lfoPhase -= floorOf (u.lfoPhase);
    }

    static VANTREL_ALWAYS_INLINE void one (ChorusUnit& u, float x, float& outL, float& outR) noexcept
    {
        // Worked out here from the phase: keeping them for the next sample would cost a
        // check and their stores every sample. The kept pair (tapTargets at targetPhase)
        // is the spans' and stays true to its own phase.
        oneWithTargets (u, x, outL, outR, tapTriangles (u.lfoPhase));
    }

    // one, with the triangle values at u.lfoPhase given (the wide kernels' own form).
    static VANTREL_ALWAYS_INLINE void oneWithTargets (ChorusUnit& u, float x, float& outL, float& outR, __m128 targets) noexcept
    {
        const __m128 out = tapsWithTargets (u, x, targets);
        outL = _mm_cvtss_f32 (out);
        outR = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
    }

    // oneWithTargets' taps as (left, right) in the two low lanes, for callers that go on
    // working on them side by side.
    static VANTREL_ALWAYS_INLINE __m128 tapsWithTargets (ChorusUnit& u, float x, __m128 targets) noexcept
    {
        double offset, reach;
        begin (u, x, offset, reach);

        const __m128 lfo = _mm_add_ps (loadPair (u.tapLfo),
                                       _mm_mul_ps (_mm_sub_ps (targets, loadPair (u.tapLfo)), _mm_set1_ps (u.lfoSmoothing)));
        storePair (u.tapLfo, lfo);

        // DelayRing::locate on both taps: the delay limited to 2 .. size - 4 (a NaN to 2).
        const int size = u.ring.size;
        __m128d delay = _mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (lfo), _mm_set1_pd (reach)), _mm_set1_pd (offset));
        delay = _mm_min_pd (_mm_max_pd (delay, pairOf (chorusConstants.two)), _mm_set1_pd ((double) (size - 4)));

        const __m128d e = _mm_sub_pd (_mm_set1_pd ((double) (size + u.writeIndex)), delay);
        const __m128i whole = _mm_cvttpd_epi32 (e);
        const __m128d x1 = _mm_sub_pd (e, _mm_cvtepi32_pd (whole));

        const __m128d read = readTaps (u.ring.data, u.ring.mask, whole, x1);

        auto* const st = u.stateLanes;
        __m128d band, low;
        runSectionLanes (u.sectionLanes + ChorusUnit::highPassLanes, read, st + 0, band, low);
        const __m128d high = _mm_sub_pd (_mm_sub_pd (read, _mm_mul_pd (_mm_load_pd (u.sectionLanes[ChorusUnit::highPassK]), band)), low);
        runSectionLanes (u.sectionLanes + ChorusUnit::lowPass1Lanes, high, st + 2, band, low);
        runSectionLanes (u.sectionLanes + ChorusUnit::lowPass2Lanes, low, st + 4, band, low);

        const __m128 out = _mm_cvtpd_ps (_mm_mul_pd (low, pairOf (chorusConstants.tapGain)));
        end (u);
        return out;
    }

    // DelayRing::readAt on both taps at located positions (`whole` holds the two ring
    // positions, `fraction` the fractions): the four points of each, h l m o, as lanes
    // h0 h1 l0 l1 and m0 m1 o0 o1. Points that do not wrap round the ring's end (all but
    // three positions in the ring) load as one run each.
    static VANTREL_ALWAYS_INLINE __m128d readTaps (const float* d, int mask, __m128i whole, __m128d fraction) noexcept
    {
        const int i0 = _mm_cvtsi128_si32 (whole);
        const int i1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole, 1));
        const int j0 = (i0 - 1) & mask;
        const int j1 = (i1 - 1) & mask;
        __m128 hl, mo;

        if (j0 <= mask - 3 && j1 <= mask - 3)
        {
            const __m128 first = _mm_loadu_ps (d + j0);
            const __m128 second = _mm_loadu_ps (d + j1);
            hl = _mm_unpacklo_ps (first, second);
            mo = _mm_unpackhi_ps (first, second);
        }
        else
        {
            hl = _mm_setr_ps (d[j0], d[j1], d[i0 & mask], d[i1 & mask]);
            mo = _mm_setr_ps (d[(i0 + 1) & mask], d[(i1 + 1) & mask], d[(i0 + 2) & mask], d[(i1 + 2) & mask]);
        }

        const __m128d h = _mm_cvtps_pd (hl);
        const __m128d l = _mm_cvtps_pd (_mm_movehl_ps (hl, hl));
        const __m128d m = _mm_cvtps_pd (mo);
        const __m128d o = _mm_cvtps_pd (_mm_movehl_ps (mo, mo));

        const auto& k = chorusConstants;
        const __m128d half = pairOf (k.half);
        const __m128d c3 = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (l, m), pairOf (k.oneAndHalf)), _mm_mul_pd (_mm_sub_pd (o, h), half));
        const __m128d c2 = _mm_sub_pd (_mm_add_pd (_mm_sub_pd (h, _mm_mul_pd (pairOf (k.twoAndHalf), l)), _mm_add_pd (m, m)),
                                       _mm_mul_pd (half, o));
        const __m128d c1 = _mm_mul_pd (_mm_sub_pd (m, h), half);
        return _mm_add_pd (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (c3, fraction), c2), fraction), c1), fraction), l);
    }

    // One section on both taps: `coefficients` holds a1, a2, a3 in lane pairs, `states`
    // s1 and s2. h = x - s2, band = a1 s1 + a2 h, low = s2 + a2 s1 + a3 h, then
    // s1 = 2 band - s1, s2 = 2 low - s2.
    static VANTREL_ALWAYS_INLINE void runSectionLanes (const double (*coefficients)[4], __m128d x, double (*states)[2],
                                                       __m128d& band, __m128d& low) noexcept
    {
        const __m128d s0 = _mm_load_pd (states[0]);
        const __m128d s1 = _mm_load_pd (states[1]);
        const __m128d h = _mm_sub_pd (x, s1);
        band = _mm_add_pd (_mm_mul_pd (_mm_load_pd (coefficients[0]), s0), _mm_mul_pd (_mm_load_pd (coefficients[1]), h));
        low = _mm_add_pd (_mm_add_pd (s1, _mm_mul_pd (_mm_load_pd (coefficients[1]), s0)), _mm_mul_pd (_mm_load_pd (coefficients[2]), h));

        _mm_store_pd (states[0], _mm_sub_pd (_mm_add_pd (band, band), s0));
        _mm_store_pd (states[1], _mm_sub_pd (_mm_add_pd (low, low), s1));
    }

    // What a span steps sample by sample outside the filters: the ring position, the
    // scale, the LFO phase and the tap LFOs, held in locals for the span.
    struct Control
    {
        float* d;
        int mask, size, firstWrite, w;
        double scale, scaleTarget, scaleSmoothing, delayOffset, depth, offset, reach, phase, step;
        bool scaled;
        __m128 targets, lfo, lfoSmoothing;

        // `fixedScale`: the scale sits at its target (a finite smoothing keeps it there),
        // so the reach and offset hold for the whole span.
        static VANTREL_ALWAYS_INLINE bool scaleIsFixed (const ChorusUnit& u) noexcept
        {
            return u.scale == u.scaleTarget && std::isfinite (u.scaleSmoothing);
        }

        VANTREL_ALWAYS_INLINE Control (const ChorusUnit& u, bool fixedScale) noexcept
            : d (u.ring.data), mask (u.ring.mask), size (u.ring.size), firstWrite (u.writeIndex), w (u.writeIndex),
              scale (u.scale), scaleTarget (u.scaleTarget), scaleSmoothing (u.scaleSmoothing),
              delayOffset (u.delayOffset), depth (u.depth), offset (u.delayOffset), reach (u.depth),
              phase (u.lfoPhase), step (u.lfoStep), scaled (u.scale != 1.0 || u.scaleTarget != 1.0),
              targets (u.lfoPhase == u.targetPhase ? loadPair (u.tapTargets) : tapTriangles (u.lfoPhase)),
              lfo (loadPair (u.tapLfo)), lfoSmoothing (_mm_set1_ps (u.lfoSmoothing))
        {
            if (fixedScale && scaled)
            {
                // Each sample's step leaves the scale at its target.
                offset *= scaleTarget;
                reach *= scaleTarget;
            }
        }

        VANTREL_ALWAYS_INLINE void write (float in) noexcept { d[w] = std::isfinite (in) ? in : 0.0f; }

        // The scale's step; times one where it has just reached a target of one: the same values.
        VANTREL_ALWAYS_INLINE void stepScale() noexcept
        {
            if (scale != 1.0 || scaleTarget != 1.0)
            {
                scale += (scaleTarget - scale) * scaleSmoothing;

                if (std::abs (scaleTarget - scale) < 1.0e-9)
                    scale = scaleTarget;

                offset = delayOffset * scale;
                reach = depth * scale;
            }
        }

        VANTREL_ALWAYS_INLINE __m128 stepLfo() noexcept
        {
            lfo = _mm_add_ps (lfo, _mm_mul_ps (_mm_sub_ps (targets, lfo), lfoSmoothing));
            return lfo;
        }

        // The next sample's phase and ring position, then its triangle values.
        VANTREL_ALWAYS_INLINE void advancePosition() noexcept
        {
            phase += step;

            if (phase >= 1.0)
                phase -= floorOf (phase);

            w = (w + 1) & mask;
        }

        VANTREL_ALWAYS_INLINE void advance() noexcept
        {
            advancePosition();
            targets = tapTriangles (phase);
        }

        // One sample's write, steps and reads, both taps interpolated (DelayRing::locate
        // and readAt: the delay limited to 2 .. size - 4, a NaN to 2).
        template <bool fixedScale>
        VANTREL_ALWAYS_INLINE __m128d sample (float in) noexcept
        {
            write (in);

            if (! fixedScale)
                stepScale();

            __m128d delay = _mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (stepLfo()), _mm_set1_pd (reach)), _mm_set1_pd (offset));
            delay = _mm_min_pd (_mm_max_pd (delay, _mm_set1_pd (2.0)), _mm_set1_pd ((double) (size - 4)));

            const __m128d e = _mm_sub_pd (_mm_set1_pd ((double) (size + w)), delay);
            const __m128i whole = _mm_cvttpd_epi32 (e);
            const __m128d read = readTaps (d, mask, whole, _mm_sub_pd (e, _mm_cvtepi32_pd (whole)));
            advance();
            return read;
        }

        // `keepTargets`: store the triangle values at the phase left behind with it; a span
        // that does not work them out leaves the kept pair as it was (still true to its
        // own phase).
        VANTREL_ALWAYS_INLINE void finish (ChorusUnit& u, bool fixedScale, int n, bool keepTargets = true) noexcept
        {
            // DelayRing::write's bookkeeping: the highest position written.
            const int highest = n - 1 <= mask - firstWrite ? firstWrite + (n - 1) : mask;

            if (highest >= u.ring.dirtyEnd)
                u.ring.dirtyEnd = highest + 1;

            u.writeIndex = w;
            u.scale = fixedScale && scaled ? scaleTarget : scale;
            u.lfoPhase = phase;

            if (keepTargets)
            {
                u.targetPhase = phase;
                storePair (u.tapTargets, targets);
            }

            storePair (u.tapLfo, lfo);
        }
    };

    // The tap filters' states of both taps, held in registers for a span.
    struct Filters
    {
        __m128d hp0, hp1, lp10, lp11, lp20, lp21;

        VANTREL_ALWAYS_INLINE explicit Filters (const ChorusUnit& u) noexcept
            : hp0 (_mm_load_pd (u.stateLanes[0])), hp1 (_mm_load_pd (u.stateLanes[1])),
              lp10 (_mm_load_pd (u.stateLanes[2])), lp11 (_mm_load_pd (u.stateLanes[3])),
              lp20 (_mm_load_pd (u.stateLanes[4])), lp21 (_mm_load_pd (u.stateLanes[5]))
        {
        }

        VANTREL_ALWAYS_INLINE void store (ChorusUnit& u) const noexcept
        {
            _mm_store_pd (u.stateLanes[0], hp0);
            _mm_store_pd (u.stateLanes[1], hp1);
            _mm_store_pd (u.stateLanes[2], lp10);
            _mm_store_pd (u.stateLanes[3], lp11);
            _mm_store_pd (u.stateLanes[4], lp20);
            _mm_store_pd (u.stateLanes[5], lp21);
        }

        // The filters over a chunk's reads, then the outputs of samples start .. start + count - 1.
        template <Output output>
        VANTREL_ALWAYS_INLINE void run (const ChorusUnit& u, const double (*reads)[2], int start, int count,
                                        const float* x, float* outA, float* outB) noexcept
        {
            const auto& c = u.sectionLanes;
            const auto coefficient = [&c] (int lane) { return _mm_load_pd (c[lane]); };
            enum : int { hp = ChorusUnit::highPassLanes, lp1 = ChorusUnit::lowPass1Lanes, lp2 = ChorusUnit::lowPass2Lanes };
            const __m128d gain = _mm_set1_pd (ChorusUnit::tapGain);

            for (int k = 0; k < count; ++k)
            {
                const __m128d read = _mm_load_pd (reads[k]);

                // Each section: h = x - s2, band = a1 s1 + a2 h, low = s2 + a2 s1 + a3 h,
                // then s1 = 2 band - s1, s2 = 2 low - s2.
                __m128d hh = _mm_sub_pd (read, hp1);
                const __m128d hpBand = _mm_add_pd (_mm_mul_pd (coefficient (hp + 0), hp0), _mm_mul_pd (coefficient (hp + 1), hh));
                const __m128d hpLow = _mm_add_pd (_mm_add_pd (hp1, _mm_mul_pd (coefficient (hp + 1), hp0)), _mm_mul_pd (coefficient (hp + 2), hh));
                hp0 = _mm_sub_pd (_mm_add_pd (hpBand, hpBand), hp0);
                hp1 = _mm_sub_pd (_mm_add_pd (hpLow, hpLow), hp1);
                const __m128d high = _mm_sub_pd (_mm_sub_pd (read, _mm_mul_pd (coefficient (ChorusUnit::highPassK), hpBand)), hpLow);

                hh = _mm_sub_pd (high, lp11);
                const __m128d lp1Band = _mm_add_pd (_mm_mul_pd (coefficient (lp1 + 0), lp10), _mm_mul_pd (coefficient (lp1 + 1), hh));
                const __m128d lp1Low = _mm_add_pd (_mm_add_pd (lp11, _mm_mul_pd (coefficient (lp1 + 1), lp10)), _mm_mul_pd (coefficient (lp1 + 2), hh));
                lp10 = _mm_sub_pd (_mm_add_pd (lp1Band, lp1Band), lp10);
                lp11 = _mm_sub_pd (_mm_add_pd (lp1Low, lp1Low), lp11);

                hh = _mm_sub_pd (lp1Low, lp21);
                const __m128d lp2Band = _mm_add_pd (_mm_mul_pd (coefficient (lp2 + 0), lp20), _mm_mul_pd (coefficient (lp2 + 1), hh));
                const __m128d lp2Low = _mm_add_pd (_mm_add_pd (lp21, _mm_mul_pd (coefficient (lp2 + 1), lp20)), _mm_mul_pd (coefficient (lp2 + 2), hh));
                lp20 = _mm_sub_pd (_mm_add_pd (lp2Band, lp2Band), lp20);
                lp21 = _mm_sub_pd (_mm_add_pd (lp2Low, lp2Low), lp21);

                const __m128 out = _mm_cvtpd_ps (_mm_mul_pd (lp2Low, gain));
                const int i = start + k;

                if (output == stereo)
                {
                    _mm_store_ss (outA + i, out);
                    _mm_store_ss (outB + i, _mm_shuffle_ps (out, out, 1));
                }
                else
                {
                    // mixWet: x + (left + right) * 0.5
                    const __m128 sum = _mm_add_ss (out, _mm_shuffle_ps (out, out, 1));
                    _mm_store_ss (outA + i, _mm_add_ss (_mm_load_ss (x + i), _mm_mul_ss (sum, _mm_set_ss (0.5f))));
                }
            }
        }
    };

    // A chunk at a time: first every sample's write and reads (the LFO, the read
    // positions and the interpolation, none of which waits on the filters), then the
    // filters over the chunk's reads, whose only chain from sample to sample is their
    // own state. Each read still follows its own sample's write, so the ring holds
    // what it held for the sample by sample order.
    template <Output output, bool fixedScale>
    static VANTREL_ALWAYS_INLINE void run (ChorusUnit& u, const float* x, float* outA, float* outB, int n) noexcept
    {
        Control control (u, fixedScale);
        Filters filters (u);
        alignas (32) double reads[spanChunk][2];

        for (int start = 0; start < n; start += spanChunk)
        {
            const int count = n - start < spanChunk ? n - start : spanChunk;

            for (int k = 0; k < count; ++k)
                _mm_store_pd (reads[k], control.sample<fixedScale> (x[start + k]));

            filters.run<output> (u, reads, start, count, x, outA, outB);
        }

        control.finish (u, fixedScale, n);
        filters.store (u);
    }

    // A span of n > 0 samples on a unit with a ring.
    template <Output output>
    static VANTREL_ALWAYS_INLINE void span (ChorusUnit& u, const float* x, float* outA, float* outB, int n) noexcept
    {
        if (Control::scaleIsFixed (u))
            run<output, true> (u, x, outA, outB, n);
        else
            run<output, false> (u, x, outA, outB, n);
    }
};

 #if VANTREL_X86_DISPATCH
// The AVX drivers (ChorusUnitWide.cpp).
namespace chorusWide
{
    void stereoSampleWide (ChorusUnit& u, float x, float& l, float& r) noexcept;
    float monoSampleWide (ChorusUnit& u, float x) noexcept;
    void stereoSpanWide (ChorusUnit& u, const float* x, float* l, float* r, int n) noexcept;
    void monoSpanWide (ChorusUnit& u, const float* x, float* out, int n) noexcept;
    void stereoPairWide (ChorusUnit& a, const float* xa, float* la, float* ra,
                         ChorusUnit& b, const float* xb, float* lb, float* rb, int n) noexcept;
    void monoPairWide (ChorusUnit& a, const float* xa, float* outA,
                       ChorusUnit& b, const float* xb, float* outB, int n) noexcept;
    void stereoMonoPairSampleWide (ChorusUnit& a, float xa, float& la, float& ra,
                                   ChorusUnit& b, float xb, float& outB) noexcept;
}
 #endif
#endif
