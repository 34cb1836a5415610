// The COPY and PASTE buttons clicked through the window: each section kind carries its
// values into the section clicked, also in another plug-in instance of the same
// process, names both ends on the status line and in the buttons' hover texts, and
// shows its stepping buttons' new states at once.

#include "EditorTestSupport.h"
#include "ProcessorRig.h"
#include "editor/SectionClipboard.h"

using namespace editortest;
using SectionClipboard::Kind;

namespace
{
// Tests the COPY and PASTE buttons by clicking them in real editor windows, where several
// instances in one process share a single clipboard per section kind. The fixture empties every
// kind's buffer around each test so that no copy carries over from one test to the next. Window
// wraps one open editor and reads back its hover texts and status line. moveFromDefaults pushes
// the source section off its defaults so a paste visibly changes the target. expectSameValues then
// compares the two ends name by name, using the id makers below to turn a section's value names
// into one oscillator's or one EQ band's parameter ids.
constexpr Kind allKinds[] { Kind::kick, Kind::unison, Kind::osc, Kind::lfo, Kind::eq };

// An instance with its editor open. The window goes on the display only while it is
// clicked, so that the window of another instance never lies over it.
struct Window
{
    // Declared before ed, so the editor exists by the time ed binds to it.
    OpenEditor e;
    QuillfenAudioProcessorEditor& ed = *e.editor;

    void click (juce::Component& c, bool right = false)
    {
        WindowMouse mouse (ed);
        mouse.click (WindowMouse::centreOf (c), right);
    }
    // The hover text is produced by calling the stored function at the moment it is read, so it
    // follows the current clipboard and the pages shown.
    juce::String hover (juce::Component& c) { return ed.hoverTexts[&c](); }
    juce::String message() const { return ed.statusMessage.getText(); }
    const juce::Component* messageSource() const { return ed.statusMessage.getSource(); }
};

class EditorClipboard : public ::testing::Test
{
protected:
    // SectionClipboard::buffer is shared by every instance in the process, as the cross-instance
    // tests below rely on, so it is cleared both before and after each test.
    void SetUp() override { clearBuffers(); }
    void TearDown() override { clearBuffers(); }

    static void clearBuffers()
    {
        for (auto kind : allKinds)
            SectionClipboard::buffer (kind) = {};
    }

    // A legal value other than the default for each parameter named, with the names
    // made into identifiers by makeId.
    static void moveFromDefaults (QuillfenAudioProcessor& p, const std::function<juce::String (const juce::String&)>& makeId,
                                  Kind kind, float position = 0.8f)
    {
        for (const auto& name : SectionClipboard::valueNames (kind))
        {
            auto& parameter = *p.parameters.getParameter (makeId (name));
            // Picks a value at least 0.25 away from the default. For example, a default of 0.7
            // lies within 0.25 of 0.8, so 0.2 is used; a default of 0.0 gets 0.8.
            const float other = std::abs (parameter.getDefaultValue() - position) < 0.25f ? 1.0f - position : position;
            // Converting into the parameter's range and back snaps the value to one the parameter
            // can hold, such as a whole step. The stored value then equals what a paste copies
            // exactly.
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (parameter.convertFrom0to1 (other)));
        }
    }

    static void expectSameValues (QuillfenAudioProcessor& a, const std::function<juce::String (const juce::String&)>& aId,
                                  QuillfenAudioProcessor& b, const std::function<juce::String (const juce::String&)>& bId,
                                  Kind kind)
    {
        for (const auto& name : SectionClipboard::valueNames (kind))
            EXPECT_EQ (ProcessorRig::raw (a, aId (name)), ProcessorRig::raw (b, bId (name))) << aId (name) << " > " << bId (name);
    }
};

// Id makers, used in pairs to map a value name to the source and target ids. Section 3, band 0 is
// the global EQ's first band, as the "GLOBAL EQ1" texts below show.
auto global = [] (const juce::String& name) { return name; };
auto oscOf (int osc) { return [osc] (const juce::String& name) { return makeOscParamId (osc, name); }; }
auto eqOf (int section, int band) { return [=] (const juce::String& name) { return makeEqParamPrefix (section, band) + name; }; }
} // namespace

TEST_F (EditorClipboard, PasteBeforeAnyCopyChangesNothing)
{
    Window w;
    auto& ed = w.ed;
    // A full parameter snapshot, so the final check proves that no paste wrote anything.
    const auto before = ProcessorRig::snapshot (*w.e.processor);

    // One paste button of each kind, including both the oscillator strip's and the global EQ's.
    for (auto* paste : std::initializer_list<juce::Component*> { &ed.pasteKickButton, &ed.pasteUnisonButton,
                                                                 &ed.oscPanels[1].pasteOscButton, &ed.oscPanels[2].pasteLfoButton,
                                                                 &ed.eqPanels[0].pasteEqButton, &ed.pasteEqButton })
    {
        EXPECT_EQ (w.hover (*paste), "PASTE: NOTHING COPIED YET");
        w.click (*paste);
        EXPECT_EQ (w.message(), "NOTHING COPIED YET");
        // The status line records the button that set it, not only the text.
        EXPECT_EQ (w.messageSource(), paste);
    }

    EXPECT_EQ (ProcessorRig::snapshot (*w.e.processor), before);
}

