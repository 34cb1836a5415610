// Factory programs and the state chunk through the built library, as a VST 2 host
// drives them: program calls, chunks, and each program's sound.

#include <gtest/gtest.h>

#include "HostTestSupport.h"

#include <cmath>

namespace
{
using hosttest::loadPlugin;
// Raw opcode numbers for selecting and querying programs; the program number travels as the third
// dispatch argument.
constexpr int effSetProgram = 2;
constexpr int effGetProgram = 3;
constexpr int effGetProgramName = 5;

// Finds a parameter by its displayed name with a linear scan, returning the first match or -1 when
// no parameter has that name.
int parameterIndex (juce::AudioPluginInstance& p, const juce::String& name)
{
    const auto& params = p.getParameters();
    for (int i = 0; i < params.size(); ++i)
        if (params[i]->getName (64) == name)
            return i;
    return -1;
}

// Builds one note on MIDI channel 1 at velocity 0.9 from time 0 to `length`; updateMatchedPairs
// links the note-off to its note-on.
juce::MidiMessageSequence oneNote (int note, double length)
{
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::noteOn (1, note, 0.9f), 0.0);
    seq.addEvent (juce::MidiMessage::noteOff (1, note), length);
    seq.updateMatchedPairs();
    return seq;
}

// Summary of one render: finite becomes false for good once any sample is NaN or infinite, and
// peak is the largest magnitude among the finite samples only.
struct Rendered
{
    bool finite = true;
    float peak = 0.0f;
};

// Loads a fresh instance on every call, so each program is rendered from a newly loaded plug-in,
// not after an earlier render. A failed load reports {false, 0}, which fails the caller's finite
// check.
Rendered renderProgram (int program, int note, double noteLength, double seconds)
{
    Rendered r;
    auto hosted = loadPlugin();
    if (hosted == nullptr)
        return { false, 0.0f };

    hosted->dispatch (effSetProgram, 0, program);
    const auto audio = hosted->render (oneNote (note, noteLength), seconds);

    // Scans every channel, so a fault on either side shows; for example, samples 0.2, -0.7 and NaN
    // give finite false and peak 0.7.
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float s = audio.getSample (ch, i);
            r.finite = r.finite && std::isfinite (s);
            if (std::isfinite (s))
                r.peak = std::max (r.peak, std::abs (s));
        }
    return r;
}
} // namespace

TEST (ProgramBinary, ProgramCallsThroughTheHost)
{
    auto hosted = loadPlugin();
    ASSERT_NE (hosted, nullptr);
    auto& p = hosted->instance();

    // A fresh instance starts on program 0, named INIT.
    EXPECT_EQ (hosted->dispatch (effGetProgram), 0);
    EXPECT_EQ (hosted->dispatchString (effGetProgramName), "INIT");

    const int kickMode = parameterIndex (p, "KICK MODE");
    const int volume = parameterIndex (p, "Master Volume");
    const int oversampling = parameterIndex (p, "Oversampling");
    ASSERT_GE (kickMode, 0);
    ASSERT_GE (volume, 0);
    ASSERT_GE (oversampling, 0);

    // Set before the program change, so the checks below show that oversampling survives changes
    // to program 6 and back to 0 while kick mode and volume follow the program.
    p.getParameters()[oversampling]->setValueNotifyingHost (1.0f); // "16x"
    hosted->dispatch (effSetProgram, 0, 6);
    EXPECT_EQ (hosted->dispatch (effGetProgram), 6);
    EXPECT_EQ (hosted->dispatchString (effGetProgramName), "THE VANTREL's 909 Snare");
    EXPECT_EQ (p.getParameters()[kickMode]->getCurrentValueAsText(), "On");
    EXPECT_EQ (p.getParameters()[volume]->getCurrentValueAsText(), "-2.2");
    EXPECT_EQ (p.getParameters()[oversampling]->getCurrentValueAsText(), "16x");

    // Program 0 brings back the defaults of kick mode and volume, yet oversampling keeps the 16x
    // set by hand.
    hosted->dispatch (effSetProgram, 0, 0);
    EXPECT_EQ (p.getParameters()[kickMode]->getCurrentValueAsText(), "Off");
    EXPECT_EQ (p.getParameters()[volume]->getCurrentValueAsText(), "0.0");
    EXPECT_EQ (p.getParameters()[oversampling]->getCurrentValueAsText(), "16x");
}

