#include "engine/eq/EqBankKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

// One sample at a time: a channel, or two side by side (two lanes, four with AVX).

namespace
{
    // The post-channel sets of a slot lie together: postChannel0, then postChannel1.
    static_assert (EqBandSlot::postChannel1 == EqBandSlot::postChannel0 + 1, "the two post sets lie together");
    constexpr int postSetBytes = 2 * (int) sizeof (EqBandState);
    constexpr int preSetBytes = (int) sizeof (OscEqStates);

#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    // The bits of the post sets of every slot and of the given pre-equaliser sets, or-ed
    // together in 32-byte steps: zero when every state is +0.
    __attribute__ ((target ("avx"), noinline)) bool stateBitsZeroWide (const std::array<EqBandSlot, EqBank::numSlots>& slots,
                                                                       const std::array<const OscEqStates*, EqBank::numOscillators>& pre) noexcept
    {
        __m256 bits = _mm256_setzero_ps();
        const auto orBytes = [&bits] (const void* p, int bytes) __attribute__ ((target ("avx")))
        {
            const auto* v = static_cast<const float*> (p);
            for (int i = 0; i < bytes / 4; i += 8)
                bits = _mm256_or_ps (bits, _mm256_loadu_ps (v + i));
        };

        for (const auto& s : slots)
            orBytes (&s.states[EqBandSlot::postChannel0], postSetBytes);

        for (const auto* st : pre)
            orBytes (st->data(), preSetBytes);

        return _mm256_testz_si256 (_mm256_castps_si256 (bits), _mm256_castps_si256 (bits)) != 0;
    }
#endif

    // The same in 16 or 8-byte steps.
    bool stateBitsZero (const std::array<EqBandSlot, EqBank::numSlots>& slots,
                        const std::array<const OscEqStates*, EqBank::numOscillators>& pre) noexcept
    {
#if VANTREL_SSE2
        __m128i bits = _mm_setzero_si128();
        const auto orBytes = [&bits] (const void* p, int bytes)
        {
            const auto* v = static_cast<const __m128i*> (p);
            for (int i = 0; i < bytes / 16; ++i)
                bits = _mm_or_si128 (bits, _mm_load_si128 (v + i));
        };
#else
        uint64_t bits = 0;
        const auto orBytes = [&bits] (const void* p, int bytes)
        {
            const auto* v = static_cast<const unsigned char*> (p);
            for (int i = 0; i < bytes; i += 8)
            {
                uint64_t b;
                std::memcpy (&b, v + i, sizeof b);
                bits |= b;
            }
        };
#endif

        for (const auto& s : slots)
            orBytes (&s.states[EqBandSlot::postChannel0], postSetBytes);

        for (const auto* st : pre)
            orBytes (st->data(), preSetBytes);

#if VANTREL_SSE2
        return _mm_movemask_epi8 (_mm_cmpeq_epi8 (bits, _mm_setzero_si128())) == 0xffff;
#else
        return bits == 0;
#endif
    }
}

bool EqBank::silentWithZeroStates (const std::array<const OscEqStates*, numOscillators>& pre) const noexcept
{
    bool silent = true;
    for (const auto& s : slots)
        silent &= s.silentAtRest;

    if (! silent)
        return false;

#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    if (wideEqKernels)
        return stateBitsZeroWide (slots, pre);
#endif

    return stateBitsZero (slots, pre);
}


// Three slots from `first` that would each be skipped silently on the given state set.
inline bool EqBank::silentGroup (int first, int set) const noexcept
{
    const auto& a = slots[(size_t) first];
    const auto& b = slots[(size_t) first + 1];
    const auto& c = slots[(size_t) first + 2];
    return silentAtRest (a) && silentAtRest (b) && silentAtRest (c)
           && allStatesZero ({ &a.states[set], &b.states[set], &c.states[set] });
}

// A 0 dB bell at rest with zero states skips itself (EqBandSlot::skipsSilently):
// a group of them passes its input through unchanged. The group check comes first,
// with the band-by-band work kept out of line so that the check stays short.
EqBank::PreResult EqBank::processOscEq (int o, double x, OscEqStates& states) noexcept
{
    const int first = o * bandsPerGroup;

#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    if (wideEqKernels)
        return oscEqWide (first, x, states);
#endif

    const double y = std::isfinite (x) ? x : 0.0;

    if (silentAtRest (slots[(size_t) first]) && silentAtRest (slots[(size_t) first + 1])
        && silentAtRest (slots[(size_t) first + 2]) && silentAtRest (slots[firstGlobalSlot])
        && silentAtRest (slots[firstGlobalSlot + 1]) && silentAtRest (slots[firstGlobalSlot + 2])
        && allStatesZero ({ &states[0], &states[1], &states[2], &states[3], &states[4], &states[5] }))
        return { y, 1.0 };

    return runOscEq (first, y, states);
}

