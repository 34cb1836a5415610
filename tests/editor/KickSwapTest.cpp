// The kick-mode button's exchange of the envelope sets: first entry, switching back,
// automation with and without the window, and loads that must exchange nothing.

#include "EditorTestSupport.h"

#include <thread>

using namespace editortest;

namespace
{
const char* const envelopeSuffixes[] { "env_dl", "env_a", "env_h", "env_d", "env_s", "env_r", "env_hd", "env_ac", "env_rc" };

// Distinct, ordinary envelope settings for all three oscillators.
void setEnvelopes (OpenEditor& e, float scale)
{
    for (int o = 0; o < 3; ++o)
    {
        const auto id = [o] (const char* s) { return makeOscParamId (o, s); };
        const float k = scale * (float) (o + 1);
        e.set (id ("env_dl"), 0.01f * k);
        e.set (id ("env_a"), 0.02f * k);
        e.set (id ("env_h"), 0.03f * k);
        e.set (id ("env_d"), 0.4f * k);
        e.set (id ("env_s"), 0.1f * k);
        e.set (id ("env_r"), 0.5f * k);
        e.set (id ("env_hd"), 2.0f * k);
        e.set (id ("env_ac"), 10.0f * k);
        e.set (id ("env_rc"), -10.0f * k);
    }
}

std::map<juce::String, float> envelopes (OpenEditor& e)
{
    std::map<juce::String, float> values;
    for (int o = 0; o < 3; ++o)
        for (auto* s : envelopeSuffixes)
            values[makeOscParamId (o, s)] = e.raw (makeOscParamId (o, s));
    return values;
}

juce::MemoryBlock savedState (QuillfenAudioProcessor& p)
{
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    return chunk;
}
} // namespace

TEST (KickSwap, FirstEntrySeedsTheKickSetAndEachModeKeepsItsOwn)
{
    OpenEditor e;
    auto& ed = *e.editor;
    WindowMouse mouse (ed);
    setEnvelopes (e, 1.0f);
    const auto normal = envelopes (e);
    const auto button = WindowMouse::centreOf (ed.kickModeButton);

    GestureCounter gestures (*e.processor);
    mouse.click (button);
    ASSERT_EQ (e.raw ("kick_mode"), 1.0f);
    EXPECT_TRUE (e.processor->kickMemory.initialized);

    for (int o = 0; o < 3; ++o)
    {
        const auto id = [o] (const char* s) { return makeOscParamId (o, s); };
        EXPECT_FLOAT_EQ (e.raw (id ("env_d")), 0.0f) << o;
        EXPECT_FLOAT_EQ (e.raw (id ("env_s")), 1.0f) << o;
        EXPECT_FLOAT_EQ (e.raw (id ("env_r")), 0.1f) << o;
        EXPECT_FLOAT_EQ (e.raw (id ("env_hd")), 60.0f) << o;
        EXPECT_FLOAT_EQ (e.raw (id ("env_rc")), 0.0f) << o;
        for (auto* kept : { "env_dl", "env_a", "env_h", "env_ac" })
            EXPECT_EQ (e.raw (id (kept)), normal.at (id (kept))) << id (kept);
    }

    // One gesture for the mode and one for each envelope value written.
    EXPECT_EQ (gestures.begins ("kick_mode"), 1);
    EXPECT_EQ (gestures.begins ("osc2_env_hd"), 1);
    EXPECT_TRUE (gestures.balanced());

    // The kick set as the musician leaves it, then back to normal: exactly as before.
    e.set ("osc2_env_a", 0.3f);
    e.set ("osc3_env_d", 0.05f);
    const auto kick = envelopes (e);
    mouse.click (button);
    EXPECT_EQ (e.raw ("kick_mode"), 0.0f);
    EXPECT_EQ (envelopes (e), normal);

    // Into kick mode again: the kick values as they were left, not the seeds.
    mouse.click (button);
    EXPECT_EQ (envelopes (e), kick);
    EXPECT_TRUE (gestures.balanced());
}

