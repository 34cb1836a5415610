#pragma once

#include "engine/support/Simd.h"

#include <cmath>
#include <type_traits>
#include <cstddef>
#include <cstdint>

// The shared non-linear curves of a voice and the shrink-towards-zero step of
// the "SUPER PWM" mix. All are pure, allocation-free and safe on any thread.
// A NaN input gives 0, so one bad sample cannot poison the states behind it.

// Knee of softClipPoly: linear below start, flat above end; width = end -
// start, and t - t^3 / 3 has slope 0 at t = 1.
namespace softClipKnee
{
constexpr float start = 0.51f;
constexpr float width = 0.735f;
constexpr float end = 1.245f;
constexpr float oneThird = 0.33333334f;
}

// Linear up to 0.51, a cubic knee from 0.51 to 1.245 that reaches 1 with zero
// slope, then held at +-1, in the precision of Real with the single-precision
// constants.
template <typename Real>
inline Real softClipKneeCurve (Real x) noexcept
{
    if (std::isnan (x))
        return Real (0);

    const auto start = (Real) softClipKnee::start, width = (Real) softClipKnee::width,
               end = (Real) softClipKnee::end, third = (Real) softClipKnee::oneThird;
    const Real m = std::abs (x);

    if (m <= start)
        return x;

    if (m >= end)
        return x > Real (0) ? Real (1) : Real (-1);

    const Real t = (m - start) / width;
    const Real y = (t - t * t * t * third) * width + start;
    return x > Real (0) ? y : -y;
}

// Single precision, as the signal path uses it.
inline float softClipPoly (float x) noexcept { return softClipKneeCurve (x); }

// Double precision, for the tables that integrate it (a million points each).
inline double softClipPolyWide (double x) noexcept { return softClipKneeCurve (x); }

// Linear up to +-2, then 2 + 4 tanh ((|x| - 2) / 4): never reaches 6 in size.
// The linear part is inline: the taps call this every sample.
float softLimitAbove2Tail (float x) noexcept;

inline float softLimitAbove2 (float x) noexcept
{
    return std::abs (x) <= 2.0f ? x : softLimitAbove2Tail (x);
}

// std::round of a float or a double, without the library call (the baseline
// instruction set has no rounding instruction). Below 2^23 (float) or 2^52
// (double) in size the truncation through an integer is exact and so is the
// fraction it leaves; larger values, the infinities and NaN are integral or pass
// as they are. The sign of a zero result follows x, as std::round's does.
template <typename Real>
inline Real roundHalfAwayFromZero (Real x) noexcept
{
    static_assert (std::is_same_v<Real, float> || std::is_same_v<Real, double>, "float or double");
    using Integer = std::conditional_t<std::is_same_v<Real, float>, int32_t, int64_t>;
    constexpr Real integralFrom = std::is_same_v<Real, float> ? Real (8388608.0) : Real (4503599627370496.0);

    if (! (std::abs (x) < integralFrom))
        return x;

    Real t = (Real) (Integer) x;
    if (std::abs (x - t) >= Real (0.5))
        t += std::copysign (Real (1), x);
    return std::copysign (t, x);
}

// "squeeze": the nearest multiple of 0.5, halves away from zero.
inline float quantiseHalf (float x) noexcept
{
    if (std::isnan (x))
        return 0.0f;

    return roundHalfAwayFromZero (2.0f * x) * 0.5f;
}

// Moves a towards zero by |b|, twice as far when b lies on the other side of
// zero; never crosses zero.
inline float shrinkTowardZero (float a, float b) noexcept
{
    if (std::isnan (a) || std::isnan (b))
        return 0.0f;

    float d = std::abs (b);

    // b on the far side of zero pulls twice as hard.
    if ((b > 0.0f && a < 0.0f) || (b < 0.0f && a > 0.0f))
        d *= 2.0f;

    if (a > 0.0f)
        return a - d > 0.0f ? a - d : 0.0f;

    if (a < 0.0f)
        return a + d < 0.0f ? a + d : 0.0f;

    return 0.0f;
}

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
inline float shrinkRatioOf (float after, float before) noexcept
{
    return before != 0.0f ? after / before : 1.0f;
}

