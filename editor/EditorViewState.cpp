/*
 * Keeps the editor's pages, back panel and bypass covers in step with the processor. timerCallback
 * polls: it reapplies the stored view when the processor's state-load or view-write counters
 * differ from what the editor last saw, retries pending rebinds, and updates veils when a bypass
 * switch changes. It also refreshes the stepping buttons. Clicks change a page locally, then call
 * storeEditorViewState, which writes the view back through the processor. setOscFrozen and
 * setEqBypassedLook choose which veils are on from oscBypassed and eqBypassed.
 */
#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"
#include "EditorBuild.h"

using namespace EditorBuild;

namespace
{
// Repaints only when the state changes, but always sets click blocking and visibility so the two
// cannot drift from the flag.
void setVeilActive (OscFreezeVeil& veil, bool active)
{
    if (veil.active != active)
    {
        veil.active = active;
        veil.repaint();
    }
    veil.setInterceptsMouseClicks (active, false);
    veil.setVisible (active);
}
} // namespace

void QuillfenAudioProcessorEditor::timerCallback()
{
    snapToIntegerZoom();
    fitParentToEditor();

    // A state load, or any other write of the view that is not ours, moves the pages.
    if (processor.getStateLoadCount() != lastStateLoadCount
        || processor.getEditorViewWriteCount() != knownViewWrites)
    {
        // Only the load counter is recorded here; knownViewWrites is passed to getEditorViewState
        // inside applyStoredView.
        lastStateLoadCount = processor.getStateLoadCount();
        // Not forced, so only pages that differ from the stored ones are reapplied.
        applyStoredView (false);
    }

    // Runs after the stored view is applied, so a page just changed and one put off by a drag both
    // settle in this tick.
    runPendingRebinds();

    for (int k = 0; k < 3; ++k)
    {
        // Compares against the last state seen, so automation or a state load reaches the veils
        // without a click.
        const bool bypassed = readSwitch (osc (k, "bypass"));
        if (bypassed != oscBypassed[(size_t) k])
        {
            oscBypassed[(size_t) k] = bypassed;
            setOscFrozen (k, bypassed);
        }
    }

    for (int j = 0; j < 4; ++j)
    {
        const bool bypassed = readSwitch (eqBypassParamId (j));
        if (bypassed != eqBypassed[(size_t) j])
        {
            eqBypassed[(size_t) j] = bypassed;
            setEqBypassedLook (j, bypassed);
        }
    }

    // The clipper button refreshes only when its shown mode differs; the calls below run on every
    // tick.
    if (clipperShownState != getClipperMode())
        refreshClipperButton();

    for (int o = 0; o < 3; ++o) refreshLfoSyncButton (o);
    for (int o = 0; o < 3; ++o) refreshChorusButton (o);
    for (int o = 0; o < 3; ++o) refreshRingButton (o);
    for (int o = 0; o < 3; ++o) refreshFmPostEqButton (o);
    for (int o = 0; o < 3; ++o) refreshDigButton (o);
    for (int o = 0; o < 3; ++o) refreshFmModeButtons (o);
    for (int o = 0; o < 3; ++o) refreshFmSourceButtons (o);
    refreshPreampButton();
    refreshDcAdjustButton();
    refreshUnisonModeButton();
    refreshUnisonPostButton();
    refreshUnisonDelayButton();
    // Runs each tick, which completes a rebind skipped while the fader was held.
    rebindUnisonPhaseFader();
    for (int s = 0; s < 4; ++s) refreshEqFilterTypeButton (s);
    for (int s = 0; s < 4; ++s) refreshEqSlopeButton (s);
    for (int o = 0; o < 3; ++o) refreshLfoWaveButtons (o);
    for (int o = 0; o < 3; ++o) refreshWaveButtons (o);
    refreshPortamentoModeButtons();
    refreshOversamplingButtons();
}