TEST (KickSwap, AutomationSwapsOnlyWhileTheWindowIsOpen)
{
    OpenEditor e;
    setEnvelopes (e, 1.0f);
    const auto normal = envelopes (e);

    // With the window open a host's write, from its own thread, swaps like a click.
    std::thread ([&] { e.set ("kick_mode", 1.0f); }).join();
    runPendingMessages();
    EXPECT_FLOAT_EQ (e.raw ("osc1_env_hd"), 60.0f);
    std::thread ([&] { e.set ("kick_mode", 0.0f); }).join();
    runPendingMessages();
    EXPECT_EQ (envelopes (e), normal);

    // Closed: only "kick_mode" moves. The envelopes stay, and a save files them under
    // the mode now on, in place of that mode's own set.
    e.editor.reset();
    const auto memory = e.processor->kickMemory;
    e.set ("kick_mode", 1.0f);
    runPendingMessages();
    EXPECT_EQ (envelopes (e), normal);
    EXPECT_EQ (e.processor->kickMemory.kick, memory.kick);
    savedState (*e.processor);
    EXPECT_EQ (e.processor->kickMemory.kick, e.processor->captureKickMemory());
    EXPECT_EQ (e.processor->kickMemory.normal, memory.normal);

    // Opening the window exchanges nothing; the next click leaves kick mode from there.
    e.open();
    EXPECT_EQ (envelopes (e), normal);
    WindowMouse mouse (*e.editor);
    mouse.click (WindowMouse::centreOf (e.editor->kickModeButton));
    EXPECT_EQ (e.raw ("kick_mode"), 0.0f);
    EXPECT_EQ (envelopes (e), normal);
}

TEST (KickSwap, StateAndProgramLoadsExchangeNothing)
{
    // A state saved in kick mode with its own two sets.
    OpenEditor source;
    setEnvelopes (source, 1.0f);
    {
        WindowMouse mouse (*source.editor);
        mouse.click (WindowMouse::centreOf (source.editor->kickModeButton));
    }
    setEnvelopes (source, 0.5f);
    const auto chunk = savedState (*source.processor);
    const auto loadedEnvelopes = envelopes (source);
    const auto loadedMemory = source.processor->kickMemory;

    // Into an instance in normal mode with its window open, from the message thread and
    // from a host thread.
    for (const bool fromHostThread : { false, true })
    {
        OpenEditor e;
        setEnvelopes (e, 2.0f);
        ASSERT_EQ (e.raw ("kick_mode"), 0.0f);
        const auto load = [&] { e.processor->setStateInformation (chunk.getData(), (int) chunk.getSize()); };
        if (fromHostThread)
            std::thread (load).join();
        else
            load();
        runPendingMessages();

        EXPECT_EQ (e.raw ("kick_mode"), 1.0f);
        EXPECT_TRUE (e.editor->kickModeButton.getToggleState());
        EXPECT_EQ (envelopes (e), loadedEnvelopes) << fromHostThread;
        EXPECT_EQ (e.processor->kickMemory.normal, loadedMemory.normal);
        EXPECT_EQ (e.processor->kickMemory.kick, loadedMemory.kick);
        EXPECT_FALSE (e.processor->restoringState.load());

        // The loaded sets stand: leaving kick mode brings the loaded normal set.
        WindowMouse mouse (*e.editor);
        mouse.click (WindowMouse::centreOf (e.editor->kickModeButton));
        EXPECT_EQ (e.processor->captureKickMemory(), loadedMemory.normal);
    }

    // A factory program in kick mode: the same as loading it with no window at all.
    OpenEditor withWindow, reference;
    reference.editor.reset();
    setEnvelopes (withWindow, 2.0f);
    setEnvelopes (reference, 2.0f);
    const int kickProgram = 4;
    withWindow.processor->setCurrentProgram (kickProgram);
    reference.processor->setCurrentProgram (kickProgram);
    runPendingMessages();
    ASSERT_EQ (withWindow.raw ("kick_mode"), 1.0f);
    EXPECT_EQ (envelopes (withWindow), envelopes (reference));
    EXPECT_EQ (withWindow.processor->kickMemory.normal, reference.processor->kickMemory.normal);
    EXPECT_EQ (withWindow.processor->kickMemory.kick, reference.processor->kickMemory.kick);
    EXPECT_EQ (withWindow.processor->kickMemory.initialized, reference.processor->kickMemory.initialized);
}
