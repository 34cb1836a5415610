/*
 * A stereo chorus fed by one mono signal. Each sample goes into a delay ring and is read back at
 * two taps whose delays swing on triangle LFOs half a cycle apart. Each tap then passes a high
 * pass and a fourth-order low pass and is scaled by tapGain; tap 0 gives the left output and tap 1
 * the right. updateCoefficients must run with a positive rate before process, because it sizes the
 * ring, fills the filter lanes and sets the delay offset, depth and LFO step. mixWet wraps process
 * as dry plus wet, and copyStateFrom hands a running unit's signal state to another unit whose
 * ring capacity matches.
 */
#include "ChorusUnit.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 // The lane path is taken when the compiler targets SSE2, which every x64 build has.
 #define VANTREL_CHORUS_SSE2 1
 #include <emmintrin.h>
#else
 #define VANTREL_CHORUS_SSE2 0
#endif

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Fourth-order Butterworth low pass as two sections.
    constexpr double butterworthK1 = 1.8477590655217213;
    constexpr double butterworthK2 = 0.7653668675866948;

    // Base delay 2.17 ms; the LFO depth lies in 0.3..1.85 ms; key tracking
    // scales both by at most 8.04 / (2.17 + 0.3).
    constexpr double baseDelaySeconds = 0.00217;
    // This is the longest delay a tap can reach: base delay plus the largest depth, times the
    // key-tracking bound. That is 0.00402 · 8.04 / 2.47 ≈ 0.01309 s, about 577 samples at 44.1
    // kHz.
    constexpr double longestReachSeconds = (0.00217 + 0.00185) * 8.04 / (2.17 + 0.3);

    // A NaN x fails both comparisons and comes back unchanged.
    double limit (double x, double lo, double hi) noexcept
    {
        return x < lo ? lo : (x > hi ? hi : x);
    }

    // Trapezoidal state-variable section; returns (band, low).
    struct BandLow
    {
        double band, low;
    };

    // Trapezoidal state-variable integrators: s[0] and s[1] are the two integrator states, and
    // each moves to twice its new output minus its old value. Only the scalar path calls this,
    // hence maybe_unused.
    [[maybe_unused]] BandLow runSection (const ChorusSection& c, double x, double (&s)[2]) noexcept
    {
        const double h = x - s[1];
        const double b = c.a1 * s[0] + c.a2 * h;
        const double l = s[1] + c.a2 * s[0] + c.a3 * h;
        s[0] = 2.0 * b - s[0];
        s[1] = 2.0 * l - s[1];
        return { b, l };
    }

    // g is the prewarped tan of the cutoff and k the damping (1 / q). a1 = 1 / (g(g + k) + 1) is
    // the shared normaliser of the section's solve.
    ChorusSection sectionFromG (double g, double k) noexcept
    {
        ChorusSection c;
        c.k = k;
        c.a1 = 1.0 / ((g + k) * g + 1.0);
        c.a2 = c.a1 * g;
        c.a3 = c.a1 * g * g;
        return c;
    }
}

// A rate or q that is zero, negative or NaN gives a default section. The frequency is held to 1 Hz
// .. 0.45 · rate so the tan stays finite; for example, 65 Hz at 48 kHz gives g ≈ 0.00425.
ChorusSection designChorusSvf (double frequency, double q, double sampleRate) noexcept
{
    if (! (sampleRate > 0.0) || ! (q > 0.0))
        return {};

    const double g = std::tan (pi * limit (frequency, 1.0, 0.45 * sampleRate) / sampleRate);
    return sectionFromG (g, 1.0 / q);
}

// The longest reach in samples plus 8 points of margin for the interpolator. At 48 kHz that is
// ceil(628.1) + 8 = 637, which ringLengthFor then turns into the ring length.
int chorusRingLength (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return 8;

    return ringLengthFor (std::ceil (sampleRate * longestReachSeconds) + 8.0);
}

// A designRate of 0 makes the next updateCoefficients redesign the filters and size the ring. With
// fresh set, that update snaps the scale to its target instead of gliding.
void ChorusUnit::attachBuffer (float* memory, int samples) noexcept
{
    ring.attach (memory, samples);
    writeIndex = 0;
    tapLfo[0] = tapLfo[1] = 0.0f;
    clearFilters();
    designRate = 0.0;
    keyRatio = 1.0;
    scale = scaleTarget = 1.0;
    fresh = true;
    inUse = false;
    coefficientsCurrent = false;
}