namespace
{
    // A band that needs none of runPreBand's or runPost's cases: a silent bell at
    // rest with zero states (skipped), or a sounding band with no crossfade and no
    // level of its own to apply, mixed in at its pre or post weight. Returns false
    // for every other band, leaving x as it was. The filter runs at zero weight
    // too: its states stay ready for a switch between pre and post.
    template <bool post>
    inline bool runPlainBand (EqBandSlot& s, EqBandState& st, double& x) noexcept
    {
        if (s.silentAtRest)
            return st.isZero();

        if (! s.plainAtRest)
            return false;

        const double filtered = s.design.process (x, st.current);
        const float w = post ? s.postWeight() : s.preWeight();

        if (! (w <= 0.0f))
            x += (filtered - x) * w;

        return true;
    }

    inline bool runPlainPreBand (EqBandSlot& s, EqBandState& st, double& y) noexcept
    {
        return runPlainBand<false> (s, st, y);
    }

    inline bool runPlainPostBand (EqBandSlot& s, EqBandState& st, double& x) noexcept
    {
        return runPlainBand<true> (s, st, x);
    }
}

VANTREL_NOINLINE EqBank::PreResult EqBank::runOscEq (int first, double y, OscEqStates& states) noexcept
{
    PreResult r;

    // The six bands unrolled: the oscillator's three, then the three global ones.
    EqBandSlot* const own = slots.data() + first;
    EqBandSlot* const global = slots.data() + firstGlobalSlot;

    const auto band = [&] (EqBandSlot& s, int slot, EqBandState& st)
    {
        if (! runPlainPreBand (s, st, y))
            y = runPreBand (slot, y, st, r.gain);
    };

    band (own[0], first, states[0]);
    band (own[1], first + 1, states[1]);
    band (own[2], first + 2, states[2]);
    band (global[0], firstGlobalSlot, states[3]);
    band (global[1], firstGlobalSlot + 1, states[4]);
    band (global[2], firstGlobalSlot + 2, states[5]);

    r.signal = y;
    return r;
}

namespace
{
    // runPlainPreBand on two signals in their own states, the two side by side.
    inline bool runPlainPreBandPair (EqBandSlot& s, EqBandState& a, EqBandState& c, double& y0, double& y1) noexcept
    {
        if (s.silentAtRest)
            return allStatesZero ({ &a, &c });

        if (! s.plainAtRest)
            return false;

        double f0, f1;
        s.design.processPair (y0, y1, a.current, c.current, f0, f1);
        const float w = s.preWeight();

        if (! (w <= 0.0f))
        {
            y0 += (f0 - y0) * w;
            y1 += (f1 - y1) * w;
        }

        return true;
    }
}

#if VANTREL_SSE2
namespace
{
    // processSectionPair's state steps on a section's spread coefficients c (a1, a2, a3,
    // m0, m1, m2): s1 and s2 move on, b and l are the section's band and low outputs for
    // sectionPairOutput.
    inline void sectionPairStates (const __m128d* c, __m128d x, __m128d& s1, __m128d& s2, __m128d& b, __m128d& l) noexcept
    {
        const __m128d h = _mm_sub_pd (x, s2);
        b = _mm_add_pd (_mm_mul_pd (c[0], s1), _mm_mul_pd (c[1], h));
        l = _mm_add_pd (_mm_add_pd (s2, _mm_mul_pd (c[1], s1)), _mm_mul_pd (c[2], h));
        s1 = _mm_sub_pd (_mm_add_pd (b, b), s1);
        s2 = _mm_sub_pd (_mm_add_pd (l, l), s2);
    }

    inline __m128d sectionPairOutput (const __m128d* c, __m128d x, __m128d b, __m128d l) noexcept
    {
        return _mm_add_pd (_mm_add_pd (_mm_mul_pd (c[3], x), _mm_mul_pd (c[4], b)), _mm_mul_pd (c[5], l));
    }

