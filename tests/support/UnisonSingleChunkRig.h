#pragma once

// What the single-oscillator chunk tests share: a chunk's sums, steps and the phase it
// leaves, rendered in one pass or one sample at a time, and their bit-for-bit compare.

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "SameBits.h"

#include <vector>

struct SingleChunk
{
    std::vector<float> sums;
    std::vector<double> steps;
    double phase = 0.0, currentStep = 0.0;
    float after = 0.0f; // the next sample's sum
};

inline void takeChunkEnd (OscillatorUnison& bank, const UnisonSettings& s, const UnisonSampleContext& context,
                          SingleChunk& r)
{
    r.phase = bank.phases.phase[0];
    r.currentStep = bank.phases.currentStep[0];
    r.after = bank.unisonSum (s, context);
}

// The chunk through plainSpanSums, which must take it.
inline SingleChunk chunkInOnePass (OscillatorUnison& bank, const UnisonSettings& s, const UnisonSampleContext& context,
                                   const std::vector<double>& factors)
{
    const int n = (int) factors.size();
    SingleChunk r;
    r.sums.resize ((size_t) n);
    r.steps.resize ((size_t) n);
    EXPECT_TRUE (bank.plainSpanSums (s, context, factors.data(), n, r.sums.data(), r.steps.data()));
    takeChunkEnd (bank, s, context, r);
    return r;
}

// The chunk as rounds of unisonSum and advance.
inline SingleChunk chunkSampleBySample (OscillatorUnison& bank, const UnisonSettings& s,
                                        const UnisonSampleContext& context, const std::vector<double>& factors)
{
    SingleChunk r;
    for (const double f : factors)
    {
        r.sums.push_back (bank.unisonSum (s, context));
        r.steps.push_back (bank.currentStep());
        bank.advance (s, f);
    }
    takeChunkEnd (bank, s, context, r);
    return r;
}

inline void expectSameChunk (const SingleChunk& a, const SingleChunk& b)
{
    for (size_t j = 0; j < a.sums.size(); ++j)
    {
        ASSERT_TRUE (sameBits (a.sums[j], b.sums[j])) << "sample " << j << ": " << a.sums[j] << " vs " << b.sums[j];
        ASSERT_TRUE (sameBits (a.steps[j], b.steps[j])) << "sample " << j;
    }
    EXPECT_TRUE (sameBits (a.phase, b.phase)) << a.phase << " vs " << b.phase;
    EXPECT_TRUE (sameBits (a.currentStep, b.currentStep));
    EXPECT_TRUE (sameBits (a.after, b.after));
}
