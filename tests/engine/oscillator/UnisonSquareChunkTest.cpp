// The square shapes' chunks keep their slot values (+1 or -1) as doubles between the
// shape pass and the detune mixes: every sum a chunk gives must still be what as many
// rounds of unisonSum and advance give, bit for bit, for every voice count (a full bank,
// whole and partial groups, the one-at-a-time mixes below four voices, no detune), each
// kind of blend, thresholds at either end, and chunks either side of the kernel's table.

#include "UnisonTestSettings.h"

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonKernels.h"
#include "SameBits.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
    struct SquareChunkCase
    {
        int wave;
        double shape;
        int voices;
        float det;
        double blend;
        int n;
        double hz;
        double factor;
    };

    std::string nameOf (const SquareChunkCase& c)
    {
        return "wave " + std::to_string (c.wave) + ", shape " + std::to_string (c.shape) + ", " + std::to_string (c.voices)
               + " voices, det " + std::to_string (c.det) + ", blend " + std::to_string (c.blend) + ", "
               + std::to_string (c.n) + " samples at " + std::to_string (c.hz) + " Hz, factor " + std::to_string (c.factor);
    }

    std::vector<SquareChunkCase> squareChunkCases()
    {
        std::vector<SquareChunkCase> cases;

        for (const int wave : { waveShapeSquare, waveShapeSquareWide })
            for (const int voices : { 2, 3, 4, 5, 7, 8, 9 })
                for (const double blend : { 0.0, 0.35, 1.0 })
                    cases.push_back ({ wave, 0.3, voices, 35.0f, blend, 45, 330.0, 1.0 });

        // Without detune, thresholds at either end, a table's length and one past it, one
        // sample, steps that wrap often, more than a cycle a sample, a factor that moves.
        for (const int wave : { waveShapeSquare, waveShapeSquareWide })
        {
            cases.push_back ({ wave, 0.3, 9, 0.0f, 0.0, 40, 220.0, 1.0 });
            cases.push_back ({ wave, 0.3, 3, 0.0f, 0.0, 40, 220.0, 1.0 });
            cases.push_back ({ wave, 0.0, 9, 35.0f, 0.0, 32, 220.0, 1.0 });
            cases.push_back ({ wave, 0.999, 9, 35.0f, 0.5, 33, 220.0, 1.0 });
            cases.push_back ({ wave, 0.5, 9, 35.0f, 0.0, 1, 220.0, 1.0 });
            cases.push_back ({ wave, 0.5, 6, 20.0f, 0.2, 64, 30000.0, 1.0 });
            cases.push_back ({ wave, 0.5, 9, 35.0f, 0.0, 64, 30000.0, 2.5 });
            cases.push_back ({ wave, 0.5, 5, 35.0f, 0.0, 64, 20000.0, 3.1 });
            cases.push_back ({ wave, 0.4, 9, 35.0f, 0.7, OscillatorUnison::spanCapacity, 500.0, 1.0 });
        }

        return cases;
    }
}

TEST (UnisonSquareChunk, GivesWhatEachSampleGives)
{
    std::mt19937 random (17);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    for (const auto& c : squareChunkCases())
    {
        SCOPED_TRACE (nameOf (c));

        UnisonSettings s = unisonTestSettings (c.wave, c.det, c.voices);

        UnisonSampleContext context;
        context.shape = c.shape;
        context.sampleRate = 48000.0;
        context.detuneBlend = c.blend;

        auto perSample = std::make_unique<OscillatorUnison>();
        perSample->updateFrequencies (s, c.hz, 48000.0, 0, 1);
        for (int i = 0; i < numUnisonSlots; ++i)
            perSample->phases.phase[(size_t) i] = unit (random);
        for (int j = 0; j < 200; ++j)
            perSample->advance (s, 1.0 + 1.0e-3 * (double) (j % 5));

        // A factor that moves through the chunk where the case asks for more than one.
        std::vector<double> factors ((size_t) c.n, c.factor);
        if (c.factor != 1.0)
            for (size_t j = 0; j < factors.size(); ++j)
                factors[j] = j % 4 == 1 ? c.factor : 1.0 - 0.01 * (double) (j % 3);

        auto inOnePass = std::make_unique<OscillatorUnison> (*perSample);
        std::vector<float> sums ((size_t) c.n);
        std::vector<double> steps ((size_t) c.n);
        const bool taken = inOnePass->plainSpanSums (s, context, factors.data(), c.n, sums.data(), steps.data());

        if (! taken)
            continue; // nothing moved: the samples go one at a time, which other tests check

        for (int j = 0; j < c.n; ++j)
        {
            const float sum = perSample->unisonSum (s, context);
            perSample->advance (s, factors[(size_t) j]);
            ASSERT_TRUE (sameBits (sums[(size_t) j], sum)) << "sample " << j << ": " << sums[(size_t) j] << " vs " << sum;
        }

        for (int i = 0; i < unisonSlotCapacity; ++i)
        {
            EXPECT_TRUE (sameBits (inOnePass->phases.phase[(size_t) i], perSample->phases.phase[(size_t) i])) << "slot " << i;
            EXPECT_TRUE (sameBits (inOnePass->phases.currentStep[(size_t) i], perSample->phases.currentStep[(size_t) i]))
                << "slot " << i;
        }
    }
}

// The squares' chunks are taken wherever the processor has the wide kernels.
TEST (UnisonSquareChunk, IsTakenWithWideKernels)
{
    PreparedWaveShape square;
    square.prepare (waveShapeSquare, 0.3);
    if (! unisonShapeValuesWide (square))
        GTEST_SKIP() << "the processor has no AVX";

    UnisonSettings s;
    s.wave = waveShapeSquare;
    s.det = 35.0f;
    s.uni_enable = true;
    s.unisonActive = true;
    s.uni_voices = 8;
    UnisonSampleContext context;
    context.shape = 0.3;
    context.sampleRate = 48000.0;

    OscillatorUnison bank;
    bank.updateFrequencies (s, 330.0, 48000.0, 0, 1);
    std::vector<double> factors (40, 1.0);
    std::vector<float> sums (40);
    std::vector<double> steps (40);
    EXPECT_TRUE (bank.plainSpanSums (s, context, factors.data(), 40, sums.data(), steps.data()));
}
