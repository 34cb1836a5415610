/*
 * This is the out-of-line tail of softLimitAbove2: a NaN gives 0, and x = 6 gives 2 + 4 tanh 1 ≈
 * 5.05.
 */
#include "engine/shapers/Saturation.h"

#include <cmath>

float softLimitAbove2Tail (float x) noexcept
{
    if (std::isnan (x))
        return 0.0f;

    const float m = std::abs (x);

    if (m <= 2.0f)
        return x;

    const float y = 2.0f + 4.0f * std::tanh ((m - 2.0f) * 0.25f);
    return x > 0.0f ? y : -y;
}
