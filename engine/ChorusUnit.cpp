#include "ChorusUnit.h"

#include <cmath>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Fourth-order Butterworth low pass as two sections.
    constexpr double butterworthK1 = 1.8477590655217213;
    constexpr double butterworthK2 = 0.7653668675866948;

    // Base delay 2.17 ms; the LFO depth lies in 0.3..1.85 ms; key tracking
    // scales both by at most 8.04 / (2.17 + 0.3).
    constexpr double baseDelaySeconds = 0.00217;
    constexpr double longestReachSeconds = (0.00217 + 0.00185) * 8.04 / (2.17 + 0.3);

    double limit (double x, double lo, double hi) noexcept
    {
        return x < lo ? lo : (x > hi ? hi : x);
    }

    // Trapezoidal state-variable section; returns (band, low).
    struct BandLow
    {
        double band, low;
    };

    BandLow runSection (const ChorusSection& c, double x, double (&s)[2]) noexcept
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
        c.a1 = 1.0 / ((g + k) * g + 1.0);
        c.a2 = c.a1 * g;
        c.a3 = c.a1 * g * g;
        return c;
    }
}

ChorusSection designChorusSvf (double frequency, double q, double sampleRate) noexcept
{
    if (! (sampleRate > 0.0) || ! (q > 0.0))
        return {};

    const double g = std::tan (pi * limit (frequency, 1.0, 0.45 * sampleRate) / sampleRate);
    return sectionFromG (g, 1.0 / q);
}

int chorusRingLength (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return 8;

    return ringLengthFor (std::ceil (sampleRate * longestReachSeconds) + 8.0);
}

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
}

void ChorusUnit::clearFilters() noexcept
{
    taps[0] = {};
    taps[1] = {};
}

void ChorusUnit::reset() noexcept
{
    ring.clear();
    writeIndex = 0;
    tapLfo[0] = tapLfo[1] = 0.0f;
    clearFilters();
    scale = scaleTarget;
    fresh = true;
}

void ChorusUnit::clearSignal() noexcept
{
    ring.clear();
    clearFilters();
    scale = scaleTarget;
    fresh = true;
}

void ChorusUnit::updateCoefficients (double fs, double r, bool keyTracked, double keyedRate) noexcept
{
    if (! (fs > 0.0))
        return;

    const double d = keyTracked && r > 0.0 ? r : 1.0;
    const double f = keyedRate > 0.0 && r > 0.0 ? limit (keyedRate * r, 0.001, 1000.0) : -1.0;

    if (fs != designRate || d != keyRatio)
    {
        if (fs != designRate && ring.setSize (chorusRingLength (fs)))
            writeIndex = 0;

        designRate = fs;
        keyRatio = d;
        highPass = designChorusSvf (65.0 * d, 0.70710678, fs);

        const double g = std::tan (pi * limit (6000.0 * d, 1.0, 0.45 * fs) / fs);
        lowPass1 = sectionFromG (g, butterworthK1);
        lowPass2 = sectionFromG (g, butterworthK2);
        lfoSmoothing = (float) (1.0 - std::exp (-1.0 / ((0.001 / d) * fs)));
    }

    const double rate = f > 0.0 ? f : (double) lfoRate;
    const double depthMs = limit (1.58 * std::pow (1.7 / std::fmax (rate, 0.01), 0.25), 0.3, 1.85);

    delayOffset = (float) (baseDelaySeconds * fs);
    depth = (float) (0.001 * depthMs * fs);
    lfoStep = (f > 0.0 ? f : lfoRate * d) / fs;

    const double u = d == 1.0 ? 1.0 : std::fmax ((depthMs + 2.17) / (2.0 * 4.02), d);
    scaleTarget = 1.0 / u;
    scaleSmoothing = 1.0 - std::exp (-1.0 / (0.01 * fs));

    if (fresh)
    {
        scale = scaleTarget;
        fresh = false;
    }
}

