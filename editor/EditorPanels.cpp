/*
 * Sets up one oscillator column or one EQ section. Each control gets its images and drag
 * behaviour, is bound to a processor parameter, and is registered in the editor's hover maps,
 * keyed by its address, for parameter id, value text, name suffix or free text. Parameter ids come
 * from osc(o, suffix) and eqParamId(s, suffix). attach binds a control only when the processor has
 * a parameter with that id. Multi-mode buttons step forward on a click and backward on a
 * right-click, and every handler captures the column or section index by value.
 */
#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"
#include "EditorBuild.h"

using namespace EditorBuild;

namespace
{
// LFO1 identifiers of the amount faders, in the panel's order.
constexpr const char* lfo1AmountIds[7] = { "lfo1freq", "lfo1eqgain", "lfo1gain", "lfo1q", "dcoffset", "lfo1pitch", "lfo1ratemod" };
} // namespace

void QuillfenAudioProcessorEditor::setupOscPanel (int oscillator)
{
    // Out-of-range indexes return before anything is touched, so oscPanels is only indexed 0 to 2.
    if (oscillator < 0 || oscillator > 2)
        return;

    const int o = oscillator;
    auto& p = oscPanels[(size_t) o];
    const auto hoverId = [this] (juce::Component& c, const juce::String& id) { hoverParamIds[&c] = id; };

    // The saved page is clamped, so a stored 5 opens page 1 and a stored -1 opens page 0.
    p.lfoPage = juce::jlimit (0, 1, processor.getEditorViewState().lfo[(size_t) o]);

    for (int i = 0; i < 8; ++i)
    {
        auto& b = p.waveButtons[(size_t) i];
        toggleButton (*this, b, waveOffImages[(size_t) i], waveOnImages[(size_t) i]);
        // One radio group per column (1000, 1001, 1002), so one column's wave buttons never turn
        // off another's.
        b.setRadioGroupId (1000 + o);
        // The group turns the lit button off with a click of its own: only the
        // button turned on writes, so the host sees one change.
        b.onClick = [this, o, i, &b] { if (b.getToggleState()) setWave (o, i); };
        hoverId (b, osc (o, "wave"));
    }
    // Lights the button that matches the current parameter state once all eight are set up.
    refreshWaveButtons (o);

    for (int i = 0; i < 5; ++i)
    {
        auto& b = p.lfoWaveButtons[(size_t) i];
        clickButton (*this, b, lfoWaveOffImages[(size_t) i], lfoWaveOnImages[(size_t) i]);
        b.setHoverImage (circleRolloverImage);
        // The right-click flag goes to setLfoWave, which handles it.
        b.onClick = [this, o, i, &b] { setLfoWave (o, i, b.rightClicked); };
        hoverId (b, osc (o, "lfo_wave"));
        hoverValueTexts[&b] = [this, o] { return lfoWaveText (o); };
    }
    refreshLfoWaveButtons (o);

    // The button images are chosen from the page at setup time: page 0 gives the LFO1 images, page
    // 1 the LFO2 ones.
    clickButton (*this, p.lfoPageButton, p.lfoPage == 0 ? lfo1Image : lfo2Image,
                 p.lfoPage == 0 ? lfo1PressedImage : lfo2PressedImage);
    p.lfoPageButton.setHoverImage (lfoRolloverImage);
    p.lfoPageButton.onClick = [this, o] { lfoPageClicked (o); };
    hoverTexts[&p.lfoPageButton] = [this, o] { return lfoEditingText (o); };

    plainFader (*this, p.coarseFader);
    // Coarse and fine change only by relative drag. Their sensitivities are the pixel distances
    // that sweep each full range.
    p.coarseFader.setSliderSnapsToMousePosition (false);
    p.coarseFader.setMouseDragSensitivity (192);
    plainFader (*this, p.fineFader);
    p.fineFader.setSliderSnapsToMousePosition (false);
    p.fineFader.setMouseDragSensitivity (200);
    for (auto* f : { &p.pwmFader, &p.lfoPwmFader, &p.detuneFader, &p.ringAmountFader })
        plainFader (*this, *f);
    plainFader (*this, p.fmAmountFader);
    plainFader (*this, p.lfoPhaseControl);
    // Tags the LFO phase slider with a component property other code can read.
    p.lfoPhaseControl.getProperties().set ("isAmountFader", true);
    p.lfoPhaseControl.setSliderSnapsToMousePosition (false);
    p.lfoPhaseControl.setMouseDragSensitivity (144);

    for (int k = 0; k < 3; ++k)
    {
        auto& b = p.fmSourceButtons[(size_t) k];
        // Source images are read from index k + 1, so index 0 of those arrays is not used here.
        clickButton (*this, b, sourceOffImages[(size_t) k + 1], sourceOnImages[(size_t) k + 1]);
        b.onClick = [this, o, k] { setFmSource (o, k); };
    }
    clickButton (*this, p.ringButton, {}, {});
    p.ringButton.disablePressPreview();
    // The handler reads the button through oscPanels[o] rather than a captured reference, and a
    // right-click steps back one mode.
    p.ringButton.onClick = [this, o] { stepRingMode (o, oscPanels[(size_t) o].ringButton.rightClicked ? -1 : 1); };
    clickButton (*this, p.chorusButton, chorusOffImage, chorusOnImage);
    p.chorusButton.disablePressPreview();
    p.chorusButton.onClick = [this, o] { stepChorusMode (o, oscPanels[(size_t) o].chorusButton.rightClicked ? -1 : 1); };
    clickButton (*this, p.digButton, {}, {});
    p.digButton.disablePressPreview();
    p.digButton.onClick = [this, o] { stepDigMode (o, oscPanels[(size_t) o].digButton.rightClicked ? -1 : 1); };

    clickButton (*this, p.fmModeButton, fmModeOffImages[0], fmModeOnImages[0]);
    p.fmModeButton.disablePressPreview();
    p.fmModeButton.onClick = [this, o] { toggleFmMode (o, oscPanels[(size_t) o].fmModeButton.rightClicked ? -1 : 1); };
    clickButton (*this, p.axFmButton, axfmOffImage, axfmOnImage);
    // axFM sets FM mode 2 directly, while the mode button steps; both report the same fmmode id on
    // hover.
    p.axFmButton.onClick = [this, o] { setFmMode (o, 2); };
    hoverId (p.fmModeButton, osc (o, "fmmode"));
    hoverId (p.axFmButton, osc (o, "fmmode"));

    knob (*this, p.phaseKnob, 360);
    columnKnobColours (p.phaseKnob);
    knob (*this, p.levelKnob, 250);
    columnKnobColours (p.levelKnob);
    knob (*this, p.lfoRateControl, 300);
    columnKnobColours (p.lfoRateControl, true);
    knob (*this, p.lfoStartControl, 360);
    columnKnobColours (p.lfoStartControl, true);
    // The seven faders are bound in lfo1AmountIds order; resized uses its own slot table to place
    // them in screen order.
    for (int l = 0; l < 7; ++l)
    {
        auto& f = p.lfoAmountFaders[(size_t) l];
        f.setSliderStyle (juce::Slider::LinearVertical);
        f.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        f.setMouseDragSensitivity (200);
        addAndMakeVisible (f);
        attach (p.lfoAmountAttachments[(size_t) l], f, osc (o, lfo1AmountIds[l]));
        hoverId (f, osc (o, lfo1AmountIds[l]));
    }
    // Index 4 is dcoffset; indexes 0, 1 and 3 (freq, eqgain, q) get the EQ-target suffix instead.
    hoverNameSuffixes[&p.lfoAmountFaders[4]] = [this, o] { return dcOffsetSuffix (o); };
    for (int l : { 0, 1, 3 })
        hoverNameSuffixes[&p.lfoAmountFaders[(size_t) l]] = [this, o] { return lfoEqTargetSuffix (o); };

    knob (*this, p.lfoEnvelopeKnob, 350);
    columnKnobColours (p.lfoEnvelopeKnob);
    p.lfoEnvelopeKnob.disableClickAction();
    p.lfoEnvelopeKnob.enableFineDrag();
    // A fine drag flips the knob's alternate face and rebinds it. The flag also decides whether
    // paint draws the attack marker.
    p.lfoEnvelopeKnob.onFineDrag = [this, o] (bool alt) { oscPanels[(size_t) o].lfoEnvelopeAltFace = alt; rebindLfoEnvelopeKnob (o); };
    // Called once now, so the knob is bound before any drag happens.
    rebindLfoEnvelopeKnob (o);
    hoverValueTexts[&p.lfoEnvelopeKnob] = [this, o] { return lfoEnvelopeText (o); };

    for (auto* k : { &p.fmLowpassKnob, &p.envDelayKnob, &p.holdKnob })
    {
        knob (*this, *k, 350);
        columnKnobColours (*k);
    }
    // Attack, decay and release are not passed to bind. Their onFineDrag handlers are set below,
    // followed by an immediate rebind call.
    for (auto* k : { &p.attackKnob, &p.decayKnob, &p.releaseKnob })
    {
        knob (*this, *k, 350);
        columnKnobColours (*k);
        k->disableClickAction();
        k->enableFineDrag();
    }
    knob (*this, p.sustainKnob, 250);
    columnKnobColours (p.sustainKnob);

    clickButton (*this, p.fmPostEqButton, posteqOffImage, posteqOnImage);
    p.fmPostEqButton.disablePressPreview();
    p.fmPostEqButton.onClick = [this, o] { stepFmPostEqMode (o, oscPanels[(size_t) o].fmPostEqButton.rightClicked ? -1 : 1); };
    toggleButton (*this, p.invertButton, invertOffImage, invertOnImage);
    toggleButton (*this, p.hflipButton, flipOffImage, flipOnImage);

    // Binds a slider and registers the same id for hover, so the tooltip always names the
    // parameter that was attached.
    const auto bind = [&] (SliderAttachmentPtr& slot, juce::Slider& s, const char* suffix)
    {
        attach (slot, s, osc (o, suffix));
        hoverId (s, osc (o, suffix));
    };
    bind (p.coarseAttachment, p.coarseFader, "coarse");
    bind (p.fineAttachment, p.fineFader, "fine");
    bind (p.pwmAttachment, p.pwmFader, "pwm");
    bind (p.lfoPwmAttachment, p.lfoPwmFader, "lfopwm");
    bind (p.detuneAttachment, p.detuneFader, "det");

    // The triple image is the off face and the double image the on face.
    toggleButton (*this, p.detVoicesButton, detuneTripleImage, detuneDoubleImage);
    p.detVoicesButton.setHoverImage (detuneOutlineImage);
    attach (p.detVoicesAttachment, p.detVoicesButton, osc (o, "detvoices"));
    hoverId (p.detVoicesButton, osc (o, "detvoices"));
    hoverValueTexts[&p.detVoicesButton] = [this, o] { return detVoicesText (o); };

    bind (p.fmAmountAttachment, p.fmAmountFader, "fmamt");
    hoverValueTexts[&p.fmAmountFader] = [this, o] { return fmAmountValueText (o); };
    bind (p.ringAmountAttachment, p.ringAmountFader, "ringamt");
    hoverId (p.fmPostEqButton, osc (o, "fmposteq"));
    hoverValueTexts[&p.fmPostEqButton] = [this, o] { return fmPostEqText (o); };
    hoverId (p.chorusButton, osc (o, "chorus"));
    hoverValueTexts[&p.chorusButton] = [this, o] { return chorusModeText (o); };
    bind (p.phaseAttachment, p.phaseKnob, "phase");
    bind (p.levelAttachment, p.levelKnob, "level");
    bind (p.fmLowpassAttachment, p.fmLowpassKnob, "fmlp");
    bind (p.lfoPhaseAttachment, p.lfoPhaseControl, "lfophase");
    bind (p.lfoRateAttachment, p.lfoRateControl, "lforate");
    bind (p.lfoStartAttachment, p.lfoStartControl, "lfostart");
    attach (p.invertAttachment, p.invertButton, osc (o, "invert"));
    hoverId (p.invertButton, osc (o, "invert"));
    hoverId (p.digButton, osc (o, "dig"));
    hoverValueTexts[&p.digButton] = [this, o] { return digText (o); };
    attach (p.hflipAttachment, p.hflipButton, osc (o, "hflip"));
    hoverId (p.hflipButton, osc (o, "hflip"));
    bind (p.envDelayAttachment, p.envDelayKnob, "env_dl");
    bind (p.holdAttachment, p.holdKnob, "env_h");
    hoverValueTexts[&p.holdKnob] = [this, o] { return holdText (o); };
    p.decayKnob.onFineDrag = [this, o] (bool alt) { oscPanels[(size_t) o].decayAltFace = alt; rebindDecayKnob (o); };
    rebindDecayKnob (o);
    hoverValueTexts[&p.decayKnob] = [this, o] { return decayText (o); };
    bind (p.sustainAttachment, p.sustainKnob, "env_s");
    p.attackKnob.onFineDrag = [this, o] (bool alt) { oscPanels[(size_t) o].attackAltFace = alt; rebindEnvelopeKnobs (o); };
    p.releaseKnob.onFineDrag = [this, o] (bool alt) { oscPanels[(size_t) o].releaseAltFace = alt; rebindEnvelopeKnobs (o); };
    rebindEnvelopeKnobs (o);
    hoverValueTexts[&p.attackKnob] = [this, o] { return attackText (o); };
    hoverValueTexts[&p.releaseKnob] = [this, o] { return releaseText (o); };

    attachValueOverlay (p.coarseOverlay, p.coarseFader, 0);
    attachValueOverlay (p.fineOverlay, p.fineFader, 0);
    attachValueOverlay (p.pwmOverlay, p.pwmFader, 2);
    attachValueOverlay (p.lfoPwmOverlay, p.lfoPwmFader, 2);
    attachValueOverlay (p.detuneOverlay, p.detuneFader, 0);
    attachValueOverlay (p.fmAmountOverlay, p.fmAmountFader, 1);
    // textSource replaces the overlay's default number text for the FM amount.
    p.fmAmountOverlay.textSource = [this, o] { return fmAmountOverlayText (o); };
    attachValueOverlay (p.ringAmountOverlay, p.ringAmountFader, 0);
    attachValueOverlay (p.lfoPhaseOverlay, p.lfoPhaseControl, 0);
    attachValueOverlay (p.lfoRateOverlay, p.lfoRateControl, 2);
    p.lfoRateOverlay.altFont = &pixelFontSmall;
    // The rate overlay can fall back to the small pixel font, and its text comes from
    // lfoRateOverlayText.
    p.lfoRateOverlay.textSource = [this, o] { return lfoRateOverlayText (o); };
    hoverValueTexts[&p.lfoRateControl] = [this, o] { return lfoRateValueText (o); };
    attachValueOverlay (p.lfoStartOverlay, p.lfoStartControl, 0);

    clickButton (*this, p.copyOscButton, copyOffImage, copyOnImage);
    p.copyOscButton.onClick = [this, o] { copyOsc (o); };
    hoverTexts[&p.copyOscButton] = [this, o] { return clipboardHoverText (ClipboardSection::osc, false, o); };
    clickButton (*this, p.pasteOscButton, pasteOffImage, pasteOnImage);
    p.pasteOscButton.onClick = [this, o] { pasteOsc (o); };
    hoverTexts[&p.pasteOscButton] = [this, o] { return clipboardHoverText (ClipboardSection::osc, true, o); };

    clickButton (*this, p.lfoSyncButton, syncOffImage, syncOnImage);
    p.lfoSyncButton.disablePressPreview();
    p.lfoSyncButton.onClick = [this, o] { stepLfoSyncMode (o, oscPanels[(size_t) o].lfoSyncButton.rightClicked ? -1 : 1); };
    hoverId (p.lfoSyncButton, osc (o, "lfo1sync"));
    hoverTexts[&p.lfoSyncButton] = [this, o] { return lfoSyncText (o); };

    clickButton (*this, p.resetButton, resetOffImage, resetOnImage);
    p.resetButton.setHoverImage (resetRolloverImage);
    p.resetButton.onClick = [this, o] { handleResetClick (o); };
    hoverTexts[&p.resetButton] = [this, o] { return resetHoverText (o); };

    clickButton (*this, p.copyLfoButton, copyOffSmallImage, copyOnSmallImage);
    p.copyLfoButton.onClick = [this, o] { copyLfo (o); };
    hoverTexts[&p.copyLfoButton] = [this, o] { return clipboardHoverText (ClipboardSection::lfo, false, o); };
    clickButton (*this, p.pasteLfoButton, pasteOffSmallImage, pasteOnSmallImage);
    p.pasteLfoButton.onClick = [this, o] { pasteLfo (o); };
    hoverTexts[&p.pasteLfoButton] = [this, o] { return clipboardHoverText (ClipboardSection::lfo, true, o); };

    // The controls above were built for page 0; page 1 is switched in afterwards.
    if (p.lfoPage == 1)
        showLfoPage (o);
}

