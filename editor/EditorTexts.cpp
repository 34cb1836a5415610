// Texts of the status line and of some value overlays. The texts themselves live in
// StatusTexts; here each gets the view facts only the editor knows: the page a
// section shows, the face a knob is on, a control's current value.

#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"
#include "StatusTexts.h"

namespace
{
// Oscillator indices run 0 to 2. Methods checking this return an empty string otherwise, instead
// of indexing oscPanels or chorusRateKnobs.
bool validOsc (int osc) noexcept { return osc >= 0 && osc <= 2; }
// Section indices run 0 to 3. Section 3 has its own offset fader here, while 0 to 2 use the EQ
// panels.
bool validSection (int section) noexcept { return section >= 0 && section <= 3; }
} // namespace

//==============================================================================
// Global section

juce::String QuillfenAudioProcessorEditor::oversamplingValueText (int index) const
{
    // Passes the index through as given; no range check is made here.
    return StatusTexts::oversamplingValueText (processor, index);
}

juce::String QuillfenAudioProcessorEditor::tiltText (double x) const { return StatusTexts::tiltText (x); }

juce::String QuillfenAudioProcessorEditor::pitchEnvTimeText (double ms, double bpm) const
{
    return StatusTexts::pitchEnvTimeText (ms, bpm);
}

juce::String QuillfenAudioProcessorEditor::pitchEnvTimeOverlayText() const
{
    // The overlay shows the knob's current value, not a stored parameter reading.
    return StatusTexts::formatThousands (pitchEnvTimeKnob.getValue());
}

juce::String QuillfenAudioProcessorEditor::pitchEnvCurveText() const
{
    return StatusTexts::pitchEnvCurveText (pitchEnvCurveFader.getValue());
}

juce::String QuillfenAudioProcessorEditor::hooverText() const
{
    // The face flag matters because on the alternate face the knob edits hoover_curve instead of
    // hoover_mode.
    return StatusTexts::hooverText (processor, hooverAltFace, hooverKnob.getValue());
}

juce::String QuillfenAudioProcessorEditor::clipperText() const { return StatusTexts::clipperText (processor); }
juce::String QuillfenAudioProcessorEditor::clipperValueText() const { return StatusTexts::clipperModeText (processor); }
juce::String QuillfenAudioProcessorEditor::fmLastText() const { return StatusTexts::fmLastText (processor); }

juce::String QuillfenAudioProcessorEditor::fmMixLineText() const
{
    // Passes whether the mix button is being dragged, so the line can differ during a drag.
    return StatusTexts::fmMixText (processor, fmMixButton.dragging);
}

juce::String QuillfenAudioProcessorEditor::magmaText() const { return StatusTexts::magmaText (processor); }
juce::String QuillfenAudioProcessorEditor::magmaPostDcText() const { return StatusTexts::magmaPostDcText (processor); }

juce::String QuillfenAudioProcessorEditor::chorusRateText (int osc) const
{
    if (! validOsc (osc))
        return {};
    // Reads the knob of this oscillator's chorus rate rather than the stored parameter.
    return StatusTexts::chorusRateText (processor, osc, chorusRateKnobs[(size_t) osc].getValue());
}

juce::String QuillfenAudioProcessorEditor::eqSwapText() const { return StatusTexts::eqSwapText (processor); }
// A fixed text; it reads no state.
juce::String QuillfenAudioProcessorEditor::panicHoverText() const { return "PANIC: CLICK TO STOP ALL SOUND"; }

juce::String QuillfenAudioProcessorEditor::unisonPostText() const { return StatusTexts::unisonPostText (processor); }
juce::String QuillfenAudioProcessorEditor::unisonDelayText() const { return StatusTexts::unisonDelayText (processor); }
juce::String QuillfenAudioProcessorEditor::unisonModeText() const { return StatusTexts::unisonModeText (processor); }

juce::String QuillfenAudioProcessorEditor::unisonPhaseText() const
{
    // uniDelayTimeMode decides whether the fader value reads as a delay time or a phase. It
    // changes only when rebindUnisonPhaseFader rebinds, so the text always matches the binding.
    return StatusTexts::unisonPhaseText (uniDelayTimeMode, uniPhaseFader.getValue());
}

