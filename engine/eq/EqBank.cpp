#include "engine/eq/EqBank.h"

#include "engine/support/MappingFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/support/Simd.h"

namespace
{
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    // Kernels in their three-operand encodings where the processor has AVX: fewer
    // register copies, no fused multiply-add, the same bits.
    const bool wideEqKernels = processorHasAvx();
#endif

    // A requested offset is taken at once when it moved this far; smaller
    // moves wait until the request stops moving.
    constexpr double offsetThreshold = 0.05;

    float limitGain (float db) noexcept
    {
        return db < -48.0f ? -48.0f : (db > 48.0f ? 48.0f : db);
    }

    float dbToGain (double db) noexcept
    {
        return db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
    }

    bool isGlobal (int slot) noexcept { return slot >= EqBank::firstGlobalSlot; }
}

int EqBank::lfoOwner (int slot) const noexcept
{
    if (swap)
        return slot >= firstGlobalSlot && slot < numSlots ? slot - firstGlobalSlot : -1;

    return slot == 0 || slot == 3 || slot == 6 ? slot / bandsPerGroup : -1;
}

int EqBank::ownedSlot (int oscillator) const noexcept
{
    return swap ? firstGlobalSlot + oscillator : oscillator * bandsPerGroup;
}

bool EqBank::hasModulation (int o) const noexcept
{
    const EqLfoModulation& m = lfo[(size_t) o];

    if (m.movesShape())
        return true;

    return m.movesGain() && ! isPassKind (slots[(size_t) ownedSlot (o)].type);
}

float EqBank::bandGainDb (int slot) const noexcept
{
    const EqBandSlot& s = slots[(size_t) slot];
    const int o = lfoOwner (slot);

    if (o < 0 || ! lfo[(size_t) o].movesGain())
        return s.gainDb;

    const EqLfoModulation& m = lfo[(size_t) o];
    const double sum = m.gain1 * m.lfo1 + m.gain2 * m.lfo2;

    if (sum == 0.0 || ! std::isfinite (sum))
        return s.gainDb;

    return limitGain ((float) (s.gainDb + sum));
}

float EqBank::bandLinearGain (int slot) const noexcept
{
    const int o = lfoOwner (slot);

    if (o < 0 || ! lfo[(size_t) o].movesGain())
        return slots[(size_t) slot].linearGain;

    return dbToGain (bandGainDb (slot));
}

//==============================================================================
void EqBank::design (int slot, float offset, float gainDb, float q, const EqPitchContext& p) noexcept
{
    if (slot < 0 || slot >= numSlots || ! (p.sampleRate > 0.0))
        return;

    const double ref = p.referenceHz > 0.0 ? p.referenceHz : p.currentHz;

    if (! (ref > 0.0) || ! std::isfinite (ref))
        return;

    EqBandSlot& s = slots[(size_t) slot];
    const double semitones = offset + s.modOffset + p.stackDetune + p.bendSemitones;
    const double f = eqFrequencyFromOffset (ref, std::isfinite (semitones) ? semitones : 0.0,
                                            (unsigned int) s.type, p.sampleRate);

    if (s.applyDesign (f, p.sampleRate, gainDb, q))
    {
        morphRegistered (slot);
        restingRamps = false;
    }
}

void EqBank::redesign (int slot, const EqPitchContext& p) noexcept
{
    const EqBandSlot& s = slots[(size_t) slot];
    design (slot, s.offset, s.gainDb, s.q, p);
}

void EqBank::refresh (int slot, const EqPitchContext& p) noexcept
{
    if (slot < 0 || slot >= numSlots)
        return;

    const int o = lfoOwner (slot);

    if (o >= 0 && hasModulation (o))
    {
        applyModulation (o, p);
        return;
    }

    redesign (slot, p);

    if (o >= 0)
        dirty = true;
}

void EqBank::refreshAll (const EqPitchContext& p) noexcept
{
    for (int i = 0; i < numSlots; ++i)
        refresh (i, p);
}

void EqBank::applyModulation (int o, const EqPitchContext& p) noexcept
{
    const int slot = ownedSlot (o);
    const EqBandSlot& s = slots[(size_t) slot];
    const EqLfoModulation& m = lfo[(size_t) o];

    const double offset = s.offset + m.lfo2 * m.freq2 + m.lfo1 * m.freq1;
    const double q = s.q + m.lfo2 * m.q2 + m.lfo1 * m.q1;
    design (slot, (float) offset, bandGainDb (slot), (float) q, p);
    modulated[(size_t) o] = true;
}

