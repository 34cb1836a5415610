// A single oscillator's chunk (plainSpanSums) chains its phases four samples at a time,
// taking a wrap nowhere where the fourth phase ends below 1. Wraps at every place in a
// group, steps that go back after one, and phases or factors that leave the cycle must
// still give what each sample gives, bit for bit.

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "SameBits.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
    struct ChainCase
    {
        const char* name;
        double startPhase;
        double step;                              // the bank's step, in cycles
        std::vector<double> (*factors) (int n);   // each sample's factor
    };

    std::vector<double> steady (int n) { return std::vector<double> ((size_t) n, 1.0); }

    // Forward past 1 in a group's first samples, then back below it by its last.
    std::vector<double> forwardThenBack (int n)
    {
        std::vector<double> f ((size_t) n);
        for (int j = 0; j < n; ++j)
            f[(size_t) j] = j % 4 < 2 ? 1.0 : -1.5;
        return f;
    }

    std::vector<double> withNaN (int n)
    {
        auto f = steady (n);
        f[(size_t) n / 2] = std::numeric_limits<double>::quiet_NaN();
        return f;
    }

    std::vector<double> withInfinity (int n)
    {
        auto f = steady (n);
        f[(size_t) n / 3] = std::numeric_limits<double>::infinity();
        return f;
    }

    std::vector<double> stillThenMoving (int n)
    {
        std::vector<double> f ((size_t) n);
        for (int j = 0; j < n; ++j)
            f[(size_t) j] = j < n / 2 ? 0.0 : 3.0;
        return f;
    }
}

TEST (UnisonSingleChain, GivesWhatEachSampleGives)
{
    const ChainCase cases[] {
        { "slow, no wrap", 0.1, 1.0e-3, steady },
        { "a wrap at each place in a group", 0.9, 0.0625, steady },
        { "landing on exactly 1", 0.5, 0.125, steady },
        { "a hair below 1", std::nextafter (1.0, 0.0), 1.0e-9, steady },
        { "from a negative zero", -0.0, 0.01, steady },
        { "past 1 and back inside a group", 0.7, 0.1, forwardThenBack },
        { "a NaN factor", 0.3, 0.02, withNaN },
        { "an infinite factor", 0.3, 0.02, withInfinity },
        { "standing, then several cycles a sample", 0.4, 0.3, stillThenMoving },
        { "backwards", 0.5, -0.01, steady },
    };
    const int lengths[] { 1, 3, 4, 5, 8, 63, 64, 65, OscillatorUnison::spanCapacity };

    for (const auto& c : cases)
        for (int n : lengths)
        {
            SCOPED_TRACE (std::string (c.name) + ", " + std::to_string (n) + " samples");
            UnisonSettings s;
            s.wave = waveShapeSaw;
            UnisonSampleContext context;
            context.sampleRate = 48000.0;

            auto perSample = std::make_unique<OscillatorUnison>();
            perSample->updateFrequencies (s, 440.0, 48000.0, 0, 1);
            perSample->phases.phase[0] = c.startPhase;
            perSample->phases.step[0] = c.step;
            perSample->phases.currentStep[0] = c.step;
            auto inOnePass = std::make_unique<OscillatorUnison> (*perSample);

            const auto factors = c.factors (n);
            std::vector<float> sums ((size_t) n);
            std::vector<double> steps ((size_t) n);
            ASSERT_TRUE (inOnePass->plainSpanSums (s, context, factors.data(), n, sums.data(), steps.data()));

            for (int j = 0; j < n; ++j)
            {
                const float sum = perSample->unisonSum (s, context);
                const double step = perSample->currentStep();
                perSample->advance (s, factors[(size_t) j]);
                ASSERT_TRUE (sameBits (sums[(size_t) j], sum)) << "sample " << j << ": " << sums[(size_t) j] << " vs " << sum;
                ASSERT_TRUE (sameBits (steps[(size_t) j], step)) << "sample " << j;
            }

            EXPECT_TRUE (sameBits (inOnePass->phases.phase[0], perSample->phases.phase[0]))
                << inOnePass->phases.phase[0] << " vs " << perSample->phases.phase[0];
            EXPECT_TRUE (sameBits (inOnePass->phases.currentStep[0], perSample->phases.currentStep[0]));
            EXPECT_TRUE (sameBits (inOnePass->unisonSum (s, context), perSample->unisonSum (s, context)));
        }
}
