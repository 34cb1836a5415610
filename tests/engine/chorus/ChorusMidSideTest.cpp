// The voice's chorus entries that hand back mid and side (and the second unit's wet
// sample) in one call must give the bits of process / processAndMixWet followed by the
// voice's own sums, sample by sample, and leave the same state behind.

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
        { "first ring of two", [] (Units& u) { u.first ([&u] (ChorusUnit& c) { u.shrink (c, 2); }); } },
        { "second ring of one", [] (Units& u) { u.second ([&u] (ChorusUnit& c) { u.shrink (c, 1); }); } },
        { "first without a ring", [] (Units& u) { u.first ([] (ChorusUnit& c) { c.attachBuffer (nullptr, 0); }); } },
        { "second switched off", [] (Units& u) { u.second ([] (ChorusUnit& c) { c.enabled = false; }); } },
    });

    // Oscillator samples in double, some not exact floats, with bad ones and stretches of zeros.
    double sampleAt (int n, std::mt19937& rng, int badEvery, int offset)
    {
        std::uniform_real_distribution<double> noise (-1.3, 1.3);
        const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1.0e300, -0.0, 1.0e-310 };
        const double x = noise (rng);
        if (n % badEvery == offset)
            return bad[(n / badEvery) % 6];
        if (n % badEvery > offset && n % badEvery < offset + 300)
            return 0.0;
        return x;
    }

    TEST (ChorusMidSide, OneUnitGivesTheBitsOfProcessAndTheSums)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            Units u;
            ASSERT_TRUE (u.prepared);
            startCase (u, c);
            std::mt19937 rng (5);

            for (int n = 0; n < 4000; ++n)
            {
                const double in = sampleAt (n, rng, 997, 500);
                double x = in, side = 7.0;
                u.a.processMidSide (x, side);

                double expectedX = in;
                float left = 0.0f, right = 0.0f;
                u.refA.process ((float) expectedX, left, right);
                expectedX += (left + right) * 0.5;
                const double expectedSide = (left - right) * 0.5;

                ASSERT_TRUE (sameBits (x, expectedX)) << n << ": " << x << " vs " << expectedX;
                ASSERT_TRUE (sameBits (side, expectedSide)) << n << ": " << side << " vs " << expectedSide;
            }

            expectSame (u.a, u.refA);
        }
    }

    TEST (ChorusMidSide, StereoBesideMonoGivesTheBitsOfProcessAndMixWetAndTheSums)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            Units u;
            ASSERT_TRUE (u.prepared);
            startCase (u, c);
            std::mt19937 rng (11);

            for (int n = 0; n < 4000; ++n)
            {
                const double in = sampleAt (n, rng, 997, 500);
                const double partnerIn = 0.5 * sampleAt (n, rng, 991, 200);
                // Stretches where the mono unit stands idle and starts again from silence.
                const bool active = n % 1500 < 1000 || n % 1500 >= 1010;

                double x = in, side = 7.0, partner = partnerIn;
                ChorusUnit::processMidSideAndMixWet (u.a, x, side, u.b, partner, active);

                double expectedX = in;
                float left = 0.0f, right = 0.0f, wet = 0.0f;
                ChorusUnit::processAndMixWet (u.refA, (float) expectedX, left, right, u.refB, (float) partnerIn, wet, active);
                expectedX += (left + right) * 0.5;
                const double expectedSide = (left - right) * 0.5;
                const double expectedPartner = wet;

                ASSERT_TRUE (sameBits (x, expectedX)) << n << ": " << x << " vs " << expectedX;
                ASSERT_TRUE (sameBits (side, expectedSide)) << n << ": " << side << " vs " << expectedSide;
                ASSERT_TRUE (sameBits (partner, expectedPartner)) << n << ": " << partner << " vs " << expectedPartner;
            }

            expectSame (u.a, u.refA);
            expectSame (u.b, u.refB);
        }
    }

// The single-unit kernel's scale step beside the pair kernel's own: the unit run alone
// (processMidSide) and the same unit run as the stereo half of a pair must keep the same
// bits while its scale and target stand at one, leave it either way, or come back to it.
TEST (ChorusMidSide, ScaleStepsOfTheSingleKernelMatchThePairs)
{
    struct ScaleCase
    {
        const char* name;
        std::function<void (ChorusUnit&)> setUp;
        std::function<void (ChorusUnit&, int)> atSample;
    };

    const ScaleCase scaleCases[] = {
        { "at one", [] (ChorusUnit&) {}, [] (ChorusUnit&, int) {} },
        { "target away from one", [] (ChorusUnit& c) { c.updateCoefficients (fs, 2.7, true, 0.0); }, [] (ChorusUnit&, int) {} },
        { "scale away, target one", [] (ChorusUnit& c) { c.scale = 0.61; }, [] (ChorusUnit&, int) {} },
        { "keyed, then back to one", [] (ChorusUnit& c) { c.updateCoefficients (fs, 0.3, true, 0.0); },
          [] (ChorusUnit& c, int n) { if (n == 1500) c.updateCoefficients (fs, 0.3, false, 0.0); } },
        { "target set to one exactly mid-glide", [] (ChorusUnit& c) { c.scale = 1.4; c.scaleTarget = 0.8; },
          [] (ChorusUnit& c, int n) { if (n == 40) c.scaleTarget = 1.0; } },
    };

    for (const auto& c : scaleCases)
    {
        SCOPED_TRACE (c.name);
        Units u;
        ASSERT_TRUE (u.prepared);
        startCase (u, cases[0]);
        c.setUp (u.a);
        c.setUp (u.refA);
        std::mt19937 rng (23);

        for (int n = 0; n < 4000; ++n)
        {
            c.atSample (u.a, n);
            c.atSample (u.refA, n);
            const double in = sampleAt (n, rng, 997, 500);

            double x = in, side = 0.0;
            u.a.processMidSide (x, side);

            double expectedX = in, expectedSide = 0.0, partner = 0.25;
            ChorusUnit::processMidSideAndMixWet (u.refA, expectedX, expectedSide, u.b, partner, true);

            ASSERT_TRUE (sameBits (x, expectedX)) << n << ": " << x << " vs " << expectedX;
            ASSERT_TRUE (sameBits (side, expectedSide)) << n << ": " << side << " vs " << expectedSide;
        }

        expectSame (u.a, u.refA);
    }
}
}
