// Pages, the back view and the bypass veils: from the stored view, from state loads
// and from automation, within one refresh tick.

#include "EditorTestSupport.h"

#include <thread>

using namespace editortest;

namespace
{
// The identifiers every control of an equaliser section is bound to.
std::vector<juce::String> sectionIds (QuillfenAudioProcessorEditor& ed, int s)
{
    // Section 3 takes the editor's own equaliser controls; sections 0 to 2 take the controls of
    // the matching entry in eqPanels.
    const bool g = s == 3;
    // jmin caps the index at 2, so section 3 still binds panel 2, whose controls go unread because
    // g is true.
    auto& panel = ed.eqPanels[(size_t) juce::jmin (s, 2)];
    // The order is offset, gain, q, type, slope, bypass, post, matching expectedIds; the casts
    // give both arms of each conditional the same pointer type.
    juce::Component* controls[] = {
        g ? (juce::Component*) &ed.eqOffsetFader : &panel.eqOffsetFader, g ? (juce::Component*) &ed.eqGainFader : &panel.eqGainFader,
        g ? (juce::Component*) &ed.eqQFader : &panel.eqQFader, g ? &ed.eqTypeButton : &panel.eqTypeButton,
        g ? &ed.eqSlopeButton : &panel.eqSlopeButton, g ? &ed.eqBypassButton : &panel.eqBypassButton,
        g ? &ed.eqPostButton : &panel.eqPostButton
    };
    std::vector<juce::String> ids;
    for (auto* c : controls)
        ids.push_back (ed.hoverParamIds[c]);
    return ids;
}

std::vector<juce::String> expectedIds (int s, int page)
{
    const auto prefix = makeEqParamPrefix (s, page);
    return { prefix + "offset", prefix + "gain", prefix + "q", prefix + "bp", prefix + "slope", prefix + "bypass", prefix + "post" };
}

// A veil counts as on only when its active flag is set, it is visible and it takes clicks on
// itself; whether it passes clicks to children is not checked.
bool veilOn (OscFreezeVeil& v) { bool self = false, children = false; v.getInterceptsMouseClicks (self, children); return v.active && v.isVisible() && self; }
} // namespace

TEST (EditorView, StoredPagesAreClampedAndTheBackViewReopens)
{
    OpenEditor e;
    // The editor is destroyed first, so the view stored below is read by a newly built editor when
    // e.open() runs.
    e.editor.reset();
    EditorViewState view;
    // Pages run from 0 to 2: 5 clamps to 2 and -1 to 0, giving { 2, 0, 1, 2 }.
    view.eq = { 5, -1, 1, 2 };
    view.lfo = { 0, -3, 1 };
    view.back = true;
    e.processor->setEditorViewState (view);
    e.open();
    auto& ed = *e.editor;

    EXPECT_EQ (ed.eqPage, (std::array<int, 4> { 2, 0, 1, 2 }));
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (sectionIds (ed, s), expectedIds (s, ed.eqPage[(size_t) s])) << s;
    EXPECT_EQ (ed.eqPanels[0].eqPageButton.offImage.getPixelAt (3, 10), ed.eqPageImages[2].getPixelAt (3, 10));

    EXPECT_EQ (ed.oscPanels[1].lfoPage, 0);
    EXPECT_EQ (ed.oscPanels[2].lfoPage, 1);
    EXPECT_EQ (ed.hoverParamIds[&ed.oscPanels[2].lfoRateControl], "osc3_lforate2");
    EXPECT_EQ (ed.hoverParamIds[&ed.oscPanels[2].lfoAmountFaders[4]], "osc3_lfo2dc");
    EXPECT_TRUE (ed.oscPanels[2].lfoPageButton.offImage.getPixelAt (7, 7) == ed.lfo2Image.getPixelAt (7, 7));
    EXPECT_TRUE (ed.isBackViewOpen());
}

TEST (EditorView, AStateLoadMovesPagesWithinOneTickAndOneWithoutAViewDoesNot)
{
    OpenEditor e;
    auto& ed = *e.editor;
    // Section 1's page-2 offset gets a value before the load, so after the rebind the fader must
    // show 7.5 rather than its old parameter's value.
    e.set (makeEqParamPrefix (1, 2) + "offset", 7.5f);

    EditorViewState view;
    view.eq = { 0, 2, 0, 1 };
    view.lfo = { 1, 0, 0 };
    view.back = true;
    loadStateWithView (*e.processor, view);
    // One refresh tick is enough for the editor to take over the loaded pages and back view.
    e.tick();

    EXPECT_EQ (ed.eqPage[1], 2);
    EXPECT_EQ (sectionIds (ed, 1), expectedIds (1, 2));
    EXPECT_EQ (ed.eqPanels[1].eqOffsetFader.getValue(), 7.5);
    EXPECT_EQ (sectionIds (ed, 3), expectedIds (3, 1));
    EXPECT_EQ (ed.oscPanels[0].lfoPage, 1);
    EXPECT_TRUE (ed.isBackViewOpen());

    // A state without a view leaves every page where it is.
    ed.stepEqPage (0, 1);
    // The stepEqPage call above moved section 0 from 0 to 1; a load carrying no view must leave
    // that page where it is.
    loadStateWithView (*e.processor, nullptr);
    e.tick();
    EXPECT_EQ (ed.eqPage[0], 1);
}

