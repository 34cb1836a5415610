// The stepping buttons clicked with either mouse button from every state they can
// show: the value they step to, the host gestures of the click and the face they show
// straight after it.

#include "EditorTestSupport.h"

#include <functional>
#include <set>

using namespace editortest;

namespace
{
using Editor = QuillfenAudioProcessorEditor;

// One stepping button: its click order, how a state is put into the parameters (as a
// host would), how the state is read back, and which parameters a click may write.
struct Member
{
    const char* name;
    std::function<PixelImageButton& (Editor&)> button;
    std::vector<int> order;
    std::function<void (OpenEditor&, int)> setState;
    std::function<int (OpenEditor&)> getState;
    std::vector<juce::String> ids;
    std::function<bool (int)> lit;
};

// A member whose state is one parameter's value.
Member plain (const char* name, std::function<PixelImageButton& (Editor&)> button, juce::String id,
              std::vector<int> order, std::function<bool (int)> lit = [] (int s) { return s != 0; })
{
    return { name, std::move (button), std::move (order),
             [id] (OpenEditor& e, int s) { e.set (id, (float) s); },
             [id] (OpenEditor& e) { return (int) e.raw (id); },
             { id }, std::move (lit) };
}

// A member built from switches: state -> the value of each switch.
Member switches (const char* name, std::function<PixelImageButton& (Editor&)> button, std::vector<juce::String> ids,
                 std::vector<int> order, std::function<std::vector<bool> (int)> encode)
{
    auto decode = [ids, encode, order] (OpenEditor& e)
    {
        std::vector<bool> now;
        for (const auto& id : ids)
            now.push_back (e.raw (id) >= 0.5f);
        for (int s : order)
            if (encode (s) == now)
                return s;
        return -1;
    };
    return { name, std::move (button), order,
             [ids, encode] (OpenEditor& e, int s)
             {
                 const auto values = encode (s);
                 for (size_t i = 0; i < ids.size(); ++i)
                     e.set (ids[i], values[i] ? 1.0f : 0.0f);
             },
             decode, ids, [] (int s) { return s != 0; } };
}

std::vector<Member> members()
{
    std::vector<Member> list;
    const auto panel = [] (int o) { return [o] (Editor& ed) -> auto& { return ed.oscPanels[(size_t) o]; }; };

    list.push_back (plain ("dig", [p = panel (0)] (Editor& ed) -> auto& { return p (ed).digButton; }, "osc1_dig", { 0, 1, 3, 2 }));
    list.push_back (plain ("fm post eq", [p = panel (1)] (Editor& ed) -> auto& { return p (ed).fmPostEqButton; }, "osc2_fmposteq", { 0, 1, 2, 3 }));
    list.push_back (plain ("ring", [p = panel (2)] (Editor& ed) -> auto& { return p (ed).ringButton; }, "osc3_ring", { 0, 3, 1, 2 }));
    list.push_back (plain ("preamp", [] (Editor& ed) -> auto& { return ed.preampButton; }, "preamp", { 0, 1, 2, 3 }));
    list.push_back (plain ("dc adjust", [] (Editor& ed) -> auto& { return ed.dcAdjustButton; }, "dcadjust", { 0, 3, 1, 2 }));
    list.push_back (plain ("global band type", [] (Editor& ed) -> auto& { return ed.eqTypeButton; }, "geq_bp", { 0, 1, 4, 5, 3, 2 }));
    list.push_back (plain ("osc2 band type", [] (Editor& ed) -> auto& { return ed.eqPanels[1].eqTypeButton; }, "eq2_bp", { 0, 1, 4, 5, 3, 2 }));
    list.push_back (plain ("osc1 slope", [] (Editor& ed) -> auto& { return ed.eqPanels[0].eqSlopeButton; }, "eq1_slope", { 0, 1, 2 },
                           [] (int) { return false; }));
    list.push_back (plain ("global slope", [] (Editor& ed) -> auto& { return ed.eqSlopeButton; }, "geq_slope", { 0, 1, 2 },
                           [] (int) { return false; }));

    list.push_back (switches ("chorus", [p = panel (1)] (Editor& ed) -> auto& { return p (ed).chorusButton; },
                              { "osc2_chorus", "osc2_choruskt", "osc2_choruslfo" }, { 0, 1, 2, 3 },
                              [] (int s) { return std::vector<bool> { s != 0, s == 2, s == 3 }; }));
    list.push_back (switches ("lfo sync with a tempo", [p = panel (0)] (Editor& ed) -> auto& { return p (ed).lfoSyncButton; },
                              { "osc1_lfo1sync", "osc1_lfo1kt" }, { 0, 1, 2 },
                              [] (int s) { return std::vector<bool> { s == 1, s == 2 }; }));
    list.push_back (switches ("unison post", [] (Editor& ed) -> auto& { return ed.uniPostButton; },
                              { "uni_post", "uni_last" }, { 0, 1, 2 },
                              [] (int s) { return std::vector<bool> { s != 0, s == 2 }; }));

    // 0..3 the modes with the clipper on, 4 off; the mode is kept while off.
    Member clipper { "clipper", [] (Editor& ed) -> auto& { return ed.clipperButton; }, { 0, 1, 2, 3, 4 },
                     [] (OpenEditor& e, int s)
                     {
                         e.set ("clipper_on", s < 4 ? 1.0f : 0.0f);
                         if (s < 4)
                             e.set ("clipper_mode", (float) s);
                     },
                     [] (OpenEditor& e) { return e.raw ("clipper_on") < 0.5f ? 4 : (int) e.raw ("clipper_mode"); },
                     { "clipper_on", "clipper_mode" }, [] (int s) { return s != 4; } };
    list.push_back (clipper);
    return list;
}
} // namespace