void ChorusUnit::clearFilters() noexcept
{
    for (auto& lanes : stateLanes)
        lanes[0] = lanes[1] = 0.0;
}

// Any nonzero tap reads tap 1. In stateLanes, rows 0-1 hold the high-pass states, 2-3 the first
// low pass and 4-5 the second; the column is the tap.
ChorusUnit::TapState ChorusUnit::tapState (int tap) const noexcept
{
    const int t = tap != 0 ? 1 : 0;
    TapState s;

    for (int k = 0; k < 2; ++k)
    {
        s.highPass[k] = stateLanes[k][t];
        s.lowPass1[k] = stateLanes[2 + k][t];
        s.lowPass2[k] = stateLanes[4 + k][t];
    }

    return s;
}

// Clears the signal and the smoothed LFO values but keeps lfoPhase, so the modulation continues
// from where it was.
void ChorusUnit::reset() noexcept
{
    ring.clear();
    writeIndex = 0;
    tapLfo[0] = tapLfo[1] = 0.0f;
    clearFilters();
    scale = scaleTarget;
    fresh = true;
}

// Unlike reset, this keeps writeIndex and the smoothed tap LFO values.
void ChorusUnit::clearSignal() noexcept
{
    ring.clear();
    clearFilters();
    scale = scaleTarget;
    fresh = true;
}

// d is the key ratio when key tracking is on, otherwise 1. f is the keyed LFO rate times r, held
// to 0.001..1000 Hz, or -1 when no keyed rate applies. The lfoRate member is read as the free
// rate.
void ChorusUnit::updateCoefficients (double fs, double r, bool keyTracked, double keyedRate) noexcept
{
    if (! (fs > 0.0))
        return;

    const double d = keyTracked && r > 0.0 ? r : 1.0;
    const double f = keyedRate > 0.0 && r > 0.0 ? limit (keyedRate * r, 0.001, 1000.0) : -1.0;

    // Most blocks change nothing here: skip the pow and the exps.
    if (coefficientsCurrent && fs == designRate && d == keyRatio && f == coefficientKeyedRate && lfoRate == coefficientLfoRate)
    {
        if (fresh)
        {
            scale = scaleTarget;
            fresh = false;
        }
        return;
    }

    coefficientsCurrent = true;
    coefficientKeyedRate = f;
    coefficientLfoRate = lfoRate;

    // Filters and ring depend only on the sample rate and d, so rate changes alone skip this
    // block. writeIndex restarts at 0 when setSize returns true.
    if (fs != designRate || d != keyRatio)
    {
        if (fs != designRate && ring.setSize (chorusRingLength (fs)))
            writeIndex = 0;

        designRate = fs;
        keyRatio = d;
        // High pass at 65 Hz · d. Both low passes share one g at 6000 Hz · d, with damping
        // butterworthK1 and butterworthK2. The LFO smoothing is a one-pole with a time constant of
        // 1 ms / d.
        highPass = designChorusSvf (65.0 * d, 0.70710678, fs);

        const double g = std::tan (pi * limit (6000.0 * d, 1.0, 0.45 * fs) / fs);
        lowPass1 = sectionFromG (g, butterworthK1);
        lowPass2 = sectionFromG (g, butterworthK2);
        lfoSmoothing = (float) (1.0 - std::exp (-1.0 / ((0.001 / d) * fs)));

        // Each coefficient is duplicated into both lanes so the lane path loads a pair per tap.
        // The order must match the lane indices that process uses.
        const double lanes[numSectionLanes] = { highPass.a1, highPass.a2, highPass.a3, highPass.k,
                                                lowPass1.a1, lowPass1.a2, lowPass1.a3,
                                                lowPass2.a1, lowPass2.a2, lowPass2.a3 };
        for (int i = 0; i < numSectionLanes; ++i)
            sectionLanes[i][0] = sectionLanes[i][1] = lanes[i];
    }

    const double rate = f > 0.0 ? f : (double) lfoRate;
    // The depth shrinks as the rate rises: 1.7 Hz gives 1.58 ms, 10 Hz about 1.02 ms, and 0.1 Hz
    // reaches 3.2 ms and is held to 1.85. The 0.01 floor keeps the pow finite for a zero rate.
    const double depthMs = limit (1.58 * std::pow (1.7 / std::fmax (rate, 0.01), 0.25), 0.3, 1.85);

    delayOffset = (float) (baseDelaySeconds * fs);
    depth = (float) (0.001 * depthMs * fs);
    // A keyed rate already includes r, so only the free rate is multiplied by d; the step is in
    // cycles per sample.
    lfoStep = (f > 0.0 ? f : lfoRate * d) / fs;

    // When key tracked, u is at least (depthMs + 2.17) / 8.04, so the scaled peak delay (2.17 +
    // depth) · scale stays at most 8.04 ms. For example, with d = 2 and depth 1.58, u = max(0.466,
    // 2) = 2 and the delays halve.
    const double u = d == 1.0 ? 1.0 : std::fmax ((depthMs + 2.17) / (2.0 * 4.02), d);
    scaleTarget = 1.0 / u;
    // The scale glides toward its target with a 10 ms one-pole time constant.
    scaleSmoothing = 1.0 - std::exp (-1.0 / (0.01 * fs));

    if (fresh)
    {
        scale = scaleTarget;
        fresh = false;
    }
}

