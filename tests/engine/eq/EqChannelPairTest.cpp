// The post and global bands run both channels of a stereo span in one call; these
// hold every value and every state to the two single-channel calls, bit for bit,
// through switches of type, slope, gain, bypass and post, quiet stretches and bad input.

#include "engine/eq/EqBank.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace
{
    constexpr double fs = 48000.0;
    // Each sample's advanceRamps moves by 1/(0.01·48000) = 1/480, so a ramp that runs across a
    // span of 1 takes 480 samples, which is 10 ms at fs.
    constexpr float rampStep = (float) (1.0 / (0.01 * fs));


    // Compares the raw bytes of every slot's states rather than their values, so a -0.0 against
    // 0.0, or NaNs with different payloads, count as a mismatch that == would miss.
    bool sameStates (const EqBank& a, const EqBank& b)
    {
        for (int i = 0; i < EqBank::numSlots; ++i)
            if (std::memcmp (a.slots[(size_t) i].states, b.slots[(size_t) i].states, sizeof a.slots[(size_t) i].states) != 0)
                return false;
        return true;
    }

    struct PairFixture : ::testing::Test
    {
        // Only pair calls run on pair and only single-channel calls run on single. Both get the
        // same settings and inputs, so any difference in output or state comes from the pair path.
        EqBank pair, single;
        EqPitchContext pitch { 220.0, 220.0, 0.0, 0.0, fs };
        // A fixed seed makes each run the same, so the sample index n printed on a failure repeats
        // on the next run.
        std::mt19937 rng { 11 };

        // The same settings into both banks.
        void setBand (int slot, int32_t type, int32_t slope, float gain, bool bypass, bool post)
        {
            // Both banks are refreshed only when setSettings returns true, so they take the same
            // path. The first value is 18 + 3·slot, for example 18 for slot 0 and 33 for slot 5.
            for (auto* bank : { &pair, &single })
                if (bank->slots[(size_t) slot].setSettings (18.0f + 3.0f * (float) slot, gain, 1.5f, type, slope, bypass, post, fs))
                    bank->refresh (slot, pitch);
        }

        void randomBand (int slot)
        {
            // Draws of coin are 0 one time in four, so a bell is forced, and the band bypassed, in
            // about a quarter of the calls, and post is set in about three quarters of them.
            std::uniform_int_distribution<int> type (0, 5), slope (0, 2), coin (0, 3);
            // Two of the five entries are zero, so a zero gain comes up two times in five.
            const float gains[] = { 0.0f, 0.0f, 6.0f, -9.0f, 2.5f };
            std::uniform_int_distribution<int> gain (0, 4);
            setBand (slot, coin (rng) == 0 ? eqKindBell : type (rng), slope (rng), gains[gain (rng)],
                     coin (rng) == 0, coin (rng) != 0);
        }

        // Puts every slot back to an unbypassed pre bell at 0 dB and 12 dB slope, then starts a
        // note on both banks with the same pitch.
        void start()
        {
            for (int i = 0; i < EqBank::numSlots; ++i)
                setBand (i, eqKindBell, eqSlope12dB, 0.0f, false, false);
            for (auto* bank : { &pair, &single })
                bank->startNote (true, pitch);
        }
    };

    TEST_F (PairFixture, PostAndGlobalPairsMatchTheSingleCallsBitForBit)
    {
        start();
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -0.0, 1.0e-310 };

        for (int n = 0; n < 24000; ++n)
        {
            // Every 1.5 ms some bands change (crossfades, ramps, silent bells); every
            // so often everything goes back to silent bells.
            if (n % 72 == 0)
            {
                if (n % 4000 == 0)
                    start();
                else
                    randomBand (std::uniform_int_distribution<int> (0, EqBank::numSlots - 1) (rng));
            }

            // Both banks advance their ramps before any processing, so the two sides read the same
            // weights on each sample.
            pair.advanceRamps (rampStep);
            single.advanceRamps (rampStep);

            // Stretches of silence let the states decay until they are cleared.
            const bool quiet = (n / 1500) % 3 == 2;
            // Zero input on the third 1500-sample stretch of each 4500, for example samples 3000
            // to 4499, which is 31.25 ms at fs.
            double mid = quiet ? 0.0 : noise (rng);
            double side = quiet ? 0.0 : noise (rng) * 0.5;
            // Mid takes a bad value every 1009 samples and side every 1013, stepping through the
            // four entries of bad. For example, n = 1009 gives infinity and n = 2018 gives -0.0.
            // At n = 0 both get NaN.
            if (n % 1009 == 0)
                mid = bad[(n / 1009) % 4];
            if (n % 1013 == 0)
                side = bad[(n / 1013) % 4];

            // Cycles through every oscillator index, so each oscillator's post sets are run in
            // turn.
            const int o = n % EqBank::numOscillators;
            const double expectedMid = single.processPostEq (o, mid, EqBandSlot::postChannel0);
            const double expectedSide = single.processPostEq (o, side, EqBandSlot::postChannel1);
            // Copies are taken because the pair calls overwrite their arguments in place.
            double m = mid, s = side;
            pair.processPostEqPair (o, m, s);
            ASSERT_TRUE (sameBits (m, expectedMid)) << n << ": " << m << " vs " << expectedMid;
            ASSERT_TRUE (sameBits (s, expectedSide)) << n << ": " << s << " vs " << expectedSide;

            // Magma is on for one 500-sample stretch in five, for example samples 2000 to 2499.
            const bool magma = (n / 500) % 5 == 4;
            // The global stage takes the post output. m already equals expectedMid here, so both
            // banks get the same input.
            const double globalMid = single.processGlobalEq (m, 0, magma);
            const double globalSide = single.processGlobalEq (s, 1, magma);
            pair.processGlobalEqPair (m, s, magma);
            ASSERT_TRUE (sameBits (m, globalMid)) << n << ": " << m << " vs " << globalMid;
            ASSERT_TRUE (sameBits (s, globalSide)) << n << ": " << s << " vs " << globalSide;

            // The "Magma" stage's sets, from the values the post places left.
            const double magmaMid = single.processPostEq (o, m, EqBandSlot::magmaChannel0);
            const double magmaSide = single.processPostEq (o, s, EqBandSlot::magmaChannel1);
            pair.processMagmaPostEqPair (o, m, s);
            ASSERT_TRUE (sameBits (m, magmaMid)) << n << ": " << m << " vs " << magmaMid;
            ASSERT_TRUE (sameBits (s, magmaSide)) << n << ": " << s << " vs " << magmaSide;

            const double magmaGlobalMid = single.processGlobalEqMagma (m, 0);
            const double magmaGlobalSide = single.processGlobalEqMagma (s, 1);
            pair.processGlobalEqMagmaPair (m, s);
            ASSERT_TRUE (sameBits (m, magmaGlobalMid)) << n << ": " << m << " vs " << magmaGlobalMid;
            ASSERT_TRUE (sameBits (s, magmaGlobalSide)) << n << ": " << s << " vs " << magmaGlobalSide;

            // After all four stages on this sample, every slot's states must match byte for byte.
            ASSERT_TRUE (sameStates (pair, single)) << n;
        }
    }

    TEST_F (PairFixture, AnOscillatorOutOfRangeLeavesBothChannelsAsTheyCame)
    {
        start();
        // A sounding post low-pass is set on slot 0, so any processing that did happen would
        // change the values.
        setBand (0, eqKindLowPass, eqSlope24dB, 6.0f, false, true);

        // Covers both sides of the range: -1 below it, then numOscillators and 1000 above it.
        for (int o : { -1, EqBank::numOscillators, 1000 })
        {
            double m = 0.25, s = -0.5;
            pair.processPostEqPair (o, m, s);
            EXPECT_EQ (m, 0.25);
            EXPECT_EQ (s, -0.5);
            pair.processMagmaPostEqPair (o, m, s);
            EXPECT_EQ (m, 0.25);
            EXPECT_EQ (s, -0.5);
        }

        // single processes nothing after its start, so matching it shows that pair wrote no state
        // either.
        EXPECT_TRUE (sameStates (pair, single));
    }
}
