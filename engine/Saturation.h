#pragma once

// The shared non-linear curves of a voice and the shrink-towards-zero step of
// the "SUPER PWM" mix. All are pure, allocation-free and safe on any thread.
// A NaN input gives 0, so one bad sample cannot poison the states behind it.

// Linear up to 0.51, a cubic knee from 0.51 to 1.245 that reaches 1 with zero
// slope, then held at +-1. Single precision, as the signal path uses it.
float softClipPoly (float x) noexcept;

// The same curve in double precision with the single-precision constants, for
// the tables that integrate it.
double softClipPolyWide (double x) noexcept;

// Linear up to +-2, then 2 + 4 tanh ((|x| - 2) / 4): never reaches 6 in size.
float softLimitAbove2 (float x) noexcept;

// "squeeze": the nearest multiple of 0.5, halves away from zero.
float quantiseHalf (float x) noexcept;

// Moves a towards zero by |b|, twice as far when b lies on the other side of
// zero; never crosses zero.
float shrinkTowardZero (float a, float b) noexcept;

// How far one shrink of the mix scaled each side, for the stored values that
// have to follow it ("Magma"). A side that was 0 reports 1.
struct ShrinkRatios
{
    float mono = 1.0f;
    float left = 1.0f;
    float right = 1.0f;
};

// Shrinks the voice's mix towards zero. Mono: mid by amount. Stereo: left =
// mid + side by amount + spread and right = mid - side by amount - spread, then
// back to mid and side.
ShrinkRatios shrinkMix (float& mid, float& side, float amount, float spread, bool stereo) noexcept;

// A stored value scaled by a shrink ratio, by weight w (1 = the full ratio).
inline float applyShrinkRatio (float value, float ratio, float weight) noexcept
{
    return value * (1.0f + (ratio - 1.0f) * weight);
}

// One stored oscillator value shrunk by amount and mixed in by weight. scale
// is the gain the value is heard at (envelope times LFO volume gain, 1 under
// "Drive"); the shrink acts on the heard value.
float shrinkStoredValue (float value, float scale, float amount, float weight) noexcept;
