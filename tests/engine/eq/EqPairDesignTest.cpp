// The pair steps read each band's coefficients spread into both lanes, spread again with
// each design, and its weights as noted when the ramps move.
// These hold them to the single calls, bit for bit, while bands are designed again
// between pair steps (every form, plain or crossfading) and while their ramps move.

#include "engine/eq/EqBank.h"
#include "EqTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
    constexpr double fs = 48000.0;

    bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

    struct Case
    {
        const char* name;
        int32_t type;
        int32_t slope;   // 6 dB shelves run one pole, 24 dB two sections, the rest one
        bool post;       // the pre bands then run at zero weight and the post ones weigh
        int32_t retype;  // the type the bands change to half way (a crossfade), or -1
        int every;       // samples between designs
    };

    const Case cases[] = {
        { "bell, designed each sample", eqKindBell, eqSlope12dB, false, -1, 1 },
        { "bell 24 dB, designed every third", eqKindBell, eqSlope24dB, false, -1, 3 },
        { "low shelf 6 dB, designed each sample", eqKindLowShelf, eqSlope6dB, false, -1, 1 },
        { "high shelf 6 dB, post", eqKindHighShelf, eqSlope6dB, true, -1, 2 },
        { "bell 24 dB, post", eqKindBell, eqSlope24dB, true, -1, 1 },
        { "bell to low shelf 6 dB", eqKindBell, eqSlope6dB, false, eqKindLowShelf, 5 },
        { "high shelf 24 dB to bell", eqKindHighShelf, eqSlope24dB, true, eqKindBell, 4 },
    };

    struct Banks
    {
        EqBank bank, reference;
        OscEqStates bankStates[2] {}, referenceStates[2] {};

        bool sameStates() const
        {
            return eqtest::sameSlotStates (bank, reference)
                   && std::memcmp (bankStates, referenceStates, sizeof bankStates) == 0;
        }

        template <typename Fn>
        void onBoth (Fn&& fn)
        {
            fn (bank);
            fn (reference);
        }
    };

    void settle (EqBank& bank, const Case& c, int32_t type, bool post, const EqPitchContext& pitch)
    {
        for (int slot = 0; slot < EqBank::numSlots; ++slot)
            bank.slots[(size_t) slot].setSettings (6.0f + 5.0f * (float) slot, 3.0f - 0.5f * (float) slot, 0.9f, type,
                                                   c.slope, false, post, fs);
        bank.refreshAll (pitch);
    }

    TEST (EqPairDesign, PairStepsFollowEveryDesignAndRamp)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            Banks b;
            const EqPitchContext pitch { 220.0, 220.0, 0.0, 0.0, fs };
            b.onBoth ([&] (EqBank& bank)
            {
                settle (bank, c, c.type, false, pitch);
                bank.startNote (true, pitch);
                // The post switch flips after the start, so the weights ramp.
                settle (bank, c, c.type, c.post, pitch);
            });

            constexpr int samples = 600;
            for (int n = 0; n < samples; ++n)
            {
                if (n % c.every == 0)
                {
                    const int32_t type = c.retype >= 0 && n >= samples / 2 ? c.retype : c.type;
                    const int slot = (n / c.every) % EqBank::numSlots;
                    const float offset = 10.0f + 30.0f * (float) std::sin (0.01 * n);
                    const float gain = (float) (6.0 * std::cos (0.013 * n));
                    b.onBoth ([&] (EqBank& bank)
                    {
                        if (type != bank.slots[(size_t) slot].type)
                            settle (bank, c, type, c.post, pitch);
                        bank.design (slot, offset, gain, 1.1f, pitch);
                    });
                }

                b.onBoth ([] (EqBank& bank) { bank.advanceRamps (1.0f / 64.0f); });

                const int o = n % EqBank::numOscillators;
                const double x0 = std::sin (0.37 * n), x1 = 0.6 * std::cos (0.11 * n);
                EqBank::PreResult got0, got1;
                b.bank.processOscEqPair (o, x0, x1, b.bankStates[0], b.bankStates[1], got0, got1);
                const auto want0 = b.reference.processOscEq (o, x0, b.referenceStates[0]);
                const auto want1 = b.reference.processOscEq (o, x1, b.referenceStates[1]);
                ASSERT_TRUE (sameBits (got0.signal, want0.signal) && sameBits (got0.gain, want0.gain)) << n;
                ASSERT_TRUE (sameBits (got1.signal, want1.signal) && sameBits (got1.gain, want1.gain)) << n;

                double mid = x0, side = x1;
                b.bank.processPostEqPair (o, mid, side);
                ASSERT_TRUE (sameBits (mid, b.reference.processPostEq (o, x0, EqBandSlot::postChannel0))) << n;
                ASSERT_TRUE (sameBits (side, b.reference.processPostEq (o, x1, EqBandSlot::postChannel1))) << n;

                const double wantMid = b.reference.processGlobalEq (mid, 0, false);
                const double wantSide = b.reference.processGlobalEq (side, 1, false);
                b.bank.processGlobalEqPair (mid, side, false);
                ASSERT_TRUE (sameBits (mid, wantMid) && sameBits (side, wantSide)) << n;

                ASSERT_TRUE (b.sameStates()) << n;
            }
        }
    }
}
