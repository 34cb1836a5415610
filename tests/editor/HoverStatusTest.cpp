// The status line as the mouse moves over the window: which control it names, what
// the background and overlays do, how long confirmations last and how names are cut.

#include "EditorTestSupport.h"

using namespace editortest;

namespace
{
juce::String nameAndValue (OpenEditor& e, const juce::String& id)
{
    auto& p = e.param (id);
    return p.getName (256) + " " + p.getCurrentValueAsText();
}
} // namespace

TEST (HoverStatus, TheLastListedControlEnteredStaysNamed)
{
    OpenEditor e;
    auto& ed = *e.editor;
    WindowMouse mouse (ed);
    EXPECT_EQ (statusLine (ed), "") << "nothing hovered yet";

    e.set ("osc1_pwm", 0.25f);
    mouse.move (WindowMouse::centreOf (ed.oscPanels[0].pwmFader));
    EXPECT_EQ (ed.hoveredComponent, &ed.oscPanels[0].pwmFader);
    EXPECT_EQ (statusLine (ed), nameAndValue (e, "osc1_pwm"));
    EXPECT_EQ (statusLine (ed), "OSC1 PWM DEPTH 0.25");

    // The background, the scope and the readout itself are not listed: the line stays.
    for (const auto p : { juce::Point<int> (140, 420), WindowMouse::centreOf (ed.scopeView), WindowMouse::centreOf (ed.statusReadout) })
    {
        mouse.move (p);
        EXPECT_EQ (ed.hoveredComponent, &ed.oscPanels[0].pwmFader);
        EXPECT_EQ (statusLine (ed), "OSC1 PWM DEPTH 0.25");
    }

    // A value change shows at the next poll.
    e.set ("osc1_pwm", 0.5f);
    EXPECT_EQ (statusLine (ed), "OSC1 PWM DEPTH 0.50");

    // A value overlay stands for its slider.
    mouse.move (WindowMouse::centreOf (ed.oscPanels[1].coarseOverlay));
    EXPECT_EQ (ed.hoveredComponent, &ed.oscPanels[1].coarseFader);
    EXPECT_EQ (statusLine (ed), nameAndValue (e, "osc2_coarse"));

    // A rebound control names its new parameter.
    mouse.click (WindowMouse::centreOf (ed.oscPanels[1].lfoPageButton));
    mouse.move (WindowMouse::centreOf (ed.oscPanels[1].lfoAmountFaders[2]));
    EXPECT_EQ (statusLine (ed), nameAndValue (e, "osc2_lfo2gain"));

    // A control whose whole line is empty and that holds no parameter gives an empty line.
    ed.hoverTexts[&ed.panicButton] = [] { return juce::String(); };
    mouse.move (WindowMouse::centreOf (ed.panicButton));
    EXPECT_EQ (ed.hoveredComponent, &ed.panicButton);
    EXPECT_EQ (statusLine (ed), "");
}

TEST (HoverStatus, AConfirmationLastsWhileItsSourceStaysHovered)
{
    juce::uint32 now = 0xFFFFF000u; // the counter wraps during the test
    OpenEditor e;
    auto& ed = *e.editor;
    ed.seams.now = [&now] { return now; };
    WindowMouse mouse (ed);
    const auto panic = WindowMouse::centreOf (ed.panicButton);
    const auto pwm = WindowMouse::centreOf (ed.oscPanels[2].pwmFader);

    mouse.click (panic);
    now += 1499;
    EXPECT_EQ (statusLine (ed), "PANIC! ALL VOICES STOPPED");
    now += 1;
    EXPECT_NE (statusLine (ed), "PANIC! ALL VOICES STOPPED");

    // Leaving the button for one poll ends the message, also when the mouse comes back in time.
    mouse.click (panic);
    mouse.move (pwm);
    EXPECT_EQ (statusLine (ed), nameAndValue (e, "osc3_pwm"));
    mouse.move (panic);
    now += 10;
    EXPECT_NE (statusLine (ed), "PANIC! ALL VOICES STOPPED");

    // A second confirmation restarts the time.
    mouse.click (panic);
    now += 1000;
    mouse.click (panic);
    now += 1400;
    EXPECT_EQ (statusLine (ed), "PANIC! ALL VOICES STOPPED");
    now += 100;
    EXPECT_NE (statusLine (ed), "PANIC! ALL VOICES STOPPED");
}

TEST (HoverStatus, LongNamesAreCutToTheReadoutValueKept)
{
    OpenEditor e;
    auto& ed = *e.editor;
    WindowMouse mouse (ed);
    const auto width = [&ed] (const juce::String& s) { return ed.pixelFontLarge.getTextWidth (s); };
    ASSERT_EQ (ed.statusReadout.getWidth(), 250);

    // A long value text beside a long name: the name is cut to the longest prefix that
    // fits, the value never.
    auto& fader = ed.oscPanels[0].lfoAmountFaders[6];
    const auto name = e.param ("osc1_lfo1ratemod").getName (256);
    ASSERT_EQ (name, "OSC1 LFO1 TO LFO2 RATE");
    juce::String value = "+50.00 % (x 1.41)";
    ed.hoverValueTexts[&fader] = [&value] { return value; };
    mouse.move (WindowMouse::centreOf (fader));

    const auto line = statusLine (ed);
    ASSERT_GT (width (name + " " + value), 250);
    ASSERT_TRUE (line.endsWith (" " + value)) << line;
    const auto shown = line.dropLastCharacters (value.length() + 1);
    EXPECT_TRUE (name.startsWith (shown)) << line;
    EXPECT_LE (width (line), 250) << line;
    EXPECT_GT (width (name.substring (0, shown.length() + 1) + " " + value), 250) << "not the longest prefix: " << line;
    EXPECT_EQ (line, "OSC1 LFO1 TO LFO2 R +50.00 % (x 1.41)");

    // When not even five characters fit, four are shown, whatever the width.
    value = "a value text far too wide for the line";
    ASSERT_GT (width ("OSC1 " + value), 250);
    EXPECT_EQ (statusLine (ed), "OSC1 a value text far too wide for the line");

    // Names are shortened before they are measured.
    mouse.down (WindowMouse::centreOf (ed.oscPanels[2].releaseKnob), true);
    EXPECT_TRUE (statusLine (ed).startsWith ("OSC3 REL CURVE ")) << statusLine (ed);
    mouse.up();
    EXPECT_TRUE (statusLine (ed).startsWith ("OSC3 ENV RELEASE ")) << statusLine (ed);
}