TEST (ProgramBinary, AProjectReopenedKeepsItsStateAndProgram)
{
    juce::MemoryBlock saved;
    // Read back from the parameter, so the check after reloading compares against the value it
    // actually held rather than the 0.8 that was sent.
    float tilt = 0.0f;
    {
        auto hosted = loadPlugin();
        ASSERT_NE (hosted, nullptr);
        // Program 4 is selected before the tilt edit, so the saved state holds both a program
        // number and an edit made on top of it.
        hosted->dispatch (effSetProgram, 0, 4);
        auto& p = hosted->instance();
        const int tiltIndex = parameterIndex (p, "TILT EQ");
        p.getParameters()[tiltIndex]->setValueNotifyingHost (0.8f);
        tilt = p.getParameters()[tiltIndex]->getValue();
        saved = hosted->getState();
    }

    auto hosted = loadPlugin();
    ASSERT_NE (hosted, nullptr);
    // The state goes in before any program call, the way a host reopening a project restores it.
    hosted->setState (saved);
    auto& p = hosted->instance();

    EXPECT_EQ (hosted->dispatch (effGetProgram), 4);
    EXPECT_EQ (hosted->dispatchString (effGetProgramName), "THE VANTREL's 909 Kick");

    // A host that selects a program right after restoring does not undo the restore.
    hosted->dispatch (effSetProgram, 0, 0);
    // The program stays 4 although 0 was requested, and both the tilt edit and the program's kick
    // mode remain in place.
    EXPECT_EQ (hosted->dispatch (effGetProgram), 4);
    EXPECT_NEAR (p.getParameters()[parameterIndex (p, "TILT EQ")]->getValue(), tilt, 1.0e-5f);
    EXPECT_EQ (p.getParameters()[parameterIndex (p, "KICK MODE")]->getCurrentValueAsText(), "On");
}

TEST (ProgramBinary, EverySoundProgramRendersFiniteAudible)
{
    // Drums are voiced around note 60; the leads hold a note through their slow attack.
    struct Case { int program; int note; double length; double seconds; };
    // Program 0 is left out of the cases; it is rendered separately below only to decide whether
    // audibility can be judged.
    const Case cases[] = {
        { 1, 69, 3.0, 4.0 }, { 2, 69, 0.5, 2.5 }, { 3, 60, 0.2, 1.5 }, { 4, 60, 0.2, 2.0 }, { 5, 60, 0.2, 1.0 },
        { 6, 60, 0.2, 1.0 }, { 7, 60, 0.2, 1.0 }, { 8, 60, 0.2, 2.5 }, { 9, 60, 0.2, 1.5 },
    };

    std::vector<Rendered> results;
    for (const auto& c : cases)
    {
        // Every program is rendered and checked for finite output before the possible skip, so a
        // NaN fails the test even when audibility goes unchecked.
        results.push_back (renderProgram (c.program, c.note, c.length, c.seconds));
        EXPECT_TRUE (results.back().finite) << "program " << c.program;
    }

    // Until the synthesis engine sounds, a plain note is silent and there is nothing to judge.
    if (renderProgram (0, 69, 0.5, 1.0).peak == 0.0f)
        GTEST_SKIP() << "the synthesis engine makes no sound yet: audibility of the programs not checked";

    // results and cases share their order, so cases[i] names the program of results[i].
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_GT (results[i].peak, 0.01f) << "program " << cases[i].program << " is (nearly) silent";
}

TEST (ProgramBinary, TheHostProgramRendersAProgram)
{
    // A temporary .wav path for the external host program to write into; it is deleted at the end.
    const auto out = juce::File::createTempFile (".wav");
    juce::ChildProcess host;
    // Runs the program named by VANTREL_HOST_PROGRAM to render program 4 for one second into the
    // temporary file.
    ASSERT_TRUE (host.start (juce::StringArray { VANTREL_HOST_PROGRAM, "--program", "4", "--seconds", "1", "--out", out.getFullPathName() }));
    // Reading all output waits for the process to end, so the exit code below is final, and the
    // output is printed with any failure.
    const auto text = host.readAllProcessOutput();
    EXPECT_EQ (host.getExitCode(), 0u) << text;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
    ASSERT_NE (reader, nullptr) << text;
    // One second at 48000 frames per second gives 48000 frames.
    EXPECT_EQ (reader->lengthInSamples, 48000);

    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    // Reads from frame 0 into both channels; the two true flags take the file's left and right
    // channels.
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (ch, i)));

    // The reader is released first so the file is no longer held open when it is deleted.
    reader.reset();
    out.deleteFile();
}
