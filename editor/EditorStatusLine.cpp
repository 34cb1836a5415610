// The hover status line: which control the mouse is on, and short confirmations.
//
// Not yet wired: the line stays empty.

#include "PluginEditor.h"

void QuillfenAudioProcessorEditor::mouseEnter (const juce::MouseEvent&) {}
void QuillfenAudioProcessorEditor::showStatusMessage (juce::Component*, const juce::String&) {}
juce::String QuillfenAudioProcessorEditor::buildStatusText() { return {}; }
