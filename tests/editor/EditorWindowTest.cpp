// The window on a display, driven by a mouse through the framework's own event path.

#include "EditorTestSupport.h"

using namespace editortest;

TEST (EditorWindow, DraggingAFaderMovesItsParameterInOneGesture)
{
    OpenEditor e;
    auto& ed = *e.editor;
    GestureCounter gestures (*e.processor);
    WindowMouse mouse (ed);

    auto& fader = ed.oscPanels[0].pwmFader;
    const auto start = WindowMouse::centreOf (fader);
    const auto before = e.raw ("osc1_pwm");
    mouse.down (start);
    // Ten drag steps of 4 px to the right inside one press, which must make exactly one gesture on
    // "osc1_pwm".
    for (int dx = 4; dx <= 40; dx += 4)
        mouse.drag (start + juce::Point<int> (dx, 0));
    mouse.up();

    EXPECT_GT (e.raw ("osc1_pwm"), before);
    EXPECT_EQ (gestures.begins ("osc1_pwm"), 1);
    EXPECT_EQ (gestures.ends ("osc1_pwm"), 1);
}

TEST (EditorWindow, ClicksOnPageButtonsAndTheBackView)
{
    OpenEditor e;
    auto& ed = *e.editor;
    WindowMouse mouse (ed);

    // With the second argument true the click steps back, so page 0 wraps to 2; the plain click
    // after it steps forward to 0.
    mouse.click (WindowMouse::centreOf (ed.eqPanels[1].eqPageButton), true);
    EXPECT_EQ (ed.eqPage[1], 2);
    mouse.click (WindowMouse::centreOf (ed.eqPanels[1].eqPageButton));
    EXPECT_EQ (ed.eqPage[1], 0);
    mouse.click (WindowMouse::centreOf (ed.oscPanels[1].lfoPageButton));
    EXPECT_EQ (ed.oscPanels[1].lfoPage, 1);
    // The LFO page change is stored in the processor's view state by the click itself, with no
    // tick in between.
    EXPECT_EQ (e.processor->getEditorViewState().lfo[1], 1);

    // A value overlay opens the input box; clicking the background closes it, and so
    // does opening the back view.
    mouse.click (WindowMouse::centreOf (ed.masterVolumeOverlay));
    EXPECT_TRUE (ed.valueInputBox.isVisible());
    mouse.click ({ 140, 420 });
    EXPECT_FALSE (ed.valueInputBox.isVisible());
    mouse.click (WindowMouse::centreOf (ed.masterVolumeOverlay));
    ASSERT_TRUE (ed.valueInputBox.isVisible());
    // Opening the back view also closes the open input box, and the open state is stored in the
    // view.
    mouse.click (WindowMouse::centreOf (ed.backViewArea));
    EXPECT_FALSE (ed.valueInputBox.isVisible());
    EXPECT_TRUE (ed.isBackViewOpen());
    EXPECT_TRUE (e.processor->getEditorViewState().back);
    mouse.click ({ 100, 100 });
    EXPECT_FALSE (ed.isBackViewOpen());
    EXPECT_FALSE (e.processor->getEditorViewState().back);

    // A bypassed oscillator's veil takes the clicks meant for its controls.
    e.set ("osc3_bypass", 1.0f);
    e.tick();
    const auto wave = e.raw ("osc3_fine");
    mouse.down (WindowMouse::centreOf (ed.oscPanels[2].fineFader));
    mouse.drag (WindowMouse::centreOf (ed.oscPanels[2].fineFader) + juce::Point<int> (30, 0));
    mouse.up();
    // The drag landed on the veil, so the fine value is unchanged.
    EXPECT_EQ (e.raw ("osc3_fine"), wave);
}

