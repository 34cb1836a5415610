#pragma once

#include "engine/support/Simd.h"
#include "engine/delay/DelayRing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

// A two-tap stereo chorus: one ring, two reads moved by a triangle LFO half a
// cycle apart, each read band-limited (second-order high pass at 65 Hz, fourth
// order low pass at 6 kHz, both scaled with the key when key-tracked). A voice
// holds 18: six sets of one per oscillator, one set for each place the
// renderer runs an oscillator's chorus.
//
// Memory: the ring comes from the voice's VoiceDelayMemory; the unit uses only
// the part its current rate can reach (chorusRingLength), so a voice at the
// host rate touches a few kilobytes of a ring sized for sixteen times that.

// One state-variable section of the tap filters.
struct ChorusSection
{
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double k = 0.0;
};

// Section for a frequency (limited to 1 Hz .. 0.45 fs) and a q.
ChorusSection designChorusSvf (double frequency, double q, double sampleRate) noexcept;

// Ring length a voice rate needs: the longest tap reach (13.09 ms: delay plus
// depth at the largest key-tracking scale) plus the interpolation margin.
int chorusRingLength (double sampleRate) noexcept;

struct ChorusUnit
{
    // Output level of each tap.
    static constexpr double tapGain = 0.9616652;

    DelayRing ring;
    int writeIndex = 0;
    bool enabled = false;       // the oscillator's "chorus" switch
    bool inUse = false;         // mixWet ran on the previous call (beside `enabled`: runsOn reads both at once)
    float lfoRate = 0.0f;       // Hz, written by the processor every block
private:
    float designedLfoRate = 0.0f; // designedFrom's LFO rate as the float it came from, beside lfoRate
public:
    double lfoPhase = 0.0;      // 0..1
    double lfoStep = 0.0;       // phase per sample
    float delayOffset = 0.0f;   // samples
    float depth = 0.0f;         // samples
    float tapLfo[2] {};
    float lfoSmoothing = 1.0f;

    // One tap's filter states (s1, s2 of each section).
    struct TapState
    {
        double highPass[2] {};
        double lowPass1[2] {};
        double lowPass2[2] {};
    };
    TapState tapState (int tap) const noexcept;

    ChorusSection highPass, lowPass1, lowPass2;
    double designRate = 0.0;
    double scale = 1.0;
    double scaleTarget = 1.0;
    double scaleSmoothing = 1.0;
    bool fresh = true;          // the next coefficient update jumps scale to its target
    double keyRatio = 1.0;      // the key ratio the filters were designed for
    // What the last coefficient update read besides the rate and key ratio: an
    // update with the same inputs leaves every coefficient as it is.
    bool coefficientsCurrent = false;
    double coefficientKeyedRate = 0.0;
    float coefficientLfoRate = 0.0f;

    ChorusUnit() = default;
    // The ring is a view of memory owned by the voice: never copy a unit.
    ChorusUnit (const ChorusUnit&) = delete;
    ChorusUnit& operator= (const ChorusUnit&) = delete;

    bool hasBuffer() const noexcept { return ring.hasBuffer(); }

    // Takes a ring of `samples` zero samples and returns every state to its
    // initial value (the processor's buffer sizing).
    void attachBuffer (float* memory, int samples) noexcept;

    // Empty ring, write position 0, tap LFOs and filters zeroed, scale at its
    // target, fresh.
    void reset() noexcept;
    // Note start and rate change: ring and filters zeroed, scale at its
    // target, fresh; the write position and tap LFOs run on.
    void clearSignal() noexcept;

    // Per block. sampleRate: the voice rate; keyRatio: note frequency over
    // 65.41 Hz; keyTracked: "choruskt"; keyedRate: the key-tracked LFO rate
    // from the processor (0 or less when the LFO is not key-tracked).
    void updateCoefficients (double sampleRate, double keyRatio, bool keyTracked, double keyedRate) noexcept;

