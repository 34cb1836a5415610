// The bank's pre and post passes take shortcuts for the usual bands (silent bells at
// rest, sounding bands with no crossfade and no level of their own), and the pre pass
// runs two signals side by side; these hold every value and state to the bands run
// one by one through the slots' own calls, bit for bit, through switches of type,
// slope, gain, bypass and post, LFO levels, quiet stretches and bad input.

#include "engine/eq/EqBank.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
    constexpr double fs = 48000.0;
    constexpr float rampStep = (float) (1.0 / (0.01 * fs));


    int preSlot (int oscillator, int band)
    {
        return band < EqBank::bandsPerGroup ? oscillator * EqBank::bandsPerGroup + band
                                            : EqBank::firstGlobalSlot + band - EqBank::bandsPerGroup;
    }

    // The level a band's filter needs: its linear gain when it or the design it
    // crossfades from is a pass type.
    double levelFor (const EqBank& bank, int slot)
    {
        const EqBandSlot& s = bank.slots[(size_t) slot];
        const bool pass = isPassKind (s.design.type());
        const bool matters = pass || (s.morph < 1.0f && isPassKind (s.oldDesign.type()));
        return matters ? bank.bandLinearGain (slot) : 1.0;
    }

    EqBank::PreResult preOneByOne (EqBank& bank, int o, double x, OscEqStates& states)
    {
        EqBank::PreResult r;
        double y = std::isfinite (x) ? x : 0.0;

        for (int b = 0; b < 2 * EqBank::bandsPerGroup; ++b)
        {
            const int slot = preSlot (o, b);
            EqBandSlot& s = bank.slots[(size_t) slot];
            EqBandState& st = states[(size_t) b];

            if (s.skipsSilently (st))
                continue;

            const double g = levelFor (bank, slot);
            const double filtered = s.filter (y, st, g);
            const float w = s.preWeight();

            if (w <= 0.0f)
                continue;

            y += (filtered - y) * w;

            if (isPassKind (s.design.type()))
                r.gain *= 1.0 + (g - 1.0) * w;
        }

        r.signal = y;
        return r;
    }

    double postOneByOne (EqBank& bank, int firstSlot, double x, int set)
    {
        if (! std::isfinite (x))
            x = 0.0;

        for (int slot = firstSlot; slot < firstSlot + EqBank::bandsPerGroup; ++slot)
        {
            EqBandSlot& s = bank.slots[(size_t) slot];
            EqBandState& st = s.states[set];

            if (s.skipsSilently (st))
                continue;

            const double g = levelFor (bank, slot);
            double y = s.filter (x, st, g);
            const float w = s.postWeight();

            if (w <= 0.0f)
                continue;

            if (isPassKind (s.design.type()))
                y *= g;

            x += (y - x) * w;
        }

        return x;
    }

    struct BandByBandFixture : ::testing::Test
    {
        EqBank bank, reference;
        // Two sets an oscillator: a driven oscillator runs its sample and its correction.
        OscEqStates bankStates[EqBank::numOscillators] {}, referenceStates[EqBank::numOscillators] {};
        OscEqStates bankStates2[EqBank::numOscillators] {}, referenceStates2[EqBank::numOscillators] {};
        EqPitchContext pitch { 220.0, 220.0, 0.0, 0.0, fs };
        std::mt19937 rng { 23 };

        void setBand (int slot, int32_t type, int32_t slope, float gain, bool bypass, bool post)
        {
            for (auto* b : { &bank, &reference })
                if (b->slots[(size_t) slot].setSettings (12.0f + 4.0f * (float) slot, gain, 1.2f, type, slope, bypass, post, fs))
                    b->refresh (slot, pitch);
        }

        void randomBand (int slot)
        {
            std::uniform_int_distribution<int> type (0, 5), slope (0, 2), coin (0, 3);
            const float gains[] = { 0.0f, 0.0f, 6.0f, -9.0f, 2.5f };
            std::uniform_int_distribution<int> gain (0, 4);
            setBand (slot, coin (rng) == 0 ? eqKindBell : type (rng), slope (rng), gains[gain (rng)],
                     coin (rng) == 0, coin (rng) == 0);
        }

        void start()
        {
            for (int i = 0; i < EqBank::numSlots; ++i)
                setBand (i, eqKindBell, eqSlope12dB, 0.0f, false, false);

            for (auto* b : { &bank, &reference })
                b->startNote (true, pitch);

            for (int o = 0; o < EqBank::numOscillators; ++o)
                for (int b = 0; b < 2 * EqBank::bandsPerGroup; ++b)
                    for (auto* set : { &bankStates[o], &referenceStates[o], &bankStates2[o], &referenceStates2[o] })
                        (*set)[(size_t) b].clear();
        }

        void registerStates()
        {
            for (int o = 0; o < EqBank::numOscillators; ++o)
            {
                bank.registerOscillatorStates (o, &bankStates[o]);
                bank.registerOscillatorStates (o, &bankStates2[o]);
                reference.registerOscillatorStates (o, &referenceStates[o]);
                reference.registerOscillatorStates (o, &referenceStates2[o]);
            }
        }

        bool sameStates() const
        {
            for (int i = 0; i < EqBank::numSlots; ++i)
                if (std::memcmp (bank.slots[(size_t) i].states, reference.slots[(size_t) i].states,
                                 sizeof bank.slots[(size_t) i].states) != 0)
                    return false;

            return std::memcmp (bankStates, referenceStates, sizeof bankStates) == 0
                && std::memcmp (bankStates2, referenceStates2, sizeof bankStates2) == 0;
        }
    };

    TEST_F (BandByBandFixture, PreAndPostPassesMatchTheBandsOneByOne)
    {
        registerStates();
        start();
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -0.0, 1.0e-310 };

        for (int n = 0; n < 30000; ++n)
        {
            // Every 1.5 ms a band changes (crossfades, ramps, silent bells); every so
            // often all go back to silent bells; the LFOs move the owned bands' levels.
            if (n % 72 == 0)
            {
                if (n % 5000 == 0)
                    start();
                else
                    randomBand (std::uniform_int_distribution<int> (0, EqBank::numSlots - 1) (rng));
            }

            if (n % 24 == 0)
                for (auto* b : { &bank, &reference })
                {
                    b->swap = (n / 7000) % 2 == 1;
                    for (int o = 0; o < EqBank::numOscillators; ++o)
                    {
                        b->lfo[(size_t) o].gain1 = (n / 3000) % 2 == 0 ? 0.0f : 4.0f;
                        b->lfo[(size_t) o].lfo1 = std::sin (0.001 * n + o);
                    }
                }

            bank.advanceRamps (rampStep);
            reference.advanceRamps (rampStep);

            // Stretches of silence let the states decay until they are cleared.
            const bool quiet = (n / 1500) % 3 == 2;
            double x = quiet ? 0.0 : noise (rng);
            if (n % 1009 == 0)
                x = bad[(n / 1009) % 4];

            // The second signal falls quiet on its own, so that one set of states
            // can be cleared while the other runs.
            double x2 = (n / 700) % 4 == 1 ? 0.0 : 0.3 * noise (rng);
            if (n % 1013 == 0)
                x2 = bad[(n / 1013) % 4];

            const int o = n % EqBank::numOscillators;
            const auto expected = preOneByOne (reference, o, x, referenceStates[o]);
            const auto expected2 = preOneByOne (reference, o, x2, referenceStates2[o]);
            EqBank::PreResult got, got2;

            if ((n / 3) % 2 == 0)
            {
                got = bank.processOscEq (o, x, bankStates[o]);
                got2 = bank.processOscEq (o, x2, bankStates2[o]);
            }
            else
            {
                bank.processOscEqPair (o, x, x2, bankStates[o], bankStates2[o], got, got2);
            }

            ASSERT_TRUE (sameBits (got.signal, expected.signal)) << n << ": " << got.signal << " vs " << expected.signal;
            ASSERT_TRUE (sameBits (got.gain, expected.gain)) << n;
            ASSERT_TRUE (sameBits (got2.signal, expected2.signal)) << n << ": " << got2.signal << " vs " << expected2.signal;
            ASSERT_TRUE (sameBits (got2.gain, expected2.gain)) << n;

            const int set = (n / 2) % EqBandSlot::numStateSets;
            const double post = bank.processPostEq (o, expected.signal, set);
            ASSERT_TRUE (sameBits (post, postOneByOne (reference, o * EqBank::bandsPerGroup, expected.signal, set))) << n;

            const int channel = set % 2;
            const double global = bank.processGlobalEq (post, channel, false);
            const int globalSet = channel != 0 ? EqBandSlot::postChannel1 : EqBandSlot::postChannel0;
            ASSERT_TRUE (sameBits (global, postOneByOne (reference, EqBank::firstGlobalSlot, post, globalSet))) << n;

            ASSERT_TRUE (sameStates()) << n;
        }
    }
}
