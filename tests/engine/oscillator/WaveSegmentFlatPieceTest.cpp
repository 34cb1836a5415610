/*
 * Tests flat pieces in WaveSegmentTable, meaning segments of degree 0 with omega exactly 0, and
 * filters that move between tables with and without them. The first test builds tables for each
 * wave, shape and mirror direction. Where mayHaveFlatPiece says no, it checks the table has none.
 * For pulses and shaped sine or triangle waves, it requires that one is predicted and present. The
 * second test switches settings every few samples and compares a bank or processMany against twins
 * stepped through process(). The third runs 1 to 9 filters with an occasional NaN phase.
 */
#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
    // A segment counts as flat only when its degree is 0 and its omega is exactly 0.0. Only the
    // first count segments are scanned.
    bool hasFlatPiece (const WaveSegmentTable& t)
    {
        for (int i = 0; i < t.count; ++i)
            if (t.segments[(size_t) i].degree == 0 && t.segments[(size_t) i].omega == 0.0)
                return true;
        return false;
    }

    // Where the check says a wave has no flat piece, no table of it has one, in either
    // direction; the pulses and shaped waves do have them.
    TEST (WaveSegmentFlatPiece, NoFlatPieceWhereTheCheckSaysNone)
    {
        const int waves[] = { waveShapeSaw2, waveShapeSaw, waveShapeSaw4, waveShapeSquare, waveShapeSquareWide,
                              waveShapeSine, waveShapeTriangle };
        // The shapes include -0.0, a negative value, values around plainShapeThreshold, values
        // above 1 and NaN, to test how mayHaveFlatPiece treats raw shapes.
        const double shapes[] = { 0.0, -0.0, -1.0, 0.5e-4, plainShapeThreshold, 1.0001e-4, 0.01, 0.5, 1.0, 3.0,
                                  std::numeric_limits<double>::quiet_NaN() };

        for (int wave : waves)
            for (double shape : shapes)
                for (bool mirrored : { false, true })
                {
                    // The shape is clamped to an amount in [0,1] for build(). Anything not above
                    // 0, including -0.0 and NaN, gives 0. For example, 3.0 gives 1.0 and -1.0
                    // gives 0.
                    const double amount = shape > 0.0 ? std::min (shape, 1.0) : 0.0;
                    WaveSegmentTable t;
                    t.build (wave, amount, mirrored, 0.01);
                    ASSERT_TRUE (t.isBuilt());

                    // The check is one-way. A "no" from mayHaveFlatPiece must mean no flat piece
                    // is present, while a "yes" claims nothing here.
                    if (! WaveSegmentTable::mayHaveFlatPiece (wave, shape))
                    {
                        EXPECT_FALSE (hasFlatPiece (t)) << "wave " << wave << ", shape " << shape << ", mirrored " << mirrored;
                    }

                    const bool pulse = wave == waveShapeSquare || wave == waveShapeSquareWide;
                    // For sine and triangle this applies to shapes 0.01, 0.5, 1.0 and 3.0, the
                    // last one clamped to 1.
                    const bool shapedCurve = (wave == waveShapeSine || wave == waveShapeTriangle) && amount >= 0.01;
                    if (pulse || shapedCurve)
                    {
                        // Square and wide square must always be predicted to have a flat piece and
                        // really have one, for every shape including NaN.
                        EXPECT_TRUE (WaveSegmentTable::mayHaveFlatPiece (wave, shape) && hasFlatPiece (t))
                            << "wave " << wave << ", shape " << shape;
                    }
                }
    }

    // Filters that rest on flat pieces and then play a wave without any (and back), read
    // through a bank and through processMany, against twins read one at a time.
    struct SwitchCase
    {
        const char* name;
        int count;         // filters read each sample
        bool throughBank;
        double cutoffHz;
        // A switch happens on the last sample of each period of every samples.
        int every;         // samples between switches
    };

    void runSwitchCase (const SwitchCase& c, unsigned seed)
    {
        constexpr int maxFilters = 64;
        constexpr double sampleRate = 192000.0;
        struct Setting
        {
            int wave;
            double shape;
        };
        // Nine settings, mixing waves with and without flat pieces and shapes inside and outside
        // 0..1.
        const Setting settings[] = { { waveShapeSquare, 0.0 }, { waveShapeSaw, 0.0 }, { waveShapeSaw2, 0.6 },
                                     { waveShapeSaw2, 0.0 }, { waveShapeSine, 0.5 }, { waveShapeSine, 0.0 },
                                     { waveShapeTriangle, 0.0 }, { waveShapeSquareWide, 0.3 }, { waveShapeSaw4, -0.5 } };

        std::mt19937_64 rng (seed);
        std::uniform_real_distribution<double> u (0.0, 1.0);
        std::vector<WaveSegmentFilter> read ((size_t) maxFilters), twins ((size_t) maxFilters);
        auto bank = std::make_unique<WaveSegmentBank>();
        std::vector<WaveSegmentFilter*> filters;
        std::vector<double> phase ((size_t) maxFilters), step ((size_t) maxFilters), p ((size_t) maxFilters);
        std::array<bool, maxFilters> flip {};

        for (int i = 0; i < maxFilters; ++i)
        {
            phase[(size_t) i] = u (rng);
            step[(size_t) i] = (5.0e-4 + 2.0e-3 * u (rng)) * (i % 7 == 3 ? -1.0 : 1.0);
            flip[(size_t) i] = i % 5 == 2;
            filters.push_back (&read[(size_t) i]);
        }

        WaveSegmentFilter::Sample sample;
        sample.sampleRate = sampleRate;
        sample.cutoffHz = c.cutoffHz;
        // A jump at once, so that the filters settle on the new table the sample after.
        sample.coefficient = 1.0;
        sample.antialias = true;
        std::vector<float> out ((size_t) maxFilters);
        int setting = 0;

        for (int n = 0; n < 1500; ++n)
        {
            // The setting advances by 1 to 3 modulo 9, so a switch always changes it. For example,
            // setting 7 plus 3 gives 10 % 9, which is 1.
            if (n % c.every == c.every - 1)
                setting = (setting + 1 + (int) (u (rng) * 3.0)) % (int) std::size (settings);

            sample.wave = settings[setting].wave;
            sample.shape = settings[setting].shape;
            sample.clock = 500 + n;
            // Like the step, the phase change differs from sample to sample, and the twin receives
            // it added to its step.
            sample.phaseChange = 0.002 * std::cos (0.05 * n);

            for (int i = 0; i < c.count; ++i)
            {
                phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);
                // p is the copy handed to both paths. Only the first count filters advance.
                p[(size_t) i] = phase[(size_t) i];
            }

            // throughBank picks which entry point is compared. The twins are always read through
            // process().
            if (c.throughBank)
                bank->process (filters.data(), p.data(), step.data(), flip.data(), c.count, sample, out.data());
            else
                WaveSegmentFilter::processMany (filters.data(), p.data(), step.data(), flip.data(), c.count, sample,
                                                out.data());

            for (int i = 0; i < c.count; ++i)
            {
                const float expected = twins[(size_t) i].process (sample.wave, p[(size_t) i],
                                                                  step[(size_t) i] + sample.phaseChange, sample.shape,
                                                                  flip[(size_t) i],
                                                                  waveSegmentRate (step[(size_t) i], sampleRate, c.cutoffHz),
                                                                  sample.coefficient, true, sample.clock);
                ASSERT_TRUE (sameBits (out[(size_t) i], expected))
                    << c.name << ": sample " << n << ", filter " << i << ", wave " << sample.wave << ", shape "
                    << sample.shape << ": " << out[(size_t) i] << " against " << expected;
            }
        }
    }

    TEST (WaveSegmentFlatPiece, WavesWithAndWithoutFlatPiecesInTurnGiveTheBitsOfOneAtATime)
    {
        // The cases mix bank and processMany, full and odd-sized runs, switch periods from 3 to 97
        // samples, and cutoffs from near the notes to far above them.
        const SwitchCase cases[] = {
            { "bank, full", 63, true, 5000.0, 97 },
            { "bank, odd run, fast switches", 5, true, 3000.0, 3 },
            { "bank, one filter", 1, true, 8000.0, 41 },
            { "many, full group", 64, false, 5000.0, 61 },
            { "many, odd run", 7, false, 1500.0, 13 },
            { "many, cutoff near the notes", 30, false, 400.0, 50 },
            { "bank, cutoff far above the notes", 63, true, 60000.0, 70 },
        };

        // Each case gets its own seed, 301 to 307.
        unsigned seed = 301;
        for (const auto& c : cases)
            runSwitchCase (c, seed++);
    }
}

