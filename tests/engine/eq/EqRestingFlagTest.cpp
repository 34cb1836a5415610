// A band's silentAtRest flag stands in for "a 0 dB bell with no crossfade running" in
// the bank's quick checks; it must follow every design, crossfade and note start.

#include "engine/eq/EqBank.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    constexpr double fs = 48000.0;
    constexpr float rampStep = (float) (1.0 / (0.01 * fs));

    TEST (EqRestingFlag, FollowsDesignsCrossfadesAndNoteStarts)
    {
        EqBank bank;
        const EqPitchContext pitch { 330.0, 330.0, 0.0, 0.0, fs };
        std::mt19937 rng (3);
        std::uniform_int_distribution<int> slotOf (0, EqBank::numSlots - 1), type (0, 5), slope (0, 2), coin (0, 2);

        const auto check = [&] (int step)
        {
            for (int i = 0; i < EqBank::numSlots; ++i)
            {
                const auto& s = bank.slots[(size_t) i];
                ASSERT_EQ (s.silentAtRest, s.silentBell && s.morph >= 1.0f) << "step " << step << ", slot " << i;
            }
        };

        check (-1);

        for (int step = 0; step < 3000; ++step)
        {
            switch (step % 7)
            {
                case 0:
                {
                    // Often a bell at 0 dB, the rest of the time anything.
                    const int slot = slotOf (rng);
                    const bool bell = coin (rng) != 0;
                    if (bank.slots[(size_t) slot].setSettings (20.0f, bell ? 0.0f : 4.0f, 1.0f, bell ? eqKindBell : type (rng),
                                                               slope (rng), false, false, fs))
                        bank.refresh (slot, pitch);
                    break;
                }
                case 3: if (step % 300 == 3) bank.startNote (coin (rng) == 0, pitch); break;
                default:
                    for (int n = 0; n < 40; ++n)
                        bank.advanceRamps (rampStep);
                    bank.checkRampsAtRest (rampStep);
                    break;
            }

            check (step);
        }
    }
}