// The triangle is |p - 0.5| · 4 - 1: p = 0 gives 1, 0.25 gives 0 and 0.5 gives -1. Tap 1 runs half
// a cycle later, so it is always the opposite value. targetPhase records which phase these targets
// belong to.
void ChorusUnit::updateTapTargets() noexcept
{
    // Inside the cycle (always, unless the phase was set from outside) the second tap's
    // phase wraps once at most: a compare instead of a floor, the same result.
    const bool inCycle = lfoPhase >= 0.0 && lfoPhase < 1.0;

#if VANTREL_CHORUS_SSE2
    if (inCycle)
    {
        const __m128d one = _mm_set1_pd (1.0);
        __m128d phase = _mm_add_pd (_mm_set1_pd (lfoPhase), _mm_setr_pd (0.0, 0.5));
        // The compare mask subtracts 1 only in lanes at or above 1. The andnot with -0.0 clears
        // the sign bit, which gives the absolute value.
        phase = _mm_sub_pd (phase, _mm_and_pd (_mm_cmpge_pd (phase, one), one));
        const __m128d centred = _mm_andnot_pd (_mm_set1_pd (-0.0), _mm_sub_pd (phase, _mm_set1_pd (0.5)));
        const __m128 values = _mm_cvtpd_ps (_mm_sub_pd (_mm_mul_pd (centred, _mm_set1_pd (4.0)), one));
        tapTargets[0] = _mm_cvtss_f32 (values);
        tapTargets[1] = _mm_cvtss_f32 (_mm_shuffle_ps (values, values, 1));
        targetPhase = lfoPhase;
        return;
    }
#endif

    for (int t = 0; t < 2; ++t)
    {
        double phase = lfoPhase + (t == 0 ? 0.0 : 0.5);

        if (inCycle)
            phase = phase >= 1.0 ? phase - 1.0 : phase;
        else
            phase -= std::floor (phase);

        tapTargets[t] = (float) (std::abs (phase - 0.5) * 4.0 - 1.0);
    }

    targetPhase = lfoPhase;
}

// The multiply is skipped only while both the scale and its target are exactly 1.
void ChorusUnit::scaledReach (double scaleValue, double& offset, double& reach) const noexcept
{
    offset = delayOffset;
    reach = depth;

    if (scaleValue != 1.0 || scaleTarget != 1.0)
    {
        offset *= scaleValue;
        reach *= scaleValue;
    }
}

namespace
{
#if VANTREL_CHORUS_SSE2
    // The two taps side by side, tap 0 in the low lane: the same operations in the
    // same order as one tap at a time, so the same bits.
    alignas (16) constexpr double twoLanes[2] = { 2.0, 2.0 };
    alignas (16) constexpr double halfLanes[2] = { 0.5, 0.5 };
    alignas (16) constexpr double oneHalfLanes[2] = { 1.5, 1.5 };
    alignas (16) constexpr double twoHalfLanes[2] = { 2.5, 2.5 };
    alignas (16) constexpr double tapGainLanes[2] = { ChorusUnit::tapGain, ChorusUnit::tapGain };

