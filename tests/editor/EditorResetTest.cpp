// The reset button of an oscillator column, clicked through the window on the editor's
// own clock: three clicks in a row, each within 1500 ms of the one before, put the
// oscillator and its equaliser back to their defaults; the button counts down on the
// status line and lights for each click.

#include "EditorTestSupport.h"
#include "ProcessorRig.h"

using namespace editortest;

namespace
{
// Every parameter away from its default but the KICK switch (its swap rewrites the
// envelopes) and the oscillators' bypass switches (a bypassed column's veil takes the
// clicks meant for its reset button).
void moveAllFromDefaults (QuillfenAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        if (id != "kick_mode" && ! (id.startsWith ("osc") && id.endsWith ("_bypass")))
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.85f : 0.15f);
    }
}

bool isOwnParameter (const juce::String& id, int osc)
{
    const auto number = juce::String (osc + 1);
    return (id.startsWith ("osc" + number + "_") || id.startsWith ("eq" + number + "_")) && id != "osc" + number + "_bypass";
}

// Pumps the message thread until done() holds, for at most timeoutMs of real time.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
    {
        runPendingMessages();
        juce::Thread::sleep (2);
    }
    return done();
}

struct ResetWindow
{
    ResetWindow() { e.editor->seams.now = [this] { return now; }; }

    PixelImageButton& button (int osc) { return e.editor->oscPanels[(size_t) osc].resetButton; }
    void click (int osc) { mouse.click (WindowMouse::centreOf (button (osc))); }
    juce::String hover (int osc) { return e.editor->hoverTexts[&button (osc)](); }

    OpenEditor e;
    WindowMouse mouse { *e.editor };
    juce::uint32 now = 100000;
};
} // namespace

TEST (EditorReset, ThreeClicksEachWithin1500MsOfTheLast)
{
    struct Case
    {
        const char* what;
        juce::uint32 gaps[2];
        bool resets;
        const char* hoverAfter;
    };
    const Case cases[] {
        { "1400 ms apart", { 1400, 1400 }, true, "RESET OSC1: 3 CLICKS LEFT" },
        { "the third 1600 ms late", { 1400, 1600 }, false, "RESET OSC1: 2 CLICKS LEFT" },
        { "exactly 1500 ms counts", { 1500, 1500 }, true, "RESET OSC1: 3 CLICKS LEFT" },
        { "the second 1501 ms late", { 1501, 1 }, false, "RESET OSC1: 1 CLICK LEFT" },
    };

    for (const auto& c : cases)
    {
        ResetWindow w;
        w.e.set ("osc1_fine", 25.0f);
        const auto fine = w.e.raw ("osc1_fine");

        w.click (0);
        for (auto gap : c.gaps)
        {
            w.now += gap;
            w.click (0);
        }

        EXPECT_EQ (w.e.raw ("osc1_fine") != fine, c.resets) << c.what;
        EXPECT_EQ (w.hover (0), c.hoverAfter) << c.what;
    }
}

TEST (EditorReset, ChangesOnlyTheOscillatorAndItsEqualiserAndShowsIt)
{
    ResetWindow w;
    auto& ed = *w.e.editor;
    moveAllFromDefaults (*w.e.processor);
    w.e.tick();
    const auto before = ProcessorRig::snapshot (*w.e.processor);

    EXPECT_EQ (w.hover (1), "RESET OSC2: 3 CLICKS LEFT");
    w.click (1);
    EXPECT_EQ (w.hover (1), "RESET OSC2: 2 CLICKS LEFT");
    w.now += 700;
    w.click (1);
    EXPECT_EQ (w.hover (1), "RESET OSC2: 1 CLICK LEFT");
    EXPECT_EQ (ProcessorRig::snapshot (*w.e.processor), before) << "two clicks changed something";
    w.now += 700;
    w.click (1);

    const auto& parameters = w.e.processor->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        const auto id = parameter->getParameterID();
        EXPECT_EQ (parameter->getValue(), isOwnParameter (id, 1) ? parameter->getDefaultValue() : before[(size_t) i]) << id;
    }

    // The stepping buttons show the defaults before the next refresh tick.
    const int defaultWave = (int) w.e.raw ("osc2_wave");
    EXPECT_TRUE (ed.oscPanels[1].waveButtons[(size_t) defaultWave].getToggleState());
    EXPECT_EQ (ed.shownState.dig[1], ed.getDigMode (1));
    EXPECT_EQ (ed.shownState.ring[1], ed.getRingMode (1));
    EXPECT_EQ (ed.shownState.chorus[1], ed.getChorusMode (1));
    EXPECT_EQ (ed.shownState.eqType[1], ed.getEqFilterType (1));
    EXPECT_EQ (ed.shownState.eqSlope[1], ed.getEqSlope (1));

    // The confirmation shows while the mouse stays on the button; the next click, which
    // does not reset, brings the countdown back at once.
    auto* source = &w.button (1);
    EXPECT_EQ (ed.statusMessage.getText(), "OSC2 RESET TO DEFAULTS");
    EXPECT_EQ (ed.statusMessage.getSource(), source);
    EXPECT_EQ (ed.statusMessage.getExpiry(), w.now + 1500);
    EXPECT_EQ (w.hover (1), "RESET OSC2: 3 CLICKS LEFT");
    w.now += 100;
    w.click (1);
    EXPECT_TRUE (ed.statusMessage.getText().isEmpty());
    EXPECT_EQ (w.hover (1), "RESET OSC2: 2 CLICKS LEFT");

    // Another control's message stays.
    ed.showStatusMessage (&ed.panicButton, "PANIC");
    w.click (1);
    EXPECT_EQ (ed.statusMessage.getText(), "PANIC");
}

TEST (EditorButtonLights, GoOutByThemselvesAndFindAClosedEditorGone)
{
    {
        OpenEditor e;
        WindowMouse mouse (*e.editor);
        auto& copy = e.editor->oscPanels[0].copyOscButton;
        auto& reset = e.editor->oscPanels[2].resetButton;
        mouse.click (WindowMouse::centreOf (copy));
        mouse.click (WindowMouse::centreOf (reset));
        EXPECT_TRUE (copy.getToggleState());
        EXPECT_TRUE (reset.getToggleState());
        EXPECT_TRUE (pumpUntil ([&] { return ! copy.getToggleState() && ! reset.getToggleState(); }, 5000));
    }

    // Closed within the 250 ms: the delayed calls find the buttons gone.
    OpenEditor e;
    {
        WindowMouse mouse (*e.editor);
        mouse.click (WindowMouse::centreOf (e.editor->oscPanels[1].copyOscButton));
        for (int i = 0; i < 3; ++i)
            mouse.click (WindowMouse::centreOf (e.editor->oscPanels[1].resetButton));
    }
    e.editor.reset();
    const auto end = juce::Time::getMillisecondCounter() + 500;
    pumpUntil ([end] { return juce::Time::getMillisecondCounter() >= end; }, 1000);
    e.open();
    EXPECT_FALSE (e.editor->oscPanels[1].copyOscButton.getToggleState());
}
