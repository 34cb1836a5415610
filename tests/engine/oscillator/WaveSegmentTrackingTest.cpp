/*
 * Runs nine filters through one WaveSegmentBank and a twin set through WaveSegmentFilter::process
 * one at a time, and asserts that every output matches to the bit for 1500 samples. On the last
 * sample of every block of `every` samples, one input moves the way the case's Move names. The
 * direction alternates from block to block, so most moves swing back and forth between two values.
 * Each sample advances and wraps every lane's phase by its own step, maps it through
 * unisonCyclePhase and recomputes the coefficient from the current cutoff and sample rate, so both
 * paths get the same inputs.
 */
#include "engine/oscillator/UnisonSamplePhase.h"
#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

// A bank lane trusts its filter's tracking to have arrived while the lane's step, the sample
// rate, the cutoff and the target shape stay as they were at its last step. Runs that move
// each of them (by a hair or by a lot) every so often give the bits of one filter at a time.
namespace
{

    // What changes at each move; cutoff, sampleRate, shape and shapeByAHair alternate between two
    // settings, the step moves accumulate.
    enum class Move
    {
        cutoff,
        sampleRate,
        shape,
        shapeByAHair,  // snaps to the target at once
        // Raises one lane's step by a single ulp each time, so it never comes back.
        oneStepByAnUlp,
        everyStep,
        stepSign,
    };

    struct TrackingCase
    {
        const char* name;
        int wave;
        Move move;
        int every;        // samples between moves
        bool inCycle;
    };

    void runTrackingCase (const TrackingCase& c, unsigned seed)
    {
        SCOPED_TRACE (c.name);
        constexpr int numFilters = 9;

        std::mt19937_64 rng (seed);
        std::uniform_real_distribution<double> u (0.0, 1.0);

        std::array<WaveSegmentFilter, numFilters> banked {}, single {};
        auto bank = std::make_unique<WaveSegmentBank>();
        std::array<WaveSegmentFilter*, numFilters> filters {};
        std::array<double, numFilters> phase {}, step {}, p {};
        // Three spare flags past the last lane, left false.
        std::array<bool, numFilters + 3> flip {};

        for (int i = 0; i < numFilters; ++i)
        {
            phase[(size_t) i] = u (rng);
            step[(size_t) i] = 5.0e-4 + 2.0e-3 * u (rng);
            // Mirrors lanes 1 and 5, the only i below 9 with i % 4 == 1.
            flip[(size_t) i] = i % 4 == 1;
            filters[(size_t) i] = &banked[(size_t) i];
        }

        WaveSegmentFilter::Sample sample;
        sample.wave = c.wave;
        sample.shape = 0.4;
        sample.sampleRate = 96000.0;
        sample.cutoffHz = 4000.0;
        sample.antialias = true;
        sample.phasesInCycle = c.inCycle;
        std::array<float, numFilters> out {};

        for (int n = 0; n < 1500; ++n)
        {
            // With every = 97, moves land at n = 96, 193, 290, ...; n / every is 0 then 1, so k is
            // +1 then -1, and the cutoff is scaled by 1.001 and then by 0.999.
            if (n % c.every == c.every - 1)
            {
                const int k = (n / c.every) % 2 == 0 ? 1 : -1;
                switch (c.move)
                {
                    case Move::cutoff:         sample.cutoffHz *= 1.0 + 1.0e-3 * k; break;
                    case Move::sampleRate:     sample.sampleRate = k > 0 ? 88200.0 : 96000.0; break;
                    case Move::shape:          sample.shape = k > 0 ? 0.5 : 0.4; break;
                    case Move::shapeByAHair:   sample.shape = k > 0 ? 0.4 + 0x1p-45 : 0.4; break;
                    // The lane is n % numFilters: with every = 7 the moves hit lanes 6, 4, 2, 0,
                    // ... (n = 6, 13, 20, 27), so each lane is nudged in turn.
                    case Move::oneStepByAnUlp: step[(size_t) (n % numFilters)] = std::nextafter (step[(size_t) (n % numFilters)], 1.0); break;
                    case Move::everyStep:      for (auto& s : step) s *= 1.0 + 1.0e-4 * k; break;
                    // With every = 41 the flipped lanes are 4, 0, 5, ... (n = 40, 81, 122); a
                    // flipped lane runs backwards until the same lane is chosen again.
                    case Move::stepSign:       step[(size_t) (n % numFilters)] = -step[(size_t) (n % numFilters)]; break;
                }
            }

            // The one-pole coefficient 1 - exp(-2 pi cutoff / rate), refreshed every sample so a
            // move of either input reaches both paths at once.
            sample.coefficient = 1.0 - std::exp (-6.283185307179586 * sample.cutoffHz / sample.sampleRate);
            // Consecutive clocks, so neither path ever sees a gap between samples.
            sample.clock = 100 + n;

            for (int i = 0; i < numFilters; ++i)
            {
                // Since C++17 the inner += happens before the outer -=, so this adds the step and
                // then subtracts the floor of the sum, wrapping into [0, 1) either way the step
                // runs.
                phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);
                p[(size_t) i] = unisonCyclePhase (phase[(size_t) i]);
            }

            // All nine lanes in one call, each with its own step and mirror flag.
            bank->process (filters.data(), p.data(), step.data(), flip.data(), numFilters, sample, out.data());

            for (int i = 0; i < numFilters; ++i)
            {
                // The reference: the same phase, step, shape and flag, with the rate worked out
                // per lane from that lane's step, and antialiasing on.
                const float expected = single[(size_t) i].process (
                    sample.wave, p[(size_t) i], step[(size_t) i], sample.shape, flip[(size_t) i],
                    waveSegmentRate (step[(size_t) i], sample.sampleRate, sample.cutoffHz), sample.coefficient, true,
                    sample.clock);
                // ASSERT ends the case at the first differing sample, so one bad move reports
                // once.
                ASSERT_TRUE (sameBits (out[(size_t) i], expected))
                    << "sample " << n << ", filter " << i << ": " << out[(size_t) i] << " against " << expected;
            }
        }
    }

    TEST (WaveSegmentBankTracking, LanesFollowEveryMoveOfRateAndShapeAsOneFilterAtATime)
    {
        const TrackingCase cases[] = {
            { "cutoff", waveShapeSquare, Move::cutoff, 97, true },
            { "cutoff often", waveShapeSquareWide, Move::cutoff, 5, false },
            { "sample rate", waveShapeSquare, Move::sampleRate, 131, true },
            { "shape", waveShapeSquare, Move::shape, 89, false },
            { "shape, shaped sine", waveShapeSine, Move::shape, 61, true },
            { "shape by a hair", waveShapeSquareWide, Move::shapeByAHair, 23, true },
            { "one step by an ulp", waveShapeSquare, Move::oneStepByAnUlp, 7, true },
            { "every step", waveShapeSquareWide, Move::everyStep, 53, true },
            { "a step's sign", waveShapeSquare, Move::stepSign, 41, false },
        };

        // Each case gets its own seed (31, 32, ...), so the starting phases and steps differ
        // between cases.
        unsigned seed = 31;
        for (const auto& c : cases)
            runTrackingCase (c, seed++);
    }
}
