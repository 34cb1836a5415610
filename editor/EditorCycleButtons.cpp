// What the stepping buttons show: each reads its parameters without a lock and
// touches its button only when the state it would show has changed, so the 12 Hz
// timer can call every refresh on every tick.

#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"
#include "EditorBuild.h"
#include "StatusTexts.h"

#include <cmath>

using namespace EditorBuild;

namespace
{
// Same bounds as in the clipboard code: oscillators 0 to 2, equaliser sections 0 to 3.
bool validOsc (int osc) noexcept { return osc >= 0 && osc <= 2; }
bool validSection (int section) noexcept { return section >= 0 && section <= 3; }

// Sets both faces and the lit state without a click notification.
void show (PixelImageButton& b, const juce::Image& off, const juce::Image& on, bool lit)
{
    // The faces are set before the state, and no notification is sent, so click listeners and
    // parameter attachments do not see a redraw as a user click.
    b.setImages (off, on);
    b.setToggleState (lit, juce::dontSendNotification);
}

const juce::Image& orElse (const juce::Image& image, const juce::Image& fallback)
{
    // Falls back when an optional face is not loaded (an invalid image), so a mode without its own
    // art still draws the generic lit face.
    return image.isValid() ? image : fallback;
}

// Returns true when the cached state changed (and stores it).
bool changed (int& cached, int state) noexcept
{
    // For example, with cached 2 and state 2 this returns false and the caller skips the redraw;
    // with state 3 it stores 3 and returns true.
    if (cached == state)
        return false;
    cached = state;
    return true;
}
} // namespace

//==============================================================================
float QuillfenAudioProcessorEditor::readRaw (const juce::String& id, float missing) const
{
    // A null pointer means the ID is unknown; both that case and a NaN or infinite value yield the
    // caller's fallback.
    if (const auto* raw = processor.parameters.getRawParameterValue (id))
    {
        const auto v = raw->load();
        return std::isfinite (v) ? v : missing;
    }
    return missing;
}

// Truncates toward zero and then clamps to [minValue, maxValue]: 2.7 gives 2, and -0.3 gives 0.
// The ±1e6 clamp before the cast keeps huge floats from overflowing the int conversion. A
// non-finite value gives the fallback clamped to the range, while an unknown ID returns the
// fallback unclamped.
int QuillfenAudioProcessorEditor::readRawInt (const juce::String& id, int minValue, int maxValue, int missing) const
{
    const auto* raw = processor.parameters.getRawParameterValue (id);
    if (raw == nullptr)
        return missing;

    const auto v = raw->load();
    if (! std::isfinite (v))
        return juce::jlimit (minValue, maxValue, missing);
    return juce::jlimit (minValue, maxValue, (int) juce::jlimit (-1.0e6f, 1.0e6f, v));
}

bool QuillfenAudioProcessorEditor::readSwitch (const juce::String& id) const
{
    // A switch counts as on at 0.5 or above; an unknown or non-finite value counts as on only if
    // readRaw's default fallback is at least 0.5.
    return readRaw (id) >= 0.5f;
}

bool QuillfenAudioProcessorEditor::hasHostTempo() const
{
    // A BPM of zero or less is taken to mean the host supplies no tempo.
    return processor.hostBpm.load() > 0.0;
}

int QuillfenAudioProcessorEditor::getDigMode (int osc) const { return validOsc (osc) ? StatusTexts::digMode (processor, osc) : 0; }
int QuillfenAudioProcessorEditor::getFmPostEqMode (int osc) const { return validOsc (osc) ? readRawInt (EditorBuild::osc (osc, "fmposteq"), 0, 3) : 0; }
int QuillfenAudioProcessorEditor::getRingMode (int osc) const { return validOsc (osc) ? readRawInt (EditorBuild::osc (osc, "ring"), 0, 3) : 0; }
int QuillfenAudioProcessorEditor::getChorusMode (int osc) const { return validOsc (osc) ? StatusTexts::chorusMode (processor, osc) : 0; }

int QuillfenAudioProcessorEditor::getLfoSyncMode (int osc) const
{
    return validOsc (osc) ? StatusTexts::lfoSyncMode (processor, osc, oscPanels[(size_t) osc].lfoPage) : 0;
}

int QuillfenAudioProcessorEditor::getEqFilterType (int section) const
{
    return validSection (section) ? readRawInt (eqParamId (section, "bp"), 0, 5) : 0;
}

int QuillfenAudioProcessorEditor::getEqSlope (int section) const
{
    // The slope falls back to 1 rather than 0, so a missing value keeps Q visible.
    return validSection (section) ? readRawInt (eqParamId (section, "slope"), 0, 2, 1) : 1;
}