inline ShrinkRatios shrinkMix (float& mid, float& side, float amount, float spread, bool stereo) noexcept
{
    ShrinkRatios r;

    if (! stereo)
    {
        const float shrunk = shrinkTowardZero (mid, amount);
        r.mono = r.left = r.right = shrinkRatioOf (shrunk, mid);
        mid = shrunk;
        return r;
    }

    const float l = mid + side;
    const float rr = mid - side;
    const float l2 = shrinkTowardZero (l, amount + spread);
    const float r2 = shrinkTowardZero (rr, amount - spread);

    r.left = shrinkRatioOf (l2, l);
    r.right = shrinkRatioOf (r2, rr);
    r.mono = shrinkRatioOf (l2 + r2, l + rr);

    mid = (l2 + r2) * 0.5f;
    side = (l2 - r2) * 0.5f;
    return r;
}

// A stored value scaled by a shrink ratio, by weight w (1 = the full ratio).
inline float applyShrinkRatio (float value, float ratio, float weight) noexcept
{
    return value * (1.0f + (ratio - 1.0f) * weight);
}

// One stored oscillator value shrunk by amount and mixed in by weight. scale
// is the gain the value is heard at (envelope times LFO volume gain, 1 under
// "Drive"); the shrink acts on the heard value. Inline: "SUPER PWM" shrinks six
// stored values of every oscillator each sample.
inline float shrinkStoredValue (float value, float scale, float amount, float weight) noexcept
{
    if (! (weight > 0.0f) || scale == 0.0f || std::isnan (scale))
        return value;

    const float heard = value * scale;
    const float shrunk = shrinkTowardZero (heard, amount) / scale;
    return value + (shrunk - value) * (weight < 1.0f ? weight : 1.0f);
}

// shrinkStoredValue of N stored values that share scale, amount and weight, in
// place. With SSE2 four at a time, by the same operations in the same order: the
// far-side test and the two branches of shrinkTowardZero become masks (a NaN,
// a zero or a shrink past zero fails both and gives +0, as the branches do).
template <std::size_t N>
inline void shrinkStoredValues (float* const (&values)[N], float scale, float amount, float weight) noexcept
{
    if (! (weight > 0.0f) || scale == 0.0f || std::isnan (scale))
        return;

#if VANTREL_SSE2
    const __m128 s = _mm_set1_ps (scale);
    const __m128 w = _mm_set1_ps (weight < 1.0f ? weight : 1.0f);
    const __m128 zero = _mm_setzero_ps();
    const float d = std::abs (amount);
    const __m128 single = _mm_set1_ps (d);
    const __m128 twice = _mm_set1_ps (d * 2.0f);
    const int farSide = amount > 0.0f ? -1 : (amount < 0.0f ? 1 : 0);

    constexpr std::size_t groups = (N + 3) / 4;
    float lanes[groups * 4] = {};
    for (std::size_t i = 0; i < N; ++i)
        lanes[i] = *values[i];

    for (std::size_t g = 0; g < groups; ++g)
    {
        const __m128 value = _mm_loadu_ps (lanes + 4 * g);
        const __m128 a = _mm_mul_ps (value, s);
        const __m128 far = farSide < 0 ? _mm_cmplt_ps (a, zero) : (farSide > 0 ? _mm_cmpgt_ps (a, zero) : zero);
        const __m128 by = _mm_or_ps (_mm_and_ps (far, twice), _mm_andnot_ps (far, single));
        const __m128 down = _mm_sub_ps (a, by);
        const __m128 up = _mm_add_ps (a, by);
        const __m128 shrunk = _mm_or_ps (_mm_and_ps (_mm_cmpgt_ps (down, zero), down),
                                         _mm_and_ps (_mm_cmplt_ps (up, zero), up));
        _mm_storeu_ps (lanes + 4 * g, _mm_add_ps (value, _mm_mul_ps (_mm_sub_ps (_mm_div_ps (shrunk, s), value), w)));
    }

    for (std::size_t i = 0; i < N; ++i)
        *values[i] = lanes[i];
#else
    for (std::size_t i = 0; i < N; ++i)
        *values[i] = shrinkStoredValue (*values[i], scale, amount, weight);
#endif
}
