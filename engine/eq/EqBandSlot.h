#pragma once

#include "engine/support/Simd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// One equaliser band of a voice: its filter design (state-variable sections
// in trapezoidal form, or a one-pole section), the design it crossfades from
// after a change of type or slope, its settings, and the bypass and post
// crossfades. The twelve bands of a voice and the operations that need the
// voice's pitch and LFOs are in EqBank.

enum EqBandKind : int32_t
{
    eqKindBell = 0,
    eqKindBandPass = 1,
    eqKindLowShelf = 2,
    eqKindHighShelf = 3,
    eqKindHighPass = 4,
    eqKindLowPass = 5
};

enum EqSlope : int32_t
{
    eqSlope6dB = 0,
    eqSlope12dB = 1,
    eqSlope24dB = 2
};

// Band pass, high pass and low pass shape the signal at unit gain; the band's
// gain is applied as a plain level after the filter.
constexpr bool isPassKind (int32_t type) noexcept
{
    return type == eqKindBandPass || type == eqKindHighPass || type == eqKindLowPass;
}

// One state-variable section: from input x and the band b and low l outputs,
// y = m0 x + m1 b + m2 l.
struct EqSection
{
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double m0 = 1.0;
    double m1 = 0.0;
    double m2 = 0.0;

    double process (double x, double& s1, double& s2) const noexcept
    {
        const double h = x - s2;
        const double b = a1 * s1 + a2 * h;
        const double l = s2 + a2 * s1 + a3 * h;
        s1 = 2.0 * b - s1;
        s2 = 2.0 * l - s2;
        return m0 * x + m1 * b + m2 * l;
    }
};

#if VANTREL_SSE2
// EqSection::process on two channels side by side (the first in the low lane): the
// same operations in the same order. s1 and s2 hold each channel's two states.
inline __m128d processSectionPair (const EqSection& c, __m128d x, __m128d& s1, __m128d& s2) noexcept
{
    const __m128d h = _mm_sub_pd (x, s2);
    const __m128d b = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (c.a1), s1), _mm_mul_pd (_mm_set1_pd (c.a2), h));
    const __m128d l = _mm_add_pd (_mm_add_pd (s2, _mm_mul_pd (_mm_set1_pd (c.a2), s1)), _mm_mul_pd (_mm_set1_pd (c.a3), h));
    s1 = _mm_sub_pd (_mm_add_pd (b, b), s1);
    s2 = _mm_sub_pd (_mm_add_pd (l, l), s2);
    return _mm_add_pd (_mm_add_pd (_mm_mul_pd (_mm_set1_pd (c.m0), x), _mm_mul_pd (_mm_set1_pd (c.m1), b)),
                       _mm_mul_pd (_mm_set1_pd (c.m2), l));
}
#endif

// A complete band filter. Identity until designed.
struct EqDesign
{
    enum Form : int32_t
    {
        oneSection = 0,
        twoSections = 1,
        onePoleSection = 2
    };

    int32_t form = oneSection;
    int32_t designCode = -1;  // type * 3 + slope; -1 before the first design
    EqSection section1;
    EqSection section2;
    double onePole[3] { 0.0, 1.0, 0.0 };  // coefficient, input weight, low-pass weight

    int32_t type() const noexcept { return designCode >= 0 ? designCode / 3 : -1; }

    // states: 4 values (s1, s2 of each section; the one-pole uses the first).
    // Inline: it runs per band and sample.
    double process (double x, double* s) const noexcept
    {
        switch (form)
        {
            case onePoleSection:
            {
                const double v = (x - s[0]) * onePole[0];
                const double lp = s[0] + v;
                s[0] = lp + v;
                return lp * onePole[2] + x * onePole[1];
            }

            case twoSections:
                return section2.process (section1.process (x, s[0], s[1]), s[2], s[3]);

            default:
                return section1.process (x, s[0], s[1]);
        }
    }

