// A single chorus sample works both taps' triangle values from the LFO phase (with the
// processor's floor where it has AVX, without a test of the cycle). With the LFO
// smoothing at one, the tap LFOs a sample leaves are those values themselves: each entry
// that runs a single sample must give the triangle at the phase, and half a cycle on,
// at any phase a unit can be given.

#include "engine/chorus/ChorusUnit.h"
#include "engine/delay/VoiceDelayMemory.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
    constexpr double fs = 48000.0;

    float triangle (double phase)
    {
        phase -= std::floor (phase);
        return (float) (std::abs (phase - 0.5) * 4.0 - 1.0);
    }

    struct Entry
    {
        const char* name;
        std::function<void (ChorusUnit&)> run;
    };

    const Entry entries[] = {
        { "process", [] (ChorusUnit& u) { float l, r; u.process (0.3f, l, r); } },
        { "mixWet", [] (ChorusUnit& u) { u.mixWet (0.3f, true); } },
        { "processMidSide", [] (ChorusUnit& u) { double x = 0.3, side = 0.0; u.processMidSide (x, side); } },
        { "a span of one", [] (ChorusUnit& u) { const float x = 0.3f; float l, r; u.processSpan (&x, &l, &r, 1); } },
    };

    const double phases[] = {
        0.0, -0.0, 0.25, 0.4999999999, 0.5, 0.75, std::nextafter (1.0, 0.0), 1.0, 1.5, 2.6, -0.3, -1.0e-300,
        4503599627370495.5, 1.0e17, -1.0e17, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
    };
}

TEST (ChorusSingleTriangles, TapLfosTakeTheTrianglesAtAnyPhase)
{
    for (const auto& entry : entries)
        for (const double phase : phases)
        {
            SCOPED_TRACE (testing::Message() << entry.name << " at phase " << phase);
            ChorusUnit u;
            VoiceDelayMemory memory;
            ChorusUnit* units[] = { &u };
            ASSERT_TRUE (memory.prepare (fs, units, 1, nullptr, 0));
            u.enabled = true;
            u.lfoRate = 1.0f;
            u.updateCoefficients (fs, 1.0, false, 0.0);

            u.lfoPhase = phase;
            u.lfoSmoothing = 1.0f;
            u.tapLfo[0] = u.tapLfo[1] = 0.0f;
            entry.run (u);

            EXPECT_TRUE (sameBits (u.tapLfo[0], triangle (phase + 0.0))) << u.tapLfo[0] << " vs " << triangle (phase);
            EXPECT_TRUE (sameBits (u.tapLfo[1], triangle (phase + 0.5))) << u.tapLfo[1] << " vs " << triangle (phase + 0.5);
        }
}
