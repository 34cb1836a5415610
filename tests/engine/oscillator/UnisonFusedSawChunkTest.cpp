// The saws' steady chunks take 2p - 1 in one fused multiply-add where the processor has
// FMA: with and without it, every sum, step and phase a chunk leaves must be what as many
// rounds of unisonSum and advance leave, bit for bit. The cases steer the chunk through
// a full bank and partial rows (steady, so fused), factors that change (not steady),
// phases right at the cycle's edges and chunks either side of the kernel's table.

#include "UnisonTestSettings.h"

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonKernels.h"
#include "SameBits.h"

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
    struct FusedSawCase
    {
        const char* name;
        int wave;
        int voices;
        float det;
        double blend;
        int n;
        double hz;
        bool factorMoves;
        // A phase of voice 0's own slot at the start (negative: as the bank has it).
        double firstPhase;
    };

    const FusedSawCase fusedSawCases[] {
        { "full bank", waveShapeSaw2, 9, 35.0f, 0.0, 64, 220.0, false, -1.0 },
        { "full bank, plain saw, blended", waveShapeSaw, 9, 35.0f, 0.4, 45, 1500.0, false, -1.0 },
        { "full bank, three-voice mix", waveShapeSaw4, 9, 35.0f, 1.0, 33, 440.0, false, -1.0 },
        { "full bank, wrapping nearly every sample", waveShapeSaw2, 9, 35.0f, 0.0, 64, 40000.0, false, -1.0 },
        { "full bank, a table's length", waveShapeSaw2, 9, 35.0f, 0.0, 32, 220.0, false, -1.0 },
        { "full bank, one sample", waveShapeSaw2, 9, 35.0f, 0.0, 1, 220.0, false, -1.0 },
        { "full bank, a whole span", waveShapeSaw2, 9, 35.0f, 0.2, OscillatorUnison::spanCapacity, 220.0, false, -1.0 },
        { "full bank, a phase of 0", waveShapeSaw2, 9, 35.0f, 0.0, 40, 220.0, false, 0.0 },
        { "full bank, a phase just below 1", waveShapeSaw2, 9, 35.0f, 0.0, 40, 220.0, false, std::nextafter (1.0, 0.0) },
        { "full bank, a tiny phase", waveShapeSaw2, 9, 35.0f, 0.0, 40, 1.0e-3, false, 1.0e-300 },
        { "full bank, a phase just below a half", waveShapeSaw2, 9, 35.0f, 0.0, 40, 220.0, false,
          std::nextafter (0.5, 0.0) },
        { "full bank, factor moving", waveShapeSaw2, 9, 35.0f, 0.0, 64, 220.0, true, -1.0 },
        { "partial rows", waveShapeSaw2, 6, 20.0f, 0.0, 64, 220.0, false, -1.0 },
        { "partial rows, five voices", waveShapeSaw, 5, 20.0f, 0.5, 37, 880.0, false, -1.0 },
        { "three detuned voices", waveShapeSaw2, 3, 20.0f, 0.0, 47, 220.0, false, -1.0 },
        { "two voices without detune", waveShapeSaw2, 2, 0.0f, 0.0, 64, 220.0, false, -1.0 },
        { "partial rows, factor moving", waveShapeSaw2, 7, 10.0f, 0.0, 33, 220.0, true, -1.0 },
    };

    UnisonSettings settingsOf (const FusedSawCase& c)
    {
        return unisonTestSettings (c.wave, c.det, c.voices);
    }

    struct ChunkResult
    {
        bool taken = false;
        std::vector<float> sums;
        std::vector<double> steps;
        std::unique_ptr<OscillatorUnison> bank;
    };

    ChunkResult runChunk (const FusedSawCase& c, const OscillatorUnison& start, const std::vector<double>& factors,
                          bool fused)
    {
        const bool before = unisonChunkFusedSaws;
        unisonChunkFusedSaws = fused;

        auto s = settingsOf (c);
        UnisonSampleContext context;
        context.sampleRate = 48000.0;
        context.detuneBlend = c.blend;

        ChunkResult r;
        r.bank = std::make_unique<OscillatorUnison> (start);
        r.sums.resize ((size_t) c.n);
        r.steps.resize ((size_t) c.n);
        r.taken = r.bank->plainSpanSums (s, context, factors.data(), c.n, r.sums.data(), r.steps.data());

        unisonChunkFusedSaws = before;
        return r;
    }
}