    // runSection on both taps: `coefficients` holds a1, a2, a3 in lane pairs,
    // `states` s1 and s2.
    inline void runSectionLanes (const double (*coefficients)[2], __m128d x, double (*states)[2],
                                 __m128d& band, __m128d& low) noexcept
    {
        const __m128d a1 = _mm_load_pd (coefficients[0]);
        const __m128d a2 = _mm_load_pd (coefficients[1]);
        const __m128d a3 = _mm_load_pd (coefficients[2]);
        const __m128d s0 = _mm_load_pd (states[0]);
        const __m128d s1 = _mm_load_pd (states[1]);

        const __m128d h = _mm_sub_pd (x, s1);
        band = _mm_add_pd (_mm_mul_pd (a1, s0), _mm_mul_pd (a2, h));
        low = _mm_add_pd (_mm_add_pd (s1, _mm_mul_pd (a2, s0)), _mm_mul_pd (a3, h));

        _mm_store_pd (states[0], _mm_sub_pd (_mm_add_pd (band, band), s0));
        _mm_store_pd (states[1], _mm_sub_pd (_mm_add_pd (low, low), s1));
    }
#endif
}

// Without a buffer the output is silence. A non-finite input is stored as 0 so it cannot persist
// in the ring or the filter states.
void ChorusUnit::process (float x, float& outL, float& outR, bool) noexcept
{
    if (! ring.hasBuffer())
    {
        outL = outR = 0.0f;
        return;
    }

    ring.write (writeIndex, std::isfinite (x) ? x : 0.0f);

    if (scale != 1.0 || scaleTarget != 1.0)
    {
        scale += (scaleTarget - scale) * scaleSmoothing;

        // Snapping inside 1e-9 lets both values reach 1 again, so the glide test above turns off.
        if (std::abs (scaleTarget - scale) < 1.0e-9)
            scale = scaleTarget;
    }

    double offset, reach;
    scaledReach (scale, offset, reach);

    // Worked out at the end of the sample before, unless the phase was set since.
    if (! (lfoPhase == targetPhase))
        updateTapTargets();

    const float lfo0 = tapLfo[0] + (tapTargets[0] - tapLfo[0]) * lfoSmoothing;
    const float lfo1 = tapLfo[1] + (tapTargets[1] - tapLfo[1]) * lfoSmoothing;
    tapLfo[0] = lfo0;
    tapLfo[1] = lfo1;

#if VANTREL_CHORUS_SSE2
    // DelayRing::locate on both taps: the delay limited to 2 .. size - 4 (a NaN to 2).
    const __m128d lfoValues = _mm_setr_pd ((double) lfo0, (double) lfo1);
    __m128d delay = _mm_add_pd (_mm_mul_pd (lfoValues, _mm_set1_pd (reach)), _mm_set1_pd (offset));
    delay = _mm_min_pd (_mm_max_pd (delay, _mm_load_pd (twoLanes)), _mm_set1_pd ((double) (ring.size - 4)));

    // e is the read position with a whole-ring offset to keep it positive, whole its integer part
    // and x1 the fraction. Size 1024, writeIndex 10 and delay 100.25 give e = 933.75, i0 = 933 and
    // x1 = 0.75. The points h, l, m, o sit at i - 1 .. i + 2.
    const __m128d e = _mm_sub_pd (_mm_set1_pd ((double) (ring.size + writeIndex)), delay);
    const __m128i whole = _mm_cvttpd_epi32 (e);
    const __m128d x1 = _mm_sub_pd (e, _mm_cvtepi32_pd (whole));
    const int i0 = _mm_cvtsi128_si32 (whole);
    const int i1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole, 1));

    // DelayRing::readAt on both taps: the four points of each, h l m o, as lanes
    // h0 h1 l0 l1 and m0 m1 o0 o1. Points that do not wrap round the ring's end
    // (all but three positions in the ring) load as one run each.
    const float* d = ring.data;
    const int mask = ring.mask;
    const int j0 = (i0 - 1) & mask;
    const int j1 = (i1 - 1) & mask;
    __m128 hl, mo;

    // When j ≤ mask - 3 the four points lie in a row. The unpacks turn (h0 l0 m0 o0) and (h1 l1 m1
    // o1) into the lane order given above.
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

    const __m128d half = _mm_load_pd (halfLanes);
    // A four-point cubic between l and m, evaluated in Horner form; x1 = 0 returns l exactly.
    const __m128d c3 = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (l, m), _mm_load_pd (oneHalfLanes)), _mm_mul_pd (_mm_sub_pd (o, h), half));
    const __m128d c2 = _mm_sub_pd (_mm_add_pd (_mm_sub_pd (h, _mm_mul_pd (_mm_load_pd (twoHalfLanes), l)), _mm_add_pd (m, m)),
                                   _mm_mul_pd (half, o));
    const __m128d c1 = _mm_mul_pd (_mm_sub_pd (m, h), half);
    const __m128d read = _mm_add_pd (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (c3, x1), c2), x1), c1), x1), l);

    __m128d band, low;
    runSectionLanes (sectionLanes + highPassLanes, read, stateLanes + 0, band, low);
    // The high-pass output is the input minus k · band minus low. The first low pass filters it,
    // and the second filters the first one's low output.
    const __m128d high = _mm_sub_pd (_mm_sub_pd (read, _mm_mul_pd (_mm_load_pd (sectionLanes[highPassK]), band)), low);
    runSectionLanes (sectionLanes + lowPass1Lanes, high, stateLanes + 2, band, low);
    runSectionLanes (sectionLanes + lowPass2Lanes, low, stateLanes + 4, band, low);

    const __m128 out = _mm_cvtpd_ps (_mm_mul_pd (low, _mm_load_pd (tapGainLanes)));
    outL = _mm_cvtss_f32 (out);
    outR = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