TEST (EditorView, PageSwitchesRebindEveryControlOfTheSection)
{
    OpenEditor e;
    auto& ed = *e.editor;

    for (int s = 0; s < 4; ++s)
    {
        for (int step = 1; step <= 3; ++step)
        {
            // Forward steps cycle 1, 2, 0, so after step 3 the page is 3 % 3 = 0.
            ed.stepEqPage (s, 1);
            EXPECT_EQ (sectionIds (ed, s), expectedIds (s, step % 3)) << s;
        }
        // Right click on page 0 goes to page 2.
        ed.stepEqPage (s, -1);
        EXPECT_EQ (ed.eqPage[(size_t) s], 2);
        EXPECT_EQ (e.processor->getEditorViewState().eq[(size_t) s], 2);
    }

    for (int o = 0; o < 3; ++o)
    {
        auto& p = ed.oscPanels[(size_t) o];
        // Set before the switch, so the third amount fader must show -0.5 once it is rebound to
        // "lfo2gain".
        e.set (makeOscParamId (o, "lfo2gain"), -0.5f);
        ed.lfoPageClicked (o);
        const juce::Slider* lfoControls[] = { &p.lfoPhaseControl, &p.lfoRateControl, &p.lfoStartControl, &p.lfoEnvelopeKnob };
        const char* lfo2[] = { "lfophase2", "lforate2", "lfostart2", "lfo2decay" };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (ed.hoverParamIds[lfoControls[i]], makeOscParamId (o, lfo2[i]));
        const char* amounts[] = { "lfo2freq", "lfo2eqgain", "lfo2gain", "lfo2q", "lfo2dc", "lfo2pitch", "lfo2ratemod" };
        for (size_t l = 0; l < 7; ++l)
            EXPECT_EQ (ed.hoverParamIds[&p.lfoAmountFaders[l]], makeOscParamId (o, amounts[l]));
        EXPECT_EQ (p.lfoAmountFaders[2].getValue(), -0.5);
        EXPECT_EQ (ed.hoverParamIds[&p.lfoWaveButtons[3]], makeOscParamId (o, "lfo_wave2"));
        EXPECT_EQ (ed.hoverParamIds[&p.lfoSyncButton], makeOscParamId (o, "lfo2sync"));
        EXPECT_EQ (e.processor->getEditorViewState().lfo[(size_t) o], 1);

        ed.lfoPageClicked (o);
        // A second click returns to the first page, where the fifth amount fader is bound to
        // "dcoffset" again.
        EXPECT_EQ (ed.hoverParamIds[&p.lfoAmountFaders[4]], makeOscParamId (o, "dcoffset"));
    }

    // The pages survive closing and reopening.
    e.open();
    EXPECT_EQ (e.editor->eqPage, (std::array<int, 4> { 2, 2, 2, 2 }));
}

TEST (EditorView, ALoadBetweenTheEditorsReadAndWriteWins)
{
    OpenEditor e;
    auto& ed = *e.editor;

    // The host loads a state; before the editor's next tick the user turns a page.
    EditorViewState loaded;
    loaded.eq = { 1, 1, 1, 1 };
    loaded.lfo = { 1, 0, 1 };
    loadStateWithView (*e.processor, loaded);
    // The page turn comes after the load but before the editor's tick, so the editor's record is
    // older than the stored view.
    ed.stepEqPage (2, 1);

    // The stored view still equals the load, so the page turn was not written over it.
    EXPECT_EQ (e.processor->getEditorViewState(), loaded) << "the editor's older record overwrote the load";
    e.tick();
    // The tick applies the load, and section 2's turned page is dropped.
    EXPECT_EQ (ed.eqPage, (std::array<int, 4> { 1, 1, 1, 1 }));

    // From then on the editor's own changes are stored again.
    ed.stepEqPage (2, 1);
    auto expected = loaded;
    expected.eq[2] = 2;
    EXPECT_EQ (e.processor->getEditorViewState(), expected);
}

