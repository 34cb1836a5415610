// The unison bank reads all phases of a sample in one pass, four at a time where the
// processor can: that form must give the same bits as the plain one, edge cases included.

#include <gtest/gtest.h>

#include "engine/OscillatorUnison.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

TEST (UnisonKernel, WideAndPlainPhasesAgreeBitForBit)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Edge values: wraps to exactly 1 after rounding, negative and huge steps, -0, non-finite.
    const double edges[] = { 0.0, -0.0, 1.0 - 1.0e-17, 0.9999999999999999, -1.0e-300, 1.0, 2.5, -3.75, 1.0e15, inf, -inf, nan };

    for (int round = 0; round < 200; ++round)
    {
        const int n = 1 + round % 63; // every count the bank uses, and odd tails
        std::vector<double> phase ((size_t) n), step ((size_t) n), plain ((size_t) n), wide ((size_t) n);
        std::vector<char> flags ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            phase[(size_t) i] = round % 5 == 0 ? edges[(size_t) (i + round) % std::size (edges)] : unit (random);
            step[(size_t) i] = round % 7 == 0 ? edges[(size_t) (i * 3 + round) % std::size (edges)] : unit (random) * 0.05;
            flags[(size_t) i] = (i + round) % 3 == 0;
        }
        const bool mirror = round % 2 == 1;
        bool mirrored[63] {};
        for (int i = 0; i < n; ++i)
            mirrored[i] = flags[(size_t) i] != 0;
        const double offset = round % 11 == 0 ? -0.25 : unit (random) - 0.5;
        const double ahead = round % 13 == 0 ? 1.4870590842693443 : 0.0;

        unisonSamplePhases (phase.data(), step.data(), mirror ? mirrored : nullptr, n, offset, ahead, plain.data(), false);
        unisonSamplePhases (phase.data(), step.data(), mirror ? mirrored : nullptr, n, offset, ahead, wide.data(), true);

        ASSERT_EQ (std::memcmp (plain.data(), wide.data(), sizeof (double) * (size_t) n), 0) << "round " << round;
        for (int i = 0; i < n; ++i)
        {
            const double p = plain[(size_t) i];
            EXPECT_TRUE (! std::isfinite (p) || (p >= 0.0 && p < 1.0)) << p;
        }
    }
}

// One sample's shapes in one pass (four at a time where the processor can) are the
// shapes of value(), bit for bit, for every wave and shape amount.
TEST (UnisonKernel, ShapesOfAPassAreTheShapesOfEachPhase)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double edges[] = { 0.0, 0.5, 0.25, 0.75, 0.255, 0.745, 0.99, 0.9999999999999999, 0.01, 1.0e-300,
                             std::numeric_limits<double>::quiet_NaN() };

    for (int wave = 0; wave < numWaveShapes; ++wave)
    {
        for (const double amount : { 0.0, 1.0e-5, 0.3, 0.5, 1.0 })
        {
            PreparedWaveShape shape;
            shape.prepare (wave, amount);

            std::vector<double> phases;
            for (const double e : edges)
                phases.push_back (e);
            while (phases.size() < 63)
                phases.push_back (unit (random));

            std::vector<float> out (phases.size());
            shape.values (phases.data(), out.data(), (int) phases.size());
            for (size_t i = 0; i < phases.size(); ++i)
            {
                const float expected = shape.value (phases[i]);
                EXPECT_EQ (std::memcmp (&expected, &out[i], sizeof (float)), 0)
                    << "wave " << wave << ", amount " << amount << ", phase " << phases[i] << ": " << out[i] << " vs " << expected;
            }
        }
    }
}
