// Clicks of the stepping buttons: each click writes its parameter as one complete
// host gesture, then refreshes its button.
//
// Not yet wired to the parameters: a click changes nothing, and the next refresh
// puts the button back to what the parameter holds.

#include "PluginEditor.h"

void QuillfenAudioProcessorEditor::stepDigMode (int, int) {}
void QuillfenAudioProcessorEditor::stepFmPostEqMode (int, int) {}
void QuillfenAudioProcessorEditor::stepRingMode (int, int) {}
void QuillfenAudioProcessorEditor::stepChorusMode (int, int) {}
void QuillfenAudioProcessorEditor::stepLfoSyncMode (int, int) {}
void QuillfenAudioProcessorEditor::stepEqFilterType (int, int) {}
void QuillfenAudioProcessorEditor::stepEqSlope (int, int) {}
void QuillfenAudioProcessorEditor::stepPreampMode (int) {}
void QuillfenAudioProcessorEditor::stepDcAdjustMode (int) {}
void QuillfenAudioProcessorEditor::stepClipperMode (int) {}
void QuillfenAudioProcessorEditor::stepUnisonPostMode (int) {}
void QuillfenAudioProcessorEditor::toggleFmMode (int, int) {}
void QuillfenAudioProcessorEditor::setFmMode (int, int) {}
void QuillfenAudioProcessorEditor::setFmSource (int, int) {}
void QuillfenAudioProcessorEditor::setLfoWave (int, int, bool) {}
void QuillfenAudioProcessorEditor::setWave (int, int) {}
void QuillfenAudioProcessorEditor::setOversampling (int) {}
void QuillfenAudioProcessorEditor::setPortamentoMode (int) {}
void QuillfenAudioProcessorEditor::setChoiceWithGesture (const juce::String&, int) {}
void QuillfenAudioProcessorEditor::setSwitchWithGesture (const juce::String&, bool) {}