TEST (UnisonFusedSawChunk, GivesWhatEachSampleGivesEitherWay)
{
    const bool processorFuses = unisonChunkFusedSaws;
    std::mt19937 random (23);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    for (const auto& c : fusedSawCases)
    {
        SCOPED_TRACE (c.name);
        const auto s = settingsOf (c);

        auto start = std::make_unique<OscillatorUnison>();
        start->updateFrequencies (s, c.hz, 48000.0, 0, 1);
        for (int i = 0; i < numUnisonSlots; ++i)
            start->phases.phase[(size_t) i] = unit (random);
        for (int j = 0; j < 100; ++j)
            start->advance (s, 1.0);
        if (c.firstPhase >= 0.0)
            start->phases.phase[0] = c.firstPhase;

        std::vector<double> factors ((size_t) c.n, 1.0);
        if (c.factorMoves)
            for (size_t j = 0; j < factors.size(); ++j)
                factors[j] = 0.9 + 0.005 * (double) j;

        // The reference: as many samples one at a time.
        UnisonSampleContext context;
        context.sampleRate = 48000.0;
        context.detuneBlend = c.blend;
        auto perSample = std::make_unique<OscillatorUnison> (*start);
        std::vector<float> sums ((size_t) c.n);
        for (int j = 0; j < c.n; ++j)
        {
            sums[(size_t) j] = perSample->unisonSum (s, context);
            perSample->advance (s, factors[(size_t) j]);
        }

        for (const bool fused : { false, true })
        {
            if (fused && ! processorFuses)
                continue; // the processor has no FMA
            SCOPED_TRACE (fused ? "fused" : "not fused");

            const auto r = runChunk (c, *start, factors, fused);
            if (! r.taken)
                continue; // nothing moved: the samples go one at a time

            for (int j = 0; j < c.n; ++j)
                ASSERT_TRUE (sameBits (r.sums[(size_t) j], sums[(size_t) j]))
                    << "sample " << j << ": " << r.sums[(size_t) j] << " vs " << sums[(size_t) j];

            for (int i = 0; i < unisonSlotCapacity; ++i)
            {
                EXPECT_TRUE (sameBits (r.bank->phases.phase[(size_t) i], perSample->phases.phase[(size_t) i]))
                    << "slot " << i;
                EXPECT_TRUE (sameBits (r.bank->phases.currentStep[(size_t) i], perSample->phases.currentStep[(size_t) i]))
                    << "slot " << i;
            }
        }
    }
}

// The fused form of single values: without detune the chunk gives each voice's own value
// as it is, which must have the same bits either way at phases on and just below the
// edge of every binade below 1, and in between.
TEST (UnisonFusedSawChunk, VoiceValuesAtEveryBinade)
{
    if (! unisonChunkFusedSaws)
        GTEST_SKIP() << "the processor has no FMA";

    PreparedWaveShape saw;
    saw.prepare (waveShapeSaw2, 0.0);
    constexpr int n = 3;
    std::mt19937 random (99);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    for (int e = 1; e <= 1000; e += e < 64 ? 1 : 37)
    {
        SCOPED_TRACE (e);
        const double edge = std::ldexp (1.0, -e);
        std::vector<double> phase (unisonSlotCapacity, 0.25), step (unisonSlotCapacity, 0.0),
            current (unisonSlotCapacity, 0.0);
        for (int v = 0; v < maxUnisonVoices; ++v)
        {
            phase[(size_t) v] = v % 3 == 0 ? edge : v % 3 == 1 ? std::nextafter (edge, 0.0) : unit (random) * edge;
            step[(size_t) v] = current[(size_t) v] = 1.0e-3 * unit (random);
        }

        const std::vector<double> factors (n, 1.0);
        std::vector<float> voices[2];
        for (const bool fused : { false, true })
        {
            auto p = phase, c = current;
            UnisonChunkPass pass;
            pass.phase = p.data();
            pass.step = step.data();
            pass.currentStep = c.data();
            pass.count = maxUnisonVoices;
            pass.detuned = false;
            pass.factor = factors.data();
            pass.n = n;
            pass.voiceStride = n;
            pass.largestStep = 1.0e-3;

            const bool before = unisonChunkFusedSaws;
            unisonChunkFusedSaws = fused;
            auto& out = voices[fused ? 1 : 0];
            out.assign ((size_t) (maxUnisonVoices * n), 0.0f);
            const bool taken = unisonChunkVoiceValues (saw, pass, out.data());
            unisonChunkFusedSaws = before;
            ASSERT_TRUE (taken);
        }

        for (size_t i = 0; i < voices[0].size(); ++i)
            ASSERT_TRUE (sameBits (voices[1][i], voices[0][i])) << "value " << i << ": " << voices[1][i] << " vs "
                                                                << voices[0][i];
    }
}
