// The voice's chorus entries that hand back mid and side (and the second unit's wet
// sample) in one call must give the bits of process / processAndMixWet followed by the
// voice's own sums, sample by sample, and leave the same state behind.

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
    // The 48 kHz rate used to prepare the shared memory and in every updateCoefficients call
    // below, except the one case that designs a ring for four times it.
    constexpr double fs = 48000.0;

    // a and b run through the new entries, refA and refB through the old steps.
    struct Units
    {
        // The first case's changes go to a and refA and the second's to b and refB, so each unit
        // starts from the same state as its reference.
        ChorusUnit a, b, refA, refB;
        VoiceDelayMemory memory;
        bool prepared = false;

        Units()
        {
            ChorusUnit* units[] = { &a, &b, &refA, &refB };
            // All four units get their rings from one prepare call; each test asserts the result
            // before it runs a sample.
            prepared = memory.prepare (fs, units, 4, nullptr, 0);
        }

        // Both helpers apply one change to a unit and its reference in turn, which keeps the two
        // in lockstep.
        void first (const std::function<void (ChorusUnit&)>& change) { change (a); change (refA); }
        void second (const std::function<void (ChorusUnit&)>& change) { change (b); change (refB); }

        // A ring of `samples` with NaNs on both sides: a read outside it shows.
        float spare[4][16] {};
        void shrink (ChorusUnit& c, int samples)
        {
            // The row is picked by the unit's address: a takes 0, b takes 1, refA takes 2 and any
            // other unit takes 3, so no two units share a ring.
            float* row = spare[&c == &a ? 0 : (&c == &b ? 1 : (&c == &refA ? 2 : 3))];
            // For samples = 4, indices 4 to 7 are zero and 0 to 3 and 8 to 15 are NaN; a ring
            // longer than 12 would leave no NaN behind it.
            for (int i = 0; i < 16; ++i)
                row[i] = i >= 4 && i < 4 + samples ? 0.0f : std::numeric_limits<float>::quiet_NaN();
            // The ring starts at row + 4, which leaves four NaNs in front of it.
            c.attachBuffer (row + 4, samples);
            // Coefficients are worked out again after the new buffer, with the same arguments
            // startCase uses.
            c.updateCoefficients (fs, 1.0, false, 0.0);
        }
    };

    // A failed ASSERT here returns only from this helper, but the test still fails.
    void expectSame (const ChorusUnit& x, const ChorusUnit& y)
    {
        ASSERT_EQ (x.writeIndex, y.writeIndex);
        ASSERT_EQ (x.inUse, y.inUse);
        // The ring is compared only when x has one, so the unit in "first without a ring" skips
        // the byte comparison.
        if (x.ring.hasBuffer())
        {
            ASSERT_EQ (x.ring.dirtyEnd, y.ring.dirtyEnd);
            // Byte comparison over the whole capacity, so stale or NaN contents beyond the ring's
            // size must also agree.
            ASSERT_EQ (std::memcmp (x.ring.data, y.ring.data, (size_t) x.ring.capacity * sizeof (float)), 0);
        }
        ASSERT_TRUE (sameBits (x.scale, y.scale));
        ASSERT_TRUE (sameBits (x.lfoPhase, y.lfoPhase));
        ASSERT_TRUE (sameBits (x.tapLfo[0], y.tapLfo[0]) && sameBits (x.tapLfo[1], y.tapLfo[1]));
        // Two taps, each with two slots in its high-pass and both low-pass states.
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

    // Each setUp runs after startCase's defaults, so its changes override them.
    const Case cases[] = {
        { "alike", [] (Units&) {} },
        { "first scale moving", [] (Units& u) { u.first ([] (ChorusUnit& c) { c.updateCoefficients (fs, 3.1, true, 0.0); }); } },
        { "second scale moving", [] (Units& u) { u.second ([] (ChorusUnit& c) { c.updateCoefficients (fs, 0.45, true, 0.0); }); } },
        { "phase outside the cycle", [] (Units& u) {
              // The phase is set directly, with no coefficient update, so it starts outside the
              // cycle.
              u.first ([] (ChorusUnit& c) { c.lfoPhase = 2.6; });
              // With a phase of 0.001 and a rate of -700, the phase falls below zero within the
              // first samples.
              u.second ([] (ChorusUnit& c) { c.lfoPhase = 0.001; c.lfoRate = -700.0f; c.updateCoefficients (fs, 1.0, false, 0.0); });
          } },
        { "rings of two sizes", [] (Units& u) { u.second ([] (ChorusUnit& c) { c.updateCoefficients (4.0 * fs, 1.0, false, 0.0); }); } },
        { "longest reach", [] (Units& u) {
              // An offset of the ring's size minus 4.5 with depth 0.7 reaches toward the oldest
              // positions; 1.0e6 lies beyond any ring.
              u.first ([] (ChorusUnit& c) { c.delayOffset = (float) c.ring.size - 4.5f; c.depth = 0.7f; });
              u.second ([] (ChorusUnit& c) { c.delayOffset = 1.0e6f; });
          } },
        { "rings of four and eight", [] (Units& u) {
              // shrink runs once for a and once for refA, so they get rows 0 and 2.
              u.first ([&u] (ChorusUnit& c) { u.shrink (c, 4); });
              u.second ([&u] (ChorusUnit& c) { u.shrink (c, 8); });
          } },
        { "first ring of two", [] (Units& u) { u.first ([&u] (ChorusUnit& c) { u.shrink (c, 2); }); } },
        { "second ring of one", [] (Units& u) { u.second ([&u] (ChorusUnit& c) { u.shrink (c, 1); }); } },
        { "first without a ring", [] (Units& u) { u.first ([] (ChorusUnit& c) { c.attachBuffer (nullptr, 0); }); } },
        { "second switched off", [] (Units& u) { u.second ([] (ChorusUnit& c) { c.enabled = false; }); } },
    };

    // Both units are enabled at different LFO rates, 2.3 and 0.9. The case's own setUp runs last.
    void startCase (Units& u, const Case& c)
    {
        u.first ([] (ChorusUnit& x) { x.enabled = true; x.lfoRate = 2.3f; x.updateCoefficients (fs, 1.0, false, 0.0); });
        u.second ([] (ChorusUnit& x) { x.enabled = true; x.lfoRate = 0.9f; x.updateCoefficients (fs, 1.0, false, 0.0); });
        c.setUp (u);
    }

    // Oscillator samples in double, some not exact floats, with bad ones and stretches of zeros.
    double sampleAt (int n, std::mt19937& rng, int badEvery, int offset)
    {
        std::uniform_real_distribution<double> noise (-1.3, 1.3);
        const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1.0e300, -0.0, 1.0e-310 };
        // Noise is drawn before n is checked, so the generator moves on by one each call whatever
        // n is.
        const double x = noise (rng);
        // With badEvery 997 and offset 500, n = 500 gives bad[0], a NaN, and n = 1497 gives
        // bad[1], an infinity.
        if (n % badEvery == offset)
            return bad[(n / badEvery) % 6];
        // The 299 samples after each bad one are zeros. For example, n = 501 to 799 when the
        // offset is 500.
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
                // side starts at 7.0 and the expected side has no 7 in it, so processMidSide must
                // overwrite side rather than add to it.
                double x = in, side = 7.0;
                u.a.processMidSide (x, side);

                double expectedX = in;
                float left = 0.0f, right = 0.0f;
                // The reference gets the input cast to float, as process takes it.
                u.refA.process ((float) expectedX, left, right);
                // Mid is the double input plus half of left + right, worked out in double; side is
                // half of left - right.
                expectedX += (left + right) * 0.5;
                const double expectedSide = (left - right) * 0.5;

                ASSERT_TRUE (sameBits (x, expectedX)) << n << ": " << x << " vs " << expectedX;
                ASSERT_TRUE (sameBits (side, expectedSide)) << n << ": " << side << " vs " << expectedSide;
            }

            // After 4000 samples, every field compared must also match the reference.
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
                // The partner has its own schedule, 991 and 200, so the two units' bad samples
                // fall at different n.
                const double partnerIn = 0.5 * sampleAt (n, rng, 991, 200);
                // Stretches where the mono unit stands idle and starts again from silence.
                const bool active = n % 1500 < 1000 || n % 1500 >= 1010;

                double x = in, side = 7.0, partner = partnerIn;
                // a runs stereo beside b's mono unit. The active flag decides whether b runs this
                // sample.
                ChorusUnit::processMidSideAndMixWet (u.a, x, side, u.b, partner, active);

                double expectedX = in;
                float left = 0.0f, right = 0.0f, wet = 0.0f;
                // The reference pair gets float casts of both inputs and the same active flag.
                ChorusUnit::processAndMixWet (u.refA, (float) expectedX, left, right, u.refB, (float) partnerIn, wet, active);
                expectedX += (left + right) * 0.5;
                const double expectedSide = (left - right) * 0.5;
                // The partner's expected value is b's wet sample alone, so the entry must replace
                // partner rather than mix into it.
                const double expectedPartner = wet;

                ASSERT_TRUE (sameBits (x, expectedX)) << n << ": " << x << " vs " << expectedX;
                ASSERT_TRUE (sameBits (side, expectedSide)) << n << ": " << side << " vs " << expectedSide;
                ASSERT_TRUE (sameBits (partner, expectedPartner)) << n << ": " << partner << " vs " << expectedPartner;
            }

            expectSame (u.a, u.refA);
            // b must end in the same state as refB, including through the idle stretches.
            expectSame (u.b, u.refB);
        }
    }

// The single-unit kernel's scale step beside the pair kernel's own: the unit run alone
// (processMidSide) and the same unit run as the stereo half of a pair must keep the same
// bits while its scale and target stand at one, leave it either way, or come back to it.
TEST (ChorusMidSide, ScaleStepsOfTheSingleKernelMatchThePairs)
{
    // setUp runs once before the loop; atSample runs before every sample with its index.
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
        // Case 0 ("alike") leaves both units at their defaults, so only the scale changes differ.
        startCase (u, cases[0]);
        // Only a and refA get the scale changes; b is just the partner on the reference side.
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

            // b is fed 0.25 each sample; its output and state are not checked.
            double expectedX = in, expectedSide = 0.0, partner = 0.25;
            // The reference runs refA as the stereo half of the pair with b, always active.
            ChorusUnit::processMidSideAndMixWet (u.refA, expectedX, expectedSide, u.b, partner, true);

            ASSERT_TRUE (sameBits (x, expectedX)) << n << ": " << x << " vs " << expectedX;
            ASSERT_TRUE (sameBits (side, expectedSide)) << n << ": " << side << " vs " << expectedSide;
        }

        // Only a and refA are compared, since a has no partner run.
        expectSame (u.a, u.refA);
    }
}
}