    // The usual sounding band (no crossfade, no level of its own) on two signals
    // packed in one register, each in its own states: the operations of
    // EqDesign::process and of the weighing by w, lane by lane. At a weight of
    // zero only the states move: the filter's output would not be used.
    inline __m128d plainBandPair (const EqBandSlot& s, const EqPairWeight& w, EqBandState& a, EqBandState& c, __m128d y) noexcept
    {
        const EqPairCoefficients& k = s.pairCoefficients();
        const int32_t form = s.design.form;
        __m128d f;

        if (form == EqDesign::onePoleSection)
        {
            const __m128d s0 = _mm_setr_pd (a.current[0], c.current[0]);
            const __m128d v = _mm_mul_pd (_mm_sub_pd (y, s0), k.onePole[0]);
            const __m128d lp = _mm_add_pd (s0, v);
            const __m128d next = _mm_add_pd (lp, v);
            _mm_storel_pd (a.current, next);
            _mm_storeh_pd (c.current, next);

            if (! w.weighs)
                return y;

            f = _mm_add_pd (_mm_mul_pd (lp, k.onePole[2]), _mm_mul_pd (y, k.onePole[1]));
        }
        else
        {
            const __m128d sa = _mm_load_pd (a.current), sc = _mm_load_pd (c.current);
            __m128d p = _mm_unpacklo_pd (sa, sc), q = _mm_unpackhi_pd (sa, sc), b, l;
            sectionPairStates (k.section1, y, p, q, b, l);
            _mm_store_pd (a.current, _mm_unpacklo_pd (p, q));
            _mm_store_pd (c.current, _mm_unpackhi_pd (p, q));

            if (form == EqDesign::twoSections)
            {
                const __m128d between = sectionPairOutput (k.section1, y, b, l);
                const __m128d ta = _mm_load_pd (a.current + 2), tc = _mm_load_pd (c.current + 2);
                p = _mm_unpacklo_pd (ta, tc);
                q = _mm_unpackhi_pd (ta, tc);
                sectionPairStates (k.section2, between, p, q, b, l);
                _mm_store_pd (a.current + 2, _mm_unpacklo_pd (p, q));
                _mm_store_pd (c.current + 2, _mm_unpackhi_pd (p, q));

                if (! w.weighs)
                    return y;

                f = sectionPairOutput (k.section2, between, b, l);
            }
            else
            {
                if (! w.weighs)
                    return y;

                f = sectionPairOutput (k.section1, y, b, l);
            }
        }

        return _mm_add_pd (y, _mm_mul_pd (_mm_sub_pd (f, y), w.both));
    }
}
#endif

namespace
{
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    // allStatesZero in 32-byte steps, for the AVX-encoded steps (which inline it).
    template <size_t n>
    __attribute__ ((target ("avx"))) inline bool allStatesZeroWide (const EqBandState* const (&sets)[n]) noexcept
    {
        __m256 bits = _mm256_setzero_ps();

        for (const auto* st : sets)
        {
            const auto* v = reinterpret_cast<const float*> (st);
            bits = _mm256_or_ps (bits, _mm256_or_ps (_mm256_loadu_ps (v), _mm256_loadu_ps (v + 8)));
        }

        return _mm256_testz_si256 (_mm256_castps_si256 (bits), _mm256_castps_si256 (bits)) != 0;
    }
#endif

    template <bool wide, size_t n>
    inline bool statesZero (const EqBandState* const (&sets)[n]) noexcept
    {
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
        if constexpr (wide)
            return allStatesZeroWide (sets);
        else
#endif
            return allStatesZero (sets);
    }

    // EqBank::silentGroup on the three slots from `group`.
    template <bool wide>
    inline bool silentSlots (const EqBandSlot* group, int set) noexcept
    {
        return group[0].silentAtRest && group[1].silentAtRest && group[2].silentAtRest
               && statesZero<wide> ({ &group[0].states[set], &group[1].states[set], &group[2].states[set] });
    }

    // A band's step on a pair where it needs neither crossfade nor level: a silent bell
    // at rest with zero states passes the pair as it is; the usual sounding band runs
    // at its pre or post weight (the filter runs at zero weight too). False where the
    // band takes its full step.
    template <bool wide>
    inline bool steadyBandPair (EqBandSlot& s, bool post, EqBandState& a, EqBandState& c, __m128d& y) noexcept
    {
        if (s.silentAtRest)
            return statesZero<wide> ({ &a, &c });

        if (s.plainAtRest)
        {
            y = plainBandPair (s, post ? s.postPair : s.prePair, a, c, y);
            return true;
        }

        return false;
    }
}

// The pair steps run sample by sample; each call goes straight on to one of two
// copies of its body, as it is or in its AVX encoding (fewer register copies, no
// fused multiply-add, the same bits).
struct EqPairWide
{
    VANTREL_NOINLINE static void oscEqPairPlain (EqBank& bank, int o, double x0, double x1, OscEqStates& states0,
                                                    OscEqStates& states1, EqBank::PreResult& result0,
                                                    EqBank::PreResult& result1) noexcept
    {
        bank.oscEqPairBody<false> (o, x0, x1, states0, states1, result0, result1);
    }

