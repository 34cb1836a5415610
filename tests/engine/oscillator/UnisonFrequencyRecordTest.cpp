// The bank leaves its steps standing when a call brings the bytes of the last one
// again, and compares field by field when only other bytes changed. Over a long run
// of calls that change one thing at a time (settings the steps follow and settings
// they do not, the voice's inputs, inputs that give no steps, cleared steps), the
// steps after every call are those a fresh bank works out, or stay as they were.

#include "engine/oscillator/OscillatorUnison.h"
#include "engine/voice/VoiceSettings.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
struct Inputs
{
    OscillatorSettings s;
    double hz = 220.0, rate = 48000.0;
    int stackIndex = 0, stackSize = 1;
};

using Change = void (*) (Inputs&, std::mt19937&);

float pick (std::mt19937& random, std::initializer_list<float> values)
{
    return *(values.begin() + (std::ptrdiff_t) (random() % values.size()));
}
} // namespace

TEST (UnisonFrequencyRecord, StepsAfterEveryCallAreTheFreshOnes)
{
    const std::pair<const char*, Change> changes[] = {
        // What the steps follow.
        { "fine", [] (Inputs& i, std::mt19937& r) { i.s.fine = pick (r, { 0.0f, -0.0f, 7.0f, -33.0f }); } },
        { "coarse", [] (Inputs& i, std::mt19937& r) { i.s.coarse = (int) (r() % 5) - 2; } },
        { "det", [] (Inputs& i, std::mt19937& r) { i.s.det = pick (r, { 0.0f, 25.0f, 100.0f }); } },
        { "uni_voices", [] (Inputs& i, std::mt19937& r) { i.s.uni_voices = 1 + (int) (r() % 8); } },
        { "uni_detune", [] (Inputs& i, std::mt19937& r) { i.s.uni_detune = pick (r, { 0.0f, 12.5f, 60.0f }); } },
        { "uni_pitch", [] (Inputs& i, std::mt19937& r) { i.s.uni_pitch = pick (r, { 0.0f, 0.5f, -7.0f }); } },
        { "unison on/off", [] (Inputs& i, std::mt19937&) { i.s.unisonActive = ! i.s.unisonActive; } },
        { "step mode", [] (Inputs& i, std::mt19937&) { i.s.uniStepMode = ! i.s.uniStepMode; } },
        { "wave", [] (Inputs& i, std::mt19937& r) { i.s.wave = r() % 2 == 0 ? waveShapeNoise : waveShapeSaw2; } },
        { "frequency", [] (Inputs& i, std::mt19937& r) { i.hz = pick (r, { 110.0f, 220.0f, 221.5f }); } },
        { "rate", [] (Inputs& i, std::mt19937& r) { i.rate = r() % 2 == 0 ? 44100.0 : 48000.0; } },
        { "stack", [] (Inputs& i, std::mt19937& r) { i.stackSize = 1 + (int) (r() % 4); i.stackIndex = (int) (r() % (unsigned) i.stackSize); } },
        // Settings beside them that the steps do not follow, in the compared bytes and past them.
        { "truephase", [] (Inputs& i, std::mt19937&) { i.s.truephase = ! i.s.truephase; } },
        { "detvoices", [] (Inputs& i, std::mt19937&) { i.s.detvoices = ! i.s.detvoices; } },
        { "phase", [] (Inputs& i, std::mt19937& r) { i.s.phase = pick (r, { 0.0f, 0.25f }); } },
        { "pwm", [] (Inputs& i, std::mt19937& r) { i.s.pwm = pick (r, { 0.0f, 0.4f }); } },
        { "uni_volume", [] (Inputs& i, std::mt19937& r) { i.s.uni_volume = pick (r, { 1.0f, 0.3f }); } },
        { "level", [] (Inputs& i, std::mt19937& r) { i.s.level = pick (r, { 1.0f, 0.5f }); } },
    };

    std::mt19937 random (20261216);
    Inputs in;
    in.s.unisonActive = true;
    in.s.uni_voices = 3;
    in.s.uni_detune = 20.0f;
    in.s.det = 10.0f;

    OscillatorUnison bank;
    bank.updateFrequencies (in.s, in.hz, in.rate, in.stackIndex, in.stackSize);

    for (int call = 0; call < 2000; ++call)
    {
        const auto& [name, change] = changes[random() % std::size (changes)];
        SCOPED_TRACE (testing::Message() << "call " << call << ": " << name);
        change (in, random);

        const int event = (int) (random() % 8);
        if (event == 0)
            bank.clearSteps();
        else if (event == 1)
            bank.advance (in.s, 1.0);

        // Now and then inputs that give no steps: they leave the steps as they were.
        if (event == 2)
        {
            const auto held = bank.phases;
            bank.updateFrequencies (in.s, in.hz, 0.0, in.stackIndex, in.stackSize);
            EXPECT_EQ (bank.phases.step, held.step);
            bank.updateFrequencies (in.s, -in.hz, in.rate, in.stackIndex, in.stackSize);
            EXPECT_EQ (bank.phases.step, held.step);
        }

        bank.updateFrequencies (in.s, in.hz, in.rate, in.stackIndex, in.stackSize);
        OscillatorUnison fresh;
        fresh.updateFrequencies (in.s, in.hz, in.rate, in.stackIndex, in.stackSize);
        ASSERT_EQ (bank.phases.step, fresh.phases.step);
        ASSERT_EQ (bank.phases.noiseStep, fresh.phases.noiseStep);
    }
}
