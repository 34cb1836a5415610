#include "engine/delay/ModDelayLine.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

// ModDelayLine::process reads both channels at one position, the two rings side by side
// where they are the same size. Each output must carry the bits of a plain Catmull-Rom
// read of its own ring (DelayRing::readAt, or readCubic where the sizes differ), blended
// with the base-delay sample as the wet amount asks.
namespace
{
    struct Line
    {
        std::vector<float> memory = std::vector<float> (3 * 4096, 0.0f);
        ModDelayLine line;

        Line()
        {
            line.attachBuffers (memory.data(), memory.data() + 4096, memory.data() + 2 * 4096, 4096);
            line.setSampleRate (48000.0); // rings of 2048
        }
    };

    // What the sample just processed reads, worked out from the rings it left behind
    // (its own sample is in them already, as it was when it read).
    void expectedOutputs (const ModDelayLine& d, bool stereo, int baseDelay, float wet, float& outL, float& outR)
    {
        const DelayRing& left = d.rings[ModDelayLine::left];
        const DelayRing& right = d.rings[ModDelayLine::right];
        const int w = (d.writeIndex - 1) & left.mask;
        const int past = (w - baseDelay) & left.mask;
        const double delay = (double) baseDelay - d.rings[ModDelayLine::modulation].data[past];
        const auto position = left.locate (w, delay);

        double l = left.readAt (position);
        double r = ! stereo ? 0.0 : right.size == left.size ? right.readAt (position) : right.readCubic (w, delay);

        if (wet < 1.0f)
        {
            const double gl = left.data[past];
            const double gr = right.data[past];
            l = gl + (l - gl) * wet;
            r = gr + (r - gr) * wet;
        }

        outL = (float) l;
        outR = (float) r;
    }

    TEST (ModDelayRead, BothChannelsCarryTheBitsOfTheirOwnReads)
    {
        struct Case
        {
            const char* what;
            bool stereo;
            float wet;
            float reach;        // the modulation's largest displacement, in samples
            int rightSize;      // the right ring narrowed to this (0: as the left)
        };

        // Reaches past the base delay and the ring push the delay to its limits (2 and
        // size - 4); every case runs through the rings' end many times, so that reads
        // meet each of the three positions whose points wrap round it.
        const Case cases[] = {
            { "stereo, fully wet", true, 1.0f, 300.0f, 0 },
            { "stereo, half wet", true, 0.5f, 300.0f, 0 },
            { "stereo, dry", true, 0.0f, 300.0f, 0 },
            { "stereo, the delay at its limits", true, 1.0f, 3000.0f, 0 },
            { "mono", false, 0.7f, 300.0f, 0 },
            { "rings of different sizes", true, 0.8f, 300.0f, 1024 },
        };

        constexpr int baseDelay = 960;

        for (const auto& c : cases)
        {
            Line fixture;
            ModDelayLine& d = fixture.line;

            if (c.rightSize > 0)
                d.rings[ModDelayLine::right].setSize (c.rightSize);

            std::mt19937 rng (5);
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
            int wrapping = 0;

            for (int n = 0; n < 12000; ++n)
            {
                float l = noise (rng), r = noise (rng);
                d.process (c.reach * noise (rng), l, r, c.stereo, baseDelay, c.wet);

                float wantL, wantR;
                expectedOutputs (d, c.stereo, baseDelay, c.wet, wantL, wantR);
                ASSERT_TRUE (sameBits (l, wantL)) << c.what << " at " << n << ": " << l << " against " << wantL;
                ASSERT_TRUE (sameBits (r, wantR)) << c.what << " at " << n << ": " << r << " against " << wantR;

                const DelayRing& left = d.rings[ModDelayLine::left];
                const int w = (d.writeIndex - 1) & left.mask;
                const double delay = (double) baseDelay - d.rings[ModDelayLine::modulation].data[(w - baseDelay) & left.mask];
                if (((left.locate (w, delay).index - 1) & left.mask) > left.mask - 3)
                    ++wrapping;
            }

            EXPECT_GT (wrapping, 0) << c.what << ": no read met the rings' end";
        }
    }
}