TEST (EditorWindow, AStateLoadDuringADragWaitsForItsEnd)
{
    OpenEditor e;
    auto& ed = *e.editor;
    GestureCounter gestures (*e.processor);
    WindowMouse mouse (ed);

    auto& fader = ed.eqPanels[0].eqGainFader;
    const auto oldId = ed.eqParamId (0, "gain");
    const auto start = WindowMouse::centreOf (fader);
    mouse.down (start);
    mouse.drag (start + juce::Point<int> (10, 0));

    EditorViewState view;
    // Moves section 0 to page 1, so the gain fader's id will differ from oldId.
    view.eq = { 1, 0, 0, 0 };
    loadStateWithView (*e.processor, view);
    e.tick();
    // The tick during the drag must keep the old binding; the page change waits.
    EXPECT_EQ (ed.hoverParamIds[&fader], oldId) << "rebound in the middle of the drag";
    mouse.drag (start + juce::Point<int> (20, 0));
    mouse.up();
    EXPECT_EQ (gestures.begins (oldId), 1);
    // One begin and one end on oldId only: the whole drag stayed on one parameter.
    EXPECT_EQ (gestures.ends (oldId), 1);

    e.tick();
    // The first tick after the mouse is up applies the waiting page change.
    EXPECT_EQ (ed.hoverParamIds[&fader], ed.eqParamId (0, "gain"));
    EXPECT_NE (oldId, ed.eqParamId (0, "gain"));
    EXPECT_TRUE (gestures.balanced());

    // The same for an LFO page change and the unison fader's binding.
    auto& rate = ed.oscPanels[2].lfoRateControl;
    mouse.down (WindowMouse::centreOf (rate));
    mouse.drag (WindowMouse::centreOf (rate) + juce::Point<int> (0, -12));
    view.lfo = { 0, 0, 1 };
    loadStateWithView (*e.processor, view);
    e.set ("uni_enable", 1.0f);
    e.set ("uni_delay", 1.0f);
    // The load moves osc 3's LFO to its second page and the unison values turn on delay-time mode,
    // all while the rate control is held.
    e.tick();
    EXPECT_EQ (ed.hoverParamIds[&rate], "osc3_lforate");
    mouse.up();
    e.tick();
    EXPECT_EQ (ed.hoverParamIds[&rate], "osc3_lforate2");

    auto& phase = ed.uniPhaseFader;
    e.set ("uni_delay", 0.0f);
    e.tick();
    mouse.down (WindowMouse::centreOf (phase));
    mouse.drag (WindowMouse::centreOf (phase) + juce::Point<int> (10, 0));
    // uni_delay was 0 at the press, so the fader stays on "uni_phase" while delay-time mode turns
    // on mid-drag.
    e.set ("uni_delay", 1.0f);
    e.tick();
    EXPECT_EQ (ed.hoverParamIds[&phase], "uni_phase");
    mouse.up();
    e.tick();
    EXPECT_EQ (ed.hoverParamIds[&phase], "uni_delaytime");
    EXPECT_TRUE (gestures.balanced());
}

TEST (EditorWindow, FineDragOfTheHooverKnobEditsTheCurveInOneGesture)
{
    OpenEditor e;
    auto& ed = *e.editor;
    GestureCounter gestures (*e.processor);
    WindowMouse mouse (ed);

    const auto centre = WindowMouse::centreOf (ed.hooverKnob);
    const auto mode = e.raw ("hoover_mode");
    mouse.down (centre, true);
    // A press with the second argument true rebinds the hoover knob to "hoover_curve" with face 4
    // for the drag; on release it returns to "hoover_mode" and face 0.
    EXPECT_EQ (ed.hoverParamIds[&ed.hooverKnob], "hoover_curve");
    EXPECT_EQ ((int) ed.hooverKnob.getProperties()["knobFace"], 4);
    mouse.drag (centre + juce::Point<int> (0, -10));
    mouse.up();

    EXPECT_NE (e.raw ("hoover_curve"), 0.0f);
    EXPECT_EQ (e.raw ("hoover_mode"), mode);
    EXPECT_EQ (ed.hoverParamIds[&ed.hooverKnob], "hoover_mode");
    EXPECT_EQ ((int) ed.hooverKnob.getProperties()["knobFace"], 0);
    EXPECT_EQ (gestures.begins ("hoover_curve"), 1);
    EXPECT_TRUE (gestures.balanced());

    // The decay knob turns blue while it edits the hold-decay.
    auto& decay = ed.oscPanels[1].decayKnob;
    mouse.down (WindowMouse::centreOf (decay), true);
    EXPECT_EQ (ed.hoverParamIds[&decay], "osc2_env_hd");
    // Likewise the decay knob edits the hold-decay id while held and drops the knobBlue flag on
    // release.
    EXPECT_TRUE ((bool) decay.getProperties()["knobBlue"]);
    mouse.up();
    EXPECT_FALSE ((bool) decay.getProperties()["knobBlue"]);
    EXPECT_EQ (ed.hoverParamIds[&decay], "osc2_env_d");
}

TEST (EditorWindow, ClosingWithTheInputBoxOpenOrMidDrag)
{
    OpenEditor e;
    GestureCounter gestures (*e.processor);
    {
        WindowMouse mouse (*e.editor);
        mouse.click (WindowMouse::centreOf (e.editor->oscPanels[0].coarseOverlay));
        ASSERT_TRUE (e.editor->valueInputBox.isVisible());
        mouse.down (WindowMouse::centreOf (e.editor->masterVolumeKnob));
        mouse.drag (WindowMouse::centreOf (e.editor->masterVolumeKnob) + juce::Point<int> (0, -8));
        // The window leaves the desktop while the input box is open and a drag on the volume knob
        // is under way.
        e.editor->removeFromDesktop();
    }
    // The modifier state is static; clearing it keeps the held button from carrying into later
    // tests.
    juce::ModifierKeys::currentModifiers = {};
    e.editor.reset();
    // Destroying the editor must end the open gesture; pending messages are run before the check.
    runPendingMessages();
    EXPECT_TRUE (gestures.balanced()) << "the host was left with an open gesture";
}
