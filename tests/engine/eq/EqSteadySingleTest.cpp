// An oscillator's pre pass on one signal takes a short way when each of its six bands
// is steady (a silent bell at rest with zero states, or a sounding band with no
// crossfade and no level of its own). Each layout here holds it to the bands run one by
// one through the slots' own calls, bit for bit, in values, gains and states: layouts
// that keep to the short way, and layouts with a band that leaves it for a while or for
// good.

#include "engine/eq/EqBank.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr double fs = 48000.0;
    constexpr float rampStep = (float) (1.0 / (0.01 * fs));

    int preSlot (int oscillator, int band)
    {
        return band < EqBank::bandsPerGroup ? oscillator * EqBank::bandsPerGroup + band
                                            : EqBank::firstGlobalSlot + band - EqBank::bandsPerGroup;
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

            const bool pass = isPassKind (s.design.type());
            const bool levelMatters = pass || (s.morph < 1.0f && isPassKind (s.oldDesign.type()));
            const double g = levelMatters ? bank.bandLinearGain (slot) : 1.0;
            const double filtered = s.filter (y, st, g);
            const float w = s.preWeight();

            if (w <= 0.0f)
                continue;

            y += (filtered - y) * w;

            if (pass)
                r.gain *= 1.0 + (g - 1.0) * w;
        }

        r.signal = y;
        return r;
    }

    struct Band
    {
        int32_t type = eqKindBell;
        int32_t slope = eqSlope12dB;
        float gainDb = 0.0f;
        bool bypass = false;
        bool post = false;
    };

    struct Banks
    {
        EqBank bank, reference;
        OscEqStates bankStates[EqBank::numOscillators] {}, referenceStates[EqBank::numOscillators] {};
        EqPitchContext pitch { 220.0, 220.0, 0.0, 0.0, fs };

        void set (int slot, const Band& band)
        {
            for (auto* b : { &bank, &reference })
                if (b->slots[(size_t) slot].setSettings (10.0f + 5.0f * (float) slot, band.gainDb, 1.3f, band.type, band.slope,
                                                         band.bypass, band.post, fs))
                    b->refresh (slot, pitch);
        }

        // Both sides' pre states of one oscillator's band.
        void poke (int o, int b, const std::function<void (EqBandState&)>& f)
        {
            f (bankStates[o][(size_t) b]);
            f (referenceStates[o][(size_t) b]);
        }
    };

    struct Layout
    {
        const char* name;
        std::vector<std::pair<int, Band>> bands;  // bands not named are silent bells
        // At a given sample, a change to both banks (or nothing).
        std::function<void (Banks&, int)> during = [] (Banks&, int) {};
    };

    TEST (EqSteadySingle, PrePassMatchesTheBandsOneByOne)
    {
        const Layout layouts[] = {
            { "all silent", {} },
            { "one band a group", { { 0, { eqKindBell, eqSlope12dB, 6.0f } }, { 4, { eqKindLowShelf, eqSlope12dB, -4.0f } },
                                    { 8, { eqKindHighShelf, eqSlope24dB, 3.0f } }, { 9, { eqKindBell, eqSlope12dB, -8.0f } } } },
            { "every form", { { 0, { eqKindLowShelf, eqSlope6dB, 5.0f } }, { 1, { eqKindBell, eqSlope24dB, -6.0f } },
                              { 2, { eqKindHighShelf, eqSlope12dB, 9.0f } }, { 3, { eqKindHighShelf, eqSlope6dB, -3.0f } },
                              { 4, { eqKindBell, eqSlope6dB, 2.0f } }, { 5, { eqKindLowShelf, eqSlope24dB, 7.0f } },
                              { 6, { eqKindBell, eqSlope12dB, 12.0f } }, { 7, { eqKindLowShelf, eqSlope24dB, -1.0f } },
                              { 8, { eqKindLowShelf, eqSlope12dB, -12.0f } }, { 9, { eqKindHighShelf, eqSlope24dB, 4.0f } },
                              { 10, { eqKindLowShelf, eqSlope6dB, -2.0f } }, { 11, { eqKindBell, eqSlope24dB, 5.0f } } } },
            // Weights of zero: the filters run, the signal passes as it came.
            { "bypassed and post", { { 0, { eqKindBell, eqSlope12dB, 6.0f, true } }, { 1, { eqKindBell, eqSlope12dB, -6.0f, false, true } },
                                     { 9, { eqKindLowShelf, eqSlope24dB, 6.0f, true, true } }, { 10, { eqKindBell, eqSlope6dB, 3.0f, false, true } } } },
            // A pass type has a level of its own: never the short way.
            { "a pass band", { { 1, { eqKindBell, eqSlope12dB, 6.0f } }, { 11, { eqKindHighPass, eqSlope12dB, -3.0f } } } },
            // A silent bell holding states in the last place the check reads, or only the
            // sign of a zero: the long way clears them, then the short way.
            { "a state left in a silent bell", { { 0, { eqKindBell, eqSlope12dB, 6.0f } } },
              [] (Banks& b, int n)
              {
                  if (n == 0)
                      b.poke (1, 5, [] (EqBandState& st) { st.old[3] = 1.0e-3; });
                  if (n == 900)
                      b.poke (2, 2, [] (EqBandState& st) { st.current[0] = -0.0; });
              } },
            // A switch of type mid-run crossfades (the long way) and settles again; a bypass
            // ramps its weight down over the same stretch.
            { "switches mid-run", { { 0, { eqKindBell, eqSlope12dB, 6.0f } }, { 9, { eqKindLowShelf, eqSlope12dB, 3.0f } } },
              [] (Banks& b, int n)
              {
                  if (n == 700)
                      b.set (9, { eqKindHighShelf, eqSlope6dB, 3.0f });
                  if (n == 1400)
                      b.set (0, { eqKindBell, eqSlope12dB, 6.0f, true });
                  if (n == 2100)
                      b.set (0, { eqKindBell, eqSlope12dB, 0.0f });
              } },
        };

        const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -0.0, 1.0e-310 };

        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (layout.name);
            Banks b;

            for (int slot = 0; slot < EqBank::numSlots; ++slot)
            {
                Band band;
                for (const auto& named : layout.bands)
                    if (named.first == slot)
                        band = named.second;
                b.set (slot, band);
            }

            for (auto* bank : { &b.bank, &b.reference })
                bank->startNote (true, b.pitch);

            for (int o = 0; o < EqBank::numOscillators; ++o)
            {
                b.bank.registerOscillatorStates (o, &b.bankStates[o]);
                b.reference.registerOscillatorStates (o, &b.referenceStates[o]);
            }

            std::mt19937 rng (11);
            std::uniform_real_distribution<double> noise (-1.0, 1.0);

            for (int n = 0; n < 3000; ++n)
            {
                layout.during (b, n);
                b.bank.advanceRamps (rampStep);
                b.reference.advanceRamps (rampStep);

                // Quiet stretches let the states of a silent bell decay until cleared.
                double x = (n / 400) % 3 == 2 ? 0.0 : noise (rng);
                if (n % 331 == 0)
                    x = bad[(n / 331) % 4];

                const int o = n % EqBank::numOscillators;
                const auto got = b.bank.processOscEq (o, x, b.bankStates[o]);
                const auto expected = preOneByOne (b.reference, o, x, b.referenceStates[o]);
                ASSERT_TRUE (sameBits (got.signal, expected.signal) && sameBits (got.gain, expected.gain)) << n;
                ASSERT_EQ (std::memcmp (b.bankStates, b.referenceStates, sizeof b.bankStates), 0) << n;
            }
        }
    }
}
