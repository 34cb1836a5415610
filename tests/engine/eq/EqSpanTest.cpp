// The equaliser's span calls run each band over many samples at once; these hold
// every value and every state to the per-sample calls, bit for bit: spans of one
// sample and of odd lengths, bands set, silent and mixed (every type and slope,
// bypassed, post, mid-crossfade, silent bells with states still decaying), bad
// input, and states carried from one span into the next.

#include "engine/eq/EqBank.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr double fs = 48000.0;
    constexpr float rampStep = (float) (1.0 / (0.01 * fs));


    struct SpanFixture : ::testing::Test
    {
        EqBank span, single;
        OscEqStates spanStates[EqBank::numOscillators] {}, singleStates[EqBank::numOscillators] {};
        EqPitchContext pitch { 220.0, 220.0, 0.0, 0.0, fs };
        std::mt19937 rng { 5 };

        void SetUp() override
        {
            for (int o = 0; o < EqBank::numOscillators; ++o)
            {
                span.registerOscillatorStates (o, &spanStates[o]);
                single.registerOscillatorStates (o, &singleStates[o]);
            }
        }

        void setBand (int slot, int32_t type, int32_t slope, float gain, bool bypass, bool post)
        {
            for (auto* bank : { &span, &single })
                if (bank->slots[(size_t) slot].setSettings (14.0f + 4.0f * (float) slot, gain, 1.5f, type, slope, bypass, post, fs))
                    bank->refresh (slot, pitch);
        }

        // Silent bells half the time (a band set back to 0 dB keeps decaying states).
        void randomBand (int slot)
        {
            std::uniform_int_distribution<int> type (0, 5), slope (0, 2), coin (0, 3);
            const float gains[] = { 0.0f, 0.0f, 0.0f, 6.0f, -9.0f, 2.5f };
            const bool bell = coin (rng) < 2;
            setBand (slot, bell ? eqKindBell : type (rng), slope (rng),
                     gains[std::uniform_int_distribution<int> (0, 5) (rng)], coin (rng) == 0, coin (rng) == 0);
        }

        void start()
        {
            for (int i = 0; i < EqBank::numSlots; ++i)
                setBand (i, eqKindBell, eqSlope12dB, 0.0f, false, false);
            for (auto* bank : { &span, &single })
                bank->startNote (true, pitch);
            for (int o = 0; o < EqBank::numOscillators; ++o)
                for (auto* states : { &spanStates[o], &singleStates[o] })
                    for (auto& st : *states)
                        st.clear();
        }

        void advance (int steps)
        {
            for (int i = 0; i < steps; ++i)
            {
                span.advanceRamps (rampStep);
                single.advanceRamps (rampStep);
            }
        }

        ::testing::AssertionResult sameStates() const
        {
            for (int i = 0; i < EqBank::numSlots; ++i)
                if (std::memcmp (span.slots[(size_t) i].states, single.slots[(size_t) i].states,
                                 sizeof span.slots[(size_t) i].states) != 0)
                    return ::testing::AssertionFailure() << "slot " << i;
            for (int o = 0; o < EqBank::numOscillators; ++o)
                if (std::memcmp (&spanStates[o], &singleStates[o], sizeof spanStates[o]) != 0)
                    return ::testing::AssertionFailure() << "oscillator " << o;
            return ::testing::AssertionSuccess();
        }

        // A span of noise, silence (states decay until cleared) or bad values.
        std::vector<double> signal (int n, bool quiet, double scale)
        {
            std::uniform_real_distribution<double> noise (-1.0, 1.0);
            const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                   -0.0, 1.0e-310 };
            std::vector<double> v ((size_t) n);
            for (auto& x : v)
                x = quiet ? 0.0 : noise (rng) * scale;
            if (! quiet && n > 2 && std::uniform_int_distribution<int> (0, 7) (rng) == 0)
                v[(size_t) n / 2] = bad[std::uniform_int_distribution<int> (0, 3) (rng)];
            return v;
        }

        // Every span call against its per-sample calls, on one span of n samples.
        void checkSpan (int n, bool quiet, int round)
        {
            const int o = round % EqBank::numOscillators;

            // Pre bands.
            {
                const auto x = signal (n, quiet, 1.0);
                std::vector<double> y ((size_t) n), gain ((size_t) n);
                span.processOscEqSpan (o, x.data(), y.data(), gain.data(), n, spanStates[o]);
                for (int i = 0; i < n; ++i)
                {
                    const auto r = single.processOscEq (o, x[(size_t) i], singleStates[o]);
                    ASSERT_TRUE (sameBits (y[(size_t) i], r.signal)) << round << "/" << i << ": " << y[(size_t) i] << " vs " << r.signal;
                    ASSERT_TRUE (sameBits (gain[(size_t) i], r.gain)) << round << "/" << i;
                }
                ASSERT_TRUE (sameStates()) << "pre, round " << round;
            }

            // Post bands, mono, in each state set.
            {
                const int set = (round / 3) % EqBandSlot::numStateSets;
                auto x = signal (n, quiet, 0.7);
                const auto in = x;
                span.processPostEqSpan (o, x.data(), n, set);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (x[(size_t) i], single.processPostEq (o, in[(size_t) i], set))) << round << "/" << i;
                ASSERT_TRUE (sameStates()) << "post, round " << round;
            }

            // Post bands, both channels.
            {
                auto mid = signal (n, quiet, 0.8), side = signal (n, quiet, 0.4);
                const auto inMid = mid, inSide = side;
                span.processPostEqPairSpan (o, mid.data(), side.data(), n);
                for (int i = 0; i < n; ++i)
                {
                    double m = inMid[(size_t) i], s = inSide[(size_t) i];
                    single.processPostEqPair (o, m, s);
                    ASSERT_TRUE (sameBits (mid[(size_t) i], m)) << round << "/" << i;
                    ASSERT_TRUE (sameBits (side[(size_t) i], s)) << round << "/" << i;
                }
                ASSERT_TRUE (sameStates()) << "post pair, round " << round;
            }

            // Global bands, with and without "Magma", mono and both channels.
            const bool magma = (round / 5) % 3 == 2;
            {
                const int channel = round % 2;
                auto x = signal (n, quiet, 0.9);
                const auto in = x;
                span.processGlobalEqSpan (x.data(), n, channel, magma);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (x[(size_t) i], single.processGlobalEq (in[(size_t) i], channel, magma))) << round << "/" << i;
                ASSERT_TRUE (sameStates()) << "global, round " << round;
            }
            {
                auto mid = signal (n, quiet, 0.8), side = signal (n, quiet, 0.5);
                const auto inMid = mid, inSide = side;
                span.processGlobalEqPairSpan (mid.data(), side.data(), n, magma);
                for (int i = 0; i < n; ++i)
                {
                    double m = inMid[(size_t) i], s = inSide[(size_t) i];
                    single.processGlobalEqPair (m, s, magma);
                    ASSERT_TRUE (sameBits (mid[(size_t) i], m)) << round << "/" << i;
                    ASSERT_TRUE (sameBits (side[(size_t) i], s)) << round << "/" << i;
                }
                ASSERT_TRUE (sameStates()) << "global pair, round " << round;
            }
        }
    };

    TEST_F (SpanFixture, SpansMatchTheSingleCallsBitForBit)
    {
        start();
        const int lengths[] = { 1, 2, 3, 7, 13, 31, 64, 65, 129, 200 };

        for (int round = 0; round < 600; ++round)
        {
            // Between spans some bands change; the ramps move only between spans,
            // some of the spans fall inside a crossfade. Every so often all bands
            // go back to silent bells.
            if (round % 150 == 0)
                start();
            else if (round % 3 == 0)
                randomBand (std::uniform_int_distribution<int> (0, EqBank::numSlots - 1) (rng));

            advance (std::uniform_int_distribution<int> (0, 600) (rng));
            span.checkRampsAtRest (rampStep);
            single.checkRampsAtRest (rampStep);

            const int n = lengths[std::uniform_int_distribution<int> (0, 9) (rng)];
            const bool quiet = (round / 20) % 4 == 3;
            checkSpan (n, quiet, round);
            if (HasFatalFailure())
                return;
        }
    }

    // Sounding bands in a row run side by side in the spans, two at a time, where both
    // are single sections; each table row is one oscillator's and the global bands
    // (slots 3-5, 9-11), every span length from 1 up through a chunk's end.
    TEST_F (SpanFixture, SteadyBandsInARow)
    {
        struct Band
        {
            int32_t type, slope;
            float gain;
            bool bypass = false, post = false;
        };

        const Band bell { eqKindBell, eqSlope12dB, 5.0f }, silent { eqKindBell, eqSlope12dB, 0.0f };
        const Band postBell { eqKindBell, eqSlope12dB, -4.0f, false, true }, bypassed { eqKindBell, eqSlope12dB, 7.0f, true };
        const Band highPass { eqKindHighPass, eqSlope12dB, -3.0f }, postLowPass { eqKindLowPass, eqSlope12dB, 2.0f, false, true };
        const Band bandPass { eqKindBandPass, eqSlope6dB, 4.0f }, wide { eqKindBell, eqSlope6dB, -6.0f };
        const Band steep { eqKindHighShelf, eqSlope24dB, 3.0f }, onePole { eqKindLowShelf, eqSlope6dB, -5.0f };

        const Band rows[][6] = {
            { bell, bell, bell, bell, bell, bell },                       // three pairs, one across the groups
            { bell, silent, bell, silent, postBell, silent },             // pairs across silent bands
            { highPass, postLowPass, bandPass, wide, bypassed, bell },    // pass levels, weights of 0 beside weighted
            { bell, steep, bell, onePole, bell, postBell },               // other forms break the pairs
            { postBell, postLowPass, postBell, bypassed, postLowPass, bell },
            { bell, bell, bell, bell, bell, silent },                     // one left over
        };
        const int slotOf[6] = { 3, 4, 5, 9, 10, 11 };
        const int lengths[] = { 1, 2, 3, 4, 5, 17, 63, 64, 65, 130 };

        int round = 0;

        for (const auto& row : rows)
        {
            start();
            for (int b = 0; b < 6; ++b)
                setBand (slotOf[b], row[b].type, row[b].slope, row[b].gain, row[b].bypass, row[b].post);
            advance (1000);
            span.checkRampsAtRest (rampStep);
            single.checkRampsAtRest (rampStep);

            for (int n : lengths)
            {
                checkSpan (n, false, 3 * (round++ % 2) + 1);  // oscillator 1, the state sets in turn
                if (HasFatalFailure())
                    return;
            }

            // A band in its crossfade amid the steady ones runs sample by sample.
            setBand (slotOf[1], row[1].type, row[1].slope == eqSlope12dB ? eqSlope6dB : eqSlope12dB, 1.0f, false, false);
            advance (50);
            span.checkRampsAtRest (rampStep);
            single.checkRampsAtRest (rampStep);

            for (int n : lengths)
            {
                checkSpan (n, false, 1);
                if (HasFatalFailure())
                    return;
            }
        }
    }

    // Only sounding bells, every slope, at rest: the tight loops alone, and an all
    // silent bank that passes every span through as it came.
    TEST_F (SpanFixture, SoundingAndSilentBanksAtRest)
    {
        for (int32_t slope : { eqSlope6dB, eqSlope12dB, eqSlope24dB })
        {
            start();
            for (int i = 0; i < EqBank::numSlots; ++i)
                setBand (i, i % 2 == 0 ? eqKindBell : eqKindHighShelf, slope, 4.0f - (float) i, false, i % 4 == 1);
            advance (1000);
            for (int round = 0; round < 30; ++round)
            {
                checkSpan (round % 2 == 0 ? 97 : 1, false, round);
                if (HasFatalFailure())
                    return;
            }
        }

        start();
        std::vector<double> x { 0.5, -0.25, std::numeric_limits<double>::quiet_NaN(), 1.0 }, y (4), gain (4);
        span.processOscEqSpan (1, x.data(), y.data(), gain.data(), 4, spanStates[1]);
        const double expected[] = { 0.5, -0.25, 0.0, 1.0 };
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (y[(size_t) i], expected[i]);
            EXPECT_EQ (gain[(size_t) i], 1.0);
        }
        EXPECT_TRUE (sameStates());
    }
}
