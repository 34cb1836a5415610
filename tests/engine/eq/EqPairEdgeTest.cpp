// The pair steps look at every state of a group's silent bells in one sweep and make
// both inputs finite side by side. These hold them to the single calls, bit for bit,
// where that can go wrong: a state left in one silent bell of one signal or channel
// only (in the current or the old half), and inputs at the edges of finiteness.

#include "engine/eq/EqBank.h"
#include "EqTestSupport.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    constexpr double fs = 48000.0;


    // Sounding bands in every group (one at zero weight), the rest silent bells.
    void setUp (EqBank& bank)
    {
        const EqPitchContext pitch { 220.0, 220.0, 0.0, 0.0, fs };

        for (int slot = 0; slot < EqBank::numSlots; ++slot)
        {
            const bool sounding = slot % EqBank::bandsPerGroup == 1;
            const bool bypassed = slot == 4;
            bank.slots[(size_t) slot].setSettings (12.0f + 4.0f * (float) slot, sounding ? 5.0f : 0.0f, 1.2f, eqKindBell,
                                                   slot == 10 ? eqSlope24dB : eqSlope12dB, bypassed, false, fs);
        }

        bank.startNote (true, pitch);
    }

    struct Banks
    {
        EqBank bank, reference;
        OscEqStates bankStates[2] {}, referenceStates[2] {};

        Banks()
        {
            setUp (bank);
            setUp (reference);
        }

        bool sameStates() const
        {
            return eqtest::sameSlotStates (bank, reference)
                   && std::memcmp (bankStates, referenceStates, sizeof bankStates) == 0;
        }

        // One pre pair and one of each post pair at oscillator o, held to the single calls.
        ::testing::AssertionResult step (int o, double x0, double x1)
        {
            EqBank::PreResult got0, got1;
            bank.processOscEqPair (o, x0, x1, bankStates[0], bankStates[1], got0, got1);
            const auto want0 = reference.processOscEq (o, x0, referenceStates[0]);
            const auto want1 = reference.processOscEq (o, x1, referenceStates[1]);

            if (! (sameBits (got0.signal, want0.signal) && sameBits (got0.gain, want0.gain)
                   && sameBits (got1.signal, want1.signal) && sameBits (got1.gain, want1.gain)))
                return ::testing::AssertionFailure() << "pre pair";

            double mid = x0, side = x1;
            bank.processPostEqPair (o, mid, side);
            if (! (sameBits (mid, reference.processPostEq (o, x0, EqBandSlot::postChannel0))
                   && sameBits (side, reference.processPostEq (o, x1, EqBandSlot::postChannel1))))
                return ::testing::AssertionFailure() << "post pair";

            mid = x0;
            side = x1;
            bank.processMagmaPostEqPair (o, mid, side);
            if (! (sameBits (mid, reference.processPostEq (o, x0, EqBandSlot::magmaChannel0))
                   && sameBits (side, reference.processPostEq (o, x1, EqBandSlot::magmaChannel1))))
                return ::testing::AssertionFailure() << "magma pair";

            mid = x0;
            side = x1;
            const double wantMid = reference.processGlobalEq (x0, 0, false);
            const double wantSide = reference.processGlobalEq (x1, 1, false);
            bank.processGlobalEqPair (mid, side, false);
            if (! (sameBits (mid, wantMid) && sameBits (side, wantSide)))
                return ::testing::AssertionFailure() << "global pair";

            if (! sameStates())
                return ::testing::AssertionFailure() << "states";

            return ::testing::AssertionSuccess();
        }
    };

    TEST (EqPairEdge, AStateLeftInOneSilentBellOfOneSideOnly)
    {
        // Silent bells: slots 0 and 2 of each group. Pre places: 0, 2 (own), 3, 5 (global).
        const int silentSlots[] = { 0, 2, 3, 5, 6, 8, 9, 11 };
        const int prePlaces[] = { 0, 2, 3, 5 };

        for (int side = 0; side < 2; ++side)
            for (int index : { 1, 6 })  // current[1], old[2]
            {
                for (int slot : silentSlots)
                    for (int set : { EqBandSlot::postChannel0, EqBandSlot::magmaChannel0 })
                    {
                        SCOPED_TRACE (::testing::Message() << "slot " << slot << " set " << set + side << " state " << index);
                        Banks b;
                        for (auto* bank : { &b.bank, &b.reference })
                            reinterpret_cast<double*> (&bank->slots[(size_t) slot].states[set + side])[index] = 3.0e-3;

                        const int o = slot < EqBank::firstGlobalSlot ? slot / EqBank::bandsPerGroup : 1;
                        for (int n = 0; n < 40; ++n)
                            ASSERT_TRUE (b.step (o, std::sin (0.3 * n), 0.5 * std::cos (0.7 * n))) << n;
                    }

                for (int place : prePlaces)
                {
                    SCOPED_TRACE (::testing::Message() << "pre place " << place << " signal " << side << " state " << index);
                    Banks b;
                    reinterpret_cast<double*> (&b.bankStates[side][(size_t) place])[index] = -2.0e-3;
                    reinterpret_cast<double*> (&b.referenceStates[side][(size_t) place])[index] = -2.0e-3;

                    for (int n = 0; n < 40; ++n)
                        ASSERT_TRUE (b.step (2, std::sin (0.3 * n), 0.5 * std::cos (0.7 * n))) << n;
                }
            }
    }

    TEST (EqPairEdge, InputsAtTheEdgesOfFiniteness)
    {
        const double big = std::numeric_limits<double>::max();
        const double inf = std::numeric_limits<double>::infinity();
        const double edges[] = { big, -big, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                                 -std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
                                 -0.0, 0.25 };

        for (double a : edges)
            for (double c : edges)
            {
                SCOPED_TRACE (::testing::Message() << a << ", " << c);
                Banks b;
                // Each edge once on a fresh bank (a huge input leaves the states huge), then
                // plain samples through whatever it left.
                for (int n = 0; n < 4; ++n)
                    ASSERT_TRUE (b.step (n % EqBank::numOscillators, n == 0 ? a : 0.1 * n, n == 0 ? c : -0.2 * n)) << n;
            }
    }
}