    // What updateCoefficients designs from, worked out of its arguments once for any
    // number of units; and whether it would leave this unit exactly as it is.
    struct CoefficientInputs
    {
        double keyScale;  // the ratio the filters and delays scale by
        double keyedRate; // the key-tracked LFO rate within its limits, or -1
    };
    static CoefficientInputs coefficientInputs (double keyRatio, bool keyTracked, double keyedRate) noexcept
    {
        const double keyed = keyedRate * keyRatio;
        return { keyTracked && keyRatio > 0.0 ? keyRatio : 1.0,
                 keyedRate > 0.0 && keyRatio > 0.0 ? (keyed < 0.001 ? 0.001 : (keyed > 1000.0 ? 1000.0 : keyed)) : -1.0 };
    }
    bool designCurrentFor (double sampleRate, const CoefficientInputs& in) const noexcept
    {
        return coefficientsCurrent && sampleRate == designRate && in.keyScale == keyRatio
               && in.keyedRate == coefficientKeyedRate && lfoRate == coefficientLfoRate;
    }
    // Run for every unit every span: the four inputs in one comparison against
    // designedFrom, which holds them only while the design is current.
    bool updateChangesNothing (double sampleRate, const CoefficientInputs& in) const noexcept
    {
        if (fresh)
            return false;

#if VANTREL_SSE2
        const __m128d rates = _mm_cmpeq_pd (_mm_load_pd (designedFrom), _mm_setr_pd (sampleRate, in.keyScale));
        const __m128d keyed = _mm_cmpeq_pd (_mm_load_pd (designedFrom + 2), _mm_setr_pd ((double) lfoRate, in.keyedRate));
        return _mm_movemask_pd (_mm_and_pd (rates, keyed)) == 3;
#else
        return sampleRate == designedFrom[0] && in.keyScale == designedFrom[1] && (double) lfoRate == designedFrom[2]
               && in.keyedRate == designedFrom[3];
#endif
    }

    // updateChangesNothing for every unit of `sets`, unit o of each set with in[o], as one
    // chain of comparisons and a single test: false where any unit would change. (A fresh
    // unit holds no design inputs, so the comparisons alone hear it.)
    template <size_t perSet, size_t numSets>
    VANTREL_FORCE_INLINE // into callers built for wider instruction sets too
    static bool nothingToUpdate (const std::array<std::array<ChorusUnit, perSet>, numSets>& sets,
                                 const std::array<CoefficientInputs, perSet>& in, double sampleRate) noexcept
    {
#if VANTREL_SSE2
        __m128d rates[perSet], keyed[perSet];
        for (size_t o = 0; o < perSet; ++o)
        {
            rates[o] = _mm_setr_pd (sampleRate, in[o].keyScale);
            keyed[o] = _mm_setr_pd (0.0, in[o].keyedRate);
        }

        __m128d same = _mm_castsi128_pd (_mm_set1_epi32 (-1));
        for (const auto& set : sets)
            for (size_t o = 0; o < perSet; ++o)
            {
                const ChorusUnit& u = set[o];
                const __m128d lfoAndKeyed = _mm_cvtss_sd (keyed[o], _mm_load_ss (&u.lfoRate));
                same = _mm_and_pd (same, _mm_and_pd (_mm_cmpeq_pd (_mm_load_pd (u.designedFrom), rates[o]),
                                                     _mm_cmpeq_pd (_mm_load_pd (u.designedFrom + 2), lfoAndKeyed)));
            }

        return _mm_movemask_pd (same) == 3;
#else
        for (const auto& set : sets)
            for (size_t o = 0; o < perSet; ++o)
                if (! set[o].updateChangesNothing (sampleRate, in[o]))
                    return false;
        return true;
#endif
    }