    // process on two channels with their own states (16-byte aligned), the same
    // values as one after the other.
    void processPair (double x0, double x1, double* s0, double* s1, double& y0, double& y1) const noexcept
    {
#if VANTREL_SSE2
        if (form != onePoleSection)
        {
            const __m128d a = _mm_load_pd (s0), b = _mm_load_pd (s1);
            __m128d p = _mm_unpacklo_pd (a, b), q = _mm_unpackhi_pd (a, b);
            __m128d y = processSectionPair (section1, _mm_setr_pd (x0, x1), p, q);
            _mm_store_pd (s0, _mm_unpacklo_pd (p, q));
            _mm_store_pd (s1, _mm_unpackhi_pd (p, q));

            if (form == twoSections)
            {
                const __m128d c = _mm_load_pd (s0 + 2), d = _mm_load_pd (s1 + 2);
                p = _mm_unpacklo_pd (c, d);
                q = _mm_unpackhi_pd (c, d);
                y = processSectionPair (section2, y, p, q);
                _mm_store_pd (s0 + 2, _mm_unpacklo_pd (p, q));
                _mm_store_pd (s1 + 2, _mm_unpackhi_pd (p, q));
            }

            y0 = _mm_cvtsd_f64 (y);
            y1 = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
            return;
        }
#endif
        y0 = process (x0, s0);
        y1 = process (x1, s1);
    }
};

#if VANTREL_SSE2
// A design's coefficients, each in both lanes: the steps on two signals multiply by
// them every sample, so they are spread once per design.
struct EqPairCoefficients
{
    __m128d section1[6];  // a1, a2, a3, m0, m1, m2
    __m128d section2[6];
    __m128d onePole[3];   // coefficient, input weight, low-pass weight

    static EqPairCoefficients of (const EqDesign& d) noexcept
    {
        EqPairCoefficients k {};
        k.take (d);
        return k;
    }

    // Only what the design's form reads (bands are designed again often).
    void take (const EqDesign& d) noexcept
    {
        if (d.form == EqDesign::onePoleSection)
        {
            for (int i = 0; i < 3; ++i)
                onePole[i] = _mm_set1_pd (d.onePole[i]);
            return;
        }

        spread (section1, d.section1);
        if (d.form == EqDesign::twoSections)
            spread (section2, d.section2);
    }

private:
    static void spread (__m128d* to, const EqSection& c) noexcept
    {
        to[0] = _mm_set1_pd (c.a1);
        to[1] = _mm_set1_pd (c.a2);
        to[2] = _mm_set1_pd (c.a3);
        to[3] = _mm_set1_pd (c.m0);
        to[4] = _mm_set1_pd (c.m1);
        to[5] = _mm_set1_pd (c.m2);
    }
};

// A band's weight as the steps on two signals apply it: whether it weighs at all, and
// the weight as a double in both lanes.
struct EqPairWeight
{
    __m128d both = _mm_set1_pd (1.0);
    bool weighs = true;

    void take (float w) noexcept
    {
        both = _mm_set1_pd ((double) w);
        weighs = ! (w <= 0.0f);
    }
};
#endif

// Designs a band of type 0..5 and slope 0..2 centred at `frequency` Hz.
// Out-of-range or non-finite inputs are limited (q to 0.001..1000, the
// frequency to 1 Hz .. 0.49 fs, the gain to +-96 dB).
EqDesign designEqFilter (int32_t type, int32_t slope, double frequency, double sampleRate,
                         double gainDb, double q) noexcept;

// The filter states of one band at one place: the current design's four and
// the four of the design it crossfades from. Aligned so that the zero checks
// read them sixteen bytes at a time.
struct alignas (16) EqBandState
{
    double current[4] {};
    double old[4] {};

    void clear() noexcept { *this = {}; }

    // Every state exactly +0, as clear() leaves them.
    bool isZero() const noexcept;

    // The current states become the old ones; the current start from zero.
    void beginMorph() noexcept
    {
        for (int i = 0; i < 4; ++i)
        {
            old[i] = current[i];
            current[i] = 0.0;
        }
    }
};

