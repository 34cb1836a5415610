#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// softLimitAbove2Tail without the library calls. Its tanh is the C library's
// float tanh, taken here by the same steps in the same float operations (the
// classic reduction by multiples of ln 2 and a rational correction), so each
// result has the library's bits; inline it costs well under half of the calls.
// Only the arguments the limiter gives are handled: tanh of (|x| - 2) / 4, that
// is of 2^-24 and up (or infinity).
namespace softlimit
{
inline uint32_t bitsOf (float x) noexcept
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

inline float fromBits (uint32_t b) noexcept
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

// e^x - 1 for 2 <= x < 44 (k from 3 to 63) or -2 < x <= -2^-23 (k from -3 to 0).
inline float expMinusOne (float x) noexcept
{
    constexpr float ln2Hi = 0x1.62e3p-1f; // ln 2 to 16 bits: k times it is exact
    constexpr float ln2Lo = 0x1.2fefa2p-17f;
    constexpr float inverseLn2 = 0x1.715476p+0f;
    constexpr float q1 = -0x1.111112p-5f, q2 = 0x1.a01a02p-10f, q3 = -0x1.4ce19ap-14f, q4 = 0x1.0cfca8p-18f,
                    q5 = -0x1.afdb76p-23f;

    // x = k ln 2 + r, r within half a ln 2, carried as hi - lo with c the rounding of hi - lo.
    int k = 0;
    float c = 0.0f;
    const float size = std::abs (x);
    if (size > 0x1.62e43p-2f) // ln 2 / 2
    {
        float hi, lo;
        if (size < 0x1.0a2b24p+0f) // 1.5 ln 2 (only negative x gets here)
        {
            hi = x + ln2Hi;
            lo = -ln2Lo;
            k = -1;
        }
        else
        {
            k = (int) (inverseLn2 * x + (x > 0.0f ? 0.5f : -0.5f));
            const auto t = (float) k;
            hi = x - t * ln2Hi;
            lo = t * ln2Lo;
        }
        x = hi - lo;
        c = (hi - x) - lo;
    }

    const float hfx = 0.5f * x;
    const float hxs = x * hfx;
    const float r1 = 1.0f + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
    const float t = 3.0f - r1 * hfx;
    float e = hxs * ((r1 - t) / (6.0f - x * t));
    if (k == 0)
        return x - (x * e - hxs);

    e = x * (e - c) - c;
    e -= hxs;
    if (k == -1)
        return 0.5f * (x - e) - 0.5f;

    // 2^k by adding k to the exponent's bits.
    const auto scaled = [k] (float y) { return fromBits (bitsOf (y) + ((uint32_t) k << 23)); };
    if (k <= -2 || k > 56)
        return scaled (1.0f - (e - x)) - 1.0f;
    if (k < 23)
        return scaled (fromBits (0x3f800000u - (0x1000000u >> k)) - (e - x)); // 1 - 2^-k
    return scaled ((x - (e + fromBits ((uint32_t) (0x7f - k) << 23))) + 1.0f);   // 2^-k
}

// tanh t for t >= 2^-24 (infinity included).
inline float tanhOfPositive (float t) noexcept
{
    if (! (t < 22.0f))
        return 1.0f;
    if (t >= 1.0f)
        return 1.0f - 2.0f / (expMinusOne (2.0f * t) + 2.0f);
    const float e = expMinusOne (-2.0f * t);
    return -e / (e + 2.0f);
}
} // namespace softlimit

// softLimitAbove2Tail (x) bit for bit, for |x| above 2 or NaN.
inline float softLimitAbove2Curve (float x) noexcept
{
    if (std::isnan (x))
        return 0.0f;
    const float y = 2.0f + 4.0f * softlimit::tanhOfPositive ((std::abs (x) - 2.0f) * 0.25f);
    return x > 0.0f ? y : -y;
}
