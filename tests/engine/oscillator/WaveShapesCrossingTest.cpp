#include "engine/oscillator/UnisonSamplePhase.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// The anti-aliased pass over steps that cross the cycle's end (back past 0 any number of
// times, or forward when mirrored or negative), whose start lands exactly on a whole cycle
// or rounds up to one, and steps that end where they start: every lane antialiased()'s bits,
// through both the plain pass and a unison bank's (at its sample phases). The plain saws'
// crossings take nothing away (their full integral is a zero), the squares' take theirs.
namespace
{

    struct CrossingCase
    {
        const char* name;
        int wave;
        double shape;
        bool mirrored;   // every other lane
        bool bankPass;   // antialiasedValuesAt (offset 0, ahead 0) rather than antialiasedValues
    };

    TEST (WaveShapesCrossing, StepsOverTheCycleEndGiveEachPhaseItsOwnBits)
    {
        const CrossingCase cases[] = {
            { "saw", waveShapeSaw, 0.0, false, false },
            { "saw, mirrored", waveShapeSaw, 0.0, true, false },
            { "double saw, bank pass", waveShapeSaw2, 0.0, false, true },
            { "quad saw, bank pass, mirrored", waveShapeSaw4, 0.0, true, true },
            { "square", waveShapeSquare, 0.0, false, false },
            { "narrow square, bank pass, mirrored", waveShapeSquare, 0.7, true, true },
            { "wide square, mirrored", waveShapeSquareWide, 0.4, true, false },
        };

        const double phasesIn[] = { 0.0, 1.0e-300, 0.125, 0.25, 0.5, 0.7, 0.9375, 1.0 - 0x1p-53 };

        for (const auto& c : cases)
        {
            PreparedWaveShape shape;
            shape.prepare (c.wave, c.shape);

            std::vector<double> phases, steps;

            for (const double p : phasesIn)
            {
                // Relative to the phase: a start on the cycle's start (back = 0), just before
                // it (back - floor (back) rounds up to 1), whole cycles back and forth (the
                // step ends where it starts), and plain steps over the end.
                const double relative[] = { p,    p + 0x1p-60, p + 1.0, p + 2.0, 1.0, 2.0, 3.0, -1.0, -2.0, 5.0,
                                            -0.3, p + 0.3,     -p,      0.75,    -0.75, 1.5, -1.5 };
                for (const double d : relative)
                {
                    phases.push_back (p);
                    steps.push_back (d);
                }
            }

            const int n = (int) phases.size();
            // Room for a group's four flags past the end.
            const auto flags = std::make_unique<bool[]> ((size_t) n + 4);
            for (int i = 0; i < n; ++i)
                flags[(size_t) i] = c.mirrored && i % 2 == 1;
            const bool* mirrored = c.mirrored ? flags.get() : nullptr;

            std::vector<float> out ((size_t) n);
            if (c.bankPass)
                shape.antialiasedValuesAt (phases.data(), steps.data(), mirrored, 0.0, 0.0, 0.0, out.data(), n, n);
            else
                shape.antialiasedValues (phases.data(), steps.data(), mirrored, 0.0, out.data(), n);

            for (int i = 0; i < n; ++i)
            {
                const bool flip = mirrored != nullptr && mirrored[i];
                const double d = steps[(size_t) i];
                const double p = c.bankPass ? unisonSamplePhase (phases.data(), steps.data(), mirrored, i, 0.0, 0.0)
                                            : phases[(size_t) i];
                const float expected = shape.antialiased (p, flip ? -d : d);
                ASSERT_TRUE (sameBits (out[(size_t) i], expected))
                    << c.name << ": phase " << phases[(size_t) i] << ", step " << d << (flip ? " mirrored" : "") << ": "
                    << out[(size_t) i] << " against " << expected;
            }
        }
    }
}