void QuillfenAudioProcessorEditor::applyStoredView (bool force)
{
    const auto view = processor.getEditorViewState (knownViewWrites);

    for (int k = 0; k < 3; ++k)
    {
        // Clamps stored pages: LFO to 0..1, EQ to 0..2. For example, a stored EQ page of 5 shows
        // page 2.
        const auto page = juce::jlimit (0, 1, view.lfo[(size_t) k]);
        if (force || page != oscPanels[(size_t) k].lfoPage)
            setLfoPage (k, page);
    }

    for (int i = 0; i < 4; ++i)
    {
        const auto page = juce::jlimit (0, 2, view.eq[(size_t) i]);
        if (force || page != eqPage[(size_t) i])
        {
            eqPage[(size_t) i] = page;
            refreshEqSection (i);
        }
    }

    if (view.back != isBackViewOpen())
        setBackViewVisible (view.back);
}

//==============================================================================
juce::String QuillfenAudioProcessorEditor::eqParamId (int section, const juce::String& name) const
{
    // Clamps the section to 0..3. The prefix depends on the section's current page, so the same
    // name addresses a different parameter on each page.
    const auto s = juce::jlimit (0, 3, section);
    return makeEqParamPrefix (s, eqPage[(size_t) s]) + name;
}

juce::String QuillfenAudioProcessorEditor::eqBypassParamId (int section) const
{
    return eqParamId (section, "bypass");
}

void QuillfenAudioProcessorEditor::refreshEqSection (int section)
{
    if (section < 0 || section > 3)
        return;

    auto e = eqSection (section);

    // If offset, gain or q is held, the whole section waits for runPendingRebinds.
    if (isDragged (e.offset) || isDragged (e.gain) || isDragged (e.q))
    {
        eqRebindPending[(size_t) section] = true;
        return;
    }
    eqRebindPending[(size_t) section] = false;

    const auto bind = [this] (SliderAttachmentPtr& slot, juce::Slider& control, const juce::String& id)
    {
        attach (slot, control, id);
        hoverParamIds[&control] = id;
    };
    bind (e.offsetAttachment, e.offset, eqParamId (section, "offset"));
    bind (e.gainAttachment, e.gain, eqParamId (section, "gain"));
    bind (e.qAttachment, e.q, eqParamId (section, "q"));

    attach (e.bypassAttachment, e.bypass, eqBypassParamId (section));
    hoverParamIds[&e.bypass] = eqBypassParamId (section);
    // Rereads bypass, since the new page's bypass parameter may be in a different state.
    eqBypassed[(size_t) section] = readSwitch (eqBypassParamId (section));
    setEqBypassedLook (section, eqBypassed[(size_t) section]);

    hoverParamIds[&e.type] = eqParamId (section, "bp");
    refreshEqFilterTypeButton (section);
    hoverParamIds[&e.slope] = eqParamId (section, "slope");
    refreshEqSlopeButton (section);

    attach (e.postAttachment, e.post, eqParamId (section, "post"));
    hoverParamIds[&e.post] = eqParamId (section, "post");

    // eqPage, kept in 0..2, indexes the page images.
    const auto& pageImage = eqPageImages[(size_t) eqPage[(size_t) section]];
    e.page.setImages (pageImage, pageImage);

    e.offsetOverlay.repaint();
    e.gainOverlay.repaint();
    e.qOverlay.repaint();
}

void QuillfenAudioProcessorEditor::stepEqPage (int section, int direction)
{
    if (section < 0 || section > 3)
        return;

    auto& page = eqPage[(size_t) section];
    // Steps with wraparound. Backward takes 0 to 2 and 2 to 1; forward takes 2 to 0.
    page = direction < 0 ? (page + 2) % 3 : (page + 1) % 3;
    refreshEqSection (section);
    storeEditorViewState();
}

void QuillfenAudioProcessorEditor::setLfoPage (int oscillator, int page)
{
    if (oscillator < 0 || oscillator > 2)
        return;

    auto& p = oscPanels[(size_t) oscillator];
    // Clamps the page to 0..1 before it picks images and ids.
    p.lfoPage = juce::jlimit (0, 1, page);
    if (p.lfoPage == 0)
        p.lfoPageButton.setImages (lfo1Image, lfo1PressedImage);
    else
        p.lfoPageButton.setImages (lfo2Image, lfo2PressedImage);
    showLfoPage (oscillator);
}

void QuillfenAudioProcessorEditor::setBackViewVisible (bool show)
{
    if (show)
    {
        // Opening dismisses the value box, stops the back-area hover animation, zeroes its level
        // and brings the panel to the front. Closing only hides it.
        valueInputBox.dismiss();
        backViewArea.stopTimer();
        backViewArea.hoverLevel = 0.0f;
        backViewArea.hoverTarget = 0.0f;
        backViewArea.repaint();
        backPanel.toFront (false);
    }
    backPanel.setVisible (show);
}

