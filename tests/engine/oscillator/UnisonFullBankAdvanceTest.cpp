// A full bank (nine voices, each with its six copies) advances through its own kernel, its
// runs laid out whole. Sample after sample, at steady and moving factors, with a phase or
// step at an edge of the wrap in any run, it must leave every phase and current step as
// the one-at-a-time advance does, bit for bit.

#include "UnisonTestSettings.h"

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

namespace
{
    const double inf = std::numeric_limits<double>::infinity();
    const double notANumber = std::numeric_limits<double>::quiet_NaN();

    struct OddSlot
    {
        const char* name;
        double phase, step;
    };

    bool sameSlots (const std::array<double, unisonSlotCapacity>& a, const std::array<double, unisonSlotCapacity>& b)
    {
        return std::memcmp (a.data(), b.data(), sizeof (double) * unisonSlotCapacity) == 0;
    }
}

TEST (UnisonFullBankAdvance, LeavesWhatTheOneAtATimeAdvanceLeaves)
{
    const OddSlot odd[] {
        { "none", 0.5, 0.01 },
        { "a wrap to exactly 0", 0.75, 0.25 },
        { "just below 1", std::nextafter (1.0, 0.0), 0.0 },
        { "a negative zero", -0.0, -0.0 },
        { "below the cycle", -0.25, 0.01 },
        { "two cycles a sample", 0.3, 2.0 },
        { "a NaN step", 0.3, notANumber },
        { "an infinite phase", inf, 0.01 },
    };
    const double factors[] { 1.0, 0.9438743126816935, 1.0e300, -1.0 };
    const int slots[] { 0, 15, 16, 47, 62, 63 };

    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const auto s = unisonTestSettings (waveShapeSaw2, 35.0f, maxUnisonVoices);

    for (const auto& o : odd)
        for (int slot : slots)
        {
            SCOPED_TRACE (std::string (o.name) + " in slot " + std::to_string (slot));
            auto bank = std::make_unique<OscillatorUnison>();
            bank->updateFrequencies (s, 440.0, 48000.0, 0, 1);
            for (auto& p : bank->phases.phase)
                p = unit (random);
            bank->phases.phase[(size_t) slot] = o.phase;
            bank->phases.step[(size_t) slot] = o.step;

            auto phase = bank->phases.phase;
            auto currentStep = bank->phases.currentStep;

            for (int j = 0; j < 40; ++j)
            {
                const double factor = j < 20 ? factors[0] : factors[(size_t) j % 4];
                bank->advance (s, factor);
                unisonAdvancePhases (phase.data(), bank->phases.step.data(), currentStep.data(), unisonSlotCapacity,
                                     factor, false);
                ASSERT_TRUE (sameSlots (bank->phases.phase, phase)) << "sample " << j;
                ASSERT_TRUE (sameSlots (bank->phases.currentStep, currentStep)) << "sample " << j;
            }
        }
}