int QuillfenAudioProcessorEditor::getPreampMode() const { return readRawInt ("preamp", 0, 3); }
int QuillfenAudioProcessorEditor::getDcAdjustMode() const { return readRawInt ("dcadjust", 0, 3); }

int QuillfenAudioProcessorEditor::getClipperMode() const
{
    // A clipper that is switched off reports 4, outside the 0 to 3 mode range, so the refresh can
    // show it unlit whatever mode is stored.
    if (! readSwitch ("clipper_on"))
        return 4;
    return readRawInt ("clipper_mode", 0, 3);
}

int QuillfenAudioProcessorEditor::getUnisonPostMode() const { return StatusTexts::unisonPostMode (processor); }

//==============================================================================
void QuillfenAudioProcessorEditor::refreshDigButton (int osc)
{
    if (! validOsc (osc))
        return;
    const auto state = getDigMode (osc);
    if (! changed (shownState.dig[(size_t) osc], state))
        return;

    // The state is clamped to 0 to 3 by readRawInt, so the index stays in bounds. Entry 0 is only
    // a placeholder, since state 0 is drawn unlit.
    const juce::Image* lit[] = { &superpwmOnImage, &superpwmOnImage,
                                 &orElse (superpwmLeftImage, superpwmOnImage), &orElse (superpwmRightImage, superpwmOnImage) };
    show (oscPanels[(size_t) osc].digButton, superpwmOffImage, *lit[state], state != 0);
}

void QuillfenAudioProcessorEditor::refreshFmPostEqButton (int osc)
{
    if (! validOsc (osc))
        return;
    const auto state = getFmPostEqMode (osc);
    if (! changed (shownState.fmPostEq[(size_t) osc], state))
        return;

    const juce::Image* lit[] = { &posteqOnImage, &posteqOnImage,
                                 &orElse (posteqFoldImage, posteqOnImage), &orElse (posteqEvenImage, posteqOnImage) };
    show (oscPanels[(size_t) osc].fmPostEqButton, posteqOffImage, *lit[state], state != 0);
}

void QuillfenAudioProcessorEditor::refreshRingButton (int osc)
{
    if (! validOsc (osc))
        return;
    const auto state = getRingMode (osc);
    if (! changed (shownState.ring[(size_t) osc], state))
        return;

    // 1 Right, 2 Left, 3 All
    const juce::Image* lit[] = { &ringRightImage, &ringRightImage, &ringLeftImage, &orElse (ringOnImage, ringRightImage) };
    show (oscPanels[(size_t) osc].ringButton, sourceOffImages[0], *lit[state], state != 0);
}

void QuillfenAudioProcessorEditor::refreshChorusButton (int osc)
{
    if (! validOsc (osc))
        return;
    const auto state = getChorusMode (osc);
    if (! changed (shownState.chorus[(size_t) osc], state))
        return;

    const juce::Image* lit[] = { &chorusOnImage, &chorusOnImage, &chorusKtImage, &chorusLfoImage };
    show (oscPanels[(size_t) osc].chorusButton, chorusOffImage, *lit[state], state != 0);
}

void QuillfenAudioProcessorEditor::refreshLfoSyncButton (int osc)
{
    if (! validOsc (osc))
        return;
    const auto mode = getLfoSyncMode (osc);
    const bool tempo = hasHostTempo();
    auto& panel = oscPanels[(size_t) osc];

    // Losing or gaining the tempo redraws the button too.
    if (changed (shownState.lfoSync[(size_t) osc], mode + (tempo ? 0 : 3)))
    {
        // Mode 2 uses the alternative lit face, and so does mode 0 when there is no tempo; mode 0
        // still draws unlit because the lit flag is mode != 0.
        const auto& lit = (mode == 2 || (mode == 0 && ! tempo)) ? syncKtImage : syncOnImage;
        show (panel.lfoSyncButton, syncOffImage, lit, mode != 0);
        panel.lfoRateOverlay.repaint();
    }
    else if (mode == 1)
    {
        // A synced rate shows a note division that follows the tempo.
        panel.lfoRateOverlay.repaint();
    }
}

void QuillfenAudioProcessorEditor::refreshEqFilterTypeButton (int section)
{
    if (! validSection (section))
        return;
    const auto type = getEqFilterType (section);
    if (! changed (shownState.eqType[(size_t) section], type))
        return;

    // Bell is unlit; its lit face is Band Pass's.
    const juce::Image* lit[] = { &bpOnImage, &bpOnImage, &bpLsImage, &bpHsImage, &hpOnImage, &lpOnImage };
    show (eqSection (section).type, bpOffImage, *lit[type], type != 0);
}