// Every state of every given set exactly +0 (a -0 or any other bits count as set).
template <size_t n>
inline bool allStatesZero (const EqBandState* const (&sets)[n]) noexcept
{
#if VANTREL_SSE2
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();

    for (const auto* st : sets)
    {
        const auto* v = reinterpret_cast<const __m128i*> (st);
        a = _mm_or_si128 (a, _mm_or_si128 (_mm_load_si128 (v), _mm_load_si128 (v + 1)));
        b = _mm_or_si128 (b, _mm_or_si128 (_mm_load_si128 (v + 2), _mm_load_si128 (v + 3)));
    }

    return _mm_movemask_epi8 (_mm_cmpeq_epi8 (_mm_or_si128 (a, b), _mm_setzero_si128())) == 0xffff;
#else
    uint64_t bits = 0;

    for (const auto* st : sets)
        for (int i = 0; i < 4; ++i)
        {
            uint64_t a, b;
            std::memcpy (&a, &st->current[i], sizeof a);
            std::memcpy (&b, &st->old[i], sizeof b);
            bits |= a | b;
        }

    return bits == 0;
#endif
}

inline bool EqBandState::isZero() const noexcept
{
    const EqBandState* const self[] = { this };
    return allStatesZero (self);
}

struct EqBandSlot
{
    // State sets kept in the slot; the pre-equaliser states of the
    // oscillators live with the oscillators.
    enum StateSet : int
    {
        postChannel0 = 0,   // post places and the global equaliser, mid
        postChannel1 = 1,   // the same, side
        magmaChannel0 = 2,  // the "Magma" stage, mid (also a third post group)
        magmaChannel1 = 3,  // the "Magma" stage, side
        numStateSets = 4
    };

    EqDesign design;
    float offset = 0.0f;   // semitones, -48..120
    float gainDb = 0.0f;   // -48..48
    float q = 1.0f;        // 0.1..20
    int32_t type = eqKindBell;
    int32_t slope = eqSlope12dB;
    // The switches right after the design settings, and the level and rate next: what
    // the voice hands over and reads back each span lies together.
    bool bypass = false;
    bool post = false;
    float linearGain = 1.0f;
    double designRate = 0.0;
    EqDesign oldDesign;
    float morph = 1.0f;    // 0..1, from oldDesign to design (set through the slot's own calls)
    float designedGainDb = 0.0f;
    bool silentBell = false;       // the design is a bell at exactly 0 dB (kept with the design)
    bool silentAtRest = false;     // silentBell with no crossfade running (kept with both)
    bool plainAtRest = true;       // sounding with no crossfade running, not a pass type (kept with both)
    double modOffset = 0.0;        // semitones of KICK and hoover tracking
    double requestedOffset = 0.0;  // the last requested modOffset
    EqBandState states[numStateSets];
    float enableMix = 1.0f;  // follows bypass
    float postMix = 0.0f;    // follows post
    // Kept with the ramps and switches above by every call that moves them.
    bool rampsResting = true;  // no crossfade runs, enableMix and postMix sit at the switches' targets
    bool postInUse = false;    // post is on or its ramp has not yet reached 0
    float preWeightNow = 1.0f;   // preWeight() of the ramps as they are
    float postWeightNow = 0.0f;  // postWeight()
    // Counts the changes of what the voice hands over and reads back (offset .. post,
    // linearGain, designRate): a voice that saw the same count finds them as it left them.
    uint32_t handOverChanges = 0;
#if VANTREL_SSE2
    // The two weights as the steps on two signals read them (kept with the weights).
    EqPairWeight prePair;
    EqPairWeight postPair = postPairAtStart();
#endif

    // Stores the settings the parameter transfer hands over (limited to the
    // ranges the band accepts). Returns whether the band must be designed
    // again: a design setting changed or it was designed at another rate.
    bool setSettings (float newOffset, float newGainDb, float newQ, int32_t newType, int32_t newSlope,
                      bool newBypass, bool newPost, double voiceRate) noexcept
    {
        // The settings the slot holds already (each span hands them over again).
        // Only storeSettings writes them, within the limits, so the limits would
        // leave them as they are: nothing changes but the rate.
        if (sameFloat (newOffset, offset) && sameFloat (newGainDb, gainDb) && sameFloat (newQ, q) && newType == type
            && newSlope == slope)
        {
            setSwitches (newBypass, newPost);
            return ! (designRate == voiceRate);
        }

        return storeSettings (newOffset, newGainDb, newQ, newType, newSlope, newBypass, newPost, voiceRate);
    }

