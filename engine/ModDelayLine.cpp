/*
 * Modulated delay over three rings: left, right, and the modulation values, all written at one
 * shared index on each process call. The rings use caller-owned memory given through
 * attachBuffers. setSampleRate sizes them for the rate. process reads both channels at baseDelay
 * minus the modulation value that was stored baseDelay samples earlier. It can then blend back
 * toward the plain baseDelay sample by wet.
 */
#include "ModDelayLine.h"

#include <cmath>

namespace
{
    // Base delay 20 ms, moved by up to its own length either way.
    constexpr double reachSeconds = 0.04;
    // These extra samples are added on top of the reach when the ring length is chosen.
    constexpr double margin = 16.0;
}

int delayRingLength (double sampleRate) noexcept
{
    // The negated test also sends a NaN rate to this fallback.
    if (! (sampleRate > 0.0))
        return 8;

    // For example, at 48000 Hz: ceil (48000 * 0.04) + 16 = 1936 samples are requested.
    return ringLengthFor (std::ceil (sampleRate * reachSeconds) + margin);
}

void ModDelayLine::attachBuffers (float* leftRing, float* rightRing, float* modulationRing, int samples) noexcept
{
    // If any buffer is missing, all three rings detach, so the channels never fall out of step.
    // Setting ringRate to 0 makes the next setSampleRate size the rings.
    const bool complete = leftRing != nullptr && rightRing != nullptr && modulationRing != nullptr;

    rings[left].attach (complete ? leftRing : nullptr, samples);
    rings[right].attach (complete ? rightRing : nullptr, samples);
    rings[modulation].attach (complete ? modulationRing : nullptr, samples);
    writeIndex = 0;
    ringRate = 0.0;
}

void ModDelayLine::setSampleRate (double sampleRate) noexcept
{
    // A voice calls this every span: the same rate finds the rings fitted already.
    if (! (sampleRate > 0.0) || rings[0].capacity <= 0 || sampleRate == ringRate)
        return;

    ringRate = sampleRate;
    const int wanted = delayRingLength (sampleRate);
    bool changed = false;

    // setSize is called before the ||, so every ring is resized even once changed is already true.
    for (auto& r : rings)
        changed = r.setSize (wanted) || changed;

    // After a resize, the old index could lie past the new mask, so it starts again at 0.
    if (changed)
        writeIndex = 0;
}

void ModDelayLine::clear() noexcept
{
    for (auto& r : rings)
        r.clear();

    writeIndex = 0;
}

void ModDelayLine::process (float value, float& inOutL, float& inOutR, bool stereo, int baseDelay, float wet) noexcept
{
    // With no rings attached, the signal passes through unchanged.
    if (size() <= 0)
        return;

    const int mask = rings[0].mask;
    const int w = writeIndex;

    // Non-finite inputs are stored as 0, so a NaN is never read back out of the rings.
    rings[left].write (w, std::isfinite (inOutL) ? inOutL : 0.0f);
    rings[right].write (w, std::isfinite (inOutR) ? inOutR : 0.0f);
    rings[modulation].write (w, std::isfinite (value) ? value : 0.0f);

    // For example, w = 5, baseDelay = 10 and mask 2047 give past = 2043. A stored modulation of
    // 0.25 there gives delay = 9.75.
    const int past = (w - baseDelay) & mask;
    const double delay = (double) baseDelay - rings[modulation].data[past];

    // Both channels read at one position (their rings are sized together).
    const auto position = rings[left].locate (w, delay);
    double l = rings[left].readAt (position);
    // In mono, the right output is 0. A right ring of another size is read on its own by
    // readCubic.
    double r = ! stereo ? 0.0
             : rings[right].size == rings[left].size ? rings[right].readAt (position)
                                                     : readCubic (right, delay);

    // Below full wet, each channel moves linearly toward its unmodulated sample at exactly
    // baseDelay.
    if (wet < 1.0f)
    {
        const double gl = rings[left].data[past];
        const double gr = rings[right].data[past];
        l = gl + (l - gl) * wet;
        r = gr + (r - gr) * wet;
    }

    inOutL = (float) l;
    inOutR = (float) r;
    // The index advances only after the reads, so the sample just written counts as delay 0.
    writeIndex = (w + 1) & mask;
}