    VANTREL_NOINLINE static void channelsOfGroupPlain (EqBank& bank, int first, double& mid, double& side, int set0) noexcept
    {
        bank.channelsOfGroupBody<false> (first, mid, side, set0);
    }

#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    // Whether steadyBandPair takes the band (without running it), the zero check of a
    // silent bell's states left to the caller: they go into `bits`, which must end up
    // all zero.
    __attribute__ ((target ("avx"))) static inline bool steady (const EqBandSlot& s, const EqBandState& a,
                                                                const EqBandState& c, __m256& bits) noexcept
    {
        if (s.silentAtRest)
        {
            const auto* va = reinterpret_cast<const float*> (&a);
            const auto* vc = reinterpret_cast<const float*> (&c);
            // One chain into `bits`: each half of each state set a single or.
            bits = _mm256_or_ps (bits, _mm256_loadu_ps (va));
            bits = _mm256_or_ps (bits, _mm256_loadu_ps (va + 8));
            bits = _mm256_or_ps (bits, _mm256_loadu_ps (vc));
            bits = _mm256_or_ps (bits, _mm256_loadu_ps (vc + 8));
            return true;
        }

        return s.plainAtRest;
    }

    __attribute__ ((target ("avx"))) static inline bool zeroBits (__m256 bits) noexcept
    {
        return _mm256_testz_si256 (_mm256_castps_si256 (bits), _mm256_castps_si256 (bits)) != 0;
    }

    // std::isfinite (x) ? x : 0.0 in each lane: a finite value is at most the largest in
    // magnitude, a NaN compares false, so the mask keeps the finite values' bits.
    __attribute__ ((target ("avx"))) static inline __m128d finitePair (__m128d x) noexcept
    {
        const __m128d magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        const __m128d largest = _mm_set1_pd (std::numeric_limits<double>::max());
        return _mm_and_pd (x, _mm_cmple_pd (_mm_and_pd (x, magnitude), largest));
    }