namespace
{
    // Runs of 1 to 9 filters on sloped and curved pieces, their steps ending at every
    // distance from a piece's start (the decays of the start value four at a time, a short
    // last group among them), one filter at a NaN phase now and then: processMany against
    // twins read one at a time.
    TEST (WaveSegmentFlatPiece, DecaysOfManyPointsGiveTheBitsOfOneAtATime)
    {
        constexpr double sampleRate = 192000.0;
        // Each case is played with every count from 1 to 9, so runs of every length are exercised.
        const struct
        {
            int wave;
            double shape, cutoffHz;
        } cases[] = { { waveShapeSaw, 0.0, 3000.0 }, { waveShapeTriangle, 0.0, 8000.0 }, { waveShapeSine, 0.4, 1200.0 },
                      { waveShapeSaw4, 0.8, 20000.0 } };

        for (const auto& c : cases)
        {
            for (int count = 1; count <= 9; ++count)
            {
                std::vector<WaveSegmentFilter> read ((size_t) count), twins ((size_t) count);
                std::vector<WaveSegmentFilter*> filters;
                std::vector<double> phase ((size_t) count), step ((size_t) count), p ((size_t) count);
                std::array<bool, 9> flip {};

                for (int i = 0; i < count; ++i)
                {
                    // Phases start at multiples of 0.11 and steps grow by 0.37e-3 per filter.
                    // Filter 4 runs backwards, and filters 1, 4 and 7 are mirrored.
                    phase[(size_t) i] = 0.11 * i;
                    step[(size_t) i] = 1.0e-3 * (1.0 + 0.37 * i) * (i == 4 ? -1.0 : 1.0);
                    flip[(size_t) i] = i % 3 == 1;
                    filters.push_back (&read[(size_t) i]);
                }

                WaveSegmentFilter::Sample sample;
                sample.wave = c.wave;
                sample.shape = c.shape;
                sample.sampleRate = sampleRate;
                sample.cutoffHz = c.cutoffHz;
                // The phase change is left at the Sample's default, and the twin below gets the
                // bare step to match.
                sample.coefficient = 0.3;
                sample.antialias = true;
                std::vector<float> out ((size_t) count);

                for (int n = 0; n < 1200; ++n)
                {
                    sample.clock = 20 + n;

                    for (int i = 0; i < count; ++i)
                    {
                        phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);
                        // Once every 101 samples, at n % 101 == 50, one filter is read at a NaN
                        // phase. That filter is n % count: with 9 filters, sample 50 hits filter
                        // 5. Only the copy in p is NaN, so the running phase continues unharmed.
                        p[(size_t) i] = n % 101 == 50 && i == n % count ? std::numeric_limits<double>::quiet_NaN()
                                                                        : phase[(size_t) i];
                    }

                    WaveSegmentFilter::processMany (filters.data(), p.data(), step.data(), flip.data(), count, sample,
                                                    out.data());

                    for (int i = 0; i < count; ++i)
                    {
                        const float expected = twins[(size_t) i].process (sample.wave, p[(size_t) i], step[(size_t) i],
                                                                          sample.shape, flip[(size_t) i],
                                                                          waveSegmentRate (step[(size_t) i], sampleRate,
                                                                                           c.cutoffHz),
                                                                          sample.coefficient, true, sample.clock);
                        // Each failure message names the wave, the run length, the sample and the
                        // filter.
                        ASSERT_TRUE (sameBits (out[(size_t) i], expected))
                            << "wave " << c.wave << ", " << count << " filters, sample " << n << ", filter " << i;
                    }
                }
            }
        }
    }
}
