/*
 * Runs a two-tap chorus: every sample is written into a ring, read back at two delays that a pair
 * of triangle LFOs half a cycle apart move, and each read passes through a high pass and a
 * two-section low pass before it is scaled by tapGain. updateCoefficients turns the rate, key
 * ratio and LFO inputs into filter sections, delay sizes and smoothing factors, then records those
 * inputs in designedFrom through holdDesignInputs. Every reset drops that record, so the next
 * update cannot be skipped. The sample and span entries pick the AVX chorusWide kernels,
 * ChorusSpanKernel or the scalar loop, and the mixWet entries add the mono wet signal to the
 * input. The pair entries run two different units together and otherwise call each unit in turn.
 */
#include "engine/chorus/ChorusUnit.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/chorus/ChorusSpanKernel.h"
#include "engine/support/Simd.h"

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Fourth-order Butterworth low pass as two sections.
    constexpr double butterworthK1 = 1.8477590655217213;
    constexpr double butterworthK2 = 0.7653668675866948;

    // Base delay 2.17 ms; the LFO depth lies in 0.3..1.85 ms; key tracking
    // scales both by at most 8.04 / (2.17 + 0.3).
    constexpr double baseDelaySeconds = 0.00217;
    // Works out to 4.02 ms times about 3.255, or about 13.09 ms. The delay-scale floor in
    // updateCoefficients ((depth + 2.17) / 8.04 with depth at least 0.3 ms) keeps every scaled
    // reach within it.
    constexpr double longestReachSeconds = (0.00217 + 0.00185) * 8.04 / (2.17 + 0.3);

    double limit (double x, double lo, double hi) noexcept
    {
        // A NaN x fails both comparisons and comes back unchanged.
        return x < lo ? lo : (x > hi ? hi : x);
    }

    // Trapezoidal state-variable section; returns (band, low).
    struct BandLow
    {
        double band, low;
    };

    // s[0] and s[1] are the section's two trapezoidal integrator states. Each is advanced as twice
    // the new output minus the old state, and the caller keeps them between samples.
    [[maybe_unused]] BandLow runSection (const ChorusSection& c, double x, double (&s)[2]) noexcept
    {
        const double h = x - s[1];
        const double b = c.a1 * s[0] + c.a2 * h;
        const double l = s[1] + c.a2 * s[0] + c.a3 * h;
        s[0] = 2.0 * b - s[0];
        s[1] = 2.0 * l - s[1];
        return { b, l };
    }

    ChorusSection sectionFromG (double g, double k) noexcept
    {
        ChorusSection c;
        c.k = k;
        // For example, g = 0.1 and k = 1.414 give a1 = 1 / 1.1514, which is about 0.8685.
        c.a1 = 1.0 / ((g + k) * g + 1.0);
        c.a2 = c.a1 * g;
        c.a3 = c.a1 * g * g;
        return c;
    }
}

ChorusSection designChorusSvf (double frequency, double q, double sampleRate) noexcept
{
    // A NaN or non-positive rate or q returns an all-zero section instead of dividing by it.
    if (! (sampleRate > 0.0) || ! (q > 0.0))
        return {};

    // This is the bilinear prewarp, g = tan(pi f / fs). At 65 Hz and 48 kHz, g is about 0.00425.
    // The 0.45 fs ceiling keeps tan well below its pole at fs / 2.
    const double g = std::tan (pi * limit (frequency, 1.0, 0.45 * sampleRate) / sampleRate);
    return sectionFromG (g, 1.0 / q);
}

int chorusRingLength (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return 8;

    // For example, 48 kHz needs ceil(628.1) + 8 = 637 samples before ringLengthFor rounds them.
    return ringLengthFor (std::ceil (sampleRate * longestReachSeconds) + 8.0);
}

void ChorusUnit::attachBuffer (float* memory, int samples) noexcept
{
    ring.attach (memory, samples);
    writeIndex = 0;
    tapLfo[0] = tapLfo[1] = 0.0f;
    clearFilters();
    // A designRate of 0 matches no valid rate, so the next updateCoefficients redesigns the unit
    // and resizes the ring.
    designRate = 0.0;
    keyRatio = 1.0;
    scale = scaleTarget = 1.0;
    fresh = true;
    inUse = false;
    coefficientsCurrent = false;
    dropDesignInputs();
}

void ChorusUnit::clearFilters() noexcept
{
    for (auto& lanes : stateLanes)
        lanes[0] = lanes[1] = 0.0;
}

