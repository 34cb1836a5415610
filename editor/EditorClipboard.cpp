// Copy and paste of a section's settings between sections and instances.
//
// Not yet wired: the buttons do nothing and have no hover text.

#include "PluginEditor.h"

void QuillfenAudioProcessorEditor::copyKick() {}
void QuillfenAudioProcessorEditor::pasteKick() {}
void QuillfenAudioProcessorEditor::copyUnison() {}
void QuillfenAudioProcessorEditor::pasteUnison() {}
void QuillfenAudioProcessorEditor::copyOsc (int) {}
void QuillfenAudioProcessorEditor::pasteOsc (int) {}
void QuillfenAudioProcessorEditor::copyLfo (int) {}
void QuillfenAudioProcessorEditor::pasteLfo (int) {}
void QuillfenAudioProcessorEditor::copyEq (int) {}
void QuillfenAudioProcessorEditor::pasteEq (int) {}
juce::String QuillfenAudioProcessorEditor::clipboardHoverText (ClipboardSection, bool, int) const { return {}; }
