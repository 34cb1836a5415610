// The hover status line: which control the mouse is on, and short confirmations.
//
// Not yet wired: the line stays empty; a raised message is kept for it.

#include "PluginEditor.h"

void QuillfenAudioProcessorEditor::mouseEnter (const juce::MouseEvent&) {}
void QuillfenAudioProcessorEditor::showStatusMessage (juce::Component* source, const juce::String& text)
{
    statusMessage.show (source, text, seams.now());
}
juce::String QuillfenAudioProcessorEditor::buildStatusText() { return {}; }
