#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
    template <typename T>
    bool sameBits (T a, T b) noexcept { return std::memcmp (&a, &b, sizeof a) == 0; }

    // A NaN memo is never reused (no distance to it passes): any NaN stands for another.
    bool sameMemo (double a, double b) noexcept { return (std::isnan (a) && std::isnan (b)) || sameBits (a, b); }

    // Filters on sloped and curved pieces, with the cutoff near the note so that their
    // points fall 2 to 40 time constants into a piece, where the decay comes from expm1,
    // which a group works out for all its points before it uses them. Groups of every size
    // up to a few fours and past one group, and NaN phases, through processMany against
    // twins through process().
    struct DecayCase
    {
        const char* name;
        int wave;
        double cutoffHz;
        bool antialias;
        double nanShare; // chance per reading that a filter's phase is NaN
    };

    void runDecayCase (const DecayCase& c, int numFilters, unsigned seed)
    {
        constexpr double sampleRate = 96000.0;
        std::mt19937_64 rng (seed);
        std::uniform_real_distribution<double> u (0.0, 1.0);

        std::vector<WaveSegmentFilter> many ((size_t) numFilters), single ((size_t) numFilters);
        std::vector<WaveSegmentFilter*> filters;
        std::vector<double> phase ((size_t) numFilters), step ((size_t) numFilters);
        std::vector<char> flip ((size_t) numFilters);

        for (int i = 0; i < numFilters; ++i)
        {
            filters.push_back (&many[(size_t) i]);
            phase[(size_t) i] = u (rng);
            step[(size_t) i] = (5.0e-4 + 3.0e-3 * u (rng)) * (i % 7 == 3 ? -1.0 : 1.0);
            flip[(size_t) i] = i % 3 == 1;
        }

        for (int n = 0; n < 200; ++n)
        {
            std::vector<double> phases ((size_t) numFilters);
            std::unique_ptr<bool[]> mirrored (new bool[(size_t) numFilters]);

            for (int i = 0; i < numFilters; ++i)
            {
                phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);
                phases[(size_t) i] = u (rng) < c.nanShare ? std::numeric_limits<double>::quiet_NaN() : phase[(size_t) i];
                mirrored[(size_t) i] = flip[(size_t) i] != 0;
            }

            WaveSegmentFilter::Sample sample;
            sample.wave = c.wave;
            sample.shape = 0.6;
            sample.sampleRate = sampleRate;
            sample.cutoffHz = c.cutoffHz;
            sample.coefficient = 0.25;
            sample.antialias = c.antialias;
            sample.clock = 100 + n;

            std::vector<float> out ((size_t) numFilters);
            WaveSegmentFilter::processMany (filters.data(), phases.data(), step.data(), mirrored.get(), numFilters, sample,
                                            out.data());

            for (int i = 0; i < numFilters; ++i)
            {
                const auto q = (size_t) i;
                const float expected = single[q].process (c.wave, phases[q], step[q], sample.shape, mirrored[q],
                                                          waveSegmentRate (step[q], sampleRate, c.cutoffHz),
                                                          sample.coefficient, c.antialias, sample.clock);
                ASSERT_TRUE (sameBits (out[q], expected))
                    << c.name << ", " << numFilters << " filters: sample " << n << ", filter " << i << ": " << out[q]
                    << " against " << expected;
                // The memo keeps the step's end in full precision: a decay a bit off shows there.
                const auto& a = many[q].table;
                const auto& b = single[q].table;
                ASSERT_TRUE (sameMemo (a.memoPhase, b.memoPhase) && sameMemo (a.memo.integral, b.memo.integral)
                             && sameMemo (a.memo.output, b.memo.output))
                    << c.name << ", " << numFilters << " filters: the memo, sample " << n << ", filter " << i;
            }
        }
    }

    TEST (WaveSegmentGroupDecay, DecaysTakenTogetherGiveTheBitsOfOneFilterAtATime)
    {
        const DecayCase cases[] = {
            { "saw, antialiased", waveShapeSaw, 1500.0, true, 0.0 },
            { "saw, plain values", waveShapeSaw, 900.0, false, 0.0 },
            { "triangle, cutoff lower still", waveShapeTriangle, 250.0, true, 0.0 },
            { "sine pieces", waveShapeSine, 1200.0, true, 0.0 },
            { "four saws, NaN phases among them", waveShapeSaw4, 2000.0, true, 0.05 },
            { "plain values, NaN phases among them", waveShapeSaw2, 700.0, false, 0.05 },
        };

        unsigned seed = 3;
        for (const auto& c : cases)
            for (const int numFilters : { 1, 2, 3, 4, 5, 6, 7, 9, 13, 64, 70 })
                runDecayCase (c, numFilters, seed++);
    }
}
