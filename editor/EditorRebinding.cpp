/*
 * Moves controls between the parameters they edit when a page, a knob face or a unison switch
 * changes which parameter a control stands for. Each rebind replaces the control's attachment
 * through attach and records the new id in hoverParamIds, which the status line reads. A control
 * still being dragged is never rebound. For LFO pages and EQ sections, a pending flag is set
 * instead, and runPendingRebinds retries on a later call. The unison fader tracks its binding in
 * uniPhaseBinding and is retried simply by being called again.
 */
#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"
#include "EditorBuild.h"
#include "EditorLayout.h"

using namespace EditorBuild;

namespace
{
// LFO1 and LFO2 identifiers of the amount faders, in the panel's order.
constexpr const char* lfoAmountIds[2][7] = {
    { "lfo1freq", "lfo1eqgain", "lfo1gain", "lfo1q", "dcoffset", "lfo1pitch", "lfo1ratemod" },
    { "lfo2freq", "lfo2eqgain", "lfo2gain", "lfo2q", "lfo2dc", "lfo2pitch", "lfo2ratemod" },
};
} // namespace

// Searches the drag watcher's list of held controls by address, so only the exact component passed
// counts as held, not its overlay or children.
bool QuillfenAudioProcessorEditor::isDragged (const juce::Component& control) const
{
    const auto& d = dragWatcher.dragged;
    return std::find (d.begin(), d.end(), &control) != d.end();
}

// Retries the LFO pages and EQ sections whose rebind was put off by a drag. Each retried call
// clears its own flag on success, or sets it again if the drag still goes on.
void QuillfenAudioProcessorEditor::runPendingRebinds()
{
    for (int o = 0; o < 3; ++o)
        if (lfoRebindPending[(size_t) o])
            showLfoPage (o);

    for (int s = 0; s < 4; ++s)
        if (eqRebindPending[(size_t) s])
            refreshEqSection (s);
}

void QuillfenAudioProcessorEditor::rebindHooverKnob()
{
    // The alternate face turns the same knob into the control for hoover_curve.
    const juce::String wanted = hooverAltFace ? "hoover_curve" : "hoover_mode";

    // Reattaches only when the wanted id differs from the one last recorded, so a repeat call
    // keeps the existing attachment. The else branch still attaches if no attachment exists yet.
    if (hoverParamIds[&hooverKnob] != wanted)
    {
        attach (hooverAttachment, hooverKnob, wanted);
        hoverParamIds[&hooverKnob] = wanted;
    }
    else if (hooverAttachment == nullptr)
    {
        attach (hooverAttachment, hooverKnob, wanted);
    }

    // Follows the sign of hoover_mode whichever parameter the knob is bound to. For example, -0.3
    // sets knobCurveDown true and 0 sets it false.
    hooverKnob.getProperties().set ("knobCurveDown", readRaw ("hoover_mode") < 0.0f);
    hooverKnob.setFace (hooverAltFace ? 4 : 0);
}

void QuillfenAudioProcessorEditor::rebindEnvelopeKnobs (int oscillator)
{
    // Valid oscillators are 0 to 2, the indices of oscPanels. Anything else does nothing.
    if (oscillator < 0 || oscillator > 2)
        return;

    auto& p = oscPanels[(size_t) oscillator];
    // Shared by attack and release. The knob's alt flag picks the fine suffix over the main one
    // and selects fineFace; otherwise the face is 0.
    const auto byName = [this, oscillator] (DualFaceKnob& knob, SliderAttachmentPtr& slot, bool alt,
                                            const char* main, const char* fine, int fineFace)
    {
        const auto wanted = osc (oscillator, alt ? fine : main);
        if (hoverParamIds[&knob] != wanted)
        {
            attach (slot, knob, wanted);
            hoverParamIds[&knob] = wanted;
        }
        else if (slot == nullptr)
        {
            attach (slot, knob, wanted);
        }
        knob.setFace (alt ? fineFace : 0);
    };

    // Attack shows face 1 when fine, release shows face 2.
    byName (p.attackKnob, p.attackAttachment, p.attackAltFace, "env_a", "env_ac", 1);
    byName (p.releaseKnob, p.releaseAttachment, p.releaseAltFace, "env_r", "env_rc", 2);
}

void QuillfenAudioProcessorEditor::rebindDecayKnob (int oscillator)
{
    if (oscillator < 0 || oscillator > 2)
        return;

    auto& p = oscPanels[(size_t) oscillator];
    // Unlike the other knobs in this file, this one reattaches on every call, even when the id is
    // unchanged.
    const auto id = osc (oscillator, p.decayAltFace ? "env_hd" : "env_d");
    attach (p.decayAttachment, p.decayKnob, id);
    hoverParamIds[&p.decayKnob] = id;
    // The knobBlue property marks the alternate (env_hd) binding; the repaint makes the new look
    // show.
    p.decayKnob.getProperties().set ("knobBlue", p.decayAltFace);
    p.decayKnob.repaint();
}