    // Every unit's LFO rate equals the one its design holds, the floats compared as the
    // design checks compare them: four units' (lfoRate, designedLfoRate) per comparison.
    template <size_t perSet, size_t numSets>
    static bool lfoRatesAsDesigned (const std::array<std::array<ChorusUnit, perSet>, numSets>& sets) noexcept
    {
        constexpr size_t count = perSet * numSets;
        const auto unit = [&sets] (size_t k) -> const ChorusUnit& { return sets[k / perSet][k % perSet]; };
#if VANTREL_SSE2
        // Two units' rate pairs in one register (the last unit stands in past the end).
        const auto pairs = [&unit] (size_t k) -> __m128
        {
            const size_t next = k + 1 < count ? k + 1 : count - 1;
            return _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (reinterpret_cast<const double*> (&unit (k).lfoRate)),
                                                reinterpret_cast<const double*> (&unit (next).lfoRate)));
        };

        __m128 same = _mm_castsi128_ps (_mm_set1_epi32 (-1));
        #pragma GCC unroll 32
        for (size_t k = 0; k < count; k += 4)
        {
            const __m128 ab = pairs (k);
            const __m128 cd = k + 2 < count ? pairs (k + 2) : ab;
            same = _mm_and_ps (same, _mm_cmpeq_ps (_mm_shuffle_ps (ab, cd, _MM_SHUFFLE (2, 0, 2, 0)),
                                                   _mm_shuffle_ps (ab, cd, _MM_SHUFFLE (3, 1, 3, 1))));
        }
        return _mm_movemask_ps (same) == 15;
#else
        for (size_t k = 0; k < count; ++k)
            if (! (unit (k).lfoRate == unit (k).designedLfoRate))
                return false;
        return true;
#endif
    }

    // Adds one to *counter at every change of the design inputs held (a design, a
    // dropped design); nullptr: counts nowhere.
    void countDesignChangesIn (uint64_t* counter) noexcept { designChanges = counter; }

#if VANTREL_X86_DISPATCH
    // nothingToUpdate where the processor has AVX: each unit's rate, key scale and keyed
    // rate in one four-lane comparison, and the LFO rates as floats beside the ones the
    // design holds, two units at a time ((double) a == (double) b just when a == b).
    template <size_t perSet, size_t numSets>
    __attribute__ ((target ("avx"))) static bool nothingToUpdateWide (
        const std::array<std::array<ChorusUnit, perSet>, numSets>& sets,
        const std::array<CoefficientInputs, perSet>& in, double sampleRate) noexcept
    {
        constexpr size_t count = perSet * numSets;
        __m256d expected[perSet];
        for (size_t o = 0; o < perSet; ++o)
            expected[o] = _mm256_setr_pd (sampleRate, in[o].keyScale, 0.0, in[o].keyedRate);

        const auto unit = [&sets] (size_t k) -> const ChorusUnit& { return sets[k / perSet][k % perSet]; };

        __m256d same = _mm256_castsi256_pd (_mm256_set1_epi32 (-1));
        #pragma GCC unroll 32
        for (size_t k = 0; k < count; ++k)
            same = _mm256_and_pd (same, _mm256_cmp_pd (expected[k % perSet], _mm256_loadu_pd (unit (k).designedFrom), _CMP_EQ_OQ));

        // (lfoRate, designedLfoRate) of two units, each rate then compared with the held
        // one beside it; the held one against itself fails only when it is a NaN, which
        // no rate equals either.
        __m128 sameRates = _mm_castsi128_ps (_mm_set1_epi32 (-1));
        #pragma GCC unroll 32
        for (size_t k = 0; k < count; k += 2)
        {
            const ChorusUnit& second = unit (k + 1 < count ? k + 1 : k);
            const __m128 rates = _mm_loadh_pi (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (&unit (k).lfoRate))),
                                               reinterpret_cast<const __m64*> (&second.lfoRate));
            sameRates = _mm_and_ps (sameRates, _mm_cmpeq_ps (rates, _mm_movehdup_ps (rates)));
        }

        // Lane 2 of designedFrom is the LFO rate the floats have checked.
        return (_mm256_movemask_pd (same) | 4) == 15 && _mm_movemask_ps (sameRates) == 15;
    }
