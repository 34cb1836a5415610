/*
 * The clipping tail of softLimitAbove2 and the shrink of the voice's mix, which also returns how
 * much each side was scaled.
 */
#include "Saturation.h"

#include <cmath>

float softLimitAbove2Tail (float x) noexcept
{
    if (std::isnan (x))
        return 0.0f;

    const float m = std::abs (x);

    // Infinite input gives tanh 1, so ±6. For example, x = 6 gives 2 + 4 tanh (1), about 5.05.
    if (m <= 2.0f)
        return x;

    const float y = 2.0f + 4.0f * std::tanh ((m - 2.0f) * 0.25f);
    return x > 0.0f ? y : -y;
}

namespace
{
    float ratioOf (float after, float before) noexcept
    {
        return before != 0.0f ? after / before : 1.0f;
    }
}

ShrinkRatios shrinkMix (float& mid, float& side, float amount, float spread, bool stereo) noexcept
{
    ShrinkRatios r;

    if (! stereo)
    {
        const float shrunk = shrinkTowardZero (mid, amount);
        r.mono = r.left = r.right = ratioOf (shrunk, mid);
        mid = shrunk;
        return r;
    }

    const float l = mid + side;
    const float rr = mid - side;
    const float l2 = shrinkTowardZero (l, amount + spread);
    const float r2 = shrinkTowardZero (rr, amount - spread);

    r.left = ratioOf (l2, l);
    r.right = ratioOf (r2, rr);
    // The mono ratio compares left plus right, which is twice mid, before and after the shrink.
    r.mono = ratioOf (l2 + r2, l + rr);

    mid = (l2 + r2) * 0.5f;
    side = (l2 - r2) * 0.5f;
    return r;
}
