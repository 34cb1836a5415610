/*
 * Runs the "Movement" pre-amp. Each sample goes into a 2048-sample ring and is read back at a
 * fractional delay that wanders around 50 us, then gains a wandering term scaled by its own
 * square. Both wanders come from 32-bit LCGs smoothed by two one-pole stages and divided by their
 * spread. Until setSampleRate runs, centre is 0 and the read returns the sample just written.
 */
#include "engine/shapers/PreampStages.h"

#include <cmath>

namespace
{
    constexpr double pi = 3.14159265358979323846;
}

double MovementPreamp::NoiseSource::next (double k) noexcept
{
    state = state * 1664525u + 1013904223u;
    // The top 24 bits map 0 to -1 and 16777215 to +1.
    const double white = (state >> 8) / 8388607.5 - 1.0;
    stage1 += (white - stage1) * k;
    stage2 += (stage1 - stage2) * k;
    return stage2;
}

void MovementPreamp::seed (uint32_t delaySeed, uint32_t levelSeed) noexcept
{
    delayNoise.state = delaySeed;
    levelNoise.state = levelSeed;
}

void MovementPreamp::setSampleRate (double sampleRate) noexcept
{
    if (sampleRate == rate || ! (sampleRate > 0.0))
        return;

    rate = sampleRate;
    const double k = 1.0 - std::exp (-1.0 / (0.0005 * sampleRate));
    coefficient = k;

    // Standard deviation of uniform noise after the two one-pole stages,
    // relative to the noise itself.
    const double n = std::sqrt (((1.0 - k) * (1.0 - k) + 1.0) * k / std::pow (2.0 - k, 3.0));
    norm = n > 0.0 ? n : 1.0;

    const double c = 0.00005 * sampleRate;
    // At 48 kHz, centre is 2.4 samples and the coefficient is about 0.041.
    centre = c < 0.0 ? 0.0 : (c > 1022.0 ? 1022.0 : c);
}

void MovementPreamp::clear() noexcept
{
    ring.fill (0.0f);
    position = 0;
    delayNoise.stage1 = delayNoise.stage2 = 0.0;
    levelNoise.stage1 = levelNoise.stage2 = 0.0;
}

float MovementPreamp::process (float sample) noexcept
{
    ring[(size_t) position] = std::isfinite (sample) ? sample : 0.0f;

    const double a = delayNoise.next (coefficient);
    double delay = a / norm * centre + centre;
    delay = delay < 0.0 ? 0.0 : (delay > maxDelay ? maxDelay : delay);

    const int whole = (int) delay;
    const double frac = delay - whole;
    // The mask wraps the indices backwards past the start of the ring.
    const double s0 = ring[(size_t) ((position - whole) & ringMask)];
    const double s1 = ring[(size_t) ((position - whole - 1) & ringMask)];
    const double r = s0 + (s1 - s0) * frac;

    const double g = levelNoise.next (coefficient);
    position = (position + 1) & ringMask;

    return (float) (r + (g / norm) * 0.05 * r * r);
}

double dcBlockerCoefficient (double sampleRate) noexcept
{
    // At 48 kHz this is about 0.9974.
    return sampleRate > 0.0 ? std::exp (-2.0 * pi * 20.0 / sampleRate) : 0.0;
}