ChorusUnit::TapState ChorusUnit::tapState (int tap) const noexcept
{
    // Any nonzero tap index selects tap 1. stateLanes holds one row per state and one column per
    // tap.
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

// Differs from clearSignal only in that it also restarts the write position and the smoothed tap
// LFOs.
void ChorusUnit::reset() noexcept
{
    ring.clear();
    writeIndex = 0;
    tapLfo[0] = tapLfo[1] = 0.0f;
    clearFilters();
    scale = scaleTarget;
    fresh = true;
    dropDesignInputs();
}

void ChorusUnit::clearSignal() noexcept
{
    ring.clear();
    clearFilters();
    scale = scaleTarget;
    fresh = true;
    dropDesignInputs();
}

void ChorusUnit::holdDesignInputs() noexcept
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The SIMD design checks load designedLfoRate beside lfoRate, and runsOn loads enabled beside
    // inUse, so the layout must keep them adjacent.
    static_assert (offsetof (ChorusUnit, designedLfoRate) == offsetof (ChorusUnit, lfoRate) + sizeof (float),
                   "the wide design check reads the two rates in one load");
    static_assert (offsetof (ChorusUnit, inUse) == offsetof (ChorusUnit, enabled) + 1 && sizeof (bool) == 1,
                   "runsOn reads the two switches in one load");
#pragma GCC diagnostic pop

    designedFrom[0] = designRate;
    designedFrom[1] = keyRatio;
    // The float rate is widened to a double so the four inputs can be compared in two double-pair
    // loads.
    designedFrom[2] = (double) coefficientLfoRate;
    designedFrom[3] = coefficientKeyedRate;
    designedLfoRate = coefficientLfoRate;
    noteDesignChange();
}

// If coefficientInputs and designCurrentFor show no change, only the fresh jump and the input
// record run. Otherwise the filters are redesigned when the rate or key scale changed, and the LFO
// and delay values are always worked out again. A non-positive or NaN rate leaves everything
// untouched.
void ChorusUnit::updateCoefficients (double fs, double r, bool keyTracked, double keyedRate) noexcept
{
    if (! (fs > 0.0))
        return;

    const auto inputs = coefficientInputs (r, keyTracked, keyedRate);
    const double d = inputs.keyScale;
    const double f = inputs.keyedRate;

    // Most blocks change nothing here: skip the pow and the exps.
    if (designCurrentFor (fs, inputs))
    {
        // The first update after a reset jumps the scale straight to its target rather than
        // gliding toward it.
        if (fresh)
        {
            scale = scaleTarget;
            fresh = false;
        }
        holdDesignInputs();
        return;
    }

    coefficientsCurrent = true;
    coefficientKeyedRate = f;
    coefficientLfoRate = lfoRate;

    if (fs != designRate || d != keyRatio)
    {
        // Only a change of rate resizes the ring. The write position restarts at 0 when setSize
        // returns true.
        if (fs != designRate && ring.setSize (chorusRingLength (fs)))
            writeIndex = 0;

        designRate = fs;
        keyRatio = d;
        highPass = designChorusSvf (65.0 * d, 0.70710678, fs);

        // Both low pass sections share this g at 6 kHz times the key scale. For example, d = 4 at
        // 44.1 kHz asks for 24 kHz and is limited to 19845 Hz.
        const double g = std::tan (pi * limit (6000.0 * d, 1.0, 0.45 * fs) / fs);
        lowPass1 = sectionFromG (g, butterworthK1);
        lowPass2 = sectionFromG (g, butterworthK2);
        // This is a one-pole factor with a time constant of 1 ms / d. At 48 kHz and d = 1 it is 1
        // - exp(-1/48), about 0.0206.
        lfoSmoothing = (float) (1.0 - std::exp (-1.0 / ((0.001 / d) * fs)));

        const double lanes[numSectionLanes] = { highPass.a1, highPass.a2, highPass.a3, highPass.k,
                                                lowPass1.a1, lowPass1.a2, lowPass1.a3,
                                                lowPass2.a1, lowPass2.a2, lowPass2.a3 };
        // Each coefficient is copied into all four lanes, so a two-tap or two-unit kernel can load
        // it without shuffling.
        for (int i = 0; i < numSectionLanes; ++i)
            for (double& lane : sectionLanes[i])
                lane = lanes[i];

        laneDesign[0] = fs;
        laneDesign[1] = d;
    }

    const double rate = f > 0.0 ? f : (double) lfoRate;
    // At 1.7 Hz the depth is 1.58 ms. At 10 Hz it is about 1.02 ms. At 0.5 Hz it would be 2.15 ms
    // and is limited to 1.85 ms. Rates at or below 0.01, and a NaN rate, are raised to 0.01 by
    // fmax.
    const double depthMs = limit (1.58 * std::pow (1.7 / std::fmax (rate, 0.01), 0.25), 0.3, 1.85);

    delayOffset = (float) (baseDelaySeconds * fs);
    // At 48 kHz the base delay is about 104.2 samples, and a 1.58 ms depth is about 75.8 samples.
    depth = (float) (0.001 * depthMs * fs);
    // The keyed rate already carries the key ratio from coefficientInputs. An unkeyed rate is
    // multiplied by d here, and d is 1 when key tracking is off.
    lfoStep = (f > 0.0 ? f : lfoRate * d) / fs;

    // Delays are divided by u. For d = 2 with a 1.58 ms depth, u = max(0.466, 2) = 2 and the
    // delays halve. For d = 0.25, u = 0.466, so offset plus depth stretch to at most 8.04 ms.
    const double u = d == 1.0 ? 1.0 : std::fmax ((depthMs + 2.17) / (2.0 * 4.02), d);
    scaleTarget = 1.0 / u;
    // The scale glides with a 10 ms time constant, which gives a factor of about 0.00208 per
    // sample at 48 kHz.
    scaleSmoothing = 1.0 - std::exp (-1.0 / (0.01 * fs));

    if (fresh)
    {
        scale = scaleTarget;
        fresh = false;
    }

    holdDesignInputs();
}


