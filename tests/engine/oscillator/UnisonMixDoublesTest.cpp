// The detune mixes a unison mix adds in double come as doubles: each must be the value of
// the float mix, for every voice count (whole groups of four, a last group that overlaps,
// one at a time below four) and each kind of blend.

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonKernels.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

TEST (UnisonDetuneMixesAsDoubles, AreTheFloatMixes)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    const double blends[] = { 0.0, -0.0, 0.3, 1.0, 2.0, std::numeric_limits<double>::quiet_NaN() };

    for (int count = 1; count <= maxUnisonVoices; ++count)
    {
        for (const double blend : blends)
        {
            float values[unisonSlotCapacity];
            for (auto& v : values)
                v = (float) unit (random);
            values[count % unisonSlotCapacity] = 1.0e-30f; // a value far below the others

            float asFloats[maxUnisonVoices];
            double asDoubles[maxUnisonVoices];
            unisonDetuneMixes (values, count, blend, asFloats);
            unisonDetuneMixes (values, count, blend, asDoubles);

            for (int j = 0; j < count; ++j)
            {
                const double expected = asFloats[j];
                EXPECT_EQ (std::memcmp (&expected, &asDoubles[j], sizeof (double)), 0)
                    << "count " << count << " blend " << blend << " voice " << j;
            }
        }
    }
}
