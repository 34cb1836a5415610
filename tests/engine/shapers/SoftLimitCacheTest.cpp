#include "engine/shapers/SoftLimitCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    uint32_t bitsOf (float x)
    {
        uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    // Every value through the cache has the bits of the curve itself, whether
    // it was remembered, evicted, or never limited.
    void expectSameAsCurve (SoftLimitCache& cache, const std::vector<float>& inputs, const char* name)
    {
        for (size_t i = 0; i < inputs.size(); ++i)
            ASSERT_EQ (bitsOf (cache (inputs[i])), bitsOf (softLimitAbove2 (inputs[i]))) << name << " at " << i << ": " << inputs[i];
    }

    TEST (SoftLimitCache, ReturnsTheCurvesOwnBits)
    {
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();

        SoftLimitCache cache;
        expectSameAsCurve (cache, { 2.5f, 2.5f, -2.5f, 2.5f, 0.0f, -0.0f, 2.0f, -2.0f, nan, nan, inf, -inf, inf,
                                    1.0e30f, -1.0e30f, std::nextafter (2.0f, 3.0f), std::nextafter (-2.0f, -3.0f) },
                           "edges and repeats");

        // A pattern like a voice's taps: pairs of values repeated a few calls
        // later, more distinct values than the cache holds, and old values
        // coming back after they were evicted.
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> size (-9.0f, 9.0f);
        std::vector<float> taps;
        std::vector<float> recent;
        for (int i = 0; i < 20000; ++i)
        {
            const int pick = (int) (rng() % 4);
            if (pick == 0 || recent.empty())
                recent.push_back (size (rng));
            taps.push_back (recent[(size_t) (rng() % recent.size())]);
            if (recent.size() > 24)
                recent.erase (recent.begin());
        }
        expectSameAsCurve (cache, taps, "tap pattern");

        cache.clear();
        expectSameAsCurve (cache, { 3.0f, 3.0f, -3.0f }, "after clear");
    }
}