void EqBank::updateModulation (const EqPitchContext& p) noexcept
{
    for (int o = 0; o < numOscillators; ++o)
    {
        if (hasModulation (o) || dirty)
        {
            applyModulation (o, p);
        }
        else if (modulated[(size_t) o])
        {
            redesign (ownedSlot (o), p);
            modulated[(size_t) o] = false;
        }
    }

    dirty = false;
}

void EqBank::setSwap (bool newSwap, const EqPitchContext& p) noexcept
{
    if (newSwap == swap)
        return;

    for (int o = 0; o < numOscillators; ++o)
    {
        if (! modulated[(size_t) o])
            continue;

        redesign (ownedSlot (o), p);
        dirty = true;
        modulated[(size_t) o] = false;
    }

    swap = newSwap;
}

uint32_t EqBank::trackPitchOffsets (const EqPitchTracking& t) noexcept
{
    const double kickOffset = t.kick > 0.0 && t.pitchEnvelopeValue > 0.0
                                ? t.pitchEnvelopeValue * t.pitchEnvAmount * t.kick
                                : 0.0;

    double oscOffset[numOscillators] {};
    double globalOffset = 0.0;

    if (t.hoover > 0.0)
    {
        double weighted = 0.0, weights = 0.0;

        for (int o = 0; o < numOscillators; ++o)
        {
            const auto& osc = t.oscillators[(size_t) o];

            if (! osc.sounding)
                continue;

            oscOffset[o] = (osc.sweep - 1.0) * t.hooverMode * t.hoover * t.hooverTrackAmount;

            if (! osc.bypassed)
            {
                weighted += oscOffset[o] * osc.level;
                weights += osc.level;
            }
        }

        globalOffset = weights != 0.0 ? weighted / weights : 0.0;
    }

    uint32_t moved = 0;

    for (int i = 0; i < numSlots; ++i)
    {
        EqBandSlot& s = slots[(size_t) i];
        double request = (isGlobal (i) ? globalOffset : oscOffset[i / bandsPerGroup]) + kickOffset;

        if (! std::isfinite (request))
            request = 0.0;

        const bool farEnough = std::abs (request - s.modOffset) > offsetThreshold;
        const bool settled = request != s.modOffset && request == s.requestedOffset;

        if (farEnough || settled)
        {
            s.modOffset = request;
            moved |= 1u << i;
        }

        s.requestedOffset = request;
    }

    return moved;
}

uint32_t EqBank::clearPitchOffsets() noexcept
{
    uint32_t moved = 0;

    for (int i = 0; i < numSlots; ++i)
    {
        EqBandSlot& s = slots[(size_t) i];

        if (s.modOffset != 0.0)
            moved |= 1u << i;

        s.modOffset = 0.0;
        s.requestedOffset = 0.0;
    }

    return moved;
}

void EqBank::startNote (bool fresh, const EqPitchContext& p) noexcept
{
    restingRamps = false;

    for (int i = 0; i < numSlots; ++i)
    {
        EqBandSlot& s = slots[(size_t) i];

        if (fresh)
        {
            s.clearStates();
            s.snapRamps();
        }

        redesign (i, p);

        if (lfoOwner (i) >= 0)
            dirty = true;

        if (fresh)
            s.endMorph();
    }
}

//==============================================================================
void EqBank::advanceSlotRamps (float step) noexcept
{
    for (auto& s : slots)
        s.advanceRamps (step);
}

void EqBank::checkRampsAtRest (float step) noexcept
{
    // Every slot, without a branch each: the usual answer is yes.
    bool resting = step >= 0.0f;
    for (const auto& s : slots)
        resting &= s.rampsResting;
    restingRamps = resting;
}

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

namespace
{
    // The design codes (type * 3 + slope) of band pass, high pass and low pass:
    // isPassKind of a design's type without the division.
    constexpr uint64_t passCodes = (7ull << (eqKindBandPass * 3)) | (7ull << (eqKindHighPass * 3))
                                 | (7ull << (eqKindLowPass * 3));
    static_assert (eqKindLowPass * 3 + eqSlope24dB < 63, "every design code fits the mask below its top bit");

    // A design code is -1 (no design yet) or below the mask's top bit: the low six bits
    // of -1 read that top bit, which is clear. One bit test, no range check.
    inline bool isPassCode (int32_t code) noexcept
    {
        return ((passCodes >> ((uint32_t) code & 63u)) & 1u) != 0;
    }

