// Every factory program, played through the built plug-in as a host plays it,
// stays below full scale on single notes across the keyboard at full velocity.

#include <gtest/gtest.h>

#include "HostedPlugin.h"

#include <cmath>

namespace
{
constexpr int effSetProgram = 2;

struct ProgramNotes
{
    int program;
    double hold;    // seconds the note is held
    double seconds; // length of the render: the hold, the loudest part of the release and more
};

void PrintTo (const ProgramNotes& p, std::ostream* os) { *os << "program " << p.program; }

class ProgramPeak : public ::testing::TestWithParam<ProgramNotes>
{
};

// Drums are short one-shots; the leads swell through a long attack and, for
// "Default HOOVER", are loudest as the pitch dives in the release.
const ProgramNotes programNotes[] = {
    { 0, 0.5, 1.0 }, { 1, 4.0, 6.0 }, { 2, 1.0, 1.6 }, { 3, 0.2, 1.0 }, { 4, 0.2, 1.0 },
    { 5, 0.2, 0.5 }, { 6, 0.2, 0.6 }, { 7, 0.2, 0.5 }, { 8, 0.2, 1.0 }, { 9, 0.2, 0.8 },
};
} // namespace

TEST_P (ProgramPeak, SingleNotesStayBelowFullScale)
{
    const auto& c = GetParam();

    for (const int note : { 48, 60, 72 })
    {
        juce::String error;
        auto hosted = HostedPlugin::load (juce::File (VANTREL_PLUGIN_PATH), 48000.0, 512, error);
        ASSERT_NE (hosted, nullptr) << error;
        hosted->dispatch (effSetProgram, 0, c.program);

        juce::MidiMessageSequence seq;
        seq.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0.01);
        seq.addEvent (juce::MidiMessage::noteOff (1, note), 0.01 + c.hold);
        seq.updateMatchedPairs();
        const auto audio = hosted->render (seq, c.seconds);

        float peak = 0.0f;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const float s = audio.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (s)) << "note " << note << ", channel " << ch << ", sample " << i;
                peak = std::max (peak, std::abs (s));
            }

        EXPECT_GT (peak, 0.01f) << "note " << note << " is (nearly) silent";
        EXPECT_LT (peak, 1.0f) << "note " << note << " peaks at " << juce::Decibels::gainToDecibels (peak) << " dBFS";
    }
}

INSTANTIATE_TEST_SUITE_P (EveryProgram, ProgramPeak, ::testing::ValuesIn (programNotes));
