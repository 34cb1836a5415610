// The pair steps take a short way when every band of the group is steady (a silent
// bell at rest with zero states, or a sounding band with no crossfade and no level of
// its own). Each layout here holds the pair steps to the single calls, bit for bit, in
// values, gains and states: layouts that take the short way all the time, and layouts
// with one band that sends every sample the long way.

#include "engine/eq/EqBank.h"
#include "EqTestSupport.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr double fs = 48000.0;


    struct Band
    {
        int32_t type = eqKindBell;
        int32_t slope = eqSlope12dB;
        float gainDb = 0.0f;
        bool bypass = false;
        bool post = false;
    };

    // Bands not named are silent bells.
    struct Layout
    {
        const char* name;
        std::vector<std::pair<int, Band>> bands;
        bool noisyStates = false;  // a silent bell of each group starts with states left in it
    };

    const Layout layouts[] = {
        { "all silent", {} },
        { "one band a group", { { 0, { eqKindBell, eqSlope12dB, 6.0f } }, { 3, { eqKindLowShelf, eqSlope12dB, -4.0f } },
                                { 7, { eqKindHighShelf, eqSlope24dB, 3.0f } }, { 9, { eqKindBell, eqSlope12dB, -8.0f } } } },
        { "every form", { { 0, { eqKindLowShelf, eqSlope6dB, 5.0f } }, { 1, { eqKindBell, eqSlope24dB, -6.0f } },
                          { 2, { eqKindHighShelf, eqSlope12dB, 9.0f } }, { 3, { eqKindHighShelf, eqSlope6dB, -3.0f } },
                          { 4, { eqKindBell, eqSlope6dB, 2.0f } }, { 5, { eqKindLowShelf, eqSlope24dB, 7.0f } },
                          { 6, { eqKindBell, eqSlope12dB, 12.0f } }, { 8, { eqKindLowShelf, eqSlope12dB, -12.0f } },
                          { 9, { eqKindHighShelf, eqSlope24dB, 4.0f } }, { 10, { eqKindLowShelf, eqSlope6dB, -2.0f } },
                          { 11, { eqKindBell, eqSlope24dB, 5.0f } } } },
        // Weights of zero: the filters run, the signal passes as it came.
        { "bypassed and post", { { 0, { eqKindBell, eqSlope12dB, 6.0f, true } }, { 1, { eqKindBell, eqSlope12dB, -6.0f, false, true } },
                                 { 4, { eqKindHighShelf, eqSlope6dB, 6.0f, false, true } }, { 9, { eqKindLowShelf, eqSlope24dB, 6.0f, true, true } },
                                 { 10, { eqKindBell, eqSlope12dB, 3.0f, false, true } } } },
        // A pass type in a group: every sample of it the long way.
        { "a pass band", { { 1, { eqKindBell, eqSlope12dB, 6.0f } }, { 5, { eqKindHighPass, eqSlope12dB, -3.0f } },
                           { 10, { eqKindLowPass, eqSlope24dB, 0.0f } } } },
        // Silent bells that still hold states: the long way until they are cleared.
        { "silent bells with states", { { 0, { eqKindBell, eqSlope12dB, 6.0f } } }, true },
    };

    struct Banks
    {
        EqBank bank, reference;
        OscEqStates bankStates[EqBank::numOscillators][2] {}, referenceStates[EqBank::numOscillators][2] {};
        EqPitchContext pitch { 220.0, 220.0, 0.0, 0.0, fs };

        explicit Banks (const Layout& layout)
        {
            for (auto* b : { &bank, &reference })
            {
                for (int slot = 0; slot < EqBank::numSlots; ++slot)
                {
                    Band band;
                    for (const auto& named : layout.bands)
                        if (named.first == slot)
                            band = named.second;

                    b->slots[(size_t) slot].setSettings (10.0f + 5.0f * (float) slot, band.gainDb, 1.3f, band.type, band.slope,
                                                         band.bypass, band.post, fs);
                }

                b->startNote (true, pitch);
            }

            for (int o = 0; o < EqBank::numOscillators; ++o)
                for (int k = 0; k < 2; ++k)
                {
                    bank.registerOscillatorStates (o, &bankStates[o][k]);
                    reference.registerOscillatorStates (o, &referenceStates[o][k]);
                }

            if (layout.noisyStates)
                for (auto* b : { &bank, &reference })
                    for (int first : { 0, 3, 6, 9 })
                    {
                        auto& st = b->slots[(size_t) first + 2].states;
                        for (int set = 0; set < EqBandSlot::numStateSets; ++set)
                            st[set].current[0] = st[set].current[1] = 1.0e-3 * (set + 1);
                    }

            if (layout.noisyStates)
                for (int o = 0; o < EqBank::numOscillators; ++o)
                    for (int k = 0; k < 2; ++k)
                    {
                        bankStates[o][k][2].current[1] = 2.0e-3;
                        referenceStates[o][k][2].current[1] = 2.0e-3;
                    }
        }

        bool sameStates() const
        {
            return eqtest::sameSlotStates (bank, reference)
                   && std::memcmp (bankStates, referenceStates, sizeof bankStates) == 0;
        }
    };

    TEST (EqSteadyPair, PairStepsMatchTheSingleCalls)
    {
        const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -0.0, 1.0e-310 };

        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (layout.name);
            Banks b (layout);
            std::mt19937 rng (7);
            std::uniform_real_distribution<double> noise (-1.0, 1.0);

            for (int n = 0; n < 6000; ++n)
            {
                // Quiet stretches on one signal or the other, now and then a bad sample.
                double x0 = (n / 900) % 3 == 2 ? 0.0 : noise (rng);
                double x1 = (n / 500) % 4 == 1 ? 0.0 : 0.5 * noise (rng);
                if (n % 613 == 0)
                    x0 = bad[(n / 613) % 4];
                if (n % 617 == 0)
                    x1 = bad[(n / 617) % 4];

                const int o = n % EqBank::numOscillators;
                EqBank::PreResult got0, got1;
                b.bank.processOscEqPair (o, x0, x1, b.bankStates[o][0], b.bankStates[o][1], got0, got1);
                const auto expected0 = b.reference.processOscEq (o, x0, b.referenceStates[o][0]);
                const auto expected1 = b.reference.processOscEq (o, x1, b.referenceStates[o][1]);
                ASSERT_TRUE (sameBits (got0.signal, expected0.signal) && sameBits (got0.gain, expected0.gain)) << n;
                ASSERT_TRUE (sameBits (got1.signal, expected1.signal) && sameBits (got1.gain, expected1.gain)) << n;

                // The post bands on both channels, in the post and the "Magma" sets.
                double mid = x0, side = x1;
                b.bank.processPostEqPair (o, mid, side);
                ASSERT_TRUE (sameBits (mid, b.reference.processPostEq (o, x0, EqBandSlot::postChannel0))) << n;
                ASSERT_TRUE (sameBits (side, b.reference.processPostEq (o, x1, EqBandSlot::postChannel1))) << n;

                double magmaMid = x1, magmaSide = x0;
                b.bank.processMagmaPostEqPair (o, magmaMid, magmaSide);
                ASSERT_TRUE (sameBits (magmaMid, b.reference.processPostEq (o, x1, EqBandSlot::magmaChannel0))) << n;
                ASSERT_TRUE (sameBits (magmaSide, b.reference.processPostEq (o, x0, EqBandSlot::magmaChannel1))) << n;

                double globalMid = mid, globalSide = side;
                const double expectedMid = b.reference.processGlobalEq (mid, 0, false);
                const double expectedSide = b.reference.processGlobalEq (side, 1, false);
                b.bank.processGlobalEqPair (globalMid, globalSide, false);
                ASSERT_TRUE (sameBits (globalMid, expectedMid) && sameBits (globalSide, expectedSide)) << n;

                ASSERT_TRUE (b.sameStates()) << n;
            }
        }
    }
}
