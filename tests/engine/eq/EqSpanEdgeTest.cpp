// The spans make their samples finite four at a time and close with the span's last
// four, some of them done twice. Every length up to a few vectors, with a bad value at
// every place of it (in the last few as well), in place and into another buffer: each
// sample comes out as the single calls give it.

#include "engine/eq/EqBank.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    constexpr double fs = 48000.0;


    // One sounding band in the first oscillator's group and in the global group.
    void setUp (EqBank& bank)
    {
        for (int slot = 0; slot < EqBank::numSlots; ++slot)
            bank.slots[(size_t) slot].setSettings (20.0f + 3.0f * (float) slot, slot == 1 || slot == 10 ? 4.0f : 0.0f, 1.1f,
                                                   eqKindBell, eqSlope12dB, false, false, fs);

        bank.startNote (true, { 220.0, 220.0, 0.0, 0.0, fs });
    }

    TEST (EqSpanEdge, EveryPlaceOfShortSpansMadeFinite)
    {
        const double bad[] = { std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::max(), -0.0 };

        for (int n = 1; n <= 21; ++n)
            for (int at = 0; at < n; ++at)
                for (double value : bad)
                {
                    SCOPED_TRACE (::testing::Message() << "length " << n << ", " << value << " at " << at);
                    EqBank span, single;
                    setUp (span);
                    setUp (single);
                    OscEqStates spanStates {}, singleStates {};

                    std::vector<double> x ((size_t) n);
                    for (int i = 0; i < n; ++i)
                        x[(size_t) i] = i == at ? value : 0.01 * (i + 1);

                    // Oscillator 1 (no sounding band of its own), into another buffer, then in place.
                    std::vector<double> y ((size_t) n), gain ((size_t) n), inPlace = x, gainInPlace ((size_t) n);
                    span.processOscEqSpan (1, x.data(), y.data(), gain.data(), n, spanStates);
                    OscEqStates secondStates {};
                    span.processOscEqSpan (1, inPlace.data(), inPlace.data(), gainInPlace.data(), n, secondStates);

                    for (int i = 0; i < n; ++i)
                    {
                        const auto r = single.processOscEq (1, x[(size_t) i], singleStates);
                        ASSERT_TRUE (sameBits (y[(size_t) i], r.signal) && sameBits (gain[(size_t) i], r.gain)) << i;
                        ASSERT_TRUE (sameBits (inPlace[(size_t) i], r.signal)) << i;
                    }

                    // Post and global bands in place, both channels.
                    std::vector<double> mid = x, side ((size_t) n);
                    for (int i = 0; i < n; ++i)
                        side[(size_t) i] = x[(size_t) (n - 1 - i)];
                    std::vector<double> post0 = mid, post1 = side;
                    span.processPostEqPairSpan (0, post0.data(), post1.data(), n);
                    span.processGlobalEqPairSpan (mid.data(), side.data(), n, false);

                    for (int i = 0; i < n; ++i)
                    {
                        ASSERT_TRUE (sameBits (post0[(size_t) i], single.processPostEq (0, x[(size_t) i], EqBandSlot::postChannel0))) << i;
                        ASSERT_TRUE (sameBits (post1[(size_t) i], single.processPostEq (0, x[(size_t) (n - 1 - i)], EqBandSlot::postChannel1))) << i;
                        ASSERT_TRUE (sameBits (mid[(size_t) i], single.processGlobalEq (x[(size_t) i], 0, false))) << i;
                        ASSERT_TRUE (sameBits (side[(size_t) i], single.processGlobalEq (x[(size_t) (n - 1 - i)], 1, false))) << i;
                    }
                }
    }
}
