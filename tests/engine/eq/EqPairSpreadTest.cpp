// The pair steps read each band's coefficients as spread when it was designed (or as a
// slot starts, before any design). These hold the pair steps to the single calls, bit for
// bit, on bands never designed, on banks copied mid-note, and on bands designed again
// between every pair step with their form changing each time.

#include "engine/eq/EqBank.h"
#include "EqTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
    constexpr double fs = 48000.0;
    const EqPitchContext pitch { 220.0, 220.0, 0.0, 0.0, fs };

    bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

    void settleAll (EqBank& bank, int32_t type, int32_t slope, bool post)
    {
        for (int slot = 0; slot < EqBank::numSlots; ++slot)
            bank.slots[(size_t) slot].setSettings (4.0f + 6.0f * (float) slot, 4.0f - 0.7f * (float) slot, 1.3f, type,
                                                   slope, false, post, fs);
        bank.refreshAll (pitch);
        bank.startNote (true, pitch);
    }

    struct Case
    {
        const char* name;
        std::function<void (EqBank&)> start;
        // Before sample n, on both banks alike (may be empty).
        std::function<void (EqBank&, int)> before;
    };

    // The form a design of each (type, slope) runs: one pole, one section, two sections.
    const int32_t retypes[][2] = { { eqKindLowShelf, eqSlope6dB }, { eqKindBell, eqSlope24dB },
                                   { eqKindHighShelf, eqSlope12dB }, { eqKindBell, eqSlope12dB } };

    const Case cases[] = {
        { "never designed", [] (EqBank&) {}, {} },
        { "never designed, post", [] (EqBank& b)
          {
              for (auto& s : b.slots)
                  s.setSwitches (false, true);
              b.startNote (true, pitch);
          }, {} },
        { "designed, then copied into a fresh bank", [] (EqBank& b)
          {
              EqBank designed;
              settleAll (designed, eqKindBell, eqSlope24dB, false);
              b = designed;
          }, {} },
        { "one pole shelves, post", [] (EqBank& b) { settleAll (b, eqKindHighShelf, eqSlope6dB, true); }, {} },
        { "a band's form changes at every sample", [] (EqBank& b) { settleAll (b, eqKindBell, eqSlope12dB, false); },
          [] (EqBank& b, int n)
          {
              const auto& t = retypes[n % 4];
              const int slot = (n * 5) % EqBank::numSlots;
              auto& s = b.slots[(size_t) slot];
              s.setSettings (s.offset, s.gainDb, s.q, t[0], t[1], s.bypass, s.post, fs);
              b.design (slot, 12.0f + (float) (n % 17), (float) (n % 7) - 3.0f, 0.8f, pitch);
              // Let the crossfade end at once half the time, so the band steps plainly.
              if (n % 2 == 0)
                  s.endMorph();
          } },
        { "every band designed at every sample", [] (EqBank& b) { settleAll (b, eqKindBell, eqSlope24dB, false); },
          [] (EqBank& b, int n)
          {
              for (int slot = 0; slot < EqBank::numSlots; ++slot)
                  b.design (slot, 20.0f + 10.0f * (float) std::sin (0.05 * (n + slot)), 2.0f, 1.0f, pitch);
          } },
    };

    TEST (EqPairSpread, PairStepsMatchSingleCallsFromTheFirstSample)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            EqBank bank, reference;
            c.start (bank);
            c.start (reference);
            OscEqStates bankStates[2] {}, referenceStates[2] {};

            for (int n = 0; n < 300; ++n)
            {
                if (c.before)
                {
                    c.before (bank, n);
                    c.before (reference, n);
                }
                bank.advanceRamps (1.0f / 32.0f);
                reference.advanceRamps (1.0f / 32.0f);

                const int o = n % EqBank::numOscillators;
                const double x0 = std::sin (0.29 * n), x1 = 0.7 * std::cos (0.17 * n) + 0.1;
                EqBank::PreResult got0, got1;
                bank.processOscEqPair (o, x0, x1, bankStates[0], bankStates[1], got0, got1);
                const auto want0 = reference.processOscEq (o, x0, referenceStates[0]);
                const auto want1 = reference.processOscEq (o, x1, referenceStates[1]);
                ASSERT_TRUE (sameBits (got0.signal, want0.signal) && sameBits (got0.gain, want0.gain)) << n;
                ASSERT_TRUE (sameBits (got1.signal, want1.signal) && sameBits (got1.gain, want1.gain)) << n;

                double mid = x0, side = x1;
                bank.processPostEqPair (o, mid, side);
                ASSERT_TRUE (sameBits (mid, reference.processPostEq (o, x0, EqBandSlot::postChannel0))) << n;
                ASSERT_TRUE (sameBits (side, reference.processPostEq (o, x1, EqBandSlot::postChannel1))) << n;

                const double wantMid = reference.processGlobalEq (mid, 0, false);
                const double wantSide = reference.processGlobalEq (side, 1, false);
                bank.processGlobalEqPair (mid, side, false);
                ASSERT_TRUE (sameBits (mid, wantMid) && sameBits (side, wantSide)) << n;

                ASSERT_TRUE (eqtest::sameSlotStates (bank, reference)) << n;
                ASSERT_EQ (std::memcmp (bankStates, referenceStates, sizeof bankStates), 0) << n;
            }
        }
    }
}