#endif

    // One sample in, the two taps out (left, right). `reuse` is kept for callers that
    // name it; every sample works its reads out from the state as it stands.
    void process (float x, float& outL, float& outR, bool reuse = true) noexcept;

    // n successive process() calls: outL[i], outR[i] and the state left behind are the
    // bits those calls give. x, outL and outR hold n samples each; an output may be x
    // itself (in place) but must not otherwise overlap x or the other output. Any n
    // (worked in chunks on the stack, nothing allocated); n <= 0 does nothing.
    void processSpan (const float* x, float* outL, float* outR, int n) noexcept;

    // x plus the mono wet signal while `active`; a unit that starts again
    // after a sample without use starts from an empty ring.
    float mixWet (float x, bool active) noexcept;

    // n successive mixWet (x[i], active) calls with `active` the same for all: out[i]
    // and the state left behind are the bits those calls give. out may be x itself but
    // must not otherwise overlap it. n <= 0 does nothing.
    void mixWetSpan (const float* x, float* out, int n, bool active) noexcept;

    // Two units' spans in one pass (the taps of both side by side where the processor
    // has AVX): the bits of a.processSpan (xa, la, ra, n) and b.processSpan (xb, lb, rb, n).
    // a and b are different units (the same unit runs the two spans one after the
    // other); xa and xb may be the same samples; an output must not overlap another
    // output nor an input other than its own unit's x.
    static void processSpanPair (ChorusUnit& a, const float* xa, float* la, float* ra,
                                 ChorusUnit& b, const float* xb, float* lb, float* rb, int n) noexcept;

    // The bits of a.mixWetSpan (xa, outA, n, active) and b.mixWetSpan (xb, outB, n, active),
    // in one pass where both units run; the same rules for the buffers.
    static void mixWetSpanPair (ChorusUnit& a, const float* xa, float* outA,
                                ChorusUnit& b, const float* xb, float* outB, int n, bool active) noexcept;

    // outA = a.mixWet (xa, active), then outB = b.mixWet (xb, active): the same outputs and
    // state, in one pass with the taps of both side by side where both units run and the
    // processor has AVX. a may be b (the two samples then run in turn); different units
    // hold rings of their own, as the voice's memory gives them.
    static void mixWetPair (ChorusUnit& a, float xa, float& outA, ChorusUnit& b, float xb, float& outB, bool active) noexcept
    {
        // Taps nobody reads this span: startWet's idle case for both, without a call.
        if (! active)
        {
            a.inUse = false;
            b.inUse = false;
            outA = xa;
            outB = xb;
            return;
        }

#if VANTREL_X86_DISPATCH
        // The usual sample: two different units, both running on from the sample before, so
        // startWet would change nothing. Straight on to the pair.
        if (wideKernels && &a != &b && a.runsOn() && b.runsOn())
            return mixWetPairWide (a, xa, outA, b, xb, outB);
#endif

        mixWetPairAnyway (a, xa, outA, b, xb, outB, true);
    }

    // a.process (xa, la, ra), then outB = b.mixWet (xb, active): the same outputs and state,
    // in one pass with the taps of both side by side where both units run and the processor
    // has AVX (a unit's stereo chorus beside another's mono one). a may be b.
    static void processAndMixWet (ChorusUnit& a, float xa, float& la, float& ra,
                                  ChorusUnit& b, float xb, float& outB, bool active) noexcept;

    // The voice's chorus on one oscillator's sample x: process ((float) x, left, right), then
    // x += (left + right) * 0.5 and side = (left - right) * 0.5, in one call with the taps
    // kept in registers. The same bits and state as those steps.
    void processMidSide (double& x, double& side) noexcept
    {
#if VANTREL_X86_DISPATCH
        // Straight to the taps: no call between, no taps through memory.
        if (wideKernels && ring.hasBuffer())
            return processMidSideWide (*this, x, side);
#endif

        processMidSideAnyway (*this, x, side);
    }

    // processAndMixWet on (float) x and (float) partner, then x and side as processMidSide
    // leaves them and partner the second unit's wet sample: the same bits and state.
    static void processMidSideAndMixWet (ChorusUnit& a, double& x, double& side,
                                         ChorusUnit& b, double& partner, bool active) noexcept
    {
#if VANTREL_X86_DISPATCH
        if (active && wideKernels && &a != &b && a.ring.size >= 4 && b.runsOn())
            return processMidSideAndMixWetWide (a, x, side, b, partner);
#endif

        processMidSideAndMixWetAnyway (a, x, side, b, partner, active);
    }

    // Takes over another unit's running state (units of equal capacity only).
    void copyStateFrom (const ChorusUnit& other) noexcept;