TEST (EditorView, BypassVeilsOnOpenAndAfterAutomation)
{
    OpenEditor e;
    // The bypass is set while no editor exists, so the veils must be right on the first build,
    // without any tick.
    e.editor.reset();
    e.set ("osc2_bypass", 1.0f);
    e.open();
    auto& ed = *e.editor;

    EXPECT_TRUE (veilOn (ed.oscColumnVeils[1]));
    EXPECT_TRUE (veilOn (ed.lfoStripVeils[1]));
    EXPECT_TRUE (veilOn (ed.eqSlopeVeils[1]));
    EXPECT_FALSE (ed.oscColumnVeils[0].isVisible());

    // Section 0's equaliser bypassed, then its oscillator.
    e.set (ed.eqBypassParamId (0), 1.0f);
    e.tick();
    EXPECT_TRUE (veilOn (ed.eqStripVeils[0]));
    EXPECT_TRUE (veilOn (ed.eqPostVeils[0]));
    EXPECT_TRUE (veilOn (ed.eqSlopeVeils[0]));

    e.set ("osc1_bypass", 1.0f);
    e.tick();
    EXPECT_TRUE (veilOn (ed.oscColumnVeils[0]));
    EXPECT_TRUE (veilOn (ed.lfoStripVeils[0]));
    // With the oscillator bypassed as well, the column veil covers the section, so the equaliser
    // strip and post veils are hidden while the slope veil stays on.
    EXPECT_FALSE (ed.eqStripVeils[0].isVisible());
    EXPECT_FALSE (ed.eqPostVeils[0].isVisible());
    EXPECT_TRUE (veilOn (ed.eqSlopeVeils[0]));

    e.set (ed.eqBypassParamId (3), 1.0f);
    e.tick();
    EXPECT_TRUE (veilOn (ed.eqStripVeils[3]));
    EXPECT_TRUE (veilOn (ed.globalEqLowerVeil));

    // A veil lies above the overlays of its column too.
    ed.setVisible (true);
    const auto overlayCentre = ed.oscPanels[0].coarseOverlay.getBounds().getCentre();
    // getComponentAt needs the editor visible; hitting the veil at the overlay's centre shows the
    // veil lies above the overlay.
    EXPECT_EQ (ed.getComponentAt (overlayCentre), &ed.oscColumnVeils[0]);
}

TEST (EditorView, AutomationMovesControlsWithinOneTick)
{
    OpenEditor e;
    auto& ed = *e.editor;

    // From the audio thread, as a host automates.
    std::thread host ([&]
    {
        e.set ("osc2_fine", 33.0f);
        e.set ("osc3_dig", 2.0f);
        e.set ("preamp", 3.0f);
        e.set ("uni_enable", 1.0f);
        e.set ("uni_delay", 1.0f);
        e.set ("osc1_wave", 4.0f);
    });
    // After the host thread ends, pending messages are run and then a single tick, the most the
    // editor gets before the checks.
    host.join();
    runPendingMessages();
    e.tick();

    EXPECT_EQ (ed.oscPanels[1].fineFader.getValue(), 33.0);
    EXPECT_TRUE (ed.oscPanels[2].digButton.getToggleState());
    EXPECT_TRUE (ed.magmaPostDcButton.isVisible());
    EXPECT_TRUE (ed.oscPanels[0].waveButtons[4].getToggleState());
    EXPECT_FALSE (ed.oscPanels[0].waveButtons[0].getToggleState());

    // The fourth unison fader follows delay and enable.
    EXPECT_TRUE (ed.uniDelayTimeMode);
    // With both unison enable and delay at 1, the fourth fader edits "uni_delaytime" and shows one
    // decimal.
    EXPECT_EQ (ed.hoverParamIds[&ed.uniPhaseFader], "uni_delaytime");
    EXPECT_EQ (ed.uniPhaseOverlay.decimals, 1);
    // Turning unison off alone ends the delay-time mode, though "uni_delay" stays at 1.
    e.set ("uni_enable", 0.0f);
    e.tick();
    EXPECT_FALSE (ed.uniDelayTimeMode);
    EXPECT_EQ (ed.hoverParamIds[&ed.uniPhaseFader], "uni_phase");
    EXPECT_EQ (ed.uniPhaseOverlay.decimals, 0);
}

TEST (EditorView, SlopeSixHidesTheQFader)
{
    OpenEditor e;
    auto& ed = *e.editor;
    // A slope value of 0 hides both the Q fader and its overlay; 2 shows the fader again.
    e.set (ed.eqParamId (1, "slope"), 0.0f);
    e.tick();
    EXPECT_FALSE (ed.eqPanels[1].eqQFader.isVisible());
    EXPECT_FALSE (ed.eqPanels[1].eqQOverlay.isVisible());
    e.set (ed.eqParamId (1, "slope"), 2.0f);
    e.tick();
    EXPECT_TRUE (ed.eqPanels[1].eqQFader.isVisible());
}
