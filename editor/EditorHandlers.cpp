// The global section's handlers: panic, the donation page and the FM mix drag.
//
// Not yet wired: each is a safe no-op until its behaviour lands.

#include "PluginEditor.h"

void QuillfenAudioProcessorEditor::panicClicked() {}
void QuillfenAudioProcessorEditor::openDonationPage() {}
float QuillfenAudioProcessorEditor::getFmMix() const { return 0.0f; }
void QuillfenAudioProcessorEditor::setFmMix (float) {}
void QuillfenAudioProcessorEditor::setFmMixDragging (bool) {}