TEST (CycleButtons, EveryMemberStepsBothWaysFromEveryState)
{
    OpenEditor e;
    auto& ed = *e.editor;
    WindowMouse mouse (ed);
    e.processor->hostBpm = 120.0;
    e.set ("uni_enable", 1.0f);

    for (const auto& m : members())
    {
        const auto n = m.order.size();
        for (size_t pos = 0; pos < n; ++pos)
        {
            for (const bool right : { false, true })
            {
                m.setState (e, m.order[pos]);
                e.tick();
                std::map<juce::String, float> before;
                for (const auto& id : m.ids)
                    before[id] = e.raw (id);

                GestureCounter gestures (*e.processor);
                auto& button = m.button (ed);
                mouse.click (WindowMouse::centreOf (button), right);

                const int expected = m.order[right ? (pos + n - 1) % n : (pos + 1) % n];
                const auto what = juce::String (m.name) + " from " + juce::String (m.order[pos]) + (right ? " right" : " left");
                EXPECT_EQ (m.getState (e), expected) << what;
                EXPECT_EQ (button.getToggleState(), m.lit (expected)) << what << ": lit at once, before any tick";

                // One complete gesture for every parameter the click changed, none for the rest.
                for (const auto& id : m.ids)
                {
                    const bool changed = e.raw (id) != before[id];
                    const bool alwaysWritten = id == "clipper_on" || m.ids.size() == 1;
                    const int wanted = changed || alwaysWritten ? 1 : 0;
                    if (id == "clipper_mode")
                        EXPECT_EQ (gestures.begins (id), expected < 4 ? 1 : 0) << what;
                    else
                        EXPECT_EQ (gestures.begins (id), wanted) << what << " " << id;
                }
                EXPECT_TRUE (gestures.balanced()) << what;
            }
        }
    }
}

