// The kick-mode button's swap of the two envelope sets.
//
// Not yet wired: switching "kick_mode" exchanges nothing for now.

#include "PluginEditor.h"

void QuillfenAudioProcessorEditor::kickModeClicked()
{
    if (! kickSwapArmed)
        return;
}
