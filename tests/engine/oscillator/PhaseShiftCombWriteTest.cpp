#include "engine/oscillator/OscillatorUnison.h"

#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    // Kept chunks must leave the comb exactly as the same samples taken one at a time
    // without a tap would: chunks that fit, end right at the ring's end, or wrap.
    TEST (PhaseShiftCombWrite, ChunksKeepWhatSingleSamplesKeep)
    {
        struct Case
        {
            const char* name;
            int start;                // samples taken one at a time first
            std::vector<int> lengths; // then kept in chunks of these lengths, in turn
        };
        constexpr int size = PhaseShiftComb::size;
        const Case cases[] = {
            { "usual chunks", 0, { 64, 64, 64 } },
            { "ones, odd and empty", 5, { 1, 0, 7, 333, 1, 128 } },
            { "ends at the ring's end", size - 128, { 128, 64 } },
            { "wraps", size - 100, { 128, 1, 128 } },
            { "wraps by one", size - 127, { 128 } },
            { "around twice", 3, { 128, 127, 129, 1000, 4096, 4096, 8191, 64 } },
        };

        for (const auto& c : cases)
        {
            // The rings are 32 KB each: off the stack.
            auto chunked = std::make_unique<PhaseShiftComb>();
            auto single = std::make_unique<PhaseShiftComb>();
            int n = 0;
            auto sample = [&n] { return std::sin (0.013f * (float) n) * 0.8f + 0.1f; };

            for (; n < c.start; ++n)
            {
                const float x = sample();
                chunked->process (x, 0.0);
                single->process (x, 0.0);
            }

            std::vector<float> chunk;
            for (const int length : c.lengths)
            {
                chunk.clear();
                for (int j = 0; j < length; ++j, ++n)
                {
                    chunk.push_back (sample());
                    single->process (chunk.back(), 0.0);
                }
                chunked->write (chunk.data(), length);

                ASSERT_EQ (chunked->writeIndex, single->writeIndex) << c.name;
                ASSERT_EQ (chunked->written, single->written) << c.name;
                ASSERT_TRUE (sameBits (chunked->ring, single->ring)) << c.name;
            }

            // The delayed tap then reads the kept samples alike.
            for (const double delay : { 0.5, 1.0, 37.25, 4000.3, PhaseShiftComb::maxDelay })
            {
                const float a = chunked->process (0.25f, delay);
                const float b = single->process (0.25f, delay);
                EXPECT_TRUE (sameBits (a, b)) << c.name << ", delay " << delay;
            }
        }
    }
} // namespace
