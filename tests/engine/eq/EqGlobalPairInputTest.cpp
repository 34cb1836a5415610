// The global bands on both channels at once take each input as the two single-channel
// calls do: a value that is not finite becomes zero, with "Magma" on too (the bands then
// run but leave the signal as it came, made finite).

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

// Settings for the global slots only. setSettings gives every slot below firstGlobalSlot a 0 dB
// bell.
struct Layout
{
    const char* name;
    int32_t type;
    float gainDb;
    int32_t switchTo; // a type the last global band switches to mid-run (a crossfade), or -1
};

const Layout layouts[] = {
    { "silent bells", eqKindBell, 0.0f, -1 },
    { "sounding shelves", eqKindLowShelf, 6.0f, -1 },
    { "a pass band", eqKindHighPass, -3.0f, -1 },
    { "a crossfade of type", eqKindBell, 4.0f, eqKindHighShelf },
};

constexpr double inf = std::numeric_limits<double>::infinity();
// A normal value, NaN, both infinities, -0.0, a subnormal and the largest double, which is finite.
const double inputs[] = { 0.25, std::numeric_limits<double>::quiet_NaN(), inf, -inf, -0.0, 1.0e-310,
                          std::numeric_limits<double>::max(), -0.5 };

// A byte comparison, so -0.0 against 0.0 and NaN payloads count as differences.
bool sameStates (const EqBank& a, const EqBank& b)
{
    for (int i = 0; i < EqBank::numSlots; ++i)
        if (std::memcmp (a.slots[(size_t) i].states, b.slots[(size_t) i].states, sizeof a.slots[(size_t) i].states) != 0)
            return false;
    return true;
}
} // namespace

TEST (EqGlobalPairInput, BadInputsGoAsInTheSingleCallsWithAndWithoutMagma)
{
    const EqPitchContext pitch { 220.0, 220.0, 0.0, 0.0, fs };

    // Four layouts, each with Magma off and on, make eight runs, each on freshly built banks.
    for (const auto& layout : layouts)
        for (const bool magma : { false, true })
        {
            SCOPED_TRACE (layout.name);
            SCOPED_TRACE (magma ? "Magma" : "no Magma");
            EqBank pair, single;

            for (auto* bank : { &pair, &single })
            {
                for (int i = 0; i < EqBank::numSlots; ++i)
                {
                    const bool global = i >= EqBank::firstGlobalSlot;
                    // The first value is 20 + 4·i, for example 20 for slot 0.
                    if (bank->slots[(size_t) i].setSettings (20.0f + 4.0f * (float) i, global ? layout.gainDb : 0.0f, 1.5f,
                                                             global ? layout.type : eqKindBell, eqSlope12dB, false, false, fs))
                        bank->refresh (i, pitch);
                }
                bank->startNote (true, pitch);
            }

            // The generator is seeded again for each run, so every layout and Magma setting sees
            // the same draws.
            std::mt19937 rng (5);
            std::uniform_real_distribution<double> noise (-1.0, 1.0);
            std::uniform_int_distribution<int> pick (0, (int) std::size (inputs) - 1);

            for (int n = 0; n < 1500; ++n)
            {
                // At sample 400 the last slot changes type on both banks, and is refreshed only if
                // setSettings reports a change.
                if (n == 400 && layout.switchTo >= 0)
                    for (auto* bank : { &pair, &single })
                        if (bank->slots[EqBank::numSlots - 1].setSettings (40.0f, layout.gainDb, 1.5f, layout.switchTo,
                                                                           eqSlope12dB, false, false, fs))
                            bank->refresh (EqBank::numSlots - 1, pitch);

                pair.advanceRamps (rampStep);
                single.advanceRamps (rampStep);

                // Every fourth sample one input or both from the list, else noise.
                double mid = noise (rng), side = noise (rng);
                // Mid takes a listed value at n ≡ 1 (mod 4), for example at 1, 5 and 9. Side takes
                // one at n ≡ 3 (mod 8), for example at 3 and 11.
                if (n % 4 == 1)
                    mid = inputs[(size_t) pick (rng)];
                if (n % 8 == 3)
                    side = inputs[(size_t) pick (rng)];

                // The single calls take their inputs by value before the pair call overwrites mid
                // and side in place, so the results are compared afterwards.
                const double expectedMid = single.processGlobalEq (mid, 0, magma);
                const double expectedSide = single.processGlobalEq (side, 1, magma);
                pair.processGlobalEqPair (mid, side, magma);

                ASSERT_TRUE (sameBits (mid, expectedMid)) << n << ": " << mid << " vs " << expectedMid;
                ASSERT_TRUE (sameBits (side, expectedSide)) << n << ": " << side << " vs " << expectedSide;
                // Each sample the global and all other slot states must stay identical byte for
                // byte.
                ASSERT_TRUE (sameStates (pair, single)) << n;
            }
        }
}