private:
    friend struct ChorusSpanKernel;
    friend struct ChorusWideKernel;

    // mixWet's bookkeeping: false when the unit stands idle (its output is its input).
    bool startWet (bool active) noexcept;
    // An active startWet would leave this unit as it is and return true, and the ring
    // holds the four samples the single-sample pair reads round its end.
    bool runsOn() const noexcept
    {
        // enabled && inUse in one two-byte compare: neighbours, each 0 or 1.
        uint16_t both;
        std::memcpy (&both, &enabled, sizeof (both));
        return both == 0x0101 && ring.size >= 4;
    }
#if VANTREL_X86_DISPATCH
    // The single-sample entries' usual cases, called straight from the inline checks above
    // (the processor has AVX: wideKernels).
    static const bool wideKernels;
    __attribute__ ((target ("avx"))) static void mixWetPairWide (ChorusUnit& a, float xa, float& outA,
                                                                 ChorusUnit& b, float xb, float& outB) noexcept;
    __attribute__ ((target ("avx"))) static void processMidSideWide (ChorusUnit& u, double& x, double& side) noexcept;
    __attribute__ ((target ("avx"))) static void processMidSideAndMixWetWide (ChorusUnit& a, double& x, double& side,
                                                                              ChorusUnit& b, double& partner) noexcept;
#endif
    // Their other cases, out of line.
    static void processMidSideAnyway (ChorusUnit& u, double& x, double& side) noexcept;
    static void processMidSideAndMixWetAnyway (ChorusUnit& a, double& x, double& side,
                                               ChorusUnit& b, double& partner, bool active) noexcept;
    // mixWetPair for every case but two different units that run on.
    static void mixWetPairAnyway (ChorusUnit& a, float xa, float& outA, ChorusUnit& b, float xb, float& outB, bool active) noexcept;
    // A unit that starts again after a sample without use: an empty ring (kept out of
    // line, off the path of every other sample).
    void startFromSilence() noexcept;

    // mixWetSpan's bookkeeping (false: out is x, the unit stands idle) and its samples.
    bool startWetSpan (const float* x, float* out, int n, bool active) noexcept;
    void runWetSpan (const float* x, float* out, int n) noexcept;

    void clearFilters() noexcept;
    // The triangle values the tap LFOs follow at lfoPhase, kept with the phase they
    // belong to (a phase set from outside finds them stale and works them out again).
    void updateTapTargets() noexcept;
    double targetPhase = std::numeric_limits<double>::quiet_NaN();

    // designCurrentFor's inputs side by side (rate, key scale, LFO rate, keyed rate) while
    // the design is current and the unit not fresh; a NaN rate, which no rate equals, while not.
    alignas (16) double designedFrom[4] { std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 0.0 };
    void holdDesignInputs() noexcept;
    void dropDesignInputs() noexcept
    {
        designedFrom[0] = std::numeric_limits<double>::quiet_NaN();
        noteDesignChange();
    }
    uint64_t* designChanges = nullptr;
    void noteDesignChange() noexcept
    {
        if (designChanges != nullptr)
            ++*designChanges;
    }
    float tapTargets[2] {};

    // The tap filters' coefficients, each four times: twice for the two taps side by side,
    // and that twice again, for two units of one design side by side (laneDesign tells).
    // a1, a2, a3 and k of the high pass, then a1, a2, a3 of each low pass section.
    enum : int { highPassLanes = 0, highPassK = 3, lowPass1Lanes = 4, lowPass2Lanes = 7, numSectionLanes = 10 };
    alignas (16) double sectionLanes[numSectionLanes][4] {};
    // The rate and key scale sectionLanes were designed from, set with them (NaN before
    // the first design): units with equal ones hold the same bits there.
    alignas (16) double laneDesign[2] { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN() };

    // The tap filters' states the same way, one state of both taps in a pair of
    // lanes: s1 and s2 of the high pass, then of each low pass section.
    enum : int { numStateLanes = 6 };
    alignas (16) double stateLanes[numStateLanes][2] {};

    // The delay offset and LFO reach at a scale.
    void scaledReach (double scaleValue, double& offset, double& reach) const noexcept;
};
