// A sample no steps ahead with every step finite reads its phases without the
// `ahead * step` term: the phases and the anti-aliased values must keep the bits of the
// general form, at the edges of the cycle, a zero's sign and the small-step fallback
// included, and a sample that is ahead (or whose steps may not be finite) takes the
// general form whatever it is told.

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/WaveShapes.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Phases at the edges of the cycle: a zero of either sign, just below and at a whole
    // number, tiny negatives, whole cycles away, non-finite.
    const double phaseEdges[] = { 0.0, -0.0, 0.9999999999999999, 1.0, -1.0e-300, -4.9e-324, 2.5, -3.75, 1.0e15, inf, -inf, nan };

    // Finite steps: zeros of either sign (a -0 product), the negative ones of a mirrored
    // lane's direction, and ones too small to divide by.
    const double stepEdges[] = { 0.0, -0.0, 1.0e-12, -1.0e-12, 0.01, -0.03, 0.4999, 1.0e10 };

    struct Run
    {
        int n;          // slots in the run
        int needed;     // those read
        double offset;
        double ahead;
        bool mirror;
        bool edges;     // edge phases and steps rather than ordinary ones
    };

    const Run runs[] = {
        { 4, 4, 0.0, 0.0, false, true },
        { 4, 4, -0.0, -0.0, false, true },
        { 16, 16, 0.0, 0.0, true, true },
        { 28, 27, 0.25, 0.0, false, true },
        { 9, 7, -0.75, -0.0, true, true },
        { 5, 5, 0.0, 0.0, false, false },
        { 28, 28, -0.5, 0.0, true, false },
        // Ahead: the general form, whatever the steps.
        { 16, 16, 0.0, 1.4870590842693443, false, true },
        { 28, 25, 0.125, -0.5, true, false },
    };

    struct Bank
    {
        std::vector<double> phase, step;
        std::vector<char> flags;
        bool mirrored[32] {};
    };

    Bank bankOf (const Run& run, int seed)
    {
        std::mt19937 random ((unsigned) seed);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        Bank b;
        for (int i = 0; i < run.n; ++i)
        {
            b.phase.push_back (run.edges ? phaseEdges[(size_t) (i + seed) % std::size (phaseEdges)] : unit (random));
            b.step.push_back (run.edges ? stepEdges[(size_t) (i * 3 + seed) % std::size (stepEdges)]
                                        : (unit (random) - 0.5) * 0.1);
            b.mirrored[i] = (i + seed) % 3 == 0;
        }
        return b;
    }

    bool sameBits (const void* a, const void* b, size_t bytes) noexcept { return std::memcmp (a, b, bytes) == 0; }
}

TEST (UnisonNotAhead, SamplePhasesKeepTheGeneralBits)
{
    for (const auto& run : runs)
    {
        for (int seed = 0; seed < 12; ++seed)
        {
            const Bank b = bankOf (run, seed);
            const bool* mirrored = run.mirror ? b.mirrored : nullptr;
            std::vector<double> general ((size_t) run.n), notAhead ((size_t) run.n);

            unisonSamplePhases (b.phase.data(), b.step.data(), mirrored, run.n, run.offset, run.ahead, general.data(),
                                false, false);
            unisonSamplePhases (b.phase.data(), b.step.data(), mirrored, run.n, run.offset, run.ahead, notAhead.data(),
                                true, true);

            EXPECT_TRUE (sameBits (general.data(), notAhead.data(), sizeof (double) * (size_t) run.n))
                << "n " << run.n << " offset " << run.offset << " ahead " << run.ahead << " seed " << seed;
        }
    }
}

TEST (UnisonNotAhead, AntialiasedValuesKeepTheGeneralBits)
{
    struct Shape
    {
        int wave;
        double amount;
    };
    // The plain saws and the squares (four at a time where the processor can), a saw with a
    // window (never), a sine (one at a time).
    const Shape shapes[] = {
        { waveShapeSaw, 0.0 }, { waveShapeSaw2, 0.0 }, { waveShapeSquare, 0.3 }, { waveShapeSquareWide, 0.7 },
        { waveShapeSaw, 0.6 }, { waveShapeSine, 0.0 },
    };

    for (const auto& sh : shapes)
    {
        PreparedWaveShape shape;
        shape.prepare (sh.wave, sh.amount);

        for (const auto& run : runs)
        {
            for (int seed = 0; seed < 12; ++seed)
            {
                const Bank b = bankOf (run, seed);
                const bool* mirrored = run.mirror ? b.mirrored : nullptr;
                const double change = seed % 4 == 0 ? 0.0 : 1.0e-4;
                std::vector<float> general ((size_t) run.n), notAhead ((size_t) run.n);

                shape.antialiasedValuesAt (b.phase.data(), b.step.data(), mirrored, run.offset, run.ahead, change,
                                           general.data(), run.n, run.needed, false);
                shape.antialiasedValuesAt (b.phase.data(), b.step.data(), mirrored, run.offset, run.ahead, change,
                                           notAhead.data(), run.n, run.needed, true);

                EXPECT_TRUE (sameBits (general.data(), notAhead.data(), sizeof (float) * (size_t) run.needed))
                    << "wave " << sh.wave << " n " << run.n << " offset " << run.offset << " ahead " << run.ahead
                    << " seed " << seed;
            }
        }
    }
}
