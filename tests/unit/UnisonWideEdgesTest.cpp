// The wide kernels of a unison bank decide from a few bits or one comparison for many
// lanes whether their fast form holds; at the values where that decision turns, they
// must give the plain form's bits.

#include <gtest/gtest.h>

#include "engine/OscillatorUnison.h"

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
