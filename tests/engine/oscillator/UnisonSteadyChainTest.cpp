// A single oscillator's chunk at a steady pitch adds its one current step in runs of
// eight (then four), taking no wrap where a run ends below 1. With the runs and without
// them, and against as many rounds of unisonSum and advance, a chunk must leave the same
// sums, steps and phase, bit for bit: wraps at every place in a run, a run landing on 1
// exactly, steps of 0, -0, NaN, infinity and several cycles, phases outside the cycle,
// factors that differ in one sample or only in a zero's sign, and both builds.

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "SameBits.h"
#include "UnisonSingleChunkRig.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
    const double inf = std::numeric_limits<double>::infinity();
    const double notANumber = std::numeric_limits<double>::quiet_NaN();

    struct SteadyCase
    {
        const char* name;
        double startPhase;
        double step;          // the bank's step, cycles a sample
        double factor;        // every sample's factor but `odd`'s
        int odd = -1;         // the sample whose factor is oddFactor: -1 none, -2 the last, -3 the one before
        double oddFactor = 0.0;
    };

    // Wraps at place `at` of the first run of eight: the phase reaches 1 at that addition.
    SteadyCase wrapAt (int at)
    {
        return { "a wrap in a run", 1.0 - (at + 0.5) / 64.0, 1.0 / 64.0, 1.0 };
    }

    std::unique_ptr<OscillatorUnison> bankAt (const UnisonSettings& s, const SteadyCase& c)
    {
        auto bank = std::make_unique<OscillatorUnison>();
        bank->updateFrequencies (s, 440.0, 48000.0, 0, 1);
        bank->phases.phase[0] = c.startPhase;
        bank->phases.step[0] = c.step;
        bank->phases.currentStep[0] = c.step;
        return bank;
    }

    SingleChunk inOnePass (const UnisonSettings& s, const UnisonSampleContext& context, const SteadyCase& c,
                           const std::vector<double>& factors, bool steadyRuns, bool wide)
    {
        const bool runsBefore = OscillatorUnison::singleChainSteady, wideBefore = OscillatorUnison::spanPassesWide;
        OscillatorUnison::singleChainSteady = steadyRuns;
        OscillatorUnison::spanPassesWide = wide && wideBefore;

        const auto r = chunkInOnePass (*bankAt (s, c), s, context, factors);

        OscillatorUnison::singleChainSteady = runsBefore;
        OscillatorUnison::spanPassesWide = wideBefore;
        return r;
    }

    SingleChunk sampleBySample (const UnisonSettings& s, const UnisonSampleContext& context, const SteadyCase& c,
                                const std::vector<double>& factors)
    {
        return chunkSampleBySample (*bankAt (s, c), s, context, factors);
    }
}

TEST (UnisonSteadyChain, GivesWhatEachSampleGivesWithRunsAndWithout)
{
    std::vector<SteadyCase> cases {
        { "slow, no wrap", 0.1, 1.0e-3, 1.0 },
        { "a bent pitch", 0.35, 0.0091, 0.943874312681693 },
        { "a run landing on 1", 0.5, 0.0625, 1.0 },
        { "a hair below 1", std::nextafter (1.0, 0.0), 1.0e-17, 1.0 },
        { "several cycles a sample", 0.2, 2.75, 1.0 },
        { "just under a cycle a sample", 0.0, std::nextafter (1.0, 0.0), 1.0 },
        { "standing", 0.4, 0.0, 1.0 },
        { "a negative zero step", 0.4, -0.0, 1.0 },
        { "from a negative zero", -0.0, 0.01, 1.0 },
        { "from below the cycle", -0.3, 0.05, 1.0 },
        { "from past the cycle", 1.5, 0.01, 1.0 },
        { "from NaN", notANumber, 0.01, 1.0 },
        { "from infinity", inf, 0.01, 1.0 },
        { "a NaN step", 0.3, notANumber, 1.0 },
        { "an infinite step", 0.3, inf, 1.0 },
        { "backwards", 0.5, -0.01, 1.0 },
        { "one factor differs", 0.9, 0.03, 1.0, 5, 1.5 },
        { "the last factor differs", 0.9, 0.03, 1.0, -2, 1.5 },
        { "the last factor but one differs", 0.9, 0.03, 1.0, -3, 1.5 },
        { "a zero factor of the other sign", 0.25, 0.02, 0.0, 3, -0.0 },
    };
    for (int at = 0; at < 8; ++at)
        cases.push_back (wrapAt (at));

    const int lengths[] { 1, 2, 4, 5, 8, 9, 12, 13, 63, 64, 65, OscillatorUnison::spanCapacity };
    const int waves[] { waveShapeSaw, waveShapeSquare };

    for (const auto& c : cases)
        for (int n : lengths)
            for (int wave : waves)
                for (bool flip : { false, true })
                {
                    SCOPED_TRACE (std::string (c.name) + ", " + std::to_string (n) + " samples, wave "
                                  + std::to_string (wave) + (flip ? ", flipped" : ""));
                    UnisonSettings s;
                    s.wave = wave;
                    s.pwm = 0.3f;
                    s.hflip = flip;
                    UnisonSampleContext context;
                    context.sampleRate = 48000.0;
                    context.shape = 0.3;

                    std::vector<double> factors ((size_t) n, c.factor);
                    const int odd = c.odd >= 0 ? std::min (c.odd, n - 1) : std::max (n + 1 + c.odd, 0);
                    if (c.odd != -1)
                        factors[(size_t) odd] = c.oddFactor;

                    const auto reference = sampleBySample (s, context, c, factors);
                    for (bool wide : { false, true })
                    {
                        SCOPED_TRACE (wide ? "wide build" : "plain build");
                        expectSameChunk (inOnePass (s, context, c, factors, true, wide), reference);
                        expectSameChunk (inOnePass (s, context, c, factors, false, wide), reference);
                    }
                }
}
