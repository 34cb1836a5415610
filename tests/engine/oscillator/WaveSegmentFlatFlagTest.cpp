/*
 * Drives a WaveSegmentBank through lists of settings. Each setting fixes the wave, shape and
 * sample rate for a number of samples, and every output must match a twin filter stepped through
 * process(). Each list is played twice, so filters return to earlier settings with state carried
 * over. The clock rises by one every sample, and the shared phase change is a small sine of the
 * clock. The twin receives that change added to its step. Only the first count filters advance and
 * are read, and their phases are wrapped into [0,1) before the bank is called.
 */
#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
    // The bank works out once per wave and shape whether its tables may rest on flat pieces.
    // Changes of the wave alone, of the shape alone (across the threshold, and beyond 0..1
    // where the clamp keeps the amount), and of the sample rate with either: every value the
    // bits of twins read one at a time.
    struct Setting
    {
        int wave;
        double shape;
        double sampleRate;
        // samples is how many consecutive samples the setting is held before the next one.
        int samples;
    };

    struct FlagCase
    {
        const char* name;
        int count;
        // The coefficient is shared by every filter for the whole case.
        double coefficient; // 1: the tracking jumps; less: it glides through the changes
        std::vector<Setting> settings;
    };

    void runFlagCase (const FlagCase& c, unsigned seed)
    {
        constexpr int maxFilters = 64;
        constexpr double cutoffHz = 4000.0;

        std::mt19937_64 rng (seed);
        std::uniform_real_distribution<double> u (0.0, 1.0);
        // The read filters go to the bank through the filters pointer list. Their twins are called
        // one at a time with the same inputs.
        std::vector<WaveSegmentFilter> read ((size_t) maxFilters), twins ((size_t) maxFilters);
        auto bank = std::make_unique<WaveSegmentBank>();
        std::vector<WaveSegmentFilter*> filters;
        std::vector<double> phase ((size_t) maxFilters), step ((size_t) maxFilters);
        std::array<bool, maxFilters> flip {};

        for (int i = 0; i < maxFilters; ++i)
        {
            phase[(size_t) i] = u (rng);
            // Steps are 4e-4..2.4e-3, negative for filters 4, 10, 16 and so on. Filters 1, 8, 15
            // and so on are mirrored.
            step[(size_t) i] = (4.0e-4 + 2.0e-3 * u (rng)) * (i % 6 == 4 ? -1.0 : 1.0);
            flip[(size_t) i] = i % 7 == 1;
            filters.push_back (&read[(size_t) i]);
        }

        WaveSegmentFilter::Sample sample;
        sample.cutoffHz = cutoffHz;
        sample.coefficient = c.coefficient;
        sample.antialias = true;
        // This flag is set while every phase handed over is kept in [0,1) by the wrap below.
        sample.phasesInCycle = true;
        std::vector<float> out ((size_t) maxFilters);
        int64_t clock = 2000;

        // The second round starts from the state the first left behind, with the settings in the
        // same order.
        for (int round = 0; round < 2; ++round)
            for (const auto& s : c.settings)
                for (int n = 0; n < s.samples; ++n)
                {
                    sample.wave = s.wave;
                    sample.shape = s.shape;
                    sample.sampleRate = s.sampleRate;
                    sample.clock = ++clock;
                    // The change stays within ±0.001 and varies with the clock.
                    sample.phaseChange = 0.001 * std::sin (0.07 * (double) clock);

                    // The phase is wrapped by adding the step in place and subtracting the floor
                    // of the sum.
                    for (int i = 0; i < c.count; ++i)
                        phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);

                    bank->process (filters.data(), phase.data(), step.data(), flip.data(), c.count, sample, out.data());

                    for (int i = 0; i < c.count; ++i)
                    {
                        const float expected = twins[(size_t) i].process (
                            sample.wave, phase[(size_t) i], step[(size_t) i] + sample.phaseChange, sample.shape,
                            flip[(size_t) i], waveSegmentRate (step[(size_t) i], sample.sampleRate, cutoffHz),
                            sample.coefficient, true, sample.clock);
                        ASSERT_TRUE (sameBits (out[(size_t) i], expected))
                            << c.name << ": clock " << clock << ", filter " << i << ", wave " << s.wave << ", shape "
                            << s.shape;
                    }
                }
    }

    TEST (WaveSegmentFlatFlag, ChangesOfWaveOrShapeAloneGiveTheBitsOfOneAtATime)
    {
        const std::vector<Setting> waveAlone {
            { waveShapeSaw, 0.0, 96000.0, 40 },     { waveShapeSquare, 0.0, 96000.0, 40 },
            { waveShapeSaw, 0.0, 96000.0, 3 },      { waveShapeSquareWide, 0.0, 96000.0, 1 },
            { waveShapeTriangle, 0.0, 96000.0, 30 }, { waveShapeSquare, 0.0, 96000.0, 25 },
            { waveShapeSine, 0.0, 96000.0, 2 },
        };
        const std::vector<Setting> shapeAlone {
            { waveShapeSaw, 0.0, 96000.0, 30 },       { waveShapeSaw, 0.5, 96000.0, 30 },
            { waveShapeSaw, 5.0e-5, 96000.0, 20 },    { waveShapeSaw, 2.0e-4, 96000.0, 20 },
            { waveShapeSaw, 1.7, 96000.0, 25 },       { waveShapeSaw, 3.0, 96000.0, 25 },
            { waveShapeSaw, -1.0, 96000.0, 15 },      { waveShapeSaw, -2.0, 96000.0, 15 },
            { waveShapeTriangle, -2.0, 96000.0, 15 }, { waveShapeTriangle, 0.4, 96000.0, 25 },
        };
        const std::vector<Setting> withRate {
            { waveShapeSquare, 0.0, 96000.0, 30 }, { waveShapeSaw, 0.0, 48000.0, 30 },
            { waveShapeSaw, 0.0, 96000.0, 10 },    { waveShapeSquare, 0.0, 96000.0, 20 },
            { waveShapeSaw4, 0.8, 44100.0, 20 },   { waveShapeSaw4, 0.0, 44100.0, 20 },
        };

        // Counts of 63, 64, 33, 9, 7 and 1 cover full groups, partial groups and a single filter.
        // A coefficient of 1 jumps to each new setting. Lower values glide through the changes.
        const FlagCase cases[] = {
            { "wave alone", 63, 1.0, waveAlone },
            { "wave alone, gliding", 9, 0.05, waveAlone },
            { "shape alone", 64, 1.0, shapeAlone },
            { "shape alone, gliding, odd run", 7, 0.2, shapeAlone },
            { "with the sample rate", 33, 1.0, withRate },
            { "with the sample rate, one filter", 1, 0.1, withRate },
        };

        // Each case gets its own seed, 911 to 916, so the starting phases and steps differ between
        // cases.
        unsigned seed = 911;
        for (const auto& c : cases)
            runFlagCase (c, seed++);
    }
}