#else
    double out[2];

    for (int t = 0; t < 2; ++t)
    {
        const double read = ring.readAt (ring.locate (writeIndex, (t == 0 ? lfo0 : lfo1) * reach + offset));

        double hpState[2] = { stateLanes[0][t], stateLanes[1][t] };
        double lp1State[2] = { stateLanes[2][t], stateLanes[3][t] };
        double lp2State[2] = { stateLanes[4][t], stateLanes[5][t] };
        const BandLow hp = runSection (highPass, read, hpState);
        const double high = read - highPass.k * hp.band - hp.low;
        const double low1 = runSection (lowPass1, high, lp1State).low;
        out[t] = runSection (lowPass2, low1, lp2State).low;

        for (int k = 0; k < 2; ++k)
        {
            stateLanes[k][t] = hpState[k];
            stateLanes[2 + k][t] = lp1State[k];
            stateLanes[4 + k][t] = lp2State[k];
        }
    }

    outL = (float) (out[0] * tapGain);
    outR = (float) (out[1] * tapGain);
#endif

    // Wrapping with floor keeps the phase in 0..1 even if one step passes a whole cycle.
    lfoPhase += lfoStep;

    if (lfoPhase >= 1.0)
        lfoPhase -= std::floor (lfoPhase);

    writeIndex = (writeIndex + 1) & ring.mask;

    // The next sample's triangle values, off the path of its reads.
    updateTapTargets();
}

// When inactive, the dry sample passes through and inUse is cleared, so the next active sample
// starts from a reset. Clearing fresh after that reset stops a later coefficient update from
// snapping the scale again. The wet part is the mean of the two taps.
float ChorusUnit::mixWet (float x, bool active) noexcept
{
    if (! active || ! enabled || ! ring.hasBuffer())
    {
        inUse = false;
        return x;
    }

    if (! inUse)
    {
        reset();
        fresh = false;
        inUse = true;
    }

    float l, r;
    process (x, l, r);
    return x + (l + r) * 0.5f;
}

// This is a no-op on itself, on a unit whose ring capacity differs, or without a buffer.
// writeIndex is masked with this ring's own mask. Clearing coefficientsCurrent makes the next
// updateCoefficients recompute the scale target and smoothing from this unit's own settings.
void ChorusUnit::copyStateFrom (const ChorusUnit& other) noexcept
{
    if (&other == this || other.ring.capacity != ring.capacity || ! ring.hasBuffer())
        return;

    ring.copyFrom (other.ring);
    writeIndex = other.writeIndex & ring.mask;
    tapLfo[0] = other.tapLfo[0];
    tapLfo[1] = other.tapLfo[1];
    std::memcpy (stateLanes, other.stateLanes, sizeof (stateLanes));
    lfoPhase = other.lfoPhase;
    scale = other.scale;
    scaleTarget = other.scaleTarget;
    scaleSmoothing = other.scaleSmoothing;
    fresh = other.fresh;
    coefficientsCurrent = false; // the scale's coefficients are the other unit's now
}