TEST_F (EditorClipboard, KickAndUnisonPasteIntoAnotherInstance)
{
    Window a, b;
    moveFromDefaults (*a.e.processor, global, Kind::kick);
    moveFromDefaults (*a.e.processor, global, Kind::unison);

    EXPECT_EQ (a.hover (a.ed.copyKickButton), "COPY KICK");
    EXPECT_EQ (a.hover (a.ed.copyUnisonButton), "COPY UNISON");
    a.click (a.ed.copyKickButton);
    EXPECT_EQ (a.message(), "KICK COPIED");
    a.click (a.ed.copyUnisonButton);
    EXPECT_EQ (a.message(), "UNISON COPIED");
    EXPECT_EQ (a.messageSource(), &a.ed.copyUnisonButton);

    EXPECT_EQ (b.hover (b.ed.pasteKickButton), "PASTE KICK");
    EXPECT_EQ (b.hover (b.ed.pasteUnisonButton), "PASTE UNISON");
    b.click (b.ed.pasteKickButton);
    EXPECT_EQ (b.message(), "KICK PASTED");
    b.click (b.ed.pasteUnisonButton);
    EXPECT_EQ (b.message(), "UNISON PASTED");
    EXPECT_EQ (b.messageSource(), &b.ed.pasteUnisonButton);

    expectSameValues (*a.e.processor, global, *b.e.processor, global, Kind::kick);
    expectSameValues (*a.e.processor, global, *b.e.processor, global, Kind::unison);
}

TEST_F (EditorClipboard, OscillatorPastesIntoAnotherOscillatorOfAnotherInstance)
{
    Window a, b;
    moveFromDefaults (*a.e.processor, oscOf (0), Kind::osc);
    // Non-default stepping states on the source. Dig 2, and chorus with LFO (state 3), are checked
    // on the target after the paste.
    a.e.set ("osc1_dig", 2.0f);
    a.e.set ("osc1_chorus", 1.0f);
    a.e.set ("osc1_choruslfo", 1.0f);
    // Set on the target only, so the next check shows that the paste leaves this parameter alone.
    b.e.set ("osc3_noise", 0.7f);
    const auto noise = b.e.raw ("osc3_noise");

    EXPECT_EQ (a.hover (a.ed.oscPanels[0].copyOscButton), "COPY OSC1");
    a.click (a.ed.oscPanels[0].copyOscButton);
    EXPECT_EQ (a.message(), "OSC1 COPIED");
    EXPECT_TRUE (a.ed.oscPanels[0].copyOscButton.getToggleState()) << "the copy button lights";

    auto& paste = b.ed.oscPanels[2].pasteOscButton;
    EXPECT_EQ (b.hover (paste), "PASTE OSC1 > OSC3");
    b.click (paste);
    EXPECT_EQ (b.message(), "OSC1 > OSC3 PASTED");
    EXPECT_EQ (b.messageSource(), &paste);
    EXPECT_FALSE (paste.getToggleState()) << "only the copy button lights";
    expectSameValues (*a.e.processor, oscOf (0), *b.e.processor, oscOf (2), Kind::osc);
    EXPECT_EQ (b.e.raw ("osc3_noise"), noise) << "the noise level is no part of the copy";

    // The stepping buttons show the pasted states before the next refresh tick.
    auto& ed = b.ed;
    // Picks the wave button that matches the pasted value; it must already be lit without a tick.
    EXPECT_TRUE (ed.oscPanels[2].waveButtons[(size_t) b.e.raw ("osc3_wave")].getToggleState());
    EXPECT_EQ (ed.shownState.ring[2], ed.getRingMode (2));
    EXPECT_EQ (ed.shownState.dig[2], 2);
    EXPECT_EQ (ed.shownState.fmPostEq[2], ed.getFmPostEqMode (2));
    EXPECT_EQ (ed.shownState.chorus[2], 3);
    EXPECT_EQ (ed.oscPanels[2].axFmButton.getToggleState(), (int) b.e.raw ("osc3_fmmode") == 2);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (ed.oscPanels[2].fmSourceButtons[(size_t) k].getToggleState(), (((int) b.e.raw ("osc3_fmsrc") >> k) & 1) != 0) << k;

    // Into itself, too.
    a.click (a.ed.oscPanels[0].pasteOscButton);
    EXPECT_EQ (a.message(), "OSC1 > OSC1 PASTED");
}

