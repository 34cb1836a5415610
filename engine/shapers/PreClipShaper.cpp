/*
 * Shapes a sample by whatever configuration configure or apply set. processTracked follows the
 * level of x itself on each channel; shapeAtLevel takes a level and relative peak tracked
 * elsewhere, as PreClipLevelFollower::track gives. The soft forms take away the curve's output at
 * the bias point and the table's mean, so that silence and a steady sine stay centred. swing and
 * volumeCompensation compare peak-to-peak outputs. Until setSampleRate runs, decay is 0 and each
 * peak holds only the current sample.
 */
#include "engine/shapers/PreClipShaper.h"

#include "engine/shapers/Saturation.h"

#include <cmath>

namespace
{
    float limitUnit (float x) noexcept
    {
        return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    }

    // Below these the level is taken as silence: the shaper runs linearly.
    constexpr float silentLevel = 1.0e-4f;
    constexpr float untrackedLevel = 1.0e-6f;
}

void PreClipShaper::configure (int32_t kind) noexcept
{
    if (kind == kindPreClip)
    {
        drive = 1.0f;
        staticDc = 0.0f;
        biasPerLevel = 0.0f;
        dcTable = nullptr;
        hardClip = true;
        polyShape = false;
    }
    else
    {
        drive = 2.0f;
        staticDc = softClipPoly (0.0f);
        biasPerLevel = (float) nineOhNineBiasPerLevel;
        dcTable = &DcCompensationTable::get();
        hardClip = false;
        polyShape = true;
    }

    bias = 0.0f;
    slope = 1.0f;
    outputGain = 1.0f;
}

void PreClipShaper::setSampleRate (double sampleRate) noexcept
{
    // At 48 kHz this is exp (-1 / 7200) per sample. A zero or negative rate gives 0, so the peaks
    // keep no history.
    decay = sampleRate > 0.0 ? (float) std::exp (-1.0 / (0.15 * sampleRate)) : 0.0f;
}

void PreClipShaper::clearTrackers() noexcept
{
    peak[0] = peak[1] = 0.0f;
    relativePeak[0] = relativePeak[1] = 0.0f;
}

float PreClipShaper::shape (float x) const noexcept
{
    return polyShape ? softClipPoly (x) : std::tanh (x);
}

float PreClipShaper::processTracked (float x, float offset, int channel, float levelScale) noexcept
{
    if (! std::isfinite (x))
        x = 0.0f;

    const int c = channel != 0 ? 1 : 0;
    float u = offset != 0.0f ? x + offset : x;
    const float ax = std::abs (x);

    peak[c] = std::fmax (peak[c] * decay, ax);

    float level = 0.0f;

    if (levelScale > untrackedLevel)
    {
        relativePeak[c] = std::fmax (relativePeak[c] * decay, ax / levelScale);
        // The tracked level falls with levelScale even while the plain peak holds: a peak of 0.8,
        // a relative peak of 1.0 and levelScale dropping to 0.5 give level 0.5.
        level = std::fmin (relativePeak[c] * levelScale, peak[c]);
    }
    else
    {
        relativePeak[c] *= decay;
    }

    u *= drive;

    float y;

    if (hardClip)
    {
        y = limitUnit (u);
    }
    else
    {
        const float b = biasPerLevel * (level * drive) + bias;
        const float rest = biasPerLevel != 0.0f ? shape (b) : staticDc;
        // Example in "909": drive 2 and level 0.5 give level * drive = 1 and b = 0.309, so y =
        // shape (u + 0.309) - shape (0.309) - lookup (1).
        y = shape (u + b) - rest - compensation (level * drive);
    }

    return y * outputGain;
}

float PreClipShaper::shapeAtLevel (float a, float level, float relPeak) const noexcept
{
    if (std::isnan (a))
        a = 0.0f;

    if (! std::isfinite (relPeak))
        relPeak = 0.0f;

    const float d = smoothedGain * drive;
    float y;

    if (! (level > silentLevel))
    {
        y = hardClip ? d * a : d * a * slope;
    }
    else if (hardClip)
    {
        // Scaling up by level and back down keeps the output relative to N: d = 2, a = 1 and level
        // 0.25 give limitUnit (0.5) / 0.25 = 2, which is unclipped.
        y = limitUnit (d * a * level) / level;
    }
    else
    {
        const float tracked = d * level * relPeak;
        const float b = biasPerLevel * tracked + bias;
        const float rest = biasPerLevel != 0.0f ? shape (b) : staticDc;
        y = (shape (d * a * level + b) - rest - compensation (tracked)) / level;
    }

    return y * outputGain;
}

float PreClipShaper::swing (float amplitude) const noexcept
{
    if (hardClip)
        return limitUnit (bias + amplitude) - limitUnit (bias - amplitude);

    const float b = amplitude * biasPerLevel + bias;
    return shape (b + amplitude) - shape (b - amplitude);
}

float PreClipShaper::volumeCompensation (float driveLevel, float levelSquared) const noexcept
{
    if (! (driveLevel >= silentLevel))
        return 1.0f;

    const float full = swing (driveLevel);
    const float quiet = driveLevel * levelSquared;

    if (! (quiet >= silentLevel))
    {
        const float linear = 2.0f * driveLevel * slope;
        return linear > 0.0f ? full / linear : 1.0f;
    }

    const float quietSwing = swing (quiet);
    // Example, hard clip with bias 0: R = 2 and q = 0.25 give a full swing of 2 and swing (0.5) =
    // 1, so the factor is 2 * 0.25 / 1 = 0.5.
    return quietSwing > 0.0f ? full * levelSquared / quietSwing : 1.0f;
}

float PreClipLevelFollower::track (float x, float level, float decay, bool capByLevel) noexcept
{
    const float ax = std::isfinite (x) ? std::abs (x) : 0.0f;
    peak = std::fmax (peak * decay, ax);

    if (! (level > untrackedLevel))
    {
        relative *= decay;
        return 0.0f;
    }

    relative = std::fmax (relative * decay, ax / level);

    float p = peak;

    // With peak 1.0, relative 0.6 and level 1, the cap is 0.8, so a peak held from a louder moment
    // falls as the level does.
    if (capByLevel)
        p = std::fmin (p, relative * level * (4.0f / 3.0f));

    return p / level;
}
