// The kick-mode button's exchange of the two envelope sets: normal playing and KICK
// mode each keep their own envelopes. It runs for clicks and, through the button's
// attachment, for any other change of "kick_mode" while this editor exists.

#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"
#include "../processor/StateDocument.h"

namespace
{
// What a drum hit needs from the envelope the first time KICK mode is entered: full
// level at once, a short release and a hold-decay that never cuts the hit short.
void seedKickSet (KickMemory::Values& values)
{
    for (int i = 0; i < KickMemory::numValues; ++i)
    {
        const auto name = StateDocument::kickMemoryParameterId (i).fromFirstOccurrenceOf ("_", false, false);
        auto& v = values[(size_t) i];

        if (name == "env_d")       v = 0.0f;
        else if (name == "env_s")  v = 1.0f;
        else if (name == "env_r")  v = 0.1f;
        else if (name == "env_hd") v = 60.0f;
        else if (name == "env_rc") v = 0.0f;
    }
}
} // namespace

void QuillfenAudioProcessorEditor::kickModeClicked()
{
    // The attachment's first update during construction is no change of mode.
    if (! kickSwapArmed)
        return;

    // Already the new mode: the button toggled, or the attachment set it, before this.
    const bool enteringKick = kickModeButton.getToggleState();

    // A state or program load brings both sets and the envelopes with it.
    if (processor.restoringState.load())
        return;

    auto& memory = processor.kickMemory;

    if (enteringKick)
    {
        memory.normal = processor.captureKickMemory();
        if (! memory.initialized)
        {
            memory.kick = memory.normal;
            seedKickSet (memory.kick);
            memory.initialized = true;
        }
        processor.applyKickMemory (memory.kick);
    }
    else
    {
        memory.kick = processor.captureKickMemory();
        processor.applyKickMemory (memory.normal);
    }
}