juce::String QuillfenAudioProcessorEditor::unisonPhaseOverlayText() const
{
    // Same mode choice as the status line, formatted for the overlay.
    return StatusTexts::unisonPhaseOverlayText (uniDelayTimeMode, uniPhaseFader.getValue());
}

juce::String QuillfenAudioProcessorEditor::unisonDetuneText() const { return StatusTexts::unisonDetuneText (processor); }
juce::String QuillfenAudioProcessorEditor::unisonPitchText() const { return StatusTexts::unisonPitchText (processor); }

//==============================================================================
// Equaliser sections: each text is of the band the section shows now.

juce::String QuillfenAudioProcessorEditor::eqFrequencyText (int section) const
{
    // Each EQ text passes the section's current page, so hovering describes the band on screen.
    // For example, section 1 on page 2 reads page 2's parameters.
    return validSection (section) ? StatusTexts::eqFrequencyText (processor, section, eqPage[(size_t) section]) : juce::String();
}

juce::String QuillfenAudioProcessorEditor::eqOffsetOverlayText (int section) const
{
    if (! validSection (section))
        return {};
    // Sections 0 to 2 take their panel's offset fader; section 3 takes the editor's own
    // eqOffsetFader.
    const auto& fader = section < 3 ? eqPanels[(size_t) section].eqOffsetFader : eqOffsetFader;
    // Formats the fader's current value through formatHalves.
    return StatusTexts::formatHalves (fader.getValue());
}

juce::String QuillfenAudioProcessorEditor::eqFilterTypeText (int section) const
{
    return validSection (section) ? StatusTexts::eqFilterTypeText (processor, section, eqPage[(size_t) section]) : juce::String();
}

juce::String QuillfenAudioProcessorEditor::eqSlopeText (int section) const
{
    // Like the type text, the slope text follows the page shown.
    return validSection (section) ? StatusTexts::eqSlopeText (processor, section, eqPage[(size_t) section]) : juce::String();
}

juce::String QuillfenAudioProcessorEditor::eqQText (int section) const
{
    return validSection (section) ? StatusTexts::eqQText (processor, section, eqPage[(size_t) section]) : juce::String();
}

juce::String QuillfenAudioProcessorEditor::eqPostText (int section) const
{
    return validSection (section) ? StatusTexts::eqPostText (processor, section, eqPage[(size_t) section]) : juce::String();
}

juce::String QuillfenAudioProcessorEditor::eqPageLineText (int section) const
{
    // Page text for the status line, built from the section and its current page.
    return validSection (section) ? StatusTexts::eqPageText (processor, section, eqPage[(size_t) section]) : juce::String();
}

//==============================================================================
// Oscillator panels: the LFO texts follow the LFO the panel shows.

juce::String QuillfenAudioProcessorEditor::ringText (int osc) const { return StatusTexts::ringText (processor, osc); }

juce::String QuillfenAudioProcessorEditor::lfoWaveText (int osc) const
{
    // The LFO texts take the panel's lfoPage, so they describe LFO1 or LFO2, whichever the panel
    // shows.
    return validOsc (osc) ? StatusTexts::lfoWaveText (processor, osc, oscPanels[(size_t) osc].lfoPage) : juce::String();
}

juce::String QuillfenAudioProcessorEditor::lfoEditingText (int osc) const
{
    // Needs no processor: only the oscillator and the page shown.
    return validOsc (osc) ? StatusTexts::lfoEditingText (osc, oscPanels[(size_t) osc].lfoPage) : juce::String();
}

juce::String QuillfenAudioProcessorEditor::dcOffsetSuffix (int osc) const
{
    return validOsc (osc) ? StatusTexts::dcOffsetSuffix (osc, oscPanels[(size_t) osc].lfoPage) : juce::String();
}

juce::String QuillfenAudioProcessorEditor::lfoEqTargetSuffix (int osc) const
{
    // Reads no panel state, so osc is passed through as given.
    return StatusTexts::lfoEqTargetSuffix (processor, osc);
}