    // The usual sample first: every band of the group steady, worked out without a call
    // or any stack work; any other sample goes through the whole body. A band's check
    // reads only its own states, which the bands before it leave alone, so checking all
    // of them first decides as band by band would.
    __attribute__ ((target ("avx"), flatten, noinline)) static void oscEqPair (EqBank& bank, int o, double x0, double x1,
                                                                    OscEqStates& states0, OscEqStates& states1,
                                                                    EqBank::PreResult& result0, EqBank::PreResult& result1) noexcept
    {
        EqBandSlot* const own = bank.slots.data() + o * EqBank::bandsPerGroup;
        EqBandSlot* const global = bank.slots.data() + EqBank::firstGlobalSlot;

        __m256 bits = _mm256_setzero_ps();

        if (! (steady (own[0], states0[0], states1[0], bits) && steady (own[1], states0[1], states1[1], bits)
               && steady (own[2], states0[2], states1[2], bits) && steady (global[0], states0[3], states1[3], bits)
               && steady (global[1], states0[4], states1[4], bits) && steady (global[2], states0[5], states1[5], bits)
               && zeroBits (bits)))
            return oscEqPairFull (bank, o, x0, x1, states0, states1, result0, result1);

        // oscEqPairBody's steps for steady bands: no level to apply, so both gains stay one.
        __m128d y = finitePair (_mm_setr_pd (x0, x1));

        const auto band = [&y] (EqBandSlot& s, EqBandState& a, EqBandState& c)
        {
            if (! s.silentAtRest)
                y = plainBandPair (s, s.prePair, a, c, y);
        };

        band (own[0], states0[0], states1[0]);
        band (own[1], states0[1], states1[1]);
        band (own[2], states0[2], states1[2]);
        band (global[0], states0[3], states1[3]);
        band (global[1], states0[4], states1[4]);
        band (global[2], states0[5], states1[5]);

        result0 = { _mm_cvtsd_f64 (y), 1.0 };
        result1 = { _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y)), 1.0 };
    }

    __attribute__ ((target ("avx"), flatten, noinline)) static void oscEqPairFull (EqBank& bank, int o, double x0, double x1,
                                                                        OscEqStates& states0, OscEqStates& states1,
                                                                        EqBank::PreResult& result0, EqBank::PreResult& result1) noexcept
    {
        bank.oscEqPairBody<true> (o, x0, x1, states0, states1, result0, result1);
    }

    // The channels' steps of a group; with makeFinite each input is first made finite
    // (std::isfinite (x) ? x : 0.0), as the callers' own checks would.
    template <bool makeFinite>
    __attribute__ ((target ("avx"), always_inline)) static inline void groupPair (EqBank& bank, int first, double& mid,
                                                                                 double& side, int set0) noexcept
    {
        EqBandSlot* const g = bank.slots.data() + first;
        __m128d y = _mm_setr_pd (mid, side);

        if constexpr (makeFinite)
            y = finitePair (y);

        __m256 bits = _mm256_setzero_ps();
        const auto steadyBand = [set0, &bits] (const EqBandSlot& s)
        {
            const EqBandState* const st = s.states + set0;
            return steady (s, st[0], st[1], bits);
        };

        if (! (steadyBand (g[0]) && steadyBand (g[1]) && steadyBand (g[2]) && zeroBits (bits)))
        {
            if constexpr (makeFinite)
            {
                mid = _mm_cvtsd_f64 (y);
                side = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
            }

            return channelsOfGroupFull (bank, first, mid, side, set0);
        }

        // The steps read the flags and states again instead of keeping the checks' loads
        // in registers: the usual sample then saves no registers and sets up no frame.
        asm volatile ("" ::: "memory");

        // channelsOfGroupBody's steps for steady bands. Silent ones with zero states pass
        // both channels as they are, whether the group is quiet on both or not.
        const auto band = [&y, set0] (EqBandSlot& s)
        {
            if (! s.silentAtRest)
            {
                EqBandState* const st = s.states + set0;
                y = plainBandPair (s, s.postPair, st[0], st[1], y);
            }
        };

        band (g[0]);
        band (g[1]);
        band (g[2]);

        mid = _mm_cvtsd_f64 (y);
        side = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
    }

    __attribute__ ((target ("avx"), flatten, noinline)) static void channelsOfGroup (EqBank& bank, int first, double& mid,
                                                                          double& side, int set0) noexcept
    {
        groupPair<false> (bank, first, mid, side, set0);
    }

    // The same on inputs not yet made finite: the callers' checks and the group in one.
    __attribute__ ((target ("avx"), flatten, noinline)) static void finiteChannelsOfGroup (EqBank& bank, int first, double& mid,
                                                                                double& side, int set0) noexcept
    {
        groupPair<true> (bank, first, mid, side, set0);
    }

    // processGlobalEqPair with "Magma" on: the inputs made finite in place, the group run
    // on copies of them, its values left.
    __attribute__ ((target ("avx"), flatten, noinline)) static void globalMagmaPair (EqBank& bank, double& mid,
                                                                                  double& side) noexcept
    {
        const __m128d y = finitePair (_mm_setr_pd (mid, side));
        mid = _mm_cvtsd_f64 (y);
        side = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
        double m = mid, sd = side;
        groupPair<false> (bank, EqBank::firstGlobalSlot, m, sd, EqBandSlot::postChannel0);
    }

    __attribute__ ((target ("avx"), flatten, noinline)) static void channelsOfGroupFull (EqBank& bank, int first, double& mid,
                                                                                        double& side, int set0) noexcept
    {
        bank.channelsOfGroupBody<true> (first, mid, side, set0);
    }
#endif
};

#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
// processOscEq's group check and bands in the AVX encoding, the usual sample first:
// every band steady, as in EqPairWide::oscEqPair, runs inline with no call; any other
// sample goes through runOscEq. A band's check reads only its own states, which the
// bands before it leave alone, so checking all of them first decides as band by band
// would; an all-silent group comes out as its input, as the group check gives it.
__attribute__ ((target ("avx"), flatten, noinline)) EqBank::PreResult EqBank::oscEqWide (int first, double x,
                                                                                     OscEqStates& states) noexcept
{
    // std::isfinite (x) ? x : 0.0 in the register, without a branch.
    double y = _mm_cvtsd_f64 (EqPairWide::finitePair (_mm_set_sd (x)));
    EqBandSlot* const own = slots.data() + first;
    EqBandSlot* const global = slots.data() + firstGlobalSlot;

    const auto steady = [] (const EqBandSlot& s, const EqBandState& st, __m256& bits) __attribute__ ((target ("avx")))
    {
        if (s.silentAtRest)
        {
            const auto* v = reinterpret_cast<const float*> (&st);
            bits = _mm256_or_ps (bits, _mm256_loadu_ps (v));
            bits = _mm256_or_ps (bits, _mm256_loadu_ps (v + 8));
            return true;
        }

        return s.plainAtRest;
    };

    __m256 bits = _mm256_setzero_ps();

    if (! (steady (own[0], states[0], bits) && steady (own[1], states[1], bits) && steady (own[2], states[2], bits)
           && steady (global[0], states[3], bits) && steady (global[1], states[4], bits)
           && steady (global[2], states[5], bits) && EqPairWide::zeroBits (bits)))
        return runOscEq (first, y, states);

    // As in EqPairWide::groupPair: the steps read the flags again, no registers saved.
    asm volatile ("" ::: "memory");

    // runPlainPreBand's steps: no level to apply, so the gain stays one. The weight as the
    // pair steps keep it: its test and its double made once per ramp step, not per sample.
    const auto band = [&y] (EqBandSlot& s, EqBandState& st)
    {
        if (s.silentAtRest)
            return;

        const double filtered = s.design.process (y, st.current);

        if (s.prePair.weighs)
            y += (filtered - y) * _mm_cvtsd_f64 (s.prePair.both);
    };

    band (own[0], states[0]);
    band (own[1], states[1]);
    band (own[2], states[2]);
    band (global[0], states[3]);
    band (global[1], states[4]);
    band (global[2], states[5]);

    return { y, 1.0 };
}
#endif

