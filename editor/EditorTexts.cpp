// Texts of the status line and of some value overlays.
//
// Not yet written: an empty text makes the status line fall back to the
// parameter's own value text, and an overlay to its number.

#include "PluginEditor.h"

juce::String QuillfenAudioProcessorEditor::oversamplingValueText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::tiltText (double) const { return {}; }
juce::String QuillfenAudioProcessorEditor::pitchEnvTimeText (double, double) const { return {}; }
juce::String QuillfenAudioProcessorEditor::pitchEnvTimeOverlayText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::pitchEnvCurveText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::hooverText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::clipperText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::clipperValueText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::fmLastText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::fmMixLineText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::magmaText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::magmaPostDcText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::chorusRateText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::eqSwapText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::panicHoverText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::unisonPostText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::unisonDelayText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::unisonModeText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::unisonPhaseText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::unisonPhaseOverlayText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::unisonDetuneText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::unisonPitchText () const { return {}; }
juce::String QuillfenAudioProcessorEditor::eqFrequencyText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::eqOffsetOverlayText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::eqFilterTypeText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::eqSlopeText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::eqQText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::eqPostText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::eqPageLineText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::ringText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::lfoWaveText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::lfoEditingText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::dcOffsetSuffix (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::lfoEqTargetSuffix (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::lfoEnvelopeText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::detVoicesText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::fmAmountText (double) const { return {}; }
juce::String QuillfenAudioProcessorEditor::fmAmountValueText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::fmAmountOverlayText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::fmPostEqText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::chorusModeText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::digText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::holdText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::decayText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::attackText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::releaseText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::curveText (double) const { return {}; }
juce::String QuillfenAudioProcessorEditor::lfoRateOverlayText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::lfoRateValueText (int) const { return {}; }
juce::String QuillfenAudioProcessorEditor::lfoSyncText (int) const { return {}; }
