/*
 * Checks that processMany and process() agree across five-sample clock sequences: clocks at the
 * bottom and top of int64_t, repeats, gaps and steps back, each with antialiasing on and off. Nine
 * filters go through processMany while nine twins go through process(). After each sample the
 * outputs must match in bits and each pair's lastClock must be equal. Phases advance by their
 * steps after the comparisons. The wave changes from saw to square at the fourth sample, so the
 * filters also change tables inside each run.
 */
#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{

    // never and latest are the smallest and largest int64_t, so the runs test clock arithmetic at
    // the type's limits.
    constexpr int64_t never = std::numeric_limits<int64_t>::min();
    constexpr int64_t latest = std::numeric_limits<int64_t>::max();

    // Filters stepped through processMany and their twins through process(), over runs of
    // clocks at the edges of "continues from the sample before": the first clocks past
    // "never", the last ones, repeats, gaps and steps back. Both ways must give the same
    // bits and leave the same clock, whichever way a filter is taken.
    TEST (WaveSegmentClock, ManyFiltersFollowTheClockAsOneAtATime)
    {
        struct ClockRun
        {
            const char* name;
            std::array<int64_t, 5> clocks;
        };

        // "just past never" and "back" step the clock backwards. "repeats" hands the same clock
        // twice. "gaps" skips clocks.
        const ClockRun runs[] = {
            { "from never", { never, never + 1, never + 2, never + 3, never + 4 } },
            { "just past never", { never + 1, never + 2, never + 3, never + 2, never + 3 } },
            { "up to the last", { latest - 4, latest - 3, latest - 2, latest - 1, latest } },
            { "repeats", { 10, 10, 11, 11, 12 } },
            { "gaps", { 10, 12, 13, 15, 16 } },
            { "back", { 10, 11, 10, 9, 10 } },
        };

        constexpr int numFilters = 9;
        constexpr double sampleRate = 96000.0;

        for (const bool antialias : { true, false })
        {
            for (const auto& run : runs)
            {
                // Both sets of filters are made anew for every run and every antialias setting, so
                // each run starts from default state.
                std::array<WaveSegmentFilter, numFilters> batch, single;
                std::array<WaveSegmentFilter*, numFilters> filters;
                std::array<double, numFilters> phases, steps;
                std::array<bool, numFilters> mirrored;

                for (int i = 0; i < numFilters; ++i)
                {
                    filters[(size_t) i] = &batch[(size_t) i];
                    // Phases span 0.07..0.95, steps are 1e-3..4e-3 in four sizes, and filters 0, 3
                    // and 6 are mirrored.
                    phases[(size_t) i] = 0.07 + 0.11 * i;
                    steps[(size_t) i] = 1.0e-3 * (1 + i % 4);
                    mirrored[(size_t) i] = i % 3 == 0;
                }

                for (int n = 0; n < (int) run.clocks.size(); ++n)
                {
                    WaveSegmentFilter::Sample sample;
                    // Samples 0..2 play saw and samples 3..4 play square.
                    sample.wave = n < 3 ? waveShapeSaw : waveShapeSquare;
                    sample.shape = 0.4;
                    sample.sampleRate = sampleRate;
                    sample.cutoffHz = 4000.0;
                    sample.coefficient = 0.3;
                    sample.antialias = antialias;
                    sample.clock = run.clocks[(size_t) n];

                    std::array<float, numFilters> out {};
                    WaveSegmentFilter::processMany (filters.data(), phases.data(), steps.data(), mirrored.data(), numFilters,
                                                    sample, out.data());

                    for (int i = 0; i < numFilters; ++i)
                    {
                        const auto q = (size_t) i;
                        const float expected = single[q].process (sample.wave, phases[q], steps[q], sample.shape, mirrored[q],
                                                                  waveSegmentRate (steps[q], sampleRate, sample.cutoffHz),
                                                                  sample.coefficient, antialias, sample.clock);
                        EXPECT_TRUE (sameBits (out[q], expected))
                            << run.name << (antialias ? ", antialiased" : ", plain") << ": sample " << n << ", filter " << i
                            << ": " << out[q] << " against " << expected;
                        // Besides the output, the clock each filter keeps after the call must
                        // agree between the two paths.
                        EXPECT_EQ (batch[q].lastClock, single[q].lastClock) << run.name << ": sample " << n << ", filter " << i;
                        phases[q] += steps[q];
                        // One subtraction is enough to wrap, because the phase starts below 1 and
                        // grows by at most 4e-3.
                        phases[q] -= phases[q] >= 1.0 ? 1.0 : 0.0;
                    }
                }
            }
        }
    }
}