void EqBank::processOscEqPair (int o, double x0, double x1, OscEqStates& states0, OscEqStates& states1,
                               PreResult& result0, PreResult& result1) noexcept
{
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    if (wideEqKernels)
        return EqPairWide::oscEqPair (*this, o, x0, x1, states0, states1, result0, result1);
#endif
    return EqPairWide::oscEqPairPlain (*this, o, x0, x1, states0, states1, result0, result1);
}

template <bool wide>
VANTREL_ALWAYS_INLINE void EqBank::oscEqPairBody (int o, double x0, double x1, OscEqStates& states0, OscEqStates& states1,
                                              PreResult& result0, PreResult& result1) noexcept
{
    // Every band goes as processOscEq's would on each signal; its whole-group check
    // is a shortcut to the same values (every band a silent bell at rest with zero
    // states, passing its input as it came).
    double y0 = std::isfinite (x0) ? x0 : 0.0;
    double y1 = std::isfinite (x1) ? x1 : 0.0;
    double gain0 = 1.0, gain1 = 1.0;
    const int first = o * bandsPerGroup;

#if VANTREL_SSE2
    __m128d y = _mm_setr_pd (y0, y1);

    // The six bands unrolled: the oscillator's three, then the three global ones.
    EqBandSlot* const own = slots.data() + first;
    EqBandSlot* const global = slots.data() + firstGlobalSlot;

    const auto band = [&] (EqBandSlot& s, int slot, EqBandState& a, EqBandState& c)
    {
        if (steadyBandPair<wide> (s, false, a, c, y))
            return;

        double v0 = _mm_cvtsd_f64 (y), v1 = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
        v0 = runPreBand (slot, v0, a, gain0);
        v1 = runPreBand (slot, v1, c, gain1);
        y = _mm_setr_pd (v0, v1);
    };

    band (own[0], first, states0[0], states1[0]);
    band (own[1], first + 1, states0[1], states1[1]);
    band (own[2], first + 2, states0[2], states1[2]);
    band (global[0], firstGlobalSlot, states0[3], states1[3]);
    band (global[1], firstGlobalSlot + 1, states0[4], states1[4]);
    band (global[2], firstGlobalSlot + 2, states0[5], states1[5]);

    y0 = _mm_cvtsd_f64 (y);
    y1 = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
#else
    EqBandSlot* const own = slots.data() + first;
    EqBandSlot* const global = slots.data() + firstGlobalSlot;

    for (int b = 0; b < bandsPerGroup; ++b)
    {
        EqBandState& a = states0[(size_t) b];
        EqBandState& c = states1[(size_t) b];

        if (! runPlainPreBandPair (own[b], a, c, y0, y1))
        {
            y0 = runPreBand (first + b, y0, a, gain0);
            y1 = runPreBand (first + b, y1, c, gain1);
        }
    }

    for (int b = 0; b < bandsPerGroup; ++b)
    {
        EqBandState& a = states0[(size_t) (bandsPerGroup + b)];
        EqBandState& c = states1[(size_t) (bandsPerGroup + b)];

        if (! runPlainPreBandPair (global[b], a, c, y0, y1))
        {
            y0 = runPreBand (firstGlobalSlot + b, y0, a, gain0);
            y1 = runPreBand (firstGlobalSlot + b, y1, c, gain1);
        }
    }
#endif

    result0 = { y0, gain0 };
    result1 = { y1, gain1 };
}

