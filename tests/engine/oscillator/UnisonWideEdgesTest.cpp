// The wide kernels of a unison bank decide from a few bits or one comparison for many
// lanes whether their fast form holds; at the values where that decision turns, they
// must give the plain form's bits.

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonSamplePhase.h"
#include "engine/oscillator/WaveShapes.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
    template <typename T, size_t N>
    bool sameBytes (const std::array<T, N>& a, const std::array<T, N>& b) noexcept
    {
        return std::memcmp (a.data(), b.data(), sizeof (T) * N) == 0;
    }

    // Advanced phases exactly at the edges of the cycle and of a single wrap: each a phase
    // with a step of -0, which moves it to itself, every bit of it.
    const double advanceEdges[] = {
        0.0, -0.0, 4.9e-324, -4.9e-324, 0.9999999999999999, 1.0, 1.0000000000000002, 1.9999999999999998,
        2.0, 2.0000000000000004, -1.0e-300, 3.5, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
    };
}

// One advanced phase at an edge among ordinary ones, in every lane of a full bank (runs of
// sixteen), of shorter runs (groups of four and a remainder) and of the rows of fewer voices
// (a masked last group): wide and plain advances agree bit for bit.
TEST (UnisonWideEdges, AdvanceAtTheEdgesOfTheWrap)
{
    struct Layout
    {
        int n;          // a run of n slots, or (rows > 0) rows of n voices
        int rows;
    };
    const Layout layouts[] = { { unisonSlotCapacity, 0 }, { 7, 0 }, { 20, 0 }, { 5, numUnisonRows }, { 9, numUnisonRows },
                               { 3, 1 } };

    std::mt19937 random (11);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    for (const auto& layout : layouts)
    {
        const int lanes = layout.rows > 0 ? unisonSlotCapacity : layout.n;

        for (const double edge : advanceEdges)
        {
            for (int lane = 0; lane < lanes; ++lane)
            {
                alignas (32) std::array<double, unisonSlotCapacity> phase {}, step {};
                for (int i = 0; i < unisonSlotCapacity; ++i)
                {
                    phase[(size_t) i] = unit (random) * 0.5;
                    step[(size_t) i] = unit (random) * 0.4;
                }
                phase[(size_t) lane] = edge;
                step[(size_t) lane] = -0.0;

                auto plain = phase, wide = phase;
                std::array<double, unisonSlotCapacity> plainStep {}, wideStep {};

                if (layout.rows > 0)
                {
                    unisonAdvanceRows (plain.data(), step.data(), plainStep.data(), layout.n, layout.rows, 1.0, false);
                    unisonAdvanceRows (wide.data(), step.data(), wideStep.data(), layout.n, layout.rows, 1.0, true);
                }
                else
                {
                    unisonAdvancePhases (plain.data(), step.data(), plainStep.data(), layout.n, 1.0, false);
                    unisonAdvancePhases (wide.data(), step.data(), wideStep.data(), layout.n, 1.0, true);
                }

                ASSERT_TRUE (sameBytes (plain, wide)) << "edge " << edge << ", lane " << lane << ", n " << layout.n;
                ASSERT_TRUE (sameBytes (plainStep, wideStep)) << "edge " << edge << ", lane " << lane;
            }
        }
    }
}

// Anti-aliased values of a bank whose steps are too small to divide by in a few lanes
// (0, a hair under the limit, its negative, NaN): the groups whose every lane is read
// gather those lanes and give them the plain value after the run, the groups with unread
// lanes at once. Each read lane keeps the bits of antialiased() at its sample phase,
// wherever the small steps lie and however many there are.
TEST (UnisonWideEdges, SmallStepsAmongReadLanesTakeThePlainValue)
{
    struct Case
    {
        int wave;
        int n, needed;
        std::array<int, 3> smallLanes; // -1: none
        bool mirrored;
    };
    const Case cases[] = {
        { waveShapeSaw2, unisonSlotCapacity, numUnisonSlots, { -1, -1, -1 }, false },
        { waveShapeSaw2, unisonSlotCapacity, numUnisonSlots, { 0, -1, -1 }, false },
        { waveShapeSaw, unisonSlotCapacity, numUnisonSlots, { 59, 60, 62 }, true },
        { waveShapeSquare, unisonSlotCapacity, numUnisonSlots, { 3, 17, 46 }, false },
        { waveShapeSquareWide, unisonSlotCapacity, numUnisonSlots, { 12, 13, 14 }, true },
        { waveShapeSaw4, 12, 9, { 1, 8, -1 }, false },
        { waveShapeSaw, 20, 20, { 19, 4, -1 }, false },
        { waveShapeSquare, 8, 3, { 2, 5, -1 }, true },
    };
    const double tinySteps[] = { 0.0, 0.99e-9, -0.99e-9, std::numeric_limits<double>::quiet_NaN() };

    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    for (const auto& c : cases)
    {
        PreparedWaveShape shape;
        shape.prepare (c.wave, 0.0);

        for (int round = 0; round < 24; ++round)
        {
            alignas (32) std::array<double, unisonSlotCapacity> phase {}, step {};
            std::array<bool, unisonSlotCapacity> flags {};
            for (int i = 0; i < c.n; ++i)
            {
                phase[(size_t) i] = unit (random);
                step[(size_t) i] = (unit (random) - 0.3) * 0.02;
                flags[(size_t) i] = i % 4 == 1;
            }
            for (size_t k = 0; k < c.smallLanes.size(); ++k)
                if (c.smallLanes[k] >= 0)
                    step[(size_t) c.smallLanes[k]] = tinySteps[(size_t) (round + (int) k) % std::size (tinySteps)];
            if (c.n == unisonSlotCapacity)
                step[(size_t) numUnisonSlots] = 0.0; // the spare slot

            // No change, so that the small steps stay small (and the spare slot's 0 too).
            const bool* mirrored = c.mirrored ? flags.data() : nullptr;
            const double offset = round % 2 == 0 ? 0.0 : unit (random) * 3.0 - 1.0;
            const double ahead = round % 3 == 0 ? 0.0 : unit (random);

            std::array<float, unisonSlotCapacity> out {};
            shape.antialiasedValuesAt (phase.data(), step.data(), mirrored, offset, ahead, 0.0, out.data(), c.n, c.needed);

            for (int i = 0; i < c.needed; ++i)
            {
                const double d = step[(size_t) i];
                const bool flip = mirrored != nullptr && mirrored[i];
                const float expected = shape.antialiased (unisonSamplePhase (phase.data(), step.data(), mirrored, i, offset,
                                                                             ahead),
                                                          flip ? -d : d);
                ASSERT_EQ (std::memcmp (&out[(size_t) i], &expected, sizeof expected), 0)
                    << "wave " << c.wave << ", round " << round << ", lane " << i << ": " << out[(size_t) i] << " vs "
                    << expected;
            }
        }
    }
}
