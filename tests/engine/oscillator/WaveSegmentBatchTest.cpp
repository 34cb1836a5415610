/*
 * Checks that WaveSegmentFilter::processMany gives the same float bits as twin filters stepped one
 * at a time through process(). runBatchCase keeps each filter's phase, step and mirror flag in
 * parallel vectors and changes shared settings and single values at random events. Each sample it
 * reads a shuffled subset of filters through processMany and compares every output with its twin.
 * A filter left out of the subset is skipped in both paths, so batch[i] and single[i] always
 * receive the same calls. A second test passes unusable cutoffs through one filter, and the output
 * must match the single path and stay finite.
 */
#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

    // One oscillator's filters driven two ways, sample by sample: through processMany
    // and through process() one at a time on twins. Events at random move the wave,
    // shape, cutoff, direction, steps and the clock (gaps and repeated samples), so
    // that filters leave their tables and settle on them again.
    struct BatchCase
    {
        const char* name;
        double eventRate;    // chance per sample of a change
        double cutoffHz;
        double stepScale;
        bool antialias;
    };

    void runBatchCase (const BatchCase& c, unsigned seed)
    {
        constexpr int numFilters = 70; // more than one group
        constexpr double sampleRate = 192000.0;

        std::mt19937_64 rng (seed);
        std::uniform_real_distribution<double> u (0.0, 1.0);
        // Eight wave shapes are listed. The starting wave below takes seed % 7, so noise is only
        // reached through an event of kind 0.
        const int waves[] = { waveShapeSaw2, waveShapeSaw, waveShapeSquare, waveShapeSquareWide,
                              waveShapeSine, waveShapeTriangle, waveShapeSaw4, waveShapeNoise };

        std::vector<WaveSegmentFilter> batch ((size_t) numFilters), single ((size_t) numFilters);
        std::vector<double> phase ((size_t) numFilters), step ((size_t) numFilters);
        std::vector<char> flip ((size_t) numFilters);

        for (int i = 0; i < numFilters; ++i)
        {
            phase[(size_t) i] = u (rng);
            // Steps are stepScale times 0.2..1.2, and about one in ten is negative. For example,
            // stepScale 7e-4 gives magnitudes from 1.4e-4 to 8.4e-4.
            step[(size_t) i] = c.stepScale * (0.2 + u (rng)) * (u (rng) < 0.1 ? -1.0 : 1.0);
            flip[(size_t) i] = u (rng) < 0.3;
        }

        int wave = waves[seed % 7];
        double shape = u (rng);
        double cutoff = c.cutoffHz;
        bool antialias = c.antialias;
        // The coefficient is fixed for the whole run, somewhere in 0.05..0.55.
        const double coefficient = 0.05 + 0.5 * u (rng);
        int64_t clock = 1000;
        double lastOffset = 0.0;
        long compared = 0;

        for (int n = 0; n < 800; ++n)
        {
            if (u (rng) < c.eventRate)
            {
                // There are eight event kinds, chosen evenly. The default kind moves the clock
                // before the usual increment. With -1, the next sample carries the same clock as
                // the one before. With +7, the clock jumps by 8.
                switch ((int) (u (rng) * 8.0))
                {
                    case 0:  wave = waves[(size_t) (u (rng) * 8.0)]; break;
                    case 1:  shape = u (rng) * 1.2 - 0.1; break;
                    case 2:  cutoff = c.cutoffHz * (0.5 + u (rng)); break;
                    case 3:  antialias = ! antialias; break;
                    case 4:  for (auto& s : step) s *= 1.0 + 0.01 * (u (rng) - 0.5); break;
                    // This parks one filter on a zero or near-zero step, so its pitch nearly
                    // vanishes.
                    case 5:  step[(size_t) (u (rng) * numFilters)] = u (rng) < 0.5 ? 0.0 : 1.0e-11; break;
                    case 6:  flip[(size_t) (u (rng) * numFilters)] ^= 1; break;
                    default: clock += u (rng) < 0.5 ? -1 : 7; break;
                }
            }

            // On a repeat the clock stays put, no phase advances and the phase change is 0, so
            // both paths see a second reading of the same sample.
            const bool repeat = u (rng) < 0.02; // another reading of the same sample
            if (! repeat)
                ++clock;

            // The offset is a slow sine of amplitude 0.05. About one sample in a hundred adds a
            // jump of up to 1. Its difference from the last offset becomes phaseChange for
            // processMany and is added to the step for the single path.
            const double offset = 0.05 * std::sin (0.01 * n) + (u (rng) < 0.01 ? u (rng) : 0.0);
            const double change = repeat ? 0.0 : offset - lastOffset;
            lastOffset = offset;

            std::vector<double> p ((size_t) numFilters);
            for (int i = 0; i < numFilters; ++i)
            {
                if (! repeat)
                    phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);
                p[(size_t) i] = phase[(size_t) i] + offset;
                // The phase each path reads is the running phase plus the offset, wrapped into
                // [0,1) again.
                p[(size_t) i] -= std::floor (p[(size_t) i]);
            }

            // A subset in a shuffled order, as a mix that skips silent voices reads them.
            std::vector<int> order ((size_t) numFilters);
            for (int i = 0; i < numFilters; ++i)
                order[(size_t) i] = i;
            std::shuffle (order.begin(), order.end(), rng);
            // Between 1 and 70 filters are read this sample, taken from the front of the shuffled
            // order.
            const int count = 1 + (int) (u (rng) * numFilters);

            std::vector<WaveSegmentFilter*> filters ((size_t) count);
            std::vector<double> phases ((size_t) count), steps ((size_t) count);
            // mirrored is a std::array<bool> because processMany takes a bool pointer, which
            // std::vector<bool> cannot supply. It is indexed by position in the subset, not by
            // filter.
            std::array<bool, numFilters> mirrored {};
            std::vector<float> out ((size_t) count);

            for (int q = 0; q < count; ++q)
            {
                const auto i = (size_t) order[(size_t) q];
                filters[(size_t) q] = &batch[i];
                phases[(size_t) q] = p[i];
                steps[(size_t) q] = step[i];
                mirrored[(size_t) q] = flip[i] != 0;
            }

            WaveSegmentFilter::Sample sample;
            sample.wave = wave;
            sample.shape = shape;
            sample.phaseChange = change;
            sample.sampleRate = sampleRate;
            sample.cutoffHz = cutoff;
            sample.coefficient = coefficient;
            sample.antialias = antialias;
            sample.clock = clock;
            WaveSegmentFilter::processMany (filters.data(), phases.data(), steps.data(), mirrored.data(), count, sample,
                                            out.data());

            for (int q = 0; q < count; ++q)
            {
                const auto i = (size_t) order[(size_t) q];
                // The twin gets step plus the phase change as its step. Its rate comes from
                // waveSegmentRate on the bare step, which matches the step processMany receives
                // separately from sample.phaseChange.
                const float expected = single[i].process (wave, p[i], step[i] + change, shape, flip[i] != 0,
                                                          waveSegmentRate (step[i], sampleRate, cutoff),
                                                          coefficient, antialias, clock);
                // ASSERT stops the run at the first mismatch, since later samples would only
                // repeat the divergence.
                ASSERT_TRUE (sameBits (out[(size_t) q], expected))
                    << c.name << ": sample " << n << ", filter " << i << ", wave " << wave << ": "
                    << out[(size_t) q] << " against " << expected;
                ++compared;
            }
        }

        // compared counts every filter read over all 800 samples.
        EXPECT_GT (compared, 0);
    }

    TEST (WaveSegmentBatch, ManyFiltersAtOnceGiveTheBitsOfOneAtATime)
    {
        // Each case runs with seven seeds, so 35 runs take seeds 1 to 35 in turn.
        const BatchCase cases[] = {
            { "settled, antialiased", 0.002, 5000.0, 7.0e-4, true },
            { "settled, plain", 0.002, 3000.0, 2.0e-3, false },
            { "busy", 0.1, 8000.0, 1.0e-3, true },
            { "cutoff far above the note", 0.01, 60000.0, 2.0e-4, true },
            { "cutoff near the note", 0.01, 300.0, 5.0e-3, true },
        };

        unsigned seed = 1;
        for (const auto& c : cases)
            for (int repeat = 0; repeat < 7; ++repeat)
                runBatchCase (c, seed++);
    }

    // Zero, negative, NaN and infinite cutoffs go through processMany on filter a and through
    // process() on twin b. A final cutoff of 1000 checks that the filters go on alike afterwards.
    // The clock rises by one per call, so every call is the next sample. The shape, coefficient
    // and phase change keep the Sample's defaults, and the twin receives them too.
    TEST (WaveSegmentBatch, BadSharedValuesFallBackToTheSingleFilterRules)
    {
        WaveSegmentFilter a, b;
        WaveSegmentFilter* filters[] = { &a };
        const double phases[] = { 0.3 };
        const double steps[] = { 1.0e-3 };
        const bool mirrored[] = { false };
        float out[1] = { 1.0f };

        WaveSegmentFilter::Sample sample;
        sample.wave = waveShapeSquare;
        sample.sampleRate = 48000.0;
        sample.antialias = true;

        for (double cutoff : { 0.0, -5.0, std::nan (""), std::numeric_limits<double>::infinity(), 1000.0 })
        {
            sample.cutoffHz = cutoff;
            ++sample.clock;
            WaveSegmentFilter::processMany (filters, phases, steps, mirrored, 1, sample, out);
            const float expected = b.process (sample.wave, phases[0], steps[0], sample.shape, false,
                                              waveSegmentRate (steps[0], sample.sampleRate, cutoff),
                                              sample.coefficient, true, sample.clock);
            EXPECT_TRUE (sameBits (out[0], expected)) << cutoff;
            EXPECT_TRUE (std::isfinite (out[0])) << cutoff;
        }
    }
}