void QuillfenAudioProcessorEditor::rebindLfoEnvelopeKnob (int oscillator)
{
    if (oscillator < 0 || oscillator > 2)
        return;

    auto& p = oscPanels[(size_t) oscillator];
    // lfoPage is 0 or 1, so the name is lfo1… or lfo2…. For example, page 1 on the alternate face
    // gives lfo2att, and page 0 on the main face gives lfo1decay, each passed through osc for this
    // oscillator.
    const auto lfo = juce::String (p.lfoPage + 1);
    const auto id = osc (oscillator, ("lfo" + lfo + (p.lfoEnvelopeAltFace ? "att" : "decay")).toRawUTF8());
    attach (p.lfoEnvelopeAttachment, p.lfoEnvelopeKnob, id);
    hoverParamIds[&p.lfoEnvelopeKnob] = id;
    p.lfoEnvelopeKnob.setFace (p.lfoEnvelopeAltFace ? 3 : 0);

    const auto b = p.lfoEnvelopeKnob.getBounds();
    const auto marker = EditorLayout::lfoAttackMarker (oscillator);
    // Repaints an area starting 8 pixels above the knob, sized by the oscillator's attack marker,
    // so the marker drawn there follows the face.
    repaint (b.getX(), b.getY() - 8, marker.w, marker.h);
}

void QuillfenAudioProcessorEditor::rebindUnisonPhaseFader()
{
    // Delay-time mode needs both uni_delay and uni_enable on. Any other combination binds the
    // fader to uni_phase.
    const int wanted = readSwitch ("uni_delay") && readSwitch ("uni_enable") ? 1 : 0;

    // While the fader is held, nothing changes. timerCallback calls this every tick, so the switch
    // lands once the drag ends.
    if (wanted == uniPhaseBinding || isDragged (uniPhaseFader))
        return;

    uniPhaseBinding = wanted;
    // The unison text methods read uniDelayTimeMode, so the texts and the binding change together.
    uniDelayTimeMode = wanted == 1;

    const juce::String id = uniDelayTimeMode ? "uni_delaytime" : "uni_phase";
    attach (uniPhaseAttachment, uniPhaseFader, id);
    hoverParamIds[&uniPhaseFader] = id;
    uniPhaseFader.setSliderSnapsToMousePosition (uniDelayTimeMode);
    // Delay time snaps to the mouse and drags finer (600 against 90); its overlay shows one
    // decimal instead of none.
    uniPhaseFader.setMouseDragSensitivity (uniDelayTimeMode ? 600 : 90);
    uniPhaseOverlay.decimals = uniDelayTimeMode ? 1 : 0;
    uniPhaseOverlay.repaint();

    // Uses the delay text image's size when it is valid, else the layout marker's size.
    const int w = delayTextImage.isValid() ? delayTextImage.getWidth() : EditorLayout::delayMarker.w;
    const int h = delayTextImage.isValid() ? delayTextImage.getHeight() : EditorLayout::delayMarker.h;
    repaint (EditorLayout::delayMarker.x, EditorLayout::delayMarker.y, w, h);
}

void QuillfenAudioProcessorEditor::showLfoPage (int oscillator)
{
    if (oscillator < 0 || oscillator > 2)
        return;

    auto& p = oscPanels[(size_t) oscillator];

    // If any LFO control of the panel is held, the whole page waits. This keeps every control on
    // the same page as its neighbours.
    bool dragging = isDragged (p.lfoPhaseControl) || isDragged (p.lfoRateControl)
                    || isDragged (p.lfoStartControl) || isDragged (p.lfoEnvelopeKnob);
    for (auto& f : p.lfoAmountFaders)
        dragging = dragging || isDragged (f);

    if (dragging)
    {
        lfoRebindPending[(size_t) oscillator] = true;
        return;
    }
    lfoRebindPending[(size_t) oscillator] = false;

    const bool second = p.lfoPage == 1;
    const auto bind = [&] (SliderAttachmentPtr& slot, juce::Slider& s, const char* suffix)
    {
        attach (slot, s, osc (oscillator, suffix));
        hoverParamIds[&s] = osc (oscillator, suffix);
    };

    bind (p.lfoPhaseAttachment, p.lfoPhaseControl, second ? "lfophase2" : "lfophase");
    bind (p.lfoRateAttachment, p.lfoRateControl, second ? "lforate2" : "lforate");
    bind (p.lfoStartAttachment, p.lfoStartControl, second ? "lfostart2" : "lfostart");
    // Fader l binds column l of lfoAmountIds. For example, fader 4 binds lfo2dc on page 1 and
    // dcoffset on page 0.
    for (size_t l = 0; l < 7; ++l)
        bind (p.lfoAmountAttachments[l], p.lfoAmountFaders[l], lfoAmountIds[second ? 1 : 0][l]);

    // Runs after lfoPage is set, since the envelope knob's id is built from the page.
    rebindLfoEnvelopeKnob (oscillator);

    // The wave and sync buttons have no attachment here. Only their hover ids change, and the
    // refresh calls below show the page's values.
    for (auto& b : p.lfoWaveButtons)
        hoverParamIds[&b] = osc (oscillator, second ? "lfo_wave2" : "lfo_wave");
    hoverParamIds[&p.lfoSyncButton] = osc (oscillator, second ? "lfo2sync" : "lfo1sync");
    refreshLfoWaveButtons (oscillator);
    refreshLfoSyncButton (oscillator);

    p.lfoPhaseOverlay.repaint();
    p.lfoRateOverlay.repaint();
    p.lfoStartOverlay.repaint();
}

void QuillfenAudioProcessorEditor::uniDelayClicked()
{
    rebindUnisonPhaseFader();
}

void QuillfenAudioProcessorEditor::uniEnableClicked()
{
    // Enabling unison changes the other unison buttons' state, and it is one of the two switches
    // that decide the fader binding.
    refreshUnisonModeButton();
    refreshUnisonPostButton();
    refreshUnisonDelayButton();
    rebindUnisonPhaseFader();
}
