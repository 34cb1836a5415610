// The voice runs its "fm_last" delay on the mid and side doubles through processMidSide.
// It must give the bits and the line state of process on the two samples as floats, with
// mid and side taken back from its outputs (side 0 when not stereo), in every case the
// line meets: stereo or not, wet or partly dry, rings of two sizes, bad samples, and a
// line without memory (which still rounds the samples to floats).

#include "engine/delay/ModDelayLine.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    struct Twin
    {
        std::vector<float> memory = std::vector<float> (2 * 3 * 4096, 0.0f);
        ModDelayLine line, reference;

        explicit Twin (bool withMemory)
        {
            if (! withMemory)
                return;

            float* m = memory.data();
            line.attachBuffers (m, m + 4096, m + 2 * 4096, 4096);
            reference.attachBuffers (m + 3 * 4096, m + 4 * 4096, m + 5 * 4096, 4096);
            line.setSampleRate (48000.0);
            reference.setSampleRate (48000.0);
        }
    };

    struct Case
    {
        const char* what;
        bool withMemory, stereo;
        float wet;
        int rightSize; // the right rings narrowed to this (0: as the left)
    };

    const Case cases[] = {
        { "stereo, wet", true, true, 1.0f, 0 },
        { "stereo, partly dry", true, true, 0.35f, 0 },
        { "mono", true, false, 1.0f, 0 },
        { "mono, partly dry", true, false, 0.6f, 0 },
        { "rings of two sizes", true, true, 0.9f, 512 },
        { "no memory, stereo", false, true, 1.0f, 0 },
        { "no memory, mono", false, false, 1.0f, 0 },
    };
}

TEST (ModDelayMidSide, GivesTheBitsOfProcessOnFloats)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e300, -0.0 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Twin t (c.withMemory);

        if (c.rightSize > 0)
        {
            t.line.rings[ModDelayLine::right].setSize (c.rightSize);
            t.reference.rings[ModDelayLine::right].setSize (c.rightSize);
        }

        std::mt19937 rng (9);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        constexpr int baseDelay = 700;

        for (int n = 0; n < 6000; ++n)
        {
            double mid = noise (rng), side = 0.7 * noise (rng);
            auto value = (float) (400.0 * noise (rng));

            if (n % 1009 == 300)
                mid = bad[(n / 1009) % 4];
            if (n % 997 == 600)
                side = bad[(n / 997) % 4];
            if (n % 1013 == 800)
                value = std::numeric_limits<float>::quiet_NaN();

            auto l = (float) mid, r = (float) side;
            t.reference.process (value, l, r, c.stereo, baseDelay, c.wet);
            const double wantMid = l, wantSide = c.stereo ? r : 0.0;

            t.line.processMidSide (value, mid, side, c.stereo, baseDelay, c.wet);
            ASSERT_TRUE (sameBits (mid, wantMid)) << n << ": " << mid << " vs " << wantMid;
            ASSERT_TRUE (sameBits (side, wantSide)) << n << ": " << side << " vs " << wantSide;
        }

        ASSERT_EQ (t.line.writeIndex, t.reference.writeIndex);
        for (int k = 0; k < ModDelayLine::numRings; ++k)
        {
            const DelayRing& a = t.line.rings[k];
            const DelayRing& b = t.reference.rings[k];
            ASSERT_EQ (a.dirtyEnd, b.dirtyEnd);
            if (a.hasBuffer())
                ASSERT_EQ (std::memcmp (a.data, b.data, (size_t) a.capacity * sizeof (float)), 0);
        }
    }
}
