// The built plug-in library, loaded through the framework's VST 2 hosting as a
// host would load it.

#include <gtest/gtest.h>

#include "HostTestSupport.h"

#include <cmath>

namespace
{
using hosttest::allFinite;
using hosttest::loadPlugin;

// Standard VST 2 opcodes, by number, so that the test does not depend on the shim.
constexpr int effGetEffectName = 45;
constexpr int effGetVendorString = 47;
constexpr int effGetProductString = 48;
constexpr int effGetVendorVersion = 49;
constexpr int effGetPlugCategory = 35;
constexpr int kPlugCategSynth = 2;

} // namespace

// Checks the identity a host sees twice over: the strings and numbers answered through raw
// dispatcher calls, and the description and bus layout read through the hosted instance.
TEST (PluginBinary, Identity)
{
    auto hosted = loadPlugin();
    ASSERT_NE (hosted, nullptr);
    auto& p = hosted->instance();
    const auto& d = hosted->description();

    EXPECT_EQ (hosted->dispatchString (effGetEffectName), "THE VANTREL");
    EXPECT_EQ (hosted->dispatchString (effGetProductString), "THE VANTREL");
    EXPECT_EQ (hosted->dispatchString (effGetVendorString), "THE RAVELMOOR");
    EXPECT_EQ (hosted->dispatch (effGetVendorVersion), 66048);
    EXPECT_EQ (hosted->dispatch (effGetPlugCategory), kPlugCategSynth);
    // The unique ID packs four characters into 32 bits with the first in the top byte, so 'p'
    // fills bits 24 to 31 and 't' bits 0 to 7.
    EXPECT_EQ (d.uniqueId, ('p' << 24) | ('V' << 16) | ('n' << 8) | 't');
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.version, "1.2.0.0");
    // No audio inputs and a stereo pair out, consistent with the synth category checked above.
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
}

TEST (PluginBinary, ProgramsAndParameters)
{
    auto hosted = loadPlugin();
    ASSERT_NE (hosted, nullptr);
    auto& p = hosted->instance();

    const char* programs[] = { "INIT", "Default HOOVER", "Default HOOVER short", "THE VANTREL's 909 Clap",
                               "THE VANTREL's 909 Kick", "THE VANTREL's 909 Rim", "THE VANTREL's 909 Snare",
                               "THE VANTREL's Hihat", "THE VANTREL's Splash", "THE VANTREL's Tom" };
    // The count is asserted first so that the loop never asks for a program name beyond the last
    // one.
    ASSERT_EQ (p.getNumPrograms(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (p.getProgramName (i), programs[i]) << "program " << i;

    const auto& params = p.getParameters();
    // Asserted before the spot checks so that indices up to 328 can be read without running off
    // the list.
    ASSERT_EQ (params.size(), 329);

    // Spot checks of the layout order, by the names the host shows.
    struct Case { int index; const char* name; const char* text; };
    const Case cases[] = {
        { 0, "Oversampling", "Off" },
        { 1, "Master Volume", "0.0" },
        { 15, "KICK MODE", "Off" },
        { 16, "OSC1 EQ1 FREQUENCY", "50.0" },
        { 28, "Global EQ1 Offset", "50.0" },
        { 32, "OSC1 Wave", "Saw 2" },
        { 126, "OSC3 Wave", "Saw 2" },
        { 173, "Unison Enable", "Off" },
        { 176, "Unison Voices", "1" },
        { 210, "Global EQ1 Post", "Off" },
        { 225, "OSC1 EQ2 FREQUENCY", "50.0" },
        { 266, "Global EQ3 Post", "Off" },
        { 305, "OSC1 EQ1 SLOPE", "12 dB" },
        { 314, "Global EQ1 Slope", "12 dB" },
        { 328, "FM MIX", "100" },
    };
    for (const auto& c : cases)
    {
        // Names are fetched with a 64-character limit, long enough that none of the expected names
        // is cut short.
        EXPECT_EQ (params[c.index]->getName (64), c.name) << "index " << c.index;
        // The text is each parameter's initial value as displayed, so every case also pins the
        // default and its formatting, such as one decimal place for volume or "12 dB" for slopes.
        EXPECT_EQ (params[c.index]->getCurrentValueAsText(), c.text) << "index " << c.index;
    }
}

TEST (PluginBinary, PlaysAndKeepsItsStateAcrossReload)
{
    // Declared outside the block so the saved state outlives the first instance, which is
    // destroyed at the closing brace before the second one is loaded.
    juce::MemoryBlock saved;
    {
        auto hosted = loadPlugin();
        ASSERT_NE (hosted, nullptr);
        auto& p = hosted->instance();
        // setValueNotifyingHost takes a normalised value in 0..1, so 0.5 is the middle of the
        // parameter's range, not 0.5 dB.
        p.getParameters()[1]->setValueNotifyingHost (0.5f);   // master volume
        p.getParameters()[200]->setValueNotifyingHost (0.25f); // tilt

        // Rendering between the edits and the save means the state comes from an instance that has
        // processed audio, not one fresh from loading.
        const auto audio = hosted->render (makeDemoPhrase(), 1.0);
        EXPECT_EQ (audio.getNumSamples(), 48000);
        EXPECT_TRUE (allFinite (audio));
        saved = hosted->getState();
        // Only checks that the state is more than a few bytes; its content is judged by the reload
        // below.
        EXPECT_GT (saved.getSize(), (size_t) 8);
    }

    auto hosted = loadPlugin();
    ASSERT_NE (hosted, nullptr);
    // The state is restored before any parameter is read, so the values below come from the saved
    // chunk.
    hosted->setState (saved);
    auto& p = hosted->instance();
    // A tolerance of 1e-4 allows the value to come back through the state not bit for bit.
    EXPECT_NEAR (p.getParameters()[1]->getValue(), 0.5f, 1e-4);
    EXPECT_NEAR (p.getParameters()[200]->getValue(), 0.25f, 1e-4);
}
