// The oscillator's three-click reset.
//
// Not yet wired: the button does nothing and has no hover text.

#include "PluginEditor.h"

void QuillfenAudioProcessorEditor::resetClicked (int) {}
juce::String QuillfenAudioProcessorEditor::resetHoverText (int) const { return {}; }