TEST (CycleButtons, EdgeCasesOfTheOrders)
{
    OpenEditor e;
    auto& ed = *e.editor;
    WindowMouse mouse (ed);
    const auto click = [&] (PixelImageButton& b, bool right = false) { mouse.click (WindowMouse::centreOf (b), right); };

    // Clipper off: left gives Hard, right Limit; from Limit left turns it off and keeps the mode.
    e.set ("clipper_on", 0.0f);
    e.set ("clipper_mode", 2.0f);
    e.tick();
    click (ed.clipperButton);
    EXPECT_EQ (e.raw ("clipper_on"), 1.0f);
    EXPECT_EQ (e.raw ("clipper_mode"), 0.0f);
    e.set ("clipper_on", 0.0f);
    e.tick();
    click (ed.clipperButton, true);
    EXPECT_EQ (e.raw ("clipper_mode"), 3.0f);
    click (ed.clipperButton);
    EXPECT_EQ (e.raw ("clipper_on"), 0.0f);
    EXPECT_EQ (e.raw ("clipper_mode"), 3.0f);
    EXPECT_FALSE (ed.clipperButton.getToggleState());

    // Chorus at key track: right gives plain on (only "choruskt" moves), left gives LFO.
    e.set ("osc1_chorus", 1.0f);
    e.set ("osc1_choruskt", 1.0f);
    e.tick();
    {
        GestureCounter gestures (*e.processor);
        click (ed.oscPanels[0].chorusButton, true);
        EXPECT_EQ (gestures.begins ("osc1_choruskt"), 1);
        EXPECT_EQ (gestures.begins ("osc1_chorus"), 0);
        EXPECT_EQ (gestures.begins ("osc1_choruslfo"), 0);
        EXPECT_EQ (e.raw ("osc1_chorus"), 1.0f);
        EXPECT_EQ (e.raw ("osc1_choruskt"), 0.0f);
    }
    e.set ("osc1_choruskt", 1.0f);
    e.tick();
    click (ed.oscPanels[0].chorusButton);
    EXPECT_EQ (e.raw ("osc1_choruskt"), 0.0f);
    EXPECT_EQ (e.raw ("osc1_choruslfo"), 1.0f);

    // Unison off: the post button changes nothing, and the delay and mode buttons do not toggle.
    e.set ("uni_enable", 0.0f);
    e.set ("uni_post", 1.0f);
    e.tick();
    {
        GestureCounter gestures (*e.processor);
        click (ed.uniPostButton);
        click (ed.uniPostButton, true);
        click (ed.uniDelayButton);
        click (ed.uniModeButton);
        EXPECT_EQ (e.raw ("uni_post"), 1.0f);
        EXPECT_EQ (e.raw ("uni_last"), 0.0f);
        EXPECT_EQ (e.raw ("uni_delay"), 0.0f);
        EXPECT_EQ (e.raw ("uni_mode"), 0.0f);
        EXPECT_EQ (gestures.begins ("uni_post") + gestures.begins ("uni_last"), 0);
        EXPECT_FALSE (ed.uniPostButton.getToggleState());
    }

    // A value outside a cycle (none can come from the host, but a stale face can) counts
    // as its first position.
    EXPECT_EQ (Editor::nextEqFilterType (9, 1), 1);
    EXPECT_EQ (Editor::nextEqFilterType (2, 1), 0);
    EXPECT_EQ (Editor::nextEqFilterType (0, -1), 2);

    // A band-type click after a page change edits the band now shown.
    click (ed.eqPanels[2].eqPageButton);
    ASSERT_EQ (ed.eqPage[2], 1);
    click (ed.eqPanels[2].eqTypeButton);
    EXPECT_EQ (e.raw ("eq3_2_bp"), 1.0f);
    EXPECT_EQ (e.raw ("eq3_bp"), 0.0f);

    // Slope 6 dB hides the section's Q fader and overlay straight after the click.
    e.set ("geq_slope", 1.0f);
    e.tick();
    click (ed.eqSlopeButton, true);
    EXPECT_EQ (e.raw ("geq_slope"), 0.0f);
    EXPECT_FALSE (ed.eqQFader.isVisible());
    EXPECT_FALSE (ed.eqQOverlay.isVisible());
    click (ed.eqSlopeButton, true);
    EXPECT_EQ (e.raw ("geq_slope"), 2.0f);
    EXPECT_TRUE (ed.eqQFader.isVisible());
    EXPECT_TRUE (ed.eqQOverlay.isVisible());
}

TEST (CycleButtons, LfoSyncWithoutATempoAlternatesFreeAndKeyTrack)
{
    OpenEditor e;
    auto& ed = *e.editor;
    WindowMouse mouse (ed);
    auto& sync = ed.oscPanels[1].lfoSyncButton;
    e.processor->hostBpm = 0.0;

    for (const bool right : { false, true, true, false })
    {
        const bool wasKeyTrack = e.raw ("osc2_lfo1kt") >= 0.5f;
        mouse.click (WindowMouse::centreOf (sync), right);
        EXPECT_EQ (e.raw ("osc2_lfo1kt") >= 0.5f, ! wasKeyTrack);
        EXPECT_EQ (e.raw ("osc2_lfo1sync"), 0.0f) << "never sync without a tempo";
    }

    // A sync switch left on reads as free; the next click turns it off.
    e.set ("osc2_lfo1sync", 1.0f);
    e.set ("osc2_lfo1kt", 0.0f);
    e.tick();
    mouse.click (WindowMouse::centreOf (sync), true);
    EXPECT_EQ (e.raw ("osc2_lfo1sync"), 0.0f);
    EXPECT_EQ (e.raw ("osc2_lfo1kt"), 1.0f);

    // On LFO2 the button edits LFO2's switches.
    mouse.click (WindowMouse::centreOf (ed.oscPanels[1].lfoPageButton));
    e.processor->hostBpm = 100.0;
    e.tick();
    mouse.click (WindowMouse::centreOf (sync));
    EXPECT_EQ (e.raw ("osc2_lfo2sync"), 1.0f);
    EXPECT_EQ (e.raw ("osc2_lfo1kt"), 1.0f);
}

