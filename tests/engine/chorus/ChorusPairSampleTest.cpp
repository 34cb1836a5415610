// mixWetPair runs two units' single samples side by side; each unit must get the bits
// its own mixWet gives. These cases lean on the parts the pair works out for both
// units at once: the limit on bad samples in either unit, the scale stepping in one
// unit only, LFO phases outside the cycle in one unit, reads wrapping round either
// ring's end, rings of different sizes, and rings too small for the pair.

#include "ChorusUnitPairRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace
{
    using namespace chorus_pair_rig;

    const auto cases = casesWith ({
        { "second ring of two", [] (Units& u) { u.second ([&u] (ChorusUnit& c) { u.shrink (c, 2); }); } },
        { "first ring of one", [] (Units& u) { u.first ([&u] (ChorusUnit& c) { u.shrink (c, 1); }); } },
    });

    TEST (ChorusPairSample, EachUnitGetsItsOwnMixWet)
    {
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(), -0.0f };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            Units u;
            ASSERT_TRUE (u.prepared);
            startCase (u, c);

            std::mt19937 rng (31);
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

            for (int n = 0; n < 5000; ++n)
            {
                float xa = noise (rng), xb = 0.5f * noise (rng);

                // A bad sample in one unit or the other; zeros clear them out of the filters again.
                if (n % 997 == 500)
                    xa = bad[(n / 997) % 5];
                if (n % 991 == 200)
                    xb = bad[(n / 991) % 5];
                if (n % 997 > 500 && n % 997 < 900)
                    xa = 0.0f;
                if (n % 991 > 200 && n % 991 < 600)
                    xb = 0.0f;

                float outA = 0.0f, outB = 0.0f;
                ChorusUnit::mixWetPair (u.a, xa, outA, u.b, xb, outB, true);
                const float expectedA = u.refA.mixWet (xa, true), expectedB = u.refB.mixWet (xb, true);
                ASSERT_TRUE (sameBits (outA, expectedA)) << n << ": " << outA << " vs " << expectedA;
                ASSERT_TRUE (sameBits (outB, expectedB)) << n << ": " << outB << " vs " << expectedB;
            }

            expectSame (u.a, u.refA);
            expectSame (u.b, u.refB);
        }
    }
}

// processAndMixWet: the first unit's stereo chorus beside the second's mono one. Each must
// get the bits of its own process and mixWet, through the same cases, and through
// stretches where the mono unit stands idle and starts again from silence (the pair
// then steps aside for the single forms).
TEST (ChorusPairSample, StereoBesideMonoGetsEachUnitsOwnSamples)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Units u;
        ASSERT_TRUE (u.prepared);
        startCase (u, c);

        std::mt19937 rng (47);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int n = 0; n < 5000; ++n)
        {
            float xa = noise (rng), xb = 0.5f * noise (rng);
            if (n % 997 == 500)
                xa = std::numeric_limits<float>::quiet_NaN();
            if (n % 997 > 500 && n % 997 < 900)
                xa = 0.0f;

            const bool active = n % 1500 < 1000 || n % 1500 >= 1010;

            float la = 0.0f, ra = 0.0f, outB = 0.0f, expectedL = 0.0f, expectedR = 0.0f;
            ChorusUnit::processAndMixWet (u.a, xa, la, ra, u.b, xb, outB, active);
            u.refA.process (xa, expectedL, expectedR);
            const float expectedB = u.refB.mixWet (xb, active);
            ASSERT_TRUE (sameBits (la, expectedL)) << n << ": " << la << " vs " << expectedL;
            ASSERT_TRUE (sameBits (ra, expectedR)) << n << ": " << ra << " vs " << expectedR;
            ASSERT_TRUE (sameBits (outB, expectedB)) << n << ": " << outB << " vs " << expectedB;
        }

        expectSame (u.a, u.refA);
        expectSame (u.b, u.refB);
    }
}