VANTREL_NOINLINE double EqBank::runPreBand (int slot, double y, EqBandState& st, double& gain) noexcept
{
    EqBandSlot& s = slots[(size_t) slot];

    if (s.skipsSilently (st))
        return y;

    const bool pass = isPassCode (s.design.designCode);
    const bool levelMatters = pass || (s.morph < 1.0f && isPassCode (s.oldDesign.designCode));
    const double g = levelMatters ? bandLinearGain (slot) : 1.0;
    const double filtered = s.filter (y, st, g);
    const float w = s.preWeight();

    if (w <= 0.0f)
        return y;

    y += (filtered - y) * w;

    if (pass)
        gain *= 1.0 + (g - 1.0) * w;

    return y;
}


double EqBank::processPostEq (int o, double x, int stateSet) noexcept
{
    const int set = stateSet >= 0 && stateSet < EqBandSlot::numStateSets ? stateSet : 0;

    if (! std::isfinite (x))
        x = 0.0;

    if (o < 0 || o >= numOscillators || silentGroup (o * bandsPerGroup, set))
        return x;

    return runPostGroup (o * bandsPerGroup, x, set);
}

double EqBank::processGlobalEq (double x, int channel, bool magma) noexcept
{
    const int set = channel != 0 ? EqBandSlot::postChannel1 : EqBandSlot::postChannel0;

    if (! std::isfinite (x))
        x = 0.0;

    if (silentGroup (firstGlobalSlot, set))
        return x;

    const double y = runPostGroup (firstGlobalSlot, x, set);
    return magma ? x : y;
}

VANTREL_NOINLINE double EqBank::runPostGroup (int first, double x, int set) noexcept
{
    EqBandSlot* const group = slots.data() + first;

    const auto band = [&] (EqBandSlot& s, int slot)
    {
        if (! runPlainPostBand (s, s.states[set], x))
            x = runPostOutOfLine (slot, x, s.states[set]);
    };

    band (group[0], first);
    band (group[1], first + 1);
    band (group[2], first + 2);
    return x;
}

VANTREL_NOINLINE double EqBank::runPostOutOfLine (int slot, double x, EqBandState& st) noexcept
{
    return runPost (slot, x, st);
}

void EqBank::processPostEqPair (int o, double& mid, double& side) noexcept
{
    runOscillatorPair (o, mid, side, EqBandSlot::postChannel0);
}

void EqBank::processMagmaPostEqPair (int o, double& mid, double& side) noexcept
{
    runOscillatorPair (o, mid, side, EqBandSlot::magmaChannel0);
}

void EqBank::runOscillatorPair (int o, double& mid, double& side, int set0) noexcept
{
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    if (wideEqKernels && o >= 0 && o < numOscillators)
        return EqPairWide::finiteChannelsOfGroup (*this, o * bandsPerGroup, mid, side, set0);
#endif

    if (! std::isfinite (mid))
        mid = 0.0;

    if (! std::isfinite (side))
        side = 0.0;

    if (o < 0 || o >= numOscillators)
        return;

    runChannelsOfGroup (o * bandsPerGroup, mid, side, set0);
}

// processGlobalEqMagma runs band by band without the group check; the check is a
// shortcut to the same values (every band would skip itself).
void EqBank::processGlobalEqMagmaPair (double& mid, double& side) noexcept
{
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    if (wideEqKernels)
        return EqPairWide::finiteChannelsOfGroup (*this, firstGlobalSlot, mid, side, EqBandSlot::magmaChannel0);
#endif

    if (! std::isfinite (mid))
        mid = 0.0;

    if (! std::isfinite (side))
        side = 0.0;

    runChannelsOfGroup (firstGlobalSlot, mid, side, EqBandSlot::magmaChannel0);
}

void EqBank::runChannelsOfGroup (int first, double& mid, double& side, int set0) noexcept
{
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    if (wideEqKernels)
        return EqPairWide::channelsOfGroup (*this, first, mid, side, set0);
#endif
    return EqPairWide::channelsOfGroupPlain (*this, first, mid, side, set0);
}

// Each channel's check reads only its own states, which the other channel's
// work leaves alone: checking both first decides as one after the other would.
template <bool wide>
VANTREL_ALWAYS_INLINE void EqBank::channelsOfGroupBody (int first, double& mid, double& side, int set0) noexcept
{
    const int set1 = set0 + 1;
    const bool quietMid = silentSlots<wide> (slots.data() + first, set0);
    const bool quietSide = silentSlots<wide> (slots.data() + first, set1);

    if (quietMid && quietSide)
        return;

    if (quietMid)
        side = runPostGroup (first, side, set1);
    else if (quietSide)
        mid = runPostGroup (first, mid, set0);
    else
        postGroupPairBody<wide> (first, mid, side, set0);
}

