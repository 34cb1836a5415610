// The squares' chunks compare each phase with the first phase whose 1 - p falls below
// the threshold, instead of forming 1 - p: where that phase is found it must split every
// phase as the subtraction does (its neighbours on both sides above all), and a chunk
// must leave the same sums, steps and phases with the shortcut on and off.

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonKernels.h"
#include "SameBits.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

// Each threshold t must either make squareFirstPhase decline, or give a phase `first` for which
// the comparison p >= first agrees with the subtraction 1 - p < t at every phase tried. The listed
// thresholds add 0, a negative value, one above 1, NaN and the neighbours of 0.5 and 1 to the
// usual ones.
TEST (UnisonSquareFirstPhase, SplitsPhasesAsTheSubtraction)
{
    // A fixed seed draws the same random thresholds and phases on every run, so any failure
    // repeats.
    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    std::vector<double> thresholds { 0.5, 1.0, 0.25, 0.75, 0.1, 0.9, 0.999, 1.0e-3, 1.0e-9, 0.3, 0.7,
                                     std::nextafter (0.5, 0.0), std::nextafter (0.5, 1.0), std::nextafter (1.0, 0.0),
                                     0.0, -0.5, 1.5, std::nan ("") };
    for (int i = 0; i < 200; ++i)
        thresholds.push_back (unit (random));

    int found = 0;
    for (const double t : thresholds)
    {
        SCOPED_TRACE (t);
        double first = -1.0;
        // A false return is accepted for any threshold, including those no phase in the cycle
        // could meet; the threshold is then just skipped, and `first` is read only after a true
        // return.
        if (! squareFirstPhase (t, first))
            continue;
        ++found;

        // The subtraction the chunks skip, kept here as the reference every phase is judged by.
        const auto square = [t] (double p) { return 1.0 - p < t; };
        EXPECT_TRUE (square (first));
        // Together with the line above, this makes `first` the exact boundary: it passes, and the
        // next double below it fails.
        EXPECT_FALSE (square (std::nextafter (first, 0.0)));

        // Its neighbours on both sides, then phases all through the cycle and its edges.
        double up = first, down = first;
        // The comparison and the rounded subtraction disagree most easily within a few ulps of the
        // boundary, so the test walks 300 doubles each way from `first`, one ulp at a time.
        for (int k = 0; k < 300; ++k)
        {
            EXPECT_EQ (up >= first, square (up)) << up;
            EXPECT_EQ (down >= first, square (down)) << down;
            up = std::nextafter (up, 2.0);
            down = std::nextafter (down, -1.0);
        }
        // The cycle's ends, a tiny denormal-range phase, the double just below 1, and t and 1 - t
        // themselves.
        for (const double p : { 0.0, 1.0e-300, 0.5, std::nextafter (1.0, 0.0), 1.0 - t, t })
            EXPECT_EQ (p >= first, square (p)) << p;
        for (int k = 0; k < 2000; ++k)
        {
            const double p = unit (random);
            EXPECT_EQ (p >= first, square (p)) << p;
        }
    }
    // 218 thresholds are tried in all (18 listed, 200 random); more than 150 must take the
    // shortcut, so a squareFirstPhase that declined too often would fail here.
    EXPECT_GT (found, 150); // the usual thresholds take the shortcut
}

// The same bank's chunk is worked out with unisonChunkSquaresFrom off and then on, and both runs
// must agree on the returned flag and, bit for bit, on every sum, step and slot phase.
TEST (UnisonSquareFirstPhase, ChunksGiveTheSameBitsEitherWay)
{
    struct SquareCase
    {
        const char* name;
        int voices;
        float det;
        float pwm;
        int n;
        double hz;
    };
    // The chunk lengths include 1, an odd 33 and 37, and 64, and the rate at 30000 Hz lets a phase
    // wrap more than every other sample.
    const SquareCase cases[] {
        { "full bank", 9, 35.0f, 0.0f, 64, 220.0 },
        { "full bank, narrow pulse", 9, 35.0f, 0.8f, 33, 880.0 },
        { "full bank, wrapping often", 9, 35.0f, 0.3f, 64, 30000.0 },
        { "partial rows", 5, 20.0f, 0.5f, 37, 440.0 },
        { "two voices without detune", 2, 0.0f, 0.2f, 64, 220.0 },
        { "one sample", 9, 35.0f, 0.6f, 1, 220.0 },
    };

    std::mt19937 random (41);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UnisonSettings s;
        s.wave = waveShapeSquare;
        s.det = c.det;
        s.pwm = c.pwm;
        s.uni_enable = c.voices > 1;
        s.unisonActive = c.voices > 1;
        // uni_voices counts the voices beside the first, so `voices` is the whole count.
        s.uni_voices = c.voices - 1;
        s.uni_detune = 30.0f;

        auto start = std::make_unique<OscillatorUnison>();
        start->updateFrequencies (s, c.hz, 48000.0, 0, 1);
        for (int i = 0; i < numUnisonSlots; ++i)
            start->phases.phase[(size_t) i] = unit (random);
        // Fifty advances at factor 1 leave the bank in the state a chunk meets mid-block, with its
        // current steps set.
        for (int j = 0; j < 50; ++j)
            start->advance (s, 1.0);

        UnisonSampleContext context;
        context.sampleRate = 48000.0;
        context.shape = oscillatorShapeAmount (s, 0.0);
        std::vector<double> factors ((size_t) c.n, 1.0);

        std::unique_ptr<OscillatorUnison> banks[2];
        std::vector<float> sums[2];
        std::vector<double> steps[2];
        bool taken[2] {};
        // unisonChunkSquaresFrom is a global switch; it is restored after both runs so later tests
        // see it as they found it.
        const bool before = unisonChunkSquaresFrom;
        for (int way = 0; way < 2; ++way)
        {
            unisonChunkSquaresFrom = way == 1;
            // Each run starts from its own copy of `start`, so both see identical phases and
            // steps.
            banks[way] = std::make_unique<OscillatorUnison> (*start);
            sums[way].resize ((size_t) c.n);
            steps[way].resize ((size_t) c.n);
            taken[way] = banks[way]->plainSpanSums (s, context, factors.data(), c.n, sums[way].data(),
                                                    steps[way].data());
        }
        unisonChunkSquaresFrom = before;

        // The two ways must agree on whether plainSpanSums took the chunk before their outputs are
        // compared.
        ASSERT_EQ (taken[0], taken[1]);
        for (int j = 0; j < c.n; ++j)
        {
            ASSERT_TRUE (sameBits (sums[0][(size_t) j], sums[1][(size_t) j])) << "sample " << j;
            ASSERT_TRUE (sameBits (steps[0][(size_t) j], steps[1][(size_t) j])) << "sample " << j;
        }
        // This loop walks every slot up to unisonSlotCapacity, so slots outside the bank's active
        // voices must match too.
        for (int i = 0; i < unisonSlotCapacity; ++i)
            EXPECT_TRUE (sameBits (banks[0]->phases.phase[(size_t) i], banks[1]->phases.phase[(size_t) i])) << i;
    }
}