void ChorusUnit::updateTapTargets() noexcept
{
    // Inside the cycle (always, unless the phase was set from outside) the second tap's
    // phase wraps once at most: a compare instead of a floor, the same result.
    const bool inCycle = lfoPhase >= 0.0 && lfoPhase < 1.0;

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

void ChorusUnit::process (float x, float& outL, float& outR, bool reuse) noexcept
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

        if (std::abs (scaleTarget - scale) < 1.0e-9)
            scale = scaleTarget;
    }

    double offset, reach;
    scaledReach (scale, offset, reach);

    DelayRing::ReadPosition position[2];

    if (reuse && next.phase == lfoPhase && next.lfo[0] == tapLfo[0] && next.lfo[1] == tapLfo[1]
        && next.smoothing == lfoSmoothing && next.reach == reach && next.offset == offset
        && next.writeIndex == writeIndex && next.size == ring.size)
    {
        for (int t = 0; t < 2; ++t)
        {
            tapLfo[t] = next.nextLfo[t];
            position[t] = next.position[t];
        }
    }
    else
    {
        if (! (lfoPhase == targetPhase))
            updateTapTargets();

        for (int t = 0; t < 2; ++t)
        {
            tapLfo[t] += (tapTargets[t] - tapLfo[t]) * lfoSmoothing;
            position[t] = ring.locate (writeIndex, tapLfo[t] * reach + offset);
        }
    }

    double out[2];

    for (int t = 0; t < 2; ++t)
    {
        const double read = ring.readAt (position[t]);

        TapState& s = taps[t];
        const BandLow hp = runSection (highPass, read, s.highPass);
        const double high = read - highPass.k * hp.band - hp.low;
        const double low1 = runSection (lowPass1, high, s.lowPass1).low;
        out[t] = runSection (lowPass2, low1, s.lowPass2).low;
    }

    lfoPhase += lfoStep;

    if (lfoPhase >= 1.0)
        lfoPhase -= std::floor (lfoPhase);

    outL = (float) (out[0] * tapGain);
    outR = (float) (out[1] * tapGain);
    writeIndex = (writeIndex + 1) & ring.mask;

    // The next sample's LFO values and read positions, while this sample's reads and
    // filters run, for a next sample whose state still matches (the scale glides on as
    // above, unless the coefficients change in between).
    updateTapTargets();

    double nextScale = scale;

    if (scale != 1.0 || scaleTarget != 1.0)
    {
        nextScale += (scaleTarget - nextScale) * scaleSmoothing;

        if (std::abs (scaleTarget - nextScale) < 1.0e-9)
            nextScale = scaleTarget;
    }

    next.phase = lfoPhase;
    next.smoothing = lfoSmoothing;
    next.writeIndex = writeIndex;
    next.size = ring.size;
    scaledReach (nextScale, next.offset, next.reach);

    for (int t = 0; t < 2; ++t)
    {
        next.lfo[t] = tapLfo[t];
        next.nextLfo[t] = tapLfo[t] + (tapTargets[t] - tapLfo[t]) * lfoSmoothing;
        next.position[t] = ring.locate (writeIndex, next.nextLfo[t] * next.reach + next.offset);
    }
}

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

void ChorusUnit::copyStateFrom (const ChorusUnit& other) noexcept
{
    if (&other == this || other.ring.capacity != ring.capacity || ! ring.hasBuffer())
        return;

    ring.copyFrom (other.ring);
    writeIndex = other.writeIndex & ring.mask;
    tapLfo[0] = other.tapLfo[0];
    tapLfo[1] = other.tapLfo[1];
    taps[0] = other.taps[0];
    taps[1] = other.taps[1];
    lfoPhase = other.lfoPhase;
    scale = other.scale;
    scaleTarget = other.scaleTarget;
    scaleSmoothing = other.scaleSmoothing;
    fresh = other.fresh;
}