void QuillfenAudioProcessorEditor::refreshEqSlopeButton (int section)
{
    if (! validSection (section))
        return;
    const auto slope = getEqSlope (section);
    if (! changed (shownState.eqSlope[(size_t) section], slope))
        return;

    auto e = eqSection (section);
    // Both faces get the same slope image and the button is never lit; the slope is shown by the
    // image and by the hover face set next.
    show (e.slope, slopeImages[(size_t) slope], slopeImages[(size_t) slope], false);
    e.slope.setHoverImage (slopeOverImages[(size_t) slope]);

    // A 6 dB slope has no Q.
    e.q.setVisible (slope != 0);
    e.qOverlay.setVisible (slope != 0);
}

void QuillfenAudioProcessorEditor::refreshPreampButton()
{
    const auto state = getPreampMode();
    if (! changed (shownState.preamp, state))
        return;

    const juce::Image* lit[] = { &preampOnImage, &preampOnImage, &preampOn2Image, &preampOn3Image };
    show (preampButton, preampOffImage, *lit[state], state != 0);
    // The Magma post-DC button is rechecked only when the preamp state changes; it is shown only
    // in preamp mode 3.
    refreshMagmaPostDcButton();
}

void QuillfenAudioProcessorEditor::refreshMagmaPostDcButton()
{
    magmaPostDcButton.setVisible (getPreampMode() == 3);
}

void QuillfenAudioProcessorEditor::refreshDcAdjustButton()
{
    const auto state = getDcAdjustMode();
    if (! changed (shownState.dcAdjust, state))
        return;

    const juce::Image* lit[] = { &dcAdjustOnImage, &dcAdjustOnImage, &dcAdjustOn2Image, &dcAdjustOn3Image };
    show (dcAdjustButton, dcAdjustOffImage, *lit[state], state != 0);
}

void QuillfenAudioProcessorEditor::refreshClipperButton()
{
    // There is no change check here: the button is redrawn on every call, and the state is
    // recorded in clipperShownState.
    const auto state = getClipperMode();
    clipperShownState = state;

    // State 4 (clipper off) reuses the plain lit face but is drawn unlit.
    const juce::Image* lit[] = { &clipOnImage, &clipSoftImage, &clip909Image, &clipCompImage, &clipOnImage };
    show (clipperButton, clipOffImage, *lit[state], state != 4);
}

void QuillfenAudioProcessorEditor::refreshUnisonPostButton()
{
    const bool unison = readSwitch ("uni_enable");
    const auto post = getUnisonPostMode();
    // Off is keyed 0 and on is keyed post + 1, so "on with post 0" (key 1) differs from "off" and
    // still triggers a redraw.
    if (! changed (uniPostShownState, unison ? post + 1 : 0))
        return;

    uniPostButton.setHoverGlow (unison);
    // Post mode 2 uses its own lit face; modes 0 and 1 share the plain one, and mode 0 is drawn
    // unlit.
    if (unison)
        show (uniPostButton, unisonPostOffImage, post == 2 ? unisonPostLastImage : unisonPostOnImage, post != 0);
    else
        show (uniPostButton, unisonPostOffImage, unisonPostOffImage, false);
}

void QuillfenAudioProcessorEditor::refreshUnisonDelayButton()
{
    const bool unison = readSwitch ("uni_enable");
    if (! changed (uniDelayShownState, unison ? 1 : 0))
        return;

    // Attached to "uni_delay": only its faces and clickability change here.
    uniDelayButton.setClickingTogglesState (unison);
    uniDelayButton.setHoverGlow (unison);
    uniDelayButton.setImages (unisonDelayOffImage, unison ? unisonDelayOnImage : unisonDelayOffImage);
}

void QuillfenAudioProcessorEditor::refreshUnisonModeButton()
{
    const bool unison = readSwitch ("uni_enable");
    if (! changed (uniModeShownState, unison ? 1 : 0))
        return;

    // Both faces are replaced so that the stack and step images appear greyed while unison is off.
    uniModeButton.setClickingTogglesState (unison);
    uniModeButton.setHoverGlow (unison);
    if (unison)
        uniModeButton.setImages (unisonStackImage, unisonStepImage);
    else
        uniModeButton.setImages (unisonStackOffImage, unisonStepOffImage);
}

