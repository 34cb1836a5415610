// A deferral that must first settle the ticks counted so far (another step, or a
// count that would pass its limit) lands where the same runs land when the sweep is
// read after each of them, bit for bit.

#include "engine/modulation/VoiceEnvelope.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <vector>

TEST (SweepDeferralSettle, SettlingDeferralsLandWhereReadRunsLand)
{
    struct Run
    {
        double step;
        int count;
    };
    struct Case
    {
        const char* name;
        double level;
        std::vector<Run> runs;
    };
    constexpr int limit = VoiceEnvelope::maxPendingSweepTicks;
    const double a = 1.0 / (0.5 * 48000.0), b = 1.0 / (0.5 * 44100.0), tiny = 1.0e-13;
    const Case cases[] = {
        { "a new step each sample", 1.0, { { a, 1 }, { b, 1 }, { a, 1 }, { b, 1 }, { a, 1 } } },
        { "a new step after a long run", 0.8, { { a, 5000 }, { b, 1 }, { b, 1 }, { a, 300 } } },
        { "the count up to its limit, then one more", 1.0, { { tiny, limit - 3 }, { tiny, 1 }, { tiny, 1 }, { tiny, 1 }, { tiny, 1 }, { tiny, 1 } } },
        { "a run that would pass the limit", 1.0, { { tiny, limit - 10 }, { tiny, 64 }, { tiny, 1 } } },
        { "a new step at the floor", 0.001, { { a, 100 }, { b, 1 }, { a, 1 } } },
    };

    for (const auto& c : cases)
    {
        VoiceEnvelope deferred, read;
        deferred.sweepFalling = read.sweepFalling = true;
        deferred.sweepLevel = read.sweepLevel = c.level;
        for (const auto& r : c.runs)
        {
            deferred.deferHeldSweep (r.step, r.count);
            read.deferHeldSweep (r.step, r.count);
            read.settleSweep();
            EXPECT_LE (deferred.pendingSweepTicks, limit) << c.name;
        }
        EXPECT_TRUE (sameBits (deferred.sweepValue(), read.sweepValue())) << c.name;
        EXPECT_EQ (deferred.pendingSweepTicks, 0) << c.name;
    }
}
