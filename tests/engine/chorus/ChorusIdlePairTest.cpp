// mixWetPair of a pair nobody reads takes a short way past both units. Through stretches
// of idle samples and starts again from silence, each unit must still get the bits and
// the state of its own mixWet, a pair of one unit too.

#include "ChorusUnitPairRig.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    using namespace chorus_pair_rig;

    // Idle stretches of one sample, of several, and at the very start.
    bool activeAt (int n)
    {
        return n >= 3 && n % 700 != 350 && (n % 1100 < 800 || n % 1100 >= 830);
    }

    TEST (ChorusIdlePair, EachUnitGetsItsOwnMixWetThroughIdleStretches)
    {
        const auto cases = casesWith ({ { "second unit off", [] (Units& u) { u.second ([] (ChorusUnit& c) { c.enabled = false; }); } } });

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            Units u;
            ASSERT_TRUE (u.prepared);
            startCase (u, c);

            std::mt19937 rng (17);
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

            for (int n = 0; n < 4000; ++n)
            {
                const float xa = noise (rng), xb = 0.5f * noise (rng);
                const bool active = activeAt (n);

                float outA = 0.0f, outB = 0.0f;
                ChorusUnit::mixWetPair (u.a, xa, outA, u.b, xb, outB, active);
                const float expectedA = u.refA.mixWet (xa, active), expectedB = u.refB.mixWet (xb, active);
                ASSERT_TRUE (sameBits (outA, expectedA)) << n << ": " << outA << " vs " << expectedA;
                ASSERT_TRUE (sameBits (outB, expectedB)) << n << ": " << outB << " vs " << expectedB;
            }

            expectSame (u.a, u.refA);
            expectSame (u.b, u.refB);
        }
    }

    TEST (ChorusIdlePair, OneUnitTwiceGetsTwoMixWetsInTurn)
    {
        Units u;
        ASSERT_TRUE (u.prepared);
        startCase (u, { "alike", [] (Units&) {} });

        std::mt19937 rng (5);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int n = 0; n < 3000; ++n)
        {
            const float xa = noise (rng), xb = noise (rng);
            const bool active = activeAt (n);

            float outA = 0.0f, outB = 0.0f;
            ChorusUnit::mixWetPair (u.a, xa, outA, u.a, xb, outB, active);
            const float expectedA = u.refA.mixWet (xa, active);
            const float expectedB = u.refA.mixWet (xb, active);
            ASSERT_TRUE (sameBits (outA, expectedA)) << n;
            ASSERT_TRUE (sameBits (outB, expectedB)) << n;
        }

        expectSame (u.a, u.refA);
    }
}