TEST_F (EditorClipboard, LfoCarriesBothLfosWhicheverPageEitherEndShows)
{
    Window a, b;
    moveFromDefaults (*a.e.processor, oscOf (1), Kind::lfo);
    // Key track on and sync off, so the target's sync button must light from LFO1's pasted state.
    a.e.set ("osc2_lfo1sync", 0.0f);
    a.e.set ("osc2_lfo1kt", 1.0f);
    // The source shows LFO2, yet the copy and the checks cover both LFOs.
    a.ed.setLfoPage (1, 1);

    a.click (a.ed.oscPanels[1].copyLfoButton);
    EXPECT_EQ (a.message(), "OSC2 LFO COPIED");
    EXPECT_EQ (b.hover (b.ed.oscPanels[0].pasteLfoButton), "PASTE OSC2 LFO > OSC1 LFO");
    b.click (b.ed.oscPanels[0].pasteLfoButton);
    EXPECT_EQ (b.message(), "OSC2 LFO > OSC1 LFO PASTED");
    expectSameValues (*a.e.processor, oscOf (1), *b.e.processor, oscOf (0), Kind::lfo);

    // LFO1 shows on the target: its wave and key-track state are on show at once.
    EXPECT_TRUE (b.ed.oscPanels[0].lfoSyncButton.getToggleState());
    EXPECT_TRUE (b.ed.oscPanels[0].lfoWaveButtons[(size_t) b.e.raw ("osc1_lfo_wave")].getToggleState());
}

TEST_F (EditorClipboard, EqualiserBandsFollowThePagesShown)
{
    Window a, b;
    // The global EQ's first band, the band its strip shows at first.
    moveFromDefaults (*a.e.processor, eqOf (3, 0), Kind::eq);
    a.e.set ("geq_bp", 2.0f);
    a.e.set ("geq_slope", 0.0f);

    EXPECT_EQ (a.hover (a.ed.copyEqButton), "COPY GLOBAL EQ1");
    a.click (a.ed.copyEqButton);
    EXPECT_EQ (a.message(), "GLOBAL EQ1 COPIED");

    // The oscillator 2 strip turned to band 3 with a right click on its page button.
    auto& strip = b.ed.eqPanels[1];
    // A right click steps back from band 1 and wraps round to page index 2, which is band 3.
    b.click (strip.eqPageButton, true);
    ASSERT_EQ (b.ed.eqPage[1], 2);
    EXPECT_EQ (b.hover (strip.copyEqButton), "COPY OSC2 EQ3");
    EXPECT_EQ (b.hover (strip.pasteEqButton), "PASTE GLOBAL EQ1 > OSC2 EQ3");
    const auto before = ProcessorRig::snapshot (*b.e.processor);
    b.click (strip.pasteEqButton);
    EXPECT_EQ (b.message(), "GLOBAL EQ1 > OSC2 EQ3 PASTED");
    expectSameValues (*a.e.processor, eqOf (3, 0), *b.e.processor, eqOf (1, 2), Kind::eq);
    EXPECT_EQ (b.ed.shownState.eqType[1], 2);
    EXPECT_EQ (b.ed.shownState.eqSlope[1], 0);

    // Compares the snapshots index by index. The count must equal the EQ kind's value-name count,
    // proving that only the band shown received the paste.
    int changed = 0;
    const auto after = ProcessorRig::snapshot (*b.e.processor);
    for (size_t i = 0; i < after.size(); ++i)
        changed += after[i] != before[i] ? 1 : 0;
    EXPECT_EQ (changed, SectionClipboard::valueNames (Kind::eq).size()) << "only the band shown";

    // Turned to band 1 between two pastes: the next paste lands there.
    b.click (strip.eqPageButton);
    ASSERT_EQ (b.ed.eqPage[1], 0);
    b.click (strip.pasteEqButton);
    EXPECT_EQ (b.message(), "GLOBAL EQ1 > OSC2 EQ1 PASTED");
    expectSameValues (*a.e.processor, eqOf (3, 0), *b.e.processor, eqOf (1, 0), Kind::eq);

    // A copy made on another page names its band.
    b.click (b.ed.eqPageButton);
    b.click (b.ed.copyEqButton);
    EXPECT_EQ (b.message(), "GLOBAL EQ2 COPIED");
    // Read from window a: the copy made in b has replaced the shared buffer, so a's hover text
    // names it.
    EXPECT_EQ (a.hover (a.ed.eqPanels[0].pasteEqButton), "PASTE GLOBAL EQ2 > OSC1 EQ1");
}
