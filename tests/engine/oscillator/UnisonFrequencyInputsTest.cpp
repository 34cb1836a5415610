// Every span hands the bank its frequency inputs again. Inputs that are the kept
// ones, or that give no steps at all (no rate, a frequency that is not above 0 or
// not finite), leave the steps standing, and the kept inputs still stand afterwards.

#include "engine/oscillator/OscillatorUnison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct FrequencyCall
{
    const char* name;
    double hz, rate;
};

UnisonSettings detunedBank()
{
    UnisonSettings s;
    s.uni_enable = true;
    s.unisonActive = true;
    s.uni_voices = 5;
    s.uni_detune = 35.0f;
    s.det = 45.0f;
    s.fine = 12.0f;
    return s;
}
} // namespace

TEST (UnisonFrequencyInputs, CallsThatChangeNothingLeaveTheKeptInputsStanding)
{
    constexpr double hz = 330.0, rate = 48000.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const FrequencyCall calls[] = {
        { "the kept inputs", hz, rate },  { "no rate", hz, 0.0 },     { "a rate that is NaN", hz, nan },
        { "a frequency of 0", 0.0, rate }, { "a negative one", -hz, rate }, { "a NaN one", nan, rate },
        { "an infinite one", inf, rate },
    };
    const auto s = detunedBank();

    OscillatorUnison fresh;
    fresh.updateFrequencies (s, hz, rate, 1, 3);

    for (const auto& call : calls)
    {
        SCOPED_TRACE (call.name);
        OscillatorUnison bank;
        bank.updateFrequencies (s, hz, rate, 1, 3);
        bank.advance (s, 1.0);

        bank.updateFrequencies (s, call.hz, call.rate, 1, 3);
        EXPECT_EQ (bank.phases.step, fresh.phases.step);
        EXPECT_EQ (bank.phases.noiseStep, fresh.phases.noiseStep);

        // The kept inputs stand: the same call again leaves the steps, and a change
        // of one input still reaches them.
        bank.advance (s, 1.0);
        bank.updateFrequencies (s, hz, rate, 1, 3);
        EXPECT_EQ (bank.phases.step, fresh.phases.step);

        bank.updateFrequencies (s, hz * 2.0, rate, 1, 3);
        OscillatorUnison octave;
        octave.updateFrequencies (s, hz * 2.0, rate, 1, 3);
        EXPECT_EQ (bank.phases.step, octave.phases.step);
    }
}
