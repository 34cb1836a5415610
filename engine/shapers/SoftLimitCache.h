#pragma once

#include "engine/shapers/Saturation.h"
#include "engine/shapers/SoftLimitCurve.h"

#include <array>
#include <emmintrin.h>
#include <limits>

// softLimitAbove2 with the last few limited values remembered. A voice limits
// the same value several times a sample (a tap and its second pass, the pre and
// post taps of an unchanged band), and above 2 each costs a tanh. A hit returns
// what the curve returned for the same input, so the result is the curve's own
// bit for bit. One cache per voice: not shared between threads.
struct SoftLimitCache
{
    static constexpr int size = 8;

    // NaN never compares equal, so empty entries never hit.
    alignas (16) std::array<float, size> input {
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
    };
    std::array<float, size> output {};
    int next = 0;

    float operator() (float x) noexcept
    {
        if (std::abs (x) <= 2.0f)
            return x;

        // Above 2 in size an equal input has the same bits (no signed zeros).
        const __m128 v = _mm_set1_ps (x);
        const int hits = _mm_movemask_ps (_mm_cmpeq_ps (_mm_load_ps (input.data()), v))
                         | (_mm_movemask_ps (_mm_cmpeq_ps (_mm_load_ps (input.data() + 4), v)) << 4);
        if (hits != 0)
            return output[(size_t) __builtin_ctz ((unsigned) hits)];

        const float y = softLimitAbove2Curve (x);
        input[(size_t) next] = x;
        output[(size_t) next] = y;
        next = (next + 1) & (size - 1);
        return y;
    }

    void clear() noexcept { *this = SoftLimitCache(); }
};

static_assert (SoftLimitCache::size == 8, "the lookup compares two groups of four");
