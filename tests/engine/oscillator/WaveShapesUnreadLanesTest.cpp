#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonSamplePhase.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

namespace
{

    // antialiasedValuesAt with lanes left unread: the lanes below `needed` keep the bits of
    // antialiased() at each one's sample phase, wherever the unread ones start (inside a
    // group, at its edge, at the run's end) and whatever they hold (a step of 0 that takes
    // value() where read, NaN), and the unread ones stay finite.
    TEST (WaveShapesUnreadLanes, ReadLanesKeepTheirBitsWhereverTheUnreadOnesStart)
    {
        struct Case
        {
            int wave;
            double shape;
            int n, needed;
            bool zeroSteps;   // steps of 0 (with no change) in every fifth lane, the spare slot's
            bool mirrored;
        };

        const Case cases[] = {
            { waveShapeSquare, 0.0, unisonSlotCapacity, numUnisonSlots, true, false },
            { waveShapeSquare, 0.6, unisonSlotCapacity, numUnisonSlots, true, true },
            { waveShapeSquareWide, 0.3, 12, 9, true, false },
            { waveShapeSaw, 0.0, 8, 5, true, true },
            { waveShapeSaw2, 0.0, 8, 8, true, false },
            { waveShapeSquare, 0.2, 4, 1, true, false },
            { waveShapeSquare, 0.2, 4, 0, false, false },
            { waveShapeSaw4, 0.0, 16, 13, false, true },
        };

        std::mt19937 random (77);
        std::uniform_real_distribution<double> unit (0.0, 1.0);

        for (const auto& c : cases)
        {
            PreparedWaveShape shape;
            shape.prepare (c.wave, c.shape);

            for (int round = 0; round < 40; ++round)
            {
                std::array<double, unisonSlotCapacity> phase {}, step {};
                std::array<bool, unisonSlotCapacity> flags {};

                for (int i = 0; i < c.n; ++i)
                {
                    phase[(size_t) i] = unit (random);
                    step[(size_t) i] = c.zeroSteps && i % 5 == 4 ? 0.0 : (unit (random) - 0.4) * 0.01;
                    flags[(size_t) i] = i % 3 == 1;
                }

                // The spare slot of a full bank: a step of 0 and a phase that never moves.
                if (c.n == unisonSlotCapacity)
                    step[(size_t) numUnisonSlots] = 0.0;

                const bool* mirrored = c.mirrored ? flags.data() : nullptr;
                const double offset = round % 2 == 0 ? 0.0 : unit (random);
                const double ahead = round % 3 == 0 ? 0.0 : unit (random);
                const double change = round % 4 == 0 ? 0.0 : (unit (random) - 0.5) * 1.0e-3;

                std::array<float, unisonSlotCapacity> out {};
                shape.antialiasedValuesAt (phase.data(), step.data(), mirrored, offset, ahead, change, out.data(), c.n,
                                           c.needed);

                for (int i = 0; i < c.n; ++i)
                {
                    if (i >= c.needed)
                    {
                        ASSERT_TRUE (std::isfinite (out[(size_t) i])) << "wave " << c.wave << ", lane " << i;
                        continue;
                    }

                    const double d = step[(size_t) i] + change;
                    const bool flip = mirrored != nullptr && mirrored[i];
                    const float expected = shape.antialiased (unisonSamplePhase (phase.data(), step.data(), mirrored, i,
                                                                                 offset, ahead),
                                                              flip ? -d : d);
                    ASSERT_TRUE (sameBits (out[(size_t) i], expected))
                        << "wave " << c.wave << ", round " << round << ", lane " << i << ": " << out[(size_t) i] << " vs "
                        << expected;
                }
            }
        }
    }
}