    // The bypass and post switches alone (their ramps follow in advanceRamps).
    void setSwitches (bool newBypass, bool newPost) noexcept
    {
        // Each span hands them over again, mostly as they were.
        if (newBypass == bypass && newPost == post)
            return;

        ++handOverChanges;
        bypass = newBypass;
        post = newPost;
        noteRamps();
    }

    // Takes a new design for the band's own type and slope. A change of type
    // or slope first moves the running states aside and crossfades from the
    // old design (returns true then, so that the caller moves the states it
    // keeps elsewhere too).
    bool applyDesign (double frequency, double sampleRate, float gain, float quality) noexcept;

    // Moves every state set's current states aside and restarts the crossfade.
    void morphState() noexcept;

    // A 0 dB bell with quiet states does nothing and is skipped; its states
    // are zeroed once no crossfade runs.
    bool skipsSilently (EqBandState& s) noexcept
    {
        // Zeroed already (the usual case, every sample): nothing to check or clear.
        if (silentAtRest && s.isZero())
            return true;

        if (! silentBell)
            return false;

        return quietStatesSkip (s);
    }

    // The filtered value at one place, without the band's level; while a
    // crossfade runs it blends from the old design. passGain is the band's
    // linear level (used to keep the old and new design at equal loudness
    // when one of them is a pass type).
    double filter (double x, EqBandState& s, double passGain) noexcept
    {
        const double y = design.process (x, s.current);
        return morph < 1.0f ? crossfadeFrom (y, x, s, passGain) : y;
    }

    // Bypass, post and crossfade ramps: one step of `step` (1 / (10 ms * fs)).
    void advanceRamps (float step) noexcept
    {
        // Ramps at their targets stay there.
        if (rampsAtTargets (step))
            return;

        moveRamps (step);
    }

    bool rampsAtTargets (float step) const noexcept { return rampsResting && step >= 0.0f; }

    // The ramps at their targets, no crossfade (a note on a silent voice).
    void snapRamps() noexcept;
    // The crossfade ends at once.
    void endMorph() noexcept
    {
        morph = 1.0f;
        noteRest();
        noteRamps();
    }

#if VANTREL_SSE2
    // design's coefficients as the steps on two signals read them, spread with each design:
    // the pair steps read them every sample, and a check per read for a design not yet
    // spread costs more than the spreads.
    const EqPairCoefficients& pairCoefficients() const noexcept { return pairDesign; }
#endif

    float preWeight() const noexcept { return preWeightNow; }
    float postWeight() const noexcept { return postWeightNow; }

    void clearStates() noexcept;

private:
    // rampsResting and postInUse from the ramps and switches as they are now.
    void noteRamps() noexcept
    {
        rampsResting = morph >= 1.0f && enableMix == (bypass ? 0.0f : 1.0f) && postMix == (post ? 1.0f : 0.0f);
        postInUse = post || postMix > 0.0f;
        preWeightNow = (1.0f - postMix) * enableMix;
        postWeightNow = postMix * enableMix;
#if VANTREL_SSE2
        prePair.take (preWeightNow);
        postPair.take (postWeightNow);
#endif
    }

    // silentAtRest and plainAtRest from the design and the crossfade as they are now.
    void noteRest() noexcept
    {
        silentAtRest = silentBell && morph >= 1.0f;
        plainAtRest = ! silentBell && morph >= 1.0f && ! isPassKind (design.type());
    }

#if VANTREL_SSE2
    EqPairCoefficients pairDesign = EqPairCoefficients::of (EqDesign {}); // kept with design

    static EqPairWeight postPairAtStart() noexcept
    {
        EqPairWeight w;
        w.take (0.0f);
        return w;
    }
#endif

    bool quietStatesSkip (EqBandState& s) noexcept;
    bool storeSettings (float newOffset, float newGainDb, float newQ, int32_t newType, int32_t newSlope,
                        bool newBypass, bool newPost, double voiceRate) noexcept;
    static bool sameFloat (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }
    // While a crossfade runs: the new design's y blended with the old design's.
    double crossfadeFrom (double y, double x, EqBandState& s, double passGain) noexcept;
    void moveRamps (float step) noexcept;
};
