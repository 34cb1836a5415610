// mixWetPair runs two units' single samples side by side; each unit must get the bits
// its own mixWet gives. These cases lean on the parts the pair works out for both
// units at once: the limit on bad samples in either unit, the scale stepping in one
// unit only, LFO phases outside the cycle in one unit, reads wrapping round either
// ring's end, rings of different sizes, and rings too small for the pair.

#include "engine/ChorusUnit.h"
#include "engine/VoiceDelayMemory.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace
{
    constexpr double fs = 48000.0;


    // Four units: a and b run as a pair, singleA and singleB one sample at a time.
    struct Units
    {
        ChorusUnit a, b, singleA, singleB;
        VoiceDelayMemory memory;
        bool prepared = false;

        Units()
        {
            ChorusUnit* units[] = { &a, &b, &singleA, &singleB };
            prepared = memory.prepare (fs, units, 4, nullptr, 0);
        }

        void first (const std::function<void (ChorusUnit&)>& change) { change (a); change (singleA); }
        void second (const std::function<void (ChorusUnit&)>& change) { change (b); change (singleB); }

        // A ring of `samples` (at most 8) in memory of the unit's own, designed for fs again.
        // NaNs lie on both sides of it: a read outside the ring shows in the output.
        float spare[4][16] {};
        void shrink (ChorusUnit& c, int samples)
        {
            float* row = spare[&c == &a ? 0 : (&c == &b ? 1 : (&c == &singleA ? 2 : 3))];
            for (int i = 0; i < 16; ++i)
                row[i] = i >= 4 && i < 4 + samples ? 0.0f : std::numeric_limits<float>::quiet_NaN();

            c.attachBuffer (row + 4, samples);
            c.updateCoefficients (fs, 1.0, false, 0.0);
        }
    };

    void expectSame (const ChorusUnit& x, const ChorusUnit& y)
    {
        ASSERT_EQ (x.writeIndex, y.writeIndex);
        ASSERT_EQ (x.ring.dirtyEnd, y.ring.dirtyEnd);
        ASSERT_EQ (std::memcmp (x.ring.data, y.ring.data, (size_t) x.ring.capacity * sizeof (float)), 0);
        ASSERT_TRUE (sameBits (x.scale, y.scale));
        ASSERT_TRUE (sameBits (x.lfoPhase, y.lfoPhase));
        ASSERT_TRUE (sameBits (x.tapLfo[0], y.tapLfo[0]) && sameBits (x.tapLfo[1], y.tapLfo[1]));

        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 2; ++k)
            {
                ASSERT_TRUE (sameBits (x.tapState (t).highPass[k], y.tapState (t).highPass[k]));
                ASSERT_TRUE (sameBits (x.tapState (t).lowPass1[k], y.tapState (t).lowPass1[k]));
                ASSERT_TRUE (sameBits (x.tapState (t).lowPass2[k], y.tapState (t).lowPass2[k]));
            }
    }

    struct Case
    {
        const char* name;
        std::function<void (Units&)> setUp;
    };

    const Case cases[] = {
        { "alike", [] (Units&) {} },
        // The first unit key-tracked: its scale glides from its target to a new one.
        { "one scale moving", [] (Units& u) { u.first ([] (ChorusUnit& c) { c.updateCoefficients (fs, 3.1, true, 0.0); }); } },
        { "other scale moving", [] (Units& u) { u.second ([] (ChorusUnit& c) { c.updateCoefficients (fs, 0.45, true, 0.0); }); } },
        // A phase set outside the cycle (then a falling one that leaves it) in one unit.
        { "phase outside the cycle", [] (Units& u) {
              u.first ([] (ChorusUnit& c) { c.lfoPhase = 2.6; });
              u.second ([] (ChorusUnit& c) { c.lfoPhase = 0.001; c.lfoRate = -700.0f; c.updateCoefficients (fs, 1.0, false, 0.0); });
          } },
        // Another rate for one unit: a larger ring beside the first one's.
        { "rings of two sizes", [] (Units& u) { u.second ([] (ChorusUnit& c) { c.updateCoefficients (4.0 * fs, 1.0, false, 0.0); }); } },
        // The longest reach: reads of the oldest positions, round the ring's end.
        { "longest reach", [] (Units& u) {
              u.first ([] (ChorusUnit& c) { c.delayOffset = (float) c.ring.size - 4.5f; c.depth = 0.7f; });
              u.second ([] (ChorusUnit& c) { c.delayOffset = 1.0e6f; });
          } },
        // The smallest rings: every read wraps round the end (from each of the last three
        // positions), or the ring is too small for the pair and each unit runs alone.
        { "rings of four and eight", [] (Units& u) {
              u.first ([&u] (ChorusUnit& c) { u.shrink (c, 4); });
              u.second ([&u] (ChorusUnit& c) { u.shrink (c, 8); });
          } },
        { "ring of two", [] (Units& u) { u.second ([&u] (ChorusUnit& c) { u.shrink (c, 2); }); } },
        { "ring of one", [] (Units& u) { u.first ([&u] (ChorusUnit& c) { u.shrink (c, 1); }); } },
    };

    // Both units on, at two rates, then the case's own changes.
    void startCase (Units& u, const Case& c)
    {
        u.first ([] (ChorusUnit& x) { x.enabled = true; x.lfoRate = 2.3f; x.updateCoefficients (fs, 1.0, false, 0.0); });
        u.second ([] (ChorusUnit& x) { x.enabled = true; x.lfoRate = 0.9f; x.updateCoefficients (fs, 1.0, false, 0.0); });
        c.setUp (u);
    }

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
                const float expectedA = u.singleA.mixWet (xa, true), expectedB = u.singleB.mixWet (xb, true);
                ASSERT_TRUE (sameBits (outA, expectedA)) << n << ": " << outA << " vs " << expectedA;
                ASSERT_TRUE (sameBits (outB, expectedB)) << n << ": " << outB << " vs " << expectedB;
            }

            expectSame (u.a, u.singleA);
            expectSame (u.b, u.singleB);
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
            u.singleA.process (xa, expectedL, expectedR);
            const float expectedB = u.singleB.mixWet (xb, active);
            ASSERT_TRUE (sameBits (la, expectedL)) << n << ": " << la << " vs " << expectedL;
            ASSERT_TRUE (sameBits (ra, expectedR)) << n << ": " << ra << " vs " << expectedR;
            ASSERT_TRUE (sameBits (outB, expectedB)) << n << ": " << outB << " vs " << expectedB;
        }

        expectSame (u.a, u.singleA);
        expectSame (u.b, u.singleB);
    }
}
