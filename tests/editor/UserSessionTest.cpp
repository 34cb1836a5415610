// A musician's session with the window: every kind of control worked with the mouse
// through the window's own event path, watching the parameters, what the host is told
// and the status line.

#include "EditorTestSupport.h"

using namespace editortest;

TEST (UserSession, EveryKindOfControlThroughTheMouse)
{
    juce::uint32 now = 100000;
    OpenEditor e;
    auto& ed = *e.editor;
    ed.seams.now = [&now] { return now; };
    auto& osc1 = ed.oscPanels[0];
    GestureCounter gestures (*e.processor);
    WindowMouse mouse (ed);

    // A cycle button, left then right: Off -> On -> Off, one gesture each.
    const auto dig = WindowMouse::centreOf (osc1.digButton);
    mouse.click (dig);
    EXPECT_EQ (e.raw ("osc1_dig"), 1.0f);
    EXPECT_TRUE (osc1.digButton.getToggleState());
    EXPECT_TRUE (statusLine (ed).startsWith (e.param ("osc1_dig").getName (256) + " ")) << statusLine (ed);
    mouse.click (dig, true);
    EXPECT_EQ (e.raw ("osc1_dig"), 0.0f);
    EXPECT_FALSE (osc1.digButton.getToggleState());
    EXPECT_EQ (gestures.begins ("osc1_dig"), 2);

    // A toggle.
    mouse.click (WindowMouse::centreOf (osc1.invertButton));
    EXPECT_EQ (e.raw ("osc1_invert"), 1.0f);
    EXPECT_EQ (gestures.begins ("osc1_invert"), 1);
    EXPECT_EQ (statusLine (ed), "OSC1 Invert On");

    // A fader drag: one gesture however many moves.
    const auto pwm = WindowMouse::centreOf (osc1.pwmFader);
    mouse.down (pwm);
    for (int dx = 3; dx <= 30; dx += 3)
        mouse.drag (pwm + juce::Point<int> (dx, 0));
    mouse.up();
    const auto pwmValue = e.raw ("osc1_pwm");
    EXPECT_GT (pwmValue, 0.0f);
    EXPECT_EQ (gestures.begins ("osc1_pwm"), 1);
    EXPECT_EQ (statusLine (ed), "OSC1 PWM DEPTH " + e.param ("osc1_pwm").getCurrentValueAsText());

    // A fine drag on a two-faced knob edits its second parameter and names it meanwhile.
    const auto attack = WindowMouse::centreOf (osc1.attackKnob);
    const auto attackTime = e.raw ("osc1_env_a");
    mouse.down (attack, true);
    EXPECT_TRUE (statusLine (ed).startsWith ("OSC1 ATTACK CURVE ")) << statusLine (ed);
    mouse.drag (attack + juce::Point<int> (0, -6));
    mouse.drag (attack + juce::Point<int> (0, -12));
    mouse.up();
    EXPECT_FLOAT_EQ (e.raw ("osc1_env_ac"), 12.0f);
    EXPECT_EQ (e.raw ("osc1_env_a"), attackTime);
    EXPECT_EQ (gestures.begins ("osc1_env_ac"), 1);
    EXPECT_EQ (gestures.begins ("osc1_env_a"), 0);
    EXPECT_TRUE (statusLine (ed).startsWith ("OSC1 ENV ATTACK ")) << statusLine (ed);

    // A page button: the equaliser strip now edits band 2, and its fader says so.
    mouse.click (WindowMouse::centreOf (ed.eqPanels[0].eqPageButton));
    EXPECT_EQ (ed.eqPage[0], 1);
    mouse.move (WindowMouse::centreOf (ed.eqPanels[0].eqGainFader));
    EXPECT_EQ (statusLine (ed), "OSC1 EQ2 GAIN " + e.param ("eq1_2_gain").getCurrentValueAsText());

    // The back view opens over everything and closes with a click on it; the line stays.
    const auto lineBefore = statusLine (ed);
    mouse.click (WindowMouse::centreOf (ed.backViewArea));
    EXPECT_TRUE (ed.isBackViewOpen());
    mouse.move ({ 200, 200 });
    EXPECT_EQ (statusLine (ed), lineBefore);
    mouse.click ({ 200, 200 });
    EXPECT_FALSE (ed.isBackViewOpen());

    // Panic: the request for the audio thread and the confirmation while hovered.
    mouse.click (WindowMouse::centreOf (ed.panicButton));
    EXPECT_TRUE (e.processor->panicRequested.load());
    EXPECT_EQ (statusLine (ed), "PANIC! ALL VOICES STOPPED");
    now += 1500;
    EXPECT_NE (statusLine (ed), "PANIC! ALL VOICES STOPPED");

    EXPECT_TRUE (gestures.balanced());
}

TEST (UserSession, TheLfoSectionOnLfo2EditsLfo2)
{
    OpenEditor e;
    auto& ed = *e.editor;
    auto& p = ed.oscPanels[1];
    GestureCounter gestures (*e.processor);
    WindowMouse mouse (ed);
    const auto page = WindowMouse::centreOf (p.lfoPageButton);

    mouse.click (page);
    ASSERT_EQ (p.lfoPage, 1);
    EXPECT_EQ (e.processor->getEditorViewState().lfo[1], 1);

    // The envelope knob: its decay by a plain drag, its attack by a fine drag.
    const auto knob = WindowMouse::centreOf (p.lfoEnvelopeKnob);
    mouse.down (knob, true);
    EXPECT_TRUE (statusLine (ed).startsWith ("OSC2 LFO2 ATTACK ")) << statusLine (ed);
    EXPECT_EQ (ed.hoverParamIds[&p.lfoEnvelopeKnob], "osc2_lfo2att");
    mouse.drag (knob + juce::Point<int> (0, -4));
    mouse.up();
    EXPECT_GT (e.raw ("osc2_lfo2att"), 0.0f);
    EXPECT_EQ (e.raw ("osc2_lfo1att"), 0.0f);
    EXPECT_EQ (ed.hoverParamIds[&p.lfoEnvelopeKnob], "osc2_lfo2decay");

    // An amount fader, dragged up.
    auto& pitch = p.lfoAmountFaders[5];
    const auto before = e.raw ("osc2_lfo2pitch");
    mouse.down (WindowMouse::centreOf (pitch));
    mouse.drag (WindowMouse::centreOf (pitch) + juce::Point<int> (0, -10));
    mouse.up();
    EXPECT_NE (e.raw ("osc2_lfo2pitch"), before);
    EXPECT_EQ (gestures.begins ("osc2_lfo2pitch"), 1);
    EXPECT_EQ (gestures.begins ("osc2_lfo1pitch"), 0);

    // Twice on the page button: back on LFO1, and the stored view as it was.
    mouse.click (page);
    EXPECT_EQ (p.lfoPage, 0);
    EXPECT_EQ (e.processor->getEditorViewState().lfo[1], 0);
    EXPECT_EQ (ed.hoverParamIds[&pitch], "osc2_lfo1pitch");
    EXPECT_TRUE (gestures.balanced());
}
