/*
 * Drives 23 filters through WaveSegmentFilter::processMany for 3000 samples and checks each output
 * against a twin run one at a time through process(). Steps of 2e-3 to 8e-3 cycles per sample
 * carry each filter across many pieces of its wave. Every so many samples one randomly picked
 * filter gets an interlude: a second reading at the same clock, a lone sample while processMany
 * skips it, a reset of both twins, or a sample left out. Filters left out are packed out of the
 * arrays handed to processMany, and an index maps each packed slot back to its filter.
 */
#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

    // What happens to a few filters between two samples of the bank.
    enum class Interlude
    {
        none,
        repeatedSample,   // process() again at the same clock, as a second pass reads it
        singleSample,     // process() alone at the next clock, the bank skipping it
        // Both twins are reset just before the sample, which then processes them from scratch.
        resetFilter,
        skippedSample,    // the bank leaves a filter out for one sample
    };

    struct RestCase
    {
        const char* name;
        int wave;
        double shape;
        double cutoffHz;
        Interlude interlude;
        int every;        // samples between interludes
    };

    // Filters resting on pulse and shaped waves for several cycles, so that their steps
    // cross from piece to piece many times, driven through processMany and, on twins,
    // one at a time; now and then a few of them are moved some other way in between.
    void runRestCase (const RestCase& c, unsigned seed)
    {
        // 23 is not a multiple of four, so the last group always runs short.
        constexpr int numFilters = 23;
        constexpr double sampleRate = 96000.0;

        std::mt19937_64 rng (seed);
        std::uniform_real_distribution<double> u (0.0, 1.0);

        std::vector<WaveSegmentFilter> batch ((size_t) numFilters), single ((size_t) numFilters);
        std::vector<double> phase ((size_t) numFilters), step ((size_t) numFilters);
        std::array<bool, numFilters> flip {};

        for (int i = 0; i < numFilters; ++i)
        {
            phase[(size_t) i] = u (rng);
            // Lanes 4, 13 and 22 run backwards.
            step[(size_t) i] = (2.0e-3 + 6.0e-3 * u (rng)) * (i % 9 == 4 ? -1.0 : 1.0);
            flip[(size_t) i] = i % 3 == 1;
        }

        // At 4000 Hz and 96 kHz, 2 pi fc / fs is about 0.262, giving a coefficient near 0.230.
        const double coefficient = 1.0 - std::exp (-6.283185307179586 * c.cutoffHz / sampleRate);
        int64_t clock = 50;
        double lastOffset = 0.0;

        for (int n = 0; n < 3000; ++n)
        {
            ++clock;
            // One modulation cycle takes about 3142 samples, so the run covers just under one.
            const double offset = 0.02 * std::sin (0.002 * n);
            const double change = offset - lastOffset;
            lastOffset = offset;

            std::vector<double> p ((size_t) numFilters);
            for (int i = 0; i < numFilters; ++i)
            {
                phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);
                p[(size_t) i] = phase[(size_t) i] + offset;
                p[(size_t) i] -= std::floor (p[(size_t) i]);
            }

            // With every at 37 the interlude falls on n = 36, 73, 110 and so on.
            const bool interlude = c.interlude != Interlude::none && n % c.every == c.every - 1;
            // Drawn every sample from the seeded generator, a filter from 0 to 22; it only matters
            // on an interlude sample.
            const int moved = (int) (u (rng) * numFilters);

            // Captures p by reference, so the shifted phase of a second reading reaches it.
            const auto single1 = [&] (WaveSegmentFilter& f, int i, int64_t at)
            {
                return f.process (c.wave, p[(size_t) i], step[(size_t) i] + change, c.shape, flip[(size_t) i],
                                  waveSegmentRate (step[(size_t) i], sampleRate, c.cutoffHz), coefficient, true, at);
            };

            // Both twins take this clock before processMany; the filter is then left out below, so
            // it never sees the clock twice.
            if (interlude && c.interlude == Interlude::singleSample)
            {
                // Both twins take this sample alone; the bank goes on from the next.
                ASSERT_TRUE (sameBits (single1 (batch[(size_t) moved], moved, clock),
                                       single1 (single[(size_t) moved], moved, clock)));
            }

            if (interlude && c.interlude == Interlude::resetFilter)
            {
                batch[(size_t) moved].reset();
                single[(size_t) moved].reset();
            }

            std::vector<WaveSegmentFilter*> filters;
            std::vector<double> phases, steps;
            std::array<bool, numFilters> mirrored {};
            std::vector<int> index;

            for (int i = 0; i < numFilters; ++i)
            {
                // Only the left-out and lone-sample interludes drop a filter; processMany then
                // runs 22 instead of 23.
                const bool skipped = interlude && i == moved
                                     && (c.interlude == Interlude::skippedSample || c.interlude == Interlude::singleSample);
                if (skipped)
                    continue;

                // Indexed by packed position, so each flag lines up with its filter in the
                // shortened run.
                mirrored[filters.size()] = flip[(size_t) i];
                filters.push_back (&batch[(size_t) i]);
                phases.push_back (p[(size_t) i]);
                steps.push_back (step[(size_t) i]);
                index.push_back (i);
            }

            WaveSegmentFilter::Sample sample;
            sample.wave = c.wave;
            sample.shape = c.shape;
            sample.phaseChange = change;
            sample.sampleRate = sampleRate;
            sample.cutoffHz = c.cutoffHz;
            sample.coefficient = coefficient;
            sample.antialias = true;
            sample.clock = clock;

            std::vector<float> out (filters.size());
            WaveSegmentFilter::processMany (filters.data(), phases.data(), steps.data(), mirrored.data(),
                                            (int) filters.size(), sample, out.data());

            for (size_t q = 0; q < filters.size(); ++q)
            {
                // Twins of left-out filters are not called here, so both skip the sample alike.
                const int i = index[q];
                const float expected = single1 (single[(size_t) i], i, clock);
                ASSERT_TRUE (sameBits (out[q], expected))
                    << c.name << ": sample " << n << ", filter " << i << ": " << out[q] << " against " << expected;
            }

            if (interlude && c.interlude == Interlude::repeatedSample)
            {
                // A second reading of the sample at another phase moves the memo of both.
                const double q = p[(size_t) moved] + 0.25 - std::floor (p[(size_t) moved] + 0.25);
                // A quarter cycle on, wrapped: 0.9 becomes 0.15, read by both twins at the clock
                // they just used.
                p[(size_t) moved] = q;
                ASSERT_TRUE (sameBits (single1 (batch[(size_t) moved], moved, clock),
                                       single1 (single[(size_t) moved], moved, clock)));
            }
        }
    }

    TEST (WaveSegmentRest, FiltersRestingOnFlatPiecesMatchOneAtATimeAcrossPiecesAndInterruptions)
    {
        const RestCase cases[] = {
            { "square", waveShapeSquare, 0.0, 4000.0, Interlude::none, 1 },
            { "narrow square, second readings", waveShapeSquare, 0.8, 2500.0, Interlude::repeatedSample, 37 },
            { "wide square, lone samples", waveShapeSquareWide, 0.3, 9000.0, Interlude::singleSample, 41 },
            { "shaped saw, resets", waveShapeSaw, 0.7, 6000.0, Interlude::resetFilter, 53 },
            { "shaped double saw, skipped samples", waveShapeSaw2, 0.9, 3000.0, Interlude::skippedSample, 29 },
            { "shaped sine, second readings", waveShapeSine, 0.6, 5000.0, Interlude::repeatedSample, 19 },
            { "shaped triangle, skipped samples", waveShapeTriangle, 0.5, 1500.0, Interlude::skippedSample, 31 },
        };

        // Consecutive seeds from 11, one per case, so the picked filters differ between cases.
        unsigned seed = 11;
        for (const auto& c : cases)
            runRestCase (c, seed++);
    }
}