void QuillfenAudioProcessorEditor::storeEditorViewState()
{
    // Builds the view from the editor's pages and the back panel.
    EditorViewState mine;
    for (size_t i = 0; i < 4; ++i)
        mine.eq[i] = eqPage[i];
    for (size_t k = 0; k < 3; ++k)
        mine.lfo[k] = oscPanels[k].lfoPage;
    mine.back = isBackViewOpen();

    // Read and write under one hold of the lock, and only over a view this editor has
    // seen: a state load that came in meanwhile wins, and the next tick shows it.
    processor.editEditorViewState (knownViewWrites, true, [&mine] (EditorViewState& view)
    {
        // Keeps the processor's fm field, which the editor does not track, and replaces the rest.
        mine.fm = view.fm;
        view = mine;
    });
}

void QuillfenAudioProcessorEditor::setOscFrozen (int oscillator, bool frozen)
{
    if (oscillator < 0 || oscillator > 2)
        return;

    // The column and LFO strip veils follow the freeze. The EQ look is recomputed because it
    // depends on oscBypassed.
    setVeilActive (oscColumnVeils[(size_t) oscillator], frozen);
    setVeilActive (lfoStripVeils[(size_t) oscillator], frozen);
    setEqBypassedLook (oscillator, eqBypassed[(size_t) oscillator]);
}

void QuillfenAudioProcessorEditor::setEqBypassedLook (int section, bool bypassed)
{
    if (section < 0 || section > 3)
        return;

    // Section 3 covers its strip and the lower global EQ area with the same flag.
    if (section == 3)
    {
        setVeilActive (eqStripVeils[3], bypassed);
        setVeilActive (globalEqLowerVeil, bypassed);
        return;
    }

    // Strip and post veils show only when bypassed and not frozen; the slope veil shows for
    // either. For example, bypassed and frozen gives strip off and slope on.
    const bool frozen = oscBypassed[(size_t) section];
    setVeilActive (eqStripVeils[(size_t) section], bypassed && ! frozen);
    setVeilActive (eqPostVeils[(size_t) section], bypassed && ! frozen);
    setVeilActive (eqSlopeVeils[(size_t) section], bypassed || frozen);
}

bool QuillfenAudioProcessorEditor::isLfoEqGainActive (int oscillator) const
{
    if (oscillator < 0 || oscillator > 2)
        return false;
    // Active if either LFO's EQ gain amount has a magnitude of at least 0.005.
    return std::abs (readRaw (osc (oscillator, "lfo1eqgain"))) >= 0.005f
        || std::abs (readRaw (osc (oscillator, "lfo2eqgain"))) >= 0.005f;
}

//==============================================================================
// Clicks that change a page, the back view or a bypass look.

void QuillfenAudioProcessorEditor::eqBypassClicked (int section)
{
    if (section < 0 || section > 3)
        return;
    // Takes the toggle's new state after the click.
    eqBypassed[(size_t) section] = eqSection (section).bypass.getToggleState();
    setEqBypassedLook (section, eqBypassed[(size_t) section]);
}

void QuillfenAudioProcessorEditor::oscBypassClicked (int oscillator)
{
    if (oscillator < 0 || oscillator > 2)
        return;
    oscBypassed[(size_t) oscillator] = oscPanels[(size_t) oscillator].oscBypassButton.getToggleState();
    setOscFrozen (oscillator, oscBypassed[(size_t) oscillator]);
}

void QuillfenAudioProcessorEditor::lfoPageClicked (int oscillator)
{
    if (oscillator < 0 || oscillator > 2)
        return;
    // 1 minus the page flips 0 and 1.
    setLfoPage (oscillator, 1 - oscPanels[(size_t) oscillator].lfoPage);
    storeEditorViewState();
}

void QuillfenAudioProcessorEditor::backViewAreaClicked()
{
    setBackViewVisible (true);
    // Each click that changes the view also stores it, so a reopened editor shows the same view.
    storeEditorViewState();
}

void QuillfenAudioProcessorEditor::backPanelClicked()
{
    setBackViewVisible (false);
    storeEditorViewState();
}