juce::String QuillfenAudioProcessorEditor::lfoEnvelopeText (int osc) const
{
    if (! validOsc (osc))
        return {};
    const auto& p = oscPanels[(size_t) osc];
    // The envelope knob's meaning depends on both the page and the face (lfoNatt or lfoNdecay), so
    // both go with its value.
    return StatusTexts::lfoEnvelopeText (processor, osc, p.lfoPage, p.lfoEnvelopeAltFace, p.lfoEnvelopeKnob.getValue());
}

juce::String QuillfenAudioProcessorEditor::detVoicesText (int osc) const { return StatusTexts::detVoicesText (processor, osc); }
juce::String QuillfenAudioProcessorEditor::fmAmountText (double x) const { return StatusTexts::fmAmountText (x); }

juce::String QuillfenAudioProcessorEditor::fmAmountValueText (int osc) const
{
    // The status value reads the stored fmamt parameter through readRaw, while the overlay text
    // below reads the fader. Both are formatted by fmAmountText.
    return validOsc (osc) ? fmAmountText (StatusTexts::readRaw (processor, makeOscParamId (osc, "fmamt"))) : juce::String();
}

juce::String QuillfenAudioProcessorEditor::fmAmountOverlayText (int osc) const
{
    return validOsc (osc) ? fmAmountText (oscPanels[(size_t) osc].fmAmountFader.getValue()) : juce::String();
}

juce::String QuillfenAudioProcessorEditor::fmPostEqText (int osc) const { return StatusTexts::fmPostEqText (processor, osc); }
juce::String QuillfenAudioProcessorEditor::chorusModeText (int osc) const { return StatusTexts::chorusModeText (processor, osc); }
juce::String QuillfenAudioProcessorEditor::digText (int osc) const { return StatusTexts::digText (processor, osc); }

juce::String QuillfenAudioProcessorEditor::holdText (int osc) const
{
    // Passes the hold knob's current value with the processor.
    return validOsc (osc) ? StatusTexts::holdText (processor, osc, oscPanels[(size_t) osc].holdKnob.getValue()) : juce::String();
}

juce::String QuillfenAudioProcessorEditor::decayText (int osc) const
{
    if (! validOsc (osc))
        return {};
    const auto& p = oscPanels[(size_t) osc];
    // The face flag tells StatusTexts whether the knob is on env_hd or env_d.
    return StatusTexts::decayText (processor, osc, p.decayAltFace, p.decayKnob.getValue());
}

juce::String QuillfenAudioProcessorEditor::attackText (int osc) const
{
    if (! validOsc (osc))
        return {};
    const auto& p = oscPanels[(size_t) osc];
    // Attack is on env_ac when the alt face is set, env_a otherwise.
    return StatusTexts::attackText (processor, osc, p.attackAltFace, p.attackKnob.getValue());
}

juce::String QuillfenAudioProcessorEditor::releaseText (int osc) const
{
    if (! validOsc (osc))
        return {};
    const auto& p = oscPanels[(size_t) osc];
    // Release is on env_rc when the alt face is set, env_r otherwise.
    return StatusTexts::releaseText (processor, osc, p.releaseAltFace, p.releaseKnob.getValue());
}

juce::String QuillfenAudioProcessorEditor::curveText (double x) const { return StatusTexts::curveText (x); }

juce::String QuillfenAudioProcessorEditor::lfoRateOverlayText (int osc) const
{
    if (! validOsc (osc))
        return {};
    const auto& p = oscPanels[(size_t) osc];
    // Both rate texts pass the page and the rate control's current value.
    return StatusTexts::lfoRateOverlayText (processor, osc, p.lfoPage, p.lfoRateControl.getValue());
}

juce::String QuillfenAudioProcessorEditor::lfoRateValueText (int osc) const
{
    if (! validOsc (osc))
        return {};
    const auto& p = oscPanels[(size_t) osc];
    return StatusTexts::lfoRateValueText (processor, osc, p.lfoPage, p.lfoRateControl.getValue());
}

juce::String QuillfenAudioProcessorEditor::lfoSyncText (int osc) const
{
    // The sync text follows the page, matching the sync button's hover id set in showLfoPage.
    return validOsc (osc) ? StatusTexts::lfoSyncText (processor, osc, oscPanels[(size_t) osc].lfoPage) : juce::String();
}