void ChorusUnit::updateTapTargets() noexcept
{
#if VANTREL_SSE2
    const __m128 values = tapTriangles (lfoPhase);
    tapTargets[0] = _mm_cvtss_f32 (values);
    tapTargets[1] = _mm_cvtss_f32 (_mm_shuffle_ps (values, values, 1));
#else
    const bool inCycle = lfoPhase >= 0.0 && lfoPhase < 1.0;

    for (int t = 0; t < 2; ++t)
    {
        const double phase = lfoPhase + (t == 0 ? 0.0 : 0.5);

        if (inCycle)
            tapTargets[t] = (float) (std::abs ((phase >= 1.0 ? phase - 1.0 : phase) - 0.5) * 4.0 - 1.0);
        else
            tapTargets[t] = triangleAt (phase);
    }
#endif

    // The phase is stored with the values so a caller can tell whether they still match lfoPhase.
    targetPhase = lfoPhase;
}

void ChorusUnit::scaledReach (double scaleValue, double& offset, double& reach) const noexcept
{
    offset = delayOffset;
    reach = depth;

    // Multiplies only while the scale or its target is away from 1.
    if (scaleValue != 1.0 || scaleTarget != 1.0)
    {
        offset *= scaleValue;
        reach *= scaleValue;
    }
}

#if VANTREL_SSE2
namespace
{
    void stereoSamplePlain (ChorusUnit& u, float x, float& l, float& r) noexcept
    {
        ChorusSpanKernel::one (u, x, l, r);
    }

    // Out of line like the wide forms, so the callers' tests and calls stay without stack work.
    VANTREL_NOINLINE float monoSamplePlain (ChorusUnit& u, float x) noexcept
    {
        float l, r;
        ChorusSpanKernel::one (u, x, l, r);
        return x + (l + r) * 0.5f;
    }

    void stereoSpanPlain (ChorusUnit& u, const float* x, float* l, float* r, int n) noexcept
    {
        ChorusSpanKernel::span<ChorusSpanKernel::stereo> (u, x, l, r, n);
    }

    void monoSpanPlain (ChorusUnit& u, const float* x, float* out, int n) noexcept
    {
        ChorusSpanKernel::span<ChorusSpanKernel::monoMix> (u, x, out, nullptr, n);
    }

 #if VANTREL_X86_DISPATCH
    const bool wideChorusKernels = processorHasAvx();
 #endif
}

 #if VANTREL_X86_DISPATCH
const bool ChorusUnit::wideKernels = wideChorusKernels;
 #endif
#endif