    // A 0 dB bell with no crossfade running: it skips silently while its states are zero.
    inline bool silentAtRest (const EqBandSlot& s) noexcept { return s.silentAtRest; }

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

inline double EqBank::runPostBand (int slot, double x, EqBandState& st) noexcept
{
    EqBandSlot& s = slots[(size_t) slot];

    // The filter runs at zero weight too: its states stay ready for a switch to post.
    const bool pass = isPassCode (s.design.designCode);
    const bool levelMatters = pass || (s.morph < 1.0f && isPassCode (s.oldDesign.designCode));
    const double g = levelMatters ? bandLinearGain (slot) : 1.0;
    double y = s.filter (x, st, g);
    const float w = s.postWeight();

    if (w <= 0.0f)
        return x;

    if (pass)
        y *= g;

    return x + (y - x) * w;
}

inline double EqBank::runPost (int slot, double x, EqBandState& st) noexcept
{
    if (slots[(size_t) slot].skipsSilently (st))
        return x;

    return runPostBand (slot, x, st);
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

//==============================================================================
void EqBank::clearSecondChannelStates() noexcept
{
    for (auto& s : slots)
    {
        s.states[EqBandSlot::postChannel1].clear();
        s.states[EqBandSlot::magmaChannel1].clear();
    }
}

void EqBank::clearMagmaSwitchStates() noexcept
{
    for (int i = 0; i < numSlots; ++i)
    {
        EqBandSlot& s = slots[(size_t) i];

        if (isGlobal (i))
        {
            s.states[EqBandSlot::magmaChannel0].clear();
            s.states[EqBandSlot::magmaChannel1].clear();
        }
        else
        {
            s.clearStates();
        }
    }
}

void EqBank::clearAllStates() noexcept
{
    for (auto& s : slots)
        s.clearStates();
}

bool EqBank::registerOscillatorStates (int o, OscEqStates* states) noexcept
{
    if (o < 0 || o >= numOscillators || states == nullptr)
        return false;

    auto& count = registeredCount[(size_t) o];

    for (int i = 0; i < count; ++i)
        if (registered[(size_t) o][(size_t) i] == states)
            return true;

    if (count >= maxRegisteredStates)
        return false;

    registered[(size_t) o][(size_t) count++] = states;
    return true;
}

void EqBank::morphRegistered (int slot) noexcept
{
    // An oscillator band lives at index b of its own oscillator's states; a
    // global band at 3 + b of every oscillator's.
    for (int o = 0; o < numOscillators; ++o)
    {
        int index;

        if (isGlobal (slot))
            index = bandsPerGroup + slot - firstGlobalSlot;
        else if (slot / bandsPerGroup == o)
            index = slot % bandsPerGroup;
        else
            continue;

        for (int i = 0; i < registeredCount[(size_t) o]; ++i)
            (*registered[(size_t) o][(size_t) i])[(size_t) index].beginMorph();
    }
}

//==============================================================================
float EqBank::fmCompensation (int o) const noexcept
{
    double sum = 0.0;

    for (int b = 0; b < 2 * bandsPerGroup; ++b)
    {
        const int slot = b < bandsPerGroup ? o * bandsPerGroup + b : firstGlobalSlot + b - bandsPerGroup;
        const EqBandSlot& s = slots[(size_t) slot];

        if (isPassKind (s.type))
            sum += (1.0 - s.postMix) * s.enableMix * bandGainDb (slot);
    }

    const double c = (sum < -48.0 ? -48.0 : (sum > 48.0 ? 48.0 : sum)) * 0.5;
    return (float) std::pow (10.0, c / 20.0);
}

double EqBank::preDcGain (int o) const noexcept
{
    double product = 1.0;

    for (int b = 0; b < 2 * bandsPerGroup; ++b)
    {
        const int slot = b < bandsPerGroup ? o * bandsPerGroup + b : firstGlobalSlot + b - bandsPerGroup;
        const EqBandSlot& s = slots[(size_t) slot];
        const double w = s.preWeight();
        double through = 1.0, dc = 1.0;

        switch (s.type)
        {
            case eqKindBandPass:
            case eqKindHighPass:  through = s.linearGain; dc = 0.0; break;
            case eqKindLowShelf:  dc = dbToGain (s.gainDb); break;
            case eqKindLowPass:   through = s.linearGain; break;
            default: break;
        }

        product *= ((through - 1.0) * w + 1.0) * ((dc - 1.0) * w + 1.0);
    }

    return product;
}