void QuillfenAudioProcessorEditor::setupEqPanel (int section)
{
    // Only strips 0 to 2 pass; the global section, 3, is reached only through setupEqSection.
    if (section >= 0 && section <= 2)
        setupEqSection (section);
}

// An equaliser section's faders and buttons, bound to the band its page shows. The page
// and bypass buttons are set up by the constructor for all four sections together.
void QuillfenAudioProcessorEditor::setupEqSection (int section)
{
    // Out-of-range input is clamped, not rejected: -1 becomes 0 and 7 becomes 3.
    const int s = juce::jlimit (0, 3, section);
    auto e = eqSection (s);
    const auto hoverId = [this] (juce::Component& c, const juce::String& id) { hoverParamIds[&c] = id; };

    eqFader (*this, e.offset, 168);
    eqFader (*this, e.gain, 96);
    plainFader (*this, e.q);

    attach (e.offsetAttachment, e.offset, eqParamId (s, "offset"));
    hoverId (e.offset, eqParamId (s, "offset"));
    // Hover on the offset fader shows a frequency text rather than the raw offset value.
    hoverValueTexts[&e.offset] = [this, s] { return eqFrequencyText (s); };
    attach (e.gainAttachment, e.gain, eqParamId (s, "gain"));
    hoverId (e.gain, eqParamId (s, "gain"));
    attach (e.qAttachment, e.q, eqParamId (s, "q"));
    hoverId (e.q, eqParamId (s, "q"));

    attachValueOverlay (e.offsetOverlay, e.offset, 1);
    // The offset overlay's text comes from eqOffsetOverlayText rather than the slider value.
    e.offsetOverlay.textSource = [this, s] { return eqOffsetOverlayText (s); };
    attachValueOverlay (e.gainOverlay, e.gain, 1);
    attachValueOverlay (e.qOverlay, e.q, 2);

    clickButton (*this, e.type, {}, {});
    e.type.disablePressPreview();
    e.type.onClick = [this, s, &b = e.type] { stepEqFilterType (s, b.rightClicked ? -1 : 1); };
    hoverId (e.type, eqParamId (s, "bp"));
    hoverValueTexts[&e.type] = [this, s] { return eqFilterTypeText (s); };
    // Brings the type button's face in line with the current parameter before the first paint.
    refreshEqFilterTypeButton (s);

    // The oscillator strips' slope buttons keep their press preview; the global one's does not.
    clickButton (*this, e.slope, {}, {});
    if (s == 3)
        e.slope.disablePressPreview();
    // A right-click steps the slope back by one; any other click steps it forward.
    e.slope.onClick = [this, s, &b = e.slope] { stepEqSlope (s, b.rightClicked ? -1 : 1); };
    hoverId (e.slope, eqParamId (s, "slope"));
    hoverValueTexts[&e.slope] = [this, s] { return eqSlopeText (s); };
    hoverValueTexts[&e.q] = [this, s] { return eqQText (s); };
    refreshEqSlopeButton (s);

    toggleButton (*this, e.post, ktPostEqOffImage, ktPostEqOnImage);
    e.post.setHoverImage (ktPostEqOverImage);
    // The post button is a parameter-bound toggle, unlike the type and slope buttons, which step
    // through their modes in code.
    attach (e.postAttachment, e.post, eqParamId (s, "post"));
    hoverId (e.post, eqParamId (s, "post"));
    hoverValueTexts[&e.post] = [this, s] { return eqPostText (s); };

    clickButton (*this, e.copy, copyOffSmallImage, copyOnSmallImage);
    e.copy.onClick = [this, s] { copyEq (s); };
    hoverTexts[&e.copy] = [this, s] { return clipboardHoverText (ClipboardSection::eq, false, s); };
    clickButton (*this, e.paste, pasteOffSmallImage, pasteOnSmallImage);
    e.paste.onClick = [this, s] { pasteEq (s); };
    hoverTexts[&e.paste] = [this, s] { return clipboardHoverText (ClipboardSection::eq, true, s); };
}

//==============================================================================
void QuillfenAudioProcessorEditor::attach (SliderAttachmentPtr& slot, juce::Slider& control, const juce::String& id)
{
    // The old attachment is destroyed first, so a rebind never leaves two attachments driving one
    // control. An unknown id leaves the slot empty and the slider unbound.
    slot.reset();
    if (processor.parameters.getParameter (id) != nullptr)
        slot = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, id, control);
}

void QuillfenAudioProcessorEditor::attach (ButtonAttachmentPtr& slot, juce::Button& control, const juce::String& id)
{
    // Same rule for buttons: the old binding is released first, and a missing parameter leaves the
    // button unbound.
    slot.reset();
    if (processor.parameters.getParameter (id) != nullptr)
        slot = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, id, control);
}
