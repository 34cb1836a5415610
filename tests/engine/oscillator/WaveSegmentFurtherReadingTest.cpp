#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

namespace
{
    template <typename T>
    bool sameBits (T a, T b) noexcept { return std::memcmp (&a, &b, sizeof a) == 0; }

    // Filters that have taken a sample, read again at the same clock (second passes, the
    // sub-steps of a sample, the FM-free copy) through processMany or a bank, and their
    // twins read one at a time through process(): the same bits, and the same memo and
    // rest key left behind, so that the next sample goes on alike.
    struct FurtherCase
    {
        const char* name;
        int wave;
        double cutoffHz;
        double coefficient;
        bool antialias;
        bool throughBank;
        int readings;      // further readings of each sample
        double stepFactor; // each reading's step against the first one's (0: no step)
        double phaseShift; // each reading's phase moved from the first's by this much
        int changeWaveAt;  // a sample from which the wave is another (a crossfade), -1: never
        bool cancelStep;   // further readings' phase change cancels the step of every other filter
    };

    void runFurtherCase (const FurtherCase& c, unsigned seed)
    {
        constexpr int numFilters = 70; // more than one group
        constexpr double sampleRate = 96000.0;
        constexpr int numSamples = 60;

        std::mt19937_64 rng (seed);
        std::uniform_real_distribution<double> u (0.0, 1.0);

        std::array<WaveSegmentFilter, numFilters> many, single;
        std::array<WaveSegmentFilter*, numFilters> filters;
        std::array<double, numFilters> phase, step;
        std::array<bool, numFilters> mirrored;
        auto bank = std::make_unique<WaveSegmentBank>();

        for (int i = 0; i < numFilters; ++i)
        {
            const auto q = (size_t) i;
            filters[q] = &many[q];
            phase[q] = u (rng);
            step[q] = (3.0e-4 + 2.0e-3 * u (rng)) * (i % 13 == 4 ? -1.0 : 1.0);
            if (c.cancelStep && i % 2 == 0)
                step[q] = step[0];
            mirrored[q] = i % 5 == 2;
        }

        const int bankRun = 63; // a bank takes at most its lanes

        for (int n = 0; n < numSamples; ++n)
        {
            const int64_t clock = 500 + n;
            const int wave = c.changeWaveAt >= 0 && n >= c.changeWaveAt ? waveShapeSquare : c.wave;

            for (int reading = 0; reading <= c.readings; ++reading)
            {
                std::array<double, numFilters> phases, steps;

                for (int i = 0; i < numFilters; ++i)
                {
                    const auto q = (size_t) i;
                    const double shifted = phase[q] + reading * c.phaseShift * (1 + i % 3);
                    phases[q] = shifted - std::floor (shifted);
                    steps[q] = reading == 0 ? step[q] : step[q] * c.stepFactor;
                }

                WaveSegmentFilter::Sample sample;
                sample.wave = wave;
                sample.shape = 0.35;
                sample.sampleRate = sampleRate;
                sample.cutoffHz = c.cutoffHz;
                sample.coefficient = c.coefficient;
                sample.antialias = c.antialias;
                sample.clock = clock;
                sample.phaseChange = reading > 0 && c.cancelStep ? -step[0] : 0.0;
                sample.phasesInCycle = true;

                std::array<float, numFilters> out {};
                const int count = c.throughBank ? bankRun : numFilters;

                if (c.throughBank)
                    bank->process (filters.data(), phases.data(), steps.data(), mirrored.data(), count, sample, out.data());
                else
                    WaveSegmentFilter::processMany (filters.data(), phases.data(), steps.data(), mirrored.data(), count,
                                                    sample, out.data());

                for (int i = 0; i < count; ++i)
                {
                    const auto q = (size_t) i;
                    const double rate = waveSegmentRate (steps[q], sampleRate, c.cutoffHz);
                    const float expected = single[q].process (wave, phases[q], steps[q] + sample.phaseChange, sample.shape,
                                                              mirrored[q], rate, c.coefficient, c.antialias, clock);
                    const auto& a = many[q];
                    const auto& b = single[q];
                    ASSERT_TRUE (sameBits (out[q], expected))
                        << c.name << ": sample " << n << ", reading " << reading << ", filter " << i << ": " << out[q]
                        << " against " << expected;
                    ASSERT_TRUE (sameBits (a.table.memoPhase, b.table.memoPhase)
                                 && sameBits (a.table.memo.integral, b.table.memo.integral)
                                 && sameBits (a.table.memo.output, b.table.memo.output))
                        << c.name << ": the memo, sample " << n << ", reading " << reading << ", filter " << i;
                    ASSERT_EQ (a.lastClock, b.lastClock) << c.name << ": sample " << n << ", filter " << i;

                    // After a further reading no bank may trust its copy of the memo.
                    if (reading > 0 && wave != waveShapeNoise && rate > 1.0e-9)
                    {
                        ASSERT_EQ (a.restKey, 0) << c.name << ": sample " << n << ", filter " << i;
                    }
                }
            }

            for (auto& p : phase)
                p -= std::floor (p += step[(size_t) (&p - phase.data())]);
        }
    }

    TEST (WaveSegmentFurtherReading, ReadingsAtTheSameClockGiveTheBitsOfOneFilterAtATime)
    {
        const FurtherCase cases[] = {
            { "second pass, same phase and step", waveShapeSquare, 5000.0, 0.2, true, false, 1, 1.0, 0.0, -1, false },
            { "sub-steps at moved phases", waveShapeSaw, 4000.0, 0.2, true, false, 3, 0.25, 0.013, -1, false },
            { "plain values", waveShapeTriangle, 3000.0, 0.2, false, false, 2, 1.0, 0.021, -1, false },
            { "no step: no rate, nothing read", waveShapeSine, 6000.0, 0.2, true, false, 1, 0.0, 0.0, -1, false },
            { "a step cancelled: the value itself", waveShapeSine, 6000.0, 0.2, true, false, 2, 1.0, 0.011, -1, true },
            { "crossfading from another wave", waveShapeSaw2, 5000.0, 0.1, true, false, 2, 0.5, 0.007, 20, false },
            { "noise builds nothing", waveShapeNoise, 5000.0, 0.2, true, false, 1, 1.0, 0.003, -1, false },
            { "no cutoff", waveShapeSquare, 0.0, 0.2, true, false, 1, 1.0, 0.003, -1, false },
            { "a bank, then its filters read again", waveShapeSquare, 5000.0, 0.2, true, true, 2, 0.5, 0.009, -1, false },
            { "a bank on a shaped wave", waveShapeSaw4, 8000.0, 0.2, true, true, 1, 1.0, 0.0, 30, false },
        };

        unsigned seed = 7;
        for (const auto& c : cases)
            runFurtherCase (c, seed++);
    }
}
