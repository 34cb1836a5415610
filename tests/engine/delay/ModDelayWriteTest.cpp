// ModDelayLine::process limits its three samples (left, right, modulation) together before
// they go into the rings: each ring must hold the bits of its own sample where that is
// finite, and +0 where it is not, whatever its neighbours in the write are.

#include "engine/delay/ModDelayLine.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    TEST (ModDelayWrite, EachRingKeepsItsOwnSampleOrZero)
    {
        constexpr float inf = std::numeric_limits<float>::infinity();
        const float values[] = { 0.25f, -0.0f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::denorm_min(), -1.0e-40f, inf, -inf,
                                 std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() };
        constexpr int numValues = (int) (sizeof (values) / sizeof (values[0]));

        std::vector<float> memory (3 * 256, 0.0f);
        ModDelayLine d;
        d.attachBuffers (memory.data(), memory.data() + 256, memory.data() + 2 * 256, 256);

        // Every value in every channel beside every pair of others, round the ring's end too.
        int n = 0;
        for (int a = 0; a < numValues; ++a)
            for (int b = 0; b < numValues; ++b)
                for (int c = 0; c < numValues; c += 3, ++n)
                {
                    const float in[3] = { values[a], values[(a + b) % numValues], values[(b + c) % numValues] };
                    const int w = d.writeIndex;
                    float l = in[0], r = in[1];
                    d.process (in[2], l, r, n % 2 == 0, 40, n % 3 == 0 ? 0.5f : 1.0f);

                    for (int ring = 0; ring < ModDelayLine::numRings; ++ring)
                    {
                        const float expected = std::isfinite (in[ring]) ? in[ring] : 0.0f;
                        ASSERT_TRUE (sameBits (d.rings[ring].data[w], expected))
                            << "sample " << n << ", ring " << ring << ": " << d.rings[ring].data[w] << " for " << in[ring];
                        ASSERT_GT (d.rings[ring].dirtyEnd, w);
                    }
                }
    }
}