TEST (CycleButtons, FmModeRemembersNormalOrDx7AcrossAxFm)
{
    OpenEditor e;
    {
        auto& ed = *e.editor;
        WindowMouse mouse (ed);
        auto& p = ed.oscPanels[2];
        const auto click = [&] (PixelImageButton& b, bool right = false) { mouse.click (WindowMouse::centreOf (b), right); };

        // Normal <-> DX7 with either button.
        click (p.fmModeButton, true);
        EXPECT_EQ (e.raw ("osc3_fmmode"), 1.0f);
        EXPECT_EQ (e.processor->getEditorViewState().fm[2], 1);
        click (p.axFmButton);
        EXPECT_EQ (e.raw ("osc3_fmmode"), 2.0f);
        EXPECT_TRUE (p.axFmButton.getToggleState());
        EXPECT_FALSE (p.fmModeButton.getToggleState());

        // AX FM on: a click on AX FM writes it again; left returns to DX7, right gives Normal.
        {
            GestureCounter gestures (*e.processor);
            click (p.axFmButton);
            EXPECT_EQ (gestures.begins ("osc3_fmmode"), 1);
        }
        click (p.fmModeButton);
        EXPECT_EQ (e.raw ("osc3_fmmode"), 1.0f);
        click (p.axFmButton);
        click (p.fmModeButton, true);
        EXPECT_EQ (e.raw ("osc3_fmmode"), 0.0f);
        EXPECT_EQ (e.processor->getEditorViewState().fm[2], 0);
        EXPECT_TRUE (p.fmModeButton.getToggleState());

        // A host's choice of DX7 is remembered at the next tick.
        e.set ("osc3_fmmode", 1.0f);
        e.tick();
        e.set ("osc3_fmmode", 2.0f);
        ed.removeFromDesktop();
    }

    // The memory is the processor's: it outlives the editor.
    e.editor.reset();
    e.open();
    WindowMouse again (*e.editor);
    again.click (WindowMouse::centreOf (e.editor->oscPanels[2].fmModeButton));
    EXPECT_EQ (e.raw ("osc3_fmmode"), 1.0f);
}

TEST (CycleButtons, LfoWavesFlipAndSourceBitsToggle)
{
    OpenEditor e;
    auto& ed = *e.editor;
    WindowMouse mouse (ed);
    auto& p = ed.oscPanels[0];
    const auto click = [&] (PixelImageButton& b, bool right = false) { mouse.click (WindowMouse::centreOf (b), right); };

    // Right on the unlit saw selects it flipped; a click on the lit saw unflips it.
    click (p.lfoWaveButtons[1], true);
    EXPECT_EQ (e.raw ("osc1_lfo_wave"), 1.0f);
    EXPECT_EQ (e.raw ("osc1_lfo1flip"), 1.0f);
    EXPECT_TRUE (p.lfoWaveButtons[1].getToggleState());
    EXPECT_EQ (p.lfoWaveButtons[1].onImage.getPixelAt (8, 8), ed.lfoWaveOnFlipImages[1].getPixelAt (8, 8));
    click (p.lfoWaveButtons[1]);
    EXPECT_EQ (e.raw ("osc1_lfo_wave"), 1.0f);
    EXPECT_EQ (e.raw ("osc1_lfo1flip"), 0.0f);

    // A left click on another wave selects it upright: flip then wave, one gesture each.
    click (p.lfoWaveButtons[3], true);
    {
        GestureCounter gestures (*e.processor);
        click (p.lfoWaveButtons[4]);
        EXPECT_EQ (e.raw ("osc1_lfo_wave"), 4.0f);
        EXPECT_EQ (e.raw ("osc1_lfo1flip"), 0.0f);
        EXPECT_EQ (gestures.begins ("osc1_lfo1flip"), 1);
        EXPECT_EQ (gestures.begins ("osc1_lfo_wave"), 1);
        EXPECT_TRUE (gestures.balanced());
    }
    for (int w = 0; w < 5; ++w)
        EXPECT_EQ (p.lfoWaveButtons[(size_t) w].getToggleState(), w == 4) << w;

    // On LFO2 the buttons edit LFO2.
    click (p.lfoPageButton);
    click (p.lfoWaveButtons[2], true);
    EXPECT_EQ (e.raw ("osc1_lfo_wave2"), 2.0f);
    EXPECT_EQ (e.raw ("osc1_lfo2flip"), 1.0f);
    EXPECT_EQ (e.raw ("osc1_lfo_wave"), 4.0f);

    // Each source button toggles its own bit.
    click (p.fmSourceButtons[1]);
    EXPECT_EQ (e.raw ("osc1_fmsrc"), 2.0f);
    click (p.fmSourceButtons[2], true);
    EXPECT_EQ (e.raw ("osc1_fmsrc"), 6.0f);
    click (p.fmSourceButtons[1]);
    EXPECT_EQ (e.raw ("osc1_fmsrc"), 4.0f);
    EXPECT_FALSE (p.fmSourceButtons[1].getToggleState());
    EXPECT_TRUE (p.fmSourceButtons[2].getToggleState());
}

