#pragma once

#include "engine/shapers/DcCompensationTable.h"

#include <cstdint>

// The voice's output shaper of the clipper modes "PreClip" (a hard clip at
// +-1 after the pre-clip gain) and "909" (softClipPoly with a bias that grows
// with the signal's level, and the mean that bias adds taken away again by the
// DC compensation table). It runs either inside each oscillator, on a signal
// given relative to the oscillator's level, or in the "Magma" stage, where it
// tracks the level itself.
struct PreClipShaper
{
    // Clip shaper kinds written by the parameter transfer.
    static constexpr int32_t kindPreClip = 1;
    static constexpr int32_t kindNineOhNine = 2;

    float drive = 2.0f;
    float bias = 0.0f;
    float staticDc = 0.0f;   // shape (0): the resting output taken away without a bias
    float slope = 1.0f;      // small-signal gain of the curve
    float outputGain = 1.0f;
    float biasPerLevel = (float) nineOhNineBiasPerLevel;
    const DcCompensationTable* dcTable = nullptr;
    bool hardClip = false;
    bool polyShape = true;   // softClipPoly, else tanh

    float preclipGain = 1.0f;   // "preclip_gain", at least 0
    float smoothedGain = 1.0f;  // the gain applied now

    float peak[2] {};
    float relativePeak[2] {};
    float decay = 0.0f;         // exp (-1 / (0.15 fs))

    // A new voice starts in the "909" configuration.
    PreClipShaper() noexcept { configure (kindNineOhNine); }

    // Kind 1 "PreClip", every other kind "909".
    void configure (int32_t kind) noexcept;

    // Takes a settings record with the parameter transfer's field names.
    template <typename Settings>
    void apply (const Settings& s) noexcept
    {
        drive = s.drive;
        bias = s.biasOffset;
        staticDc = s.restingOutput;
        slope = s.curveGain;
        outputGain = s.outputGain;
        biasPerLevel = s.biasPerLevel;
        dcTable = s.dcTable;
        hardClip = s.hardClip;
        polyShape = s.softClipCurve;
    }

    // Peak decay for the voice's rate (150 ms).
    void setSampleRate (double sampleRate) noexcept;
    void clearTrackers() noexcept;
    // The smoothed gain jumps to the target, as when a placement turns on.
    void snapGain() noexcept { smoothedGain = preclipGain < 0.0f ? 0.0f : preclipGain; }

    float shape (float x) const noexcept;
    float compensation (float level) const noexcept { return dcTable != nullptr ? dcTable->lookup (level) : 0.0f; }

    // The "Magma" stage form: shapes x (plus offset) while tracking the level
    // of x on one channel (0 or 1). levelScale is the level x is heard at; the
    // tracked level follows the signal relative to it, capped by the plain peak.
    float processTracked (float x, float offset, int channel, float levelScale) noexcept;

    // The oscillator form: a is the signal relative to the level N, P the
    // tracked peak relative to N. Uses the smoothed gain times drive.
    float shapeAtLevel (float a, float level, float relativePeak) const noexcept;

    // Peak-to-peak output for a sine of amplitude A around the bias.
    float swing (float amplitude) const noexcept;

    // The factor that keeps an oscillator's shaped level when its "VOLUME" is
    // below 1: R is the drive level (smoothed gain * drive * peak * N), q the
    // squared "level".
    float volumeCompensation (float driveLevel, float levelSquared) const noexcept;
};

// One of the peak followers of the oscillator form: the plain peak of the
// signal, and its twin relative to the oscillator's level, which caps the plain
// peak at 4/3 of itself while the shaper biases by level (so that a falling
// envelope lets the bias fall with it).
struct PreClipLevelFollower
{
    float peak = 0.0f;
    float relative = 0.0f;

    void clear() noexcept { peak = relative = 0.0f; }

    // Returns the peak relative to the level (0 while the level is 1e-6 or less).
    float track (float x, float level, float decay, bool capByLevel) noexcept;
};