void QuillfenAudioProcessorEditor::refreshFmModeButtons (int osc)
{
    if (! validOsc (osc))
        return;

    // Mode 2 is AX FM. The remembered mode, 0 or 1, lives in the processor's editor view state, so
    // it survives closing the editor.
    const auto mode = readRawInt (EditorBuild::osc (osc, "fmmode"), 0, 2);
    auto memory = juce::jlimit (0, 1, processor.getEditorViewState().fm[(size_t) osc]);

    // Normal or DX7 on: remember it, so that leaving AX FM comes back to it.
    if (mode != 2 && mode != memory)
    {
        processor.editEditorViewState (knownViewWrites, false, [osc, mode] (EditorViewState& view)
        {
            view.fm[(size_t) osc] = mode;
        });
        memory = mode;
    }

    // Key mode + 3 * memory: with AX FM (2) over a remembered DX7 (1), the key is 5.
    if (! changed (shownState.fmMode[(size_t) osc], mode + 3 * memory))
        return;

    auto& panel = oscPanels[(size_t) osc];
    const auto& off = fmModeOffImages[(size_t) memory];
    // In AX FM the mode button keeps the remembered mode's lit face but is drawn unlit, while the
    // AX FM button lights instead.
    const auto& on = fmModeOnImages[(size_t) (mode == 2 ? memory : mode)];
    show (panel.fmModeButton, off, on, mode != 2);
    panel.axFmButton.setToggleState (mode == 2, juce::dontSendNotification);
}

void QuillfenAudioProcessorEditor::refreshFmSourceButtons (int osc)
{
    if (! validOsc (osc))
        return;
    // Each bit lights one source button: a value of 5 (bits 0 and 2) lights buttons 0 and 2.
    // Without a change check, all three are set on every call.
    const auto bits = readRawInt (EditorBuild::osc (osc, "fmsrc"), 0, 7);
    for (int k = 0; k < 3; ++k)
        oscPanels[(size_t) osc].fmSourceButtons[(size_t) k].setToggleState ((bits & (1 << k)) != 0, juce::dontSendNotification);
}

void QuillfenAudioProcessorEditor::refreshLfoWaveButtons (int osc)
{
    if (! validOsc (osc))
        return;

    auto& panel = oscPanels[(size_t) osc];
    // Page 1 shows the second LFO, so its wave and flip parameters are read instead.
    const bool second = panel.lfoPage == 1;
    const auto wave = readRawInt (EditorBuild::osc (osc, second ? "lfo_wave2" : "lfo_wave"), 0, 4);
    const bool flip = readSwitch (EditorBuild::osc (osc, second ? "lfo2flip" : "lfo1flip"));
    // Key wave + 8 * flip: wave 3 flipped gives 11. Waves span 0 to 4, so flipped keys never
    // collide with unflipped ones.
    if (! changed (shownState.lfoWave[(size_t) osc], wave + 8 * (flip ? 1 : 0)))
        return;

    for (int w = 0; w < 5; ++w)
    {
        // Only the selected wave gets the flipped face; the other buttons keep their plain lit
        // face and are drawn unlit.
        const auto& lit = (w == wave && flip) ? lfoWaveOnFlipImages[(size_t) w] : lfoWaveOnImages[(size_t) w];
        show (panel.lfoWaveButtons[(size_t) w], lfoWaveOffImages[(size_t) w], lit, w == wave);
    }
}

void QuillfenAudioProcessorEditor::refreshWaveButtons (int osc)
{
    if (! validOsc (osc))
        return;
    // The value is clamped to 0 to 7, so exactly one of the eight wave buttons is lit.
    const auto wave = readRawInt (EditorBuild::osc (osc, "wave"), 0, 7);
    for (int w = 0; w < 8; ++w)
        oscPanels[(size_t) osc].waveButtons[(size_t) w].setToggleState (w == wave, juce::dontSendNotification);
}

void QuillfenAudioProcessorEditor::refreshOversamplingButtons()
{
    // One of the five oversampling buttons is lit; the stored value is clamped to 0 to 4 to match.
    const auto value = readRawInt ("oversampling", 0, 4);
    for (int i = 0; i < 5; ++i)
        oversamplingButtons[(size_t) i].setToggleState (i == value, juce::dontSendNotification);
}

void QuillfenAudioProcessorEditor::refreshPortamentoModeButtons()
{
    // Three portamento buttons, with the value clamped to 0 to 2 so exactly one is lit.
    const auto value = readRawInt ("portamento_mode", 0, 2);
    for (int i = 0; i < 3; ++i)
        portamentoModeButtons[(size_t) i].setToggleState (i == value, juce::dontSendNotification);
}