void ChorusUnit::process (float x, float& outL, float& outR, bool) noexcept
{
    if (! ring.hasBuffer())
    {
        outL = outR = 0.0f;
        return;
    }

#if VANTREL_SSE2
   #if VANTREL_X86_DISPATCH
    // wideChorusKernels is fixed once at static initialisation from processorHasAvx.
    if (wideChorusKernels)
        chorusWide::stereoSampleWide (*this, x, outL, outR);
    else
   #endif
        stereoSamplePlain (*this, x, outL, outR);
#else
    // Non-finite input is written as 0 so one bad sample cannot stay in the ring.
    ring.write (writeIndex, std::isfinite (x) ? x : 0.0f);

    if (scale != 1.0 || scaleTarget != 1.0)
    {
        scale += (scaleTarget - scale) * scaleSmoothing;

        // Snaps the scale to its target once it is within 1e-9, so the glide and its test stop
        // running.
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

    double out[2];

    for (int t = 0; t < 2; ++t)
    {
        // The delay runs from offset - reach to offset + reach, because the LFO lies within -1..1.
        // With the values above that is about 28 to 180 samples.
        const double read = ring.readAt (ring.locate (writeIndex, (t == 0 ? lfo0 : lfo1) * reach + offset));

        double hpState[2] = { stateLanes[0][t], stateLanes[1][t] };
        double lp1State[2] = { stateLanes[2][t], stateLanes[3][t] };
        double lp2State[2] = { stateLanes[4][t], stateLanes[5][t] };
        const BandLow hp = runSection (highPass, read, hpState);
        // The high pass output is the input minus the damped band and the low outputs.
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

    lfoPhase += lfoStep;

    // Subtracting the floor also wraps a step larger than one cycle.
    if (lfoPhase >= 1.0)
        lfoPhase -= std::floor (lfoPhase);

    writeIndex = (writeIndex + 1) & ring.mask;

    // The next sample's triangle values, off the path of its reads.
    updateTapTargets();
#endif
}

// The entries' other cases, out of line: the usual sample's check stays without stack work.
VANTREL_NOINLINE void ChorusUnit::processMidSideAnyway (ChorusUnit& u, double& x, double& side) noexcept
{
    float left = 0.0f, right = 0.0f;
    u.process ((float) x, left, right);
    // x gains the mid of the two taps, and side receives their half difference.
    x += (left + right) * 0.5;
    side = (left - right) * 0.5;
}

VANTREL_NOINLINE void ChorusUnit::processMidSideAndMixWetAnyway (ChorusUnit& a, double& x, double& side,
                                                                        ChorusUnit& b, double& partner, bool active) noexcept
{
    float left = 0.0f, right = 0.0f, wet = 0.0f;
    processAndMixWet (a, (float) x, left, right, b, (float) partner, wet, active);
    x += (left + right) * 0.5;
    side = (left - right) * 0.5;
    partner = wet;
}

void ChorusUnit::processSpan (const float* x, float* outL, float* outR, int n) noexcept
{
    if (n <= 0)
        return;

    if (! ring.hasBuffer())
    {
        // Without a ring the outputs are zero and the unit's state is left untouched.
        for (int i = 0; i < n; ++i)
            outL[i] = outR[i] = 0.0f;
        return;
    }

#if VANTREL_SSE2
   #if VANTREL_X86_DISPATCH
    if (wideChorusKernels)
        chorusWide::stereoSpanWide (*this, x, outL, outR, n);
    else
   #endif
        stereoSpanPlain (*this, x, outL, outR, n);
#else
    for (int i = 0; i < n; ++i)
        process (x[i], outL[i], outR[i]);
#endif
}

bool ChorusUnit::startWet (bool active) noexcept
{
    // An idle unit reports false so its caller passes the input through. The next active sample
    // then starts from an empty ring.
    if (! active || ! enabled || ! ring.hasBuffer())
    {
        inUse = false;
        return false;
    }

    if (! inUse)
        startFromSilence();

    return true;
}

VANTREL_NOINLINE void ChorusUnit::startFromSilence() noexcept
{
    // Not fresh after all: the design inputs reset drops stand again.
    const double designedRate = designedFrom[0];
    // reset drops designedFrom, and restoring the rate keeps the held design valid. Clearing fresh
    // stops the next update from jumping a scale that reset has already set to its target.
    reset();
    fresh = false;
    designedFrom[0] = designedRate;
    inUse = true;
}

float ChorusUnit::mixWet (float x, bool active) noexcept
{
    if (! startWet (active))
        return x;

#if VANTREL_SSE2
   #if VANTREL_X86_DISPATCH
    if (wideChorusKernels)
        return chorusWide::monoSampleWide (*this, x);
   #endif
    return monoSamplePlain (*this, x);
#else
    float l, r;
    process (x, l, r);
    return x + (l + r) * 0.5f;
#endif
}

void ChorusUnit::processSpanPair (ChorusUnit& a, const float* xa, float* la, float* ra,
                                  ChorusUnit& b, const float* xb, float* lb, float* rb, int n) noexcept
{
    if (n <= 0)
        return;

#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    // Takes the joint kernel only for two distinct units that both hold rings. Every other case
    // runs the two spans in turn.
    if (wideChorusKernels && &a != &b && a.ring.hasBuffer() && b.ring.hasBuffer())
    {
        chorusWide::stereoPairWide (a, xa, la, ra, b, xb, lb, rb, n);
        return;
    }
#endif

    a.processSpan (xa, la, ra, n);
    b.processSpan (xb, lb, rb, n);
}

bool ChorusUnit::startWetSpan (const float* x, float* out, int n, bool active) noexcept
{
    if (startWet (active))
        return true;

    // memmove tolerates overlap, and no copy is needed when out is already x.
    if (out != x)
        std::memmove (out, x, (size_t) n * sizeof (float));
    return false;
}

void ChorusUnit::processAndMixWet (ChorusUnit& a, float xa, float& la, float& ra,
                                   ChorusUnit& b, float xb, float& outB, bool active) noexcept
{
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    // b.runsOn means b is both enabled and already in use, so mixWet would skip its bookkeeping.
    if (active && wideChorusKernels && &a != &b && a.ring.size >= 4 && b.runsOn())
        return chorusWide::stereoMonoPairSampleWide (a, xa, la, ra, b, xb, outB);
#endif

    a.process (xa, la, ra);
    outB = b.mixWet (xb, active);
}

VANTREL_NOINLINE void ChorusUnit::mixWetPairAnyway (ChorusUnit& a, float xa, float& outA, ChorusUnit& b, float xb,
                                                           float& outB, bool active) noexcept
{
#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    if (wideChorusKernels && &a != &b)
    {
        // Both units' bookkeeping runs first, so an idle unit passes its input through while the
        // other still runs on its own.
        const bool runA = a.startWet (active);
        const bool runB = b.startWet (active);

        if (runA && runB && a.ring.size >= 4 && b.ring.size >= 4)
        {
            mixWetPairWide (a, xa, outA, b, xb, outB);
            return;
        }

        outA = runA ? chorusWide::monoSampleWide (a, xa) : xa;
        outB = runB ? chorusWide::monoSampleWide (b, xb) : xb;
        return;
    }
#endif

    outA = a.mixWet (xa, active);
    outB = b.mixWet (xb, active);
}

void ChorusUnit::runWetSpan (const float* x, float* out, int n) noexcept
{
#if VANTREL_SSE2
   #if VANTREL_X86_DISPATCH
    if (wideChorusKernels)
        chorusWide::monoSpanWide (*this, x, out, n);
    else
   #endif
        monoSpanPlain (*this, x, out, n);
#else
    for (int i = 0; i < n; ++i)
    {
        float l, r;
        process (x[i], l, r);
        out[i] = x[i] + (l + r) * 0.5f;
    }
#endif
}

void ChorusUnit::mixWetSpan (const float* x, float* out, int n, bool active) noexcept
{
    if (n > 0 && startWetSpan (x, out, n, active))
        runWetSpan (x, out, n);
}

void ChorusUnit::mixWetSpanPair (ChorusUnit& a, const float* xa, float* outA,
                                 ChorusUnit& b, const float* xb, float* outB, int n, bool active) noexcept
{
    if (n <= 0)
        return;

    // The same unit must run its two spans one after the other, because both spans advance its
    // single state.
    if (&a == &b)
    {
        a.mixWetSpan (xa, outA, n, active);
        b.mixWetSpan (xb, outB, n, active);
        return;
    }

    // Runs both units' bookkeeping before the pair check, so an idle unit has already copied its
    // input to its output.
    const bool runA = a.startWetSpan (xa, outA, n, active);
    const bool runB = b.startWetSpan (xb, outB, n, active);

#if VANTREL_SSE2 && VANTREL_X86_DISPATCH
    if (runA && runB && wideChorusKernels)
    {
        chorusWide::monoPairWide (a, xa, outA, b, xb, outB, n);
        return;
    }
#endif

    if (runA)
        a.runWetSpan (xa, outA, n);

    if (runB)
        b.runWetSpan (xb, outB, n);
}

void ChorusUnit::copyStateFrom (const ChorusUnit& other) noexcept
{
    // The copy is refused from itself, from a ring of different capacity, or into a unit without a
    // buffer.
    if (&other == this || other.ring.capacity != ring.capacity || ! ring.hasBuffer())
        return;

    ring.copyFrom (other.ring);
    // The index is masked with this ring's mask.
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
    // The next updateCoefficients must redesign for this unit's own inputs. tapTargets and
    // targetPhase stay this unit's own, but they still pair a phase with its values, so a mismatch
    // with the copied lfoPhase makes the shown process path work them out again.
    dropDesignInputs();
}
