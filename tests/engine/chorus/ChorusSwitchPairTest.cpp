// The pair entries take their short way only while both units run on (switched on and in
// use since the sample before). A unit switched off while in use, or on again while not,
// must still get the bits and state of its own steps: the switch alone, the use alone, and
// both changing at once.

#include "ChorusUnitPairRig.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    using namespace chorus_pair_rig;

    // When a unit's switch goes off and on again, and when nobody reads the pair.
    struct Schedule
    {
        const char* name;
        bool firstSwitches;  // else the second unit's switch moves
        int offAt, onAt;     // the switch is off for samples offAt .. onAt - 1
        int idleFrom, idleTo; // the pair is idle for these samples
    };

    const Schedule schedules[] = {
        { "first off for one sample", true, 700, 701, -1, -1 },
        { "second off for a stretch", false, 900, 1400, -1, -1 },
        { "second off, idle across its return", false, 500, 800, 780, 820 },
        { "first off while idle, on as use returns", true, 1000, 1200, 990, 1200 },
    };

    bool switchOn (const Schedule& s, int n) { return n < s.offAt || n >= s.onAt; }
    bool activeAt (const Schedule& s, int n) { return n < s.idleFrom || n >= s.idleTo; }

    TEST (ChorusSwitchPair, MonoPairFollowsEachUnitsSwitch)
    {
        for (const auto& s : schedules)
        {
            SCOPED_TRACE (s.name);
            Units u;
            ASSERT_TRUE (u.prepared);
            startCase (u, { "alike", [] (Units&) {} });

            std::mt19937 rng (41);
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

            for (int n = 0; n < 2000; ++n)
            {
                const bool on = switchOn (s, n);
                (s.firstSwitches ? u.a : u.b).enabled = on;
                (s.firstSwitches ? u.refA : u.refB).enabled = on;

                const float xa = noise (rng), xb = 0.5f * noise (rng);
                const bool active = activeAt (s, n);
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

    // The voice's stereo unit beside its second pass's mono one: only the mono unit's switch
    // and use decide the pair (the voice runs the stereo one only while it is on).
    TEST (ChorusSwitchPair, MidSideBesideMonoFollowsTheMonoUnitsSwitch)
    {
        for (const auto& s : schedules)
        {
            if (s.firstSwitches)
                continue;

            SCOPED_TRACE (s.name);
            Units u;
            ASSERT_TRUE (u.prepared);
            startCase (u, { "alike", [] (Units&) {} });

            std::mt19937 rng (43);
            std::uniform_real_distribution<double> noise (-1.0, 1.0);

            for (int n = 0; n < 2000; ++n)
            {
                u.b.enabled = u.refB.enabled = switchOn (s, n);

                const double in = noise (rng), partnerIn = 0.5 * noise (rng);
                const bool active = activeAt (s, n);
                double x = in, side = 3.0, partner = partnerIn;
                ChorusUnit::processMidSideAndMixWet (u.a, x, side, u.b, partner, active);

                float left = 0.0f, right = 0.0f;
                u.refA.process ((float) in, left, right);
                const double expectedX = in + (left + right) * 0.5;
                const double expectedSide = (left - right) * 0.5;
                const double expectedPartner = u.refB.mixWet ((float) partnerIn, active);

                ASSERT_TRUE (sameBits (x, expectedX)) << n;
                ASSERT_TRUE (sameBits (side, expectedSide)) << n;
                ASSERT_TRUE (sameBits (partner, expectedPartner)) << n;
            }

            expectSame (u.a, u.refA);
            expectSame (u.b, u.refB);
        }
    }
}