TEST (CycleButtons, RadioRowsWriteThePressedIndex)
{
    OpenEditor e;
    auto& ed = *e.editor;
    WindowMouse mouse (ed);
    GestureCounter gestures (*e.processor);

    struct Row
    {
        const char* id;
        std::vector<PixelImageButton*> buttons;
    };
    std::vector<Row> rows { { "oversampling", {} }, { "portamento_mode", {} }, { "osc2_wave", {} } };
    for (auto& b : ed.oversamplingButtons) rows[0].buttons.push_back (&b);
    for (int i = 0; i < 3; ++i) rows[1].buttons.push_back (&ed.portamentoModeButtons[(size_t) i]);
    for (auto& b : ed.oscPanels[1].waveButtons) rows[2].buttons.push_back (&b);

    for (auto& row : rows)
    {
        // Every index, then the lit one again: it stays lit.
        std::vector<size_t> presses;
        for (size_t i = row.buttons.size(); i-- > 0;)
            presses.push_back (i);
        presses.push_back (0);

        for (const auto i : presses)
        {
            mouse.click (WindowMouse::centreOf (*row.buttons[i]));
            EXPECT_EQ (e.raw (row.id), (float) i) << row.id;
            for (size_t k = 0; k < row.buttons.size(); ++k)
                EXPECT_EQ (row.buttons[k]->getToggleState(), k == i) << row.id << " " << k;
        }
        EXPECT_EQ (gestures.begins (row.id), (int) presses.size());
    }
    EXPECT_TRUE (gestures.balanced());
    // The other oscillators' wave rows are their own.
    EXPECT_TRUE (ed.oscPanels[0].waveButtons[0].getToggleState());
}

TEST (CycleButtons, HostChangesShowWithinOneTickWithoutAClick)
{
    OpenEditor e;
    auto& ed = *e.editor;
    GestureCounter gestures (*e.processor);

    e.set ("osc2_ring", 2.0f);
    e.set ("geq_bp", 4.0f);
    e.set ("clipper_on", 0.0f);
    e.set ("osc1_chorus", 1.0f);
    e.set ("osc1_choruslfo", 1.0f);
    e.set ("osc3_lfo_wave", 3.0f);
    e.set ("osc3_fmsrc", 5.0f);
    e.set ("oversampling", 3.0f);
    e.set ("osc2_fmmode", 2.0f);
    e.tick();

    EXPECT_TRUE (ed.oscPanels[1].ringButton.getToggleState());
    EXPECT_EQ (ed.oscPanels[1].ringButton.onImage.getPixelAt (10, 10), ed.ringLeftImage.getPixelAt (10, 10));
    EXPECT_EQ (ed.eqTypeButton.onImage.getPixelAt (10, 10), ed.hpOnImage.getPixelAt (10, 10));
    EXPECT_FALSE (ed.clipperButton.getToggleState());
    EXPECT_EQ (ed.oscPanels[0].chorusButton.onImage.getPixelAt (10, 10), ed.chorusLfoImage.getPixelAt (10, 10));
    EXPECT_TRUE (ed.oscPanels[2].lfoWaveButtons[3].getToggleState());
    EXPECT_TRUE (ed.oscPanels[2].fmSourceButtons[0].getToggleState());
    EXPECT_FALSE (ed.oscPanels[2].fmSourceButtons[1].getToggleState());
    EXPECT_TRUE (ed.oversamplingButtons[3].getToggleState());
    EXPECT_TRUE (ed.oscPanels[1].axFmButton.getToggleState());

    // Refreshing wrote nothing back: no click function ran.
    EXPECT_TRUE (gestures.begun.empty());
}
