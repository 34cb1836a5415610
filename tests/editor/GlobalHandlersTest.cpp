// The global section's handlers: panic, the donation page, the FM mix drag, the
// unison enable button and the equaliser pages, as the mouse drives them.

#include "EditorTestSupport.h"

using namespace editortest;

namespace
{
// Counts the synth's voices that report themselves active.
int activeVoices (QuillfenAudioProcessor& p)
{
    int n = 0;
    for (int i = 0; i < p.synth.getNumVoices(); ++i)
        n += p.synth.getVoice (i)->isVoiceActive() ? 1 : 0;
    return n;
}

// Renders one stereo block of 256 samples; the MIDI defaults to empty.
void renderBlock (QuillfenAudioProcessor& p, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer (2, 256);
    p.processBlock (buffer, midi);
}
} // namespace

TEST (GlobalHandlers, PanicReachesTheNextBlockAndConfirmsOnTheStatusLine)
{
    // now drives the editor's clock through seams.now, so the status line's timeout can be stepped
    // by hand.
    juce::uint32 now = 5000;
    OpenEditor e;
    auto& ed = *e.editor;
    ed.seams.now = [&now] { return now; };
    WindowMouse mouse (ed);

    // Pressed with nothing sounding, the request is still made.
    mouse.click (WindowMouse::centreOf (ed.panicButton));
    // The click only sets panicRequested; voices stop in the next processBlock, which clears the
    // flag.
    EXPECT_TRUE (e.processor->panicRequested.load());
    EXPECT_EQ (statusLine (ed), "PANIC! ALL VOICES STOPPED");

    e.processor->prepareToPlay (48000.0, 256);
    renderBlock (*e.processor);
    EXPECT_FALSE (e.processor->panicRequested.load()) << "the block takes the request back";

    juce::MidiBuffer chord;
    for (int note : { 48, 52, 55 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
    renderBlock (*e.processor, chord);
    // Three note-ons at sample 0 must leave at least one voice active for the panic to have work.
    ASSERT_GT (activeVoices (*e.processor), 0);

    // The clock moves to 7000 before the second press, which sets the confirmation again.
    now += 2000;
    mouse.click (WindowMouse::centreOf (ed.panicButton));
    EXPECT_EQ (statusLine (ed), "PANIC! ALL VOICES STOPPED");
    renderBlock (*e.processor);
    EXPECT_EQ (activeVoices (*e.processor), 0);
    EXPECT_FALSE (e.processor->panicRequested.load());

    // The confirmation lasts 1500 ms while the mouse stays on the button.
    now += 1499;
    // 7000 + 1499 is still inside the 1500 ms window; one millisecond later the line shows
    // something else.
    EXPECT_EQ (statusLine (ed), "PANIC! ALL VOICES STOPPED");
    now += 1;
    EXPECT_NE (statusLine (ed), "PANIC! ALL VOICES STOPPED");
}

TEST (GlobalHandlers, DonationAddressMustBeHttpsWithAHost)
{
    struct Case
    {
        const char* address;
        bool accepted;
    };

    // Accepted: the https scheme in any case, a host name or bracketed IPv6 literal, an optional
    // port, path, query, fragment and valid percent escapes. Rejected among others: other or
    // missing schemes, empty or missing hosts, user info, an empty or out-of-range port, empty or
    // hyphen- or dot-led labels, underscores, spaces, quotes, dollar signs, backticks, broken
    // percent escapes and control characters.
    const Case cases[] {
        { "https://example.org/donate", true },
        { "HTTPS://Example.ORG", true },
        { "https://example.org:8443/give?via=vantrel&amount=5#top", true },
        { "https://sub-1.example.co.uk/%7Emaker/", true },
        { "https://[2001:db8::1]/donate", true },
        { "", false },
        { "http://example.org/donate", false },
        { "https://", false },
        { "https:///donate", false },
        { "https://:443/donate", false },
        { "https://example.org:/", false },
        { "https://example.org:99999/", false },
        { "https://example..org/", false },
        { "https://-example.org/", false },
        { "https://.example.org/", false },
        { "https://user@example.org/", false },
        { "https://bank.example@elsewhere.example/", false },
        { "https//example.org", false },
        { "example.org/donate", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { " https://example.org", false },
        { "https://example.org/a b", false },
        { "https://example.org/\"; rm -rf ~; \"", false },
        { "https://example.org/$(reboot)", false },
        { "https://example.org/`id`", false },
        { "https://example.org/%zz", false },
        { "https://example.org/%2", false },
        { "https://exa_mple.org/", false },
        { "https://example.org/\n", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QuillfenAudioProcessorEditor::isAcceptableDonationUrl (c.address), c.accepted) << c.address;

    // A path of 3000 characters is too long to be accepted.
    EXPECT_FALSE (QuillfenAudioProcessorEditor::isAcceptableDonationUrl ("https://example.org/" + juce::String::repeatedString ("a", 3000)));
    // A host with a non-ASCII letter, given in UTF-8, is refused.
    EXPECT_FALSE (QuillfenAudioProcessorEditor::isAcceptableDonationUrl (juce::String::fromUTF8 ("https://b\xc3\xa4ume.example/")));
}

TEST (GlobalHandlers, DonateButtonShowsOnlyForAnAcceptedAddressAndOpensIt)
{
    OpenEditor e;
    auto& ed = *e.editor;
    std::vector<juce::String> opened;
    // URLs are recorded rather than opened, and the seam reports success.
    ed.seams.openUrl = [&opened] (const juce::URL& url) { opened.push_back (url.toString (true)); return true; };

    // As built: shown exactly when the build's address is acceptable.
    const auto builtIn = QuillfenAudioProcessorEditor::builtInDonationUrl();
    // Whatever the build's address, the button's visibility must follow its acceptance.
    EXPECT_EQ (ed.donateButton.isVisible(), QuillfenAudioProcessorEditor::isAcceptableDonationUrl (builtIn));

    WindowMouse mouse (ed);
    ed.setDonationUrl ("https://example.org/donate?from=vantrel");
    mouse.click (WindowMouse::centreOf (ed.backViewArea));
    ASSERT_TRUE (ed.isBackViewOpen());
    // isShowing needs the back view open as well as the button visible.
    EXPECT_TRUE (ed.donateButton.isShowing());
    mouse.click (ed.donateButton.getBounds().getCentre()); // the back panel fills the editor
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0], "https://example.org/donate?from=vantrel");
    EXPECT_TRUE (ed.isBackViewOpen()) << "a click on the button is no click on the panel";

    ed.setDonationUrl ("http://example.org/donate");
    EXPECT_FALSE (ed.donateButton.isVisible());
    mouse.click (ed.donateButton.getBounds().getCentre()); // lands on the panel: closes it
    ed.openDonationPage();
    // openDonationPage with a refused address opens nothing, so the count stays at one.
    EXPECT_EQ (opened.size(), 1u);
    EXPECT_FALSE (ed.isBackViewOpen());
}

TEST (GlobalHandlers, FmMixRightDragIsOneGestureOfTheMixOnly)
{
    OpenEditor e;
    auto& ed = *e.editor;
    GestureCounter gestures (*e.processor);
    {
        WindowMouse mouse (ed);
        e.set ("fm_mix", 50.0f);
        const auto start = WindowMouse::centreOf (ed.fmMixButton);
        // A press with the second argument true opens a gesture on "fm_mix" only, held until
        // release.
        mouse.down (start, true);
        EXPECT_TRUE (ed.fmMixGestureOpen);
        for (int d = 2; d <= 20; d += 2)
            mouse.drag (start + juce::Point<int> (0, -d));
        mouse.up();

        // Ten steps of 2 px up move the mix from 50 to 70, one unit per pixel, and leave "fm_last"
        // at 0.
        EXPECT_FLOAT_EQ (e.raw ("fm_mix"), 70.0f);
        EXPECT_EQ (e.raw ("fm_last"), 0.0f);
        EXPECT_EQ (gestures.begins ("fm_mix"), 1);
        EXPECT_EQ (gestures.ends ("fm_mix"), 1);
        EXPECT_EQ (gestures.begins ("fm_last"), 0);

        // Dragging down past 0 stops there; a left click still toggles "fm_last".
        mouse.down (start, true);
        mouse.drag (start + juce::Point<int> (0, 200));
        mouse.up();
        EXPECT_EQ (e.raw ("fm_mix"), 0.0f);
        // A plain click toggles "fm_last" from 0 to 1.
        mouse.click (start);
        EXPECT_EQ (e.raw ("fm_last"), 1.0f);
        EXPECT_TRUE (gestures.balanced());

        // A window closed in the middle of a mix drag still ends its gesture.
        mouse.down (start, true);
        // This third mix gesture is left open when the window leaves the desktop.
        mouse.drag (start + juce::Point<int> (0, -5));
        ed.removeFromDesktop();
    }
    juce::ModifierKeys::currentModifiers = {};
    e.editor.reset();
    // Three begins: two finished drags and the one cut short, which the editor's teardown must
    // have ended.
    EXPECT_EQ (gestures.begins ("fm_mix"), 3);
    EXPECT_TRUE (gestures.balanced());
}

TEST (GlobalHandlers, UnisonEnableUpdatesItsGroupAtOnce)
{
    OpenEditor e;
    auto& ed = *e.editor;
    WindowMouse mouse (ed);
    // Delay and post are set while unison is off; after the tick the fourth fader is still in
    // phase mode and the mode button does not toggle on click.
    e.set ("uni_delay", 1.0f);
    e.set ("uni_post", 1.0f);
    e.tick();
    ASSERT_FALSE (ed.uniDelayTimeMode);
    ASSERT_FALSE (ed.uniModeButton.getClickingTogglesState());

    // No tick follows the click: the enable handler itself updates the fader binding and the other
    // unison buttons.
    mouse.click (WindowMouse::centreOf (ed.uniEnableButton));
    EXPECT_EQ (e.raw ("uni_enable"), 1.0f);
    EXPECT_TRUE (ed.uniDelayTimeMode);
    EXPECT_EQ (ed.hoverParamIds[&ed.uniPhaseFader], "uni_delaytime");
    EXPECT_TRUE (ed.uniModeButton.getClickingTogglesState());
    EXPECT_TRUE (ed.uniDelayButton.getClickingTogglesState());
    EXPECT_TRUE (ed.uniPostButton.getToggleState());

    // And the delay button rebinds the fourth fader at once.
    mouse.click (WindowMouse::centreOf (ed.uniDelayButton));
    // The delay click turns "uni_delay" off and returns the fourth fader to "uni_phase" at once.
    EXPECT_EQ (e.raw ("uni_delay"), 0.0f);
    EXPECT_FALSE (ed.uniDelayTimeMode);
    EXPECT_EQ (ed.hoverParamIds[&ed.uniPhaseFader], "uni_phase");
}

TEST (GlobalHandlers, EqPagesStepBothWaysAndSurviveReopening)
{
    OpenEditor e;
    {
        WindowMouse mouse (*e.editor);
        auto& page = e.editor->eqPageButton;
        // The editor's own page button drives section 3: back from 0 wraps to 2, then forward to 0
        // and 1.
        mouse.click (WindowMouse::centreOf (page), true);
        EXPECT_EQ (e.editor->eqPage[3], 2);
        mouse.click (WindowMouse::centreOf (page));
        EXPECT_EQ (e.editor->eqPage[3], 0);
        mouse.click (WindowMouse::centreOf (page));
        EXPECT_EQ (e.editor->eqPage[3], 1);
        mouse.click (WindowMouse::centreOf (e.editor->eqPanels[0].eqPageButton), true);
    }
    e.editor.reset();
    e.open();
    EXPECT_EQ (e.editor->eqPage[3], 1);
    EXPECT_EQ (e.editor->eqPage[0], 2);
    // The reopened editor binds the global gain fader to section 3's page 1.
    EXPECT_EQ (e.editor->hoverParamIds[&e.editor->eqGainFader], makeEqParamPrefix (3, 1) + "gain");
}