void EqBank::processGlobalEqPair (double& mid, double& side, bool magma) noexcept
{
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    if (wideEqKernels)
    {
        if (magma)
            return EqPairWide::globalMagmaPair (*this, mid, side);
        return EqPairWide::finiteChannelsOfGroup (*this, firstGlobalSlot, mid, side, EqBandSlot::postChannel0);
    }
#endif

    globalEqPairAside (mid, side, magma);
}

// Out of line: the calls above go straight on without the stack work this needs.
VANTREL_NOINLINE void EqBank::globalEqPairAside (double& mid, double& side, bool magma) noexcept
{
    if (! std::isfinite (mid))
        mid = 0.0;

    if (! std::isfinite (side))
        side = 0.0;

    double m = mid, sd = side;
    runChannelsOfGroup (firstGlobalSlot, m, sd, EqBandSlot::postChannel0);

    if (! magma)
    {
        mid = m;
        side = sd;
    }
}

template <bool wide>
VANTREL_ALWAYS_INLINE void EqBank::postGroupPairBody (int first, double& mid, double& side, int set0) noexcept
{
#if VANTREL_SSE2
    // Both channels packed in one register, the three bands unrolled.
    __m128d y = _mm_setr_pd (mid, side);

    EqBandSlot* const group = slots.data() + first;

    const auto band = [&] (EqBandSlot& s, int slot)
    {
        EqBandState& a = s.states[set0];
        EqBandState& b = s.states[set0 + 1];

        if (steadyBandPair<wide> (s, true, a, b, y))
            return;

        const ChannelPair r = runPostBandPair (slot, _mm_cvtsd_f64 (y), _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y)), set0);
        y = _mm_setr_pd (r.mid, r.side);
    };

    band (group[0], first);
    band (group[1], first + 1);
    band (group[2], first + 2);

    mid = _mm_cvtsd_f64 (y);
    side = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
#else
    double m = mid, sd = side;

    for (int slot = first; slot < first + bandsPerGroup; ++slot)
    {
        EqBandSlot& s = slots[(size_t) slot];
        EqBandState& a = s.states[set0];
        EqBandState& b = s.states[set0 + 1];

        if (s.silentAtRest)
        {
            if (allStatesZero ({ &a, &b }))
                continue;
        }
        else if (s.plainAtRest)
        {
            double y0, y1;
            s.design.processPair (m, sd, a.current, b.current, y0, y1);
            const float w = s.postWeight();

            if (! (w <= 0.0f))
            {
                m = m + (y0 - m) * w;
                sd = sd + (y1 - sd) * w;
            }

            continue;
        }

        const ChannelPair r = runPostBandPair (slot, m, sd, set0);
        m = r.mid;
        sd = r.side;
    }

    mid = m;
    side = sd;
#endif
}

VANTREL_NOINLINE EqBank::ChannelPair EqBank::runPostBandPair (int slot, double mid, double side, int set0) noexcept
{
    EqBandSlot& s = slots[(size_t) slot];
    EqBandState& a = s.states[set0];
    EqBandState& b = s.states[set0 + 1];

    const bool skipA = s.skipsSilently (a);
    const bool skipB = s.skipsSilently (b);

    if (skipA || skipB || s.morph < 1.0f)
    {
        // One channel alone, or a crossfade: band by band as the single calls do.
        if (! skipA)
            mid = runPostBand (slot, mid, a);

        if (! skipB)
            side = runPostBand (slot, side, b);

        return { mid, side };
    }

    // No crossfade: the level matters for pass types alone.
    const bool pass = isPassCode (s.design.designCode);
    const double g = pass ? bandLinearGain (slot) : 1.0;
    double y0, y1;
    s.design.processPair (mid, side, a.current, b.current, y0, y1);
    const float w = s.postWeight();

    if (w <= 0.0f)
        return { mid, side };

    if (pass)
    {
        y0 *= g;
        y1 *= g;
    }

    return { mid + (y0 - mid) * w, side + (y1 - side) * w };
}

double EqBank::processGlobalEqMagma (double x, int channel) noexcept
{
    const int set = channel != 0 ? EqBandSlot::magmaChannel1 : EqBandSlot::magmaChannel0;

    if (! std::isfinite (x))
        x = 0.0;

    for (int slot = firstGlobalSlot; slot < numSlots; ++slot)
        x = runPost (slot, x, slots[(size_t) slot].states[set]);

    return x;
}
