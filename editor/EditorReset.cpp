// The oscillator's three-click reset: a lone click never resets, so a slip of the
// mouse cannot wipe a sound.

#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"

void QuillfenAudioProcessorEditor::lightBriefly (PixelImageButton& button, int milliseconds)
{
    button.setToggleState (true, juce::dontSendNotification);

    // The editor may be closed before the delay is over: then the button is gone.
    juce::Timer::callAfterDelay (milliseconds, [safe = juce::Component::SafePointer<juce::Component> (&button)]
    {
        if (auto* b = dynamic_cast<PixelImageButton*> (safe.getComponent()))
            b->setToggleState (false, juce::dontSendNotification);
    });
}

void QuillfenAudioProcessorEditor::handleResetClick (int osc)
{
    if (osc < 0 || osc > 2)
        return;

    auto& button = oscPanels[(size_t) osc].resetButton;

    if (! resetCounters[(size_t) osc].click (seams.now()))
    {
        lightBriefly (button, 120);
        // The countdown shows at once, not this button's earlier confirmation.
        statusMessage.clearTextFrom (&button);
        return;
    }

    resetOscToDefaults (osc);
    lightBriefly (button, 350);
    showStatusMessage (&button, resetDoneText (osc));
}

void QuillfenAudioProcessorEditor::resetOscToDefaults (int osc)
{
    if (osc < 0 || osc > 2)
        return;

    ::resetOscToDefaults (processor, osc);

    // Faders, knobs and toggles follow through their attachments; the stepping buttons
    // have none.
    refreshWaveButtons (osc);
    refreshLfoWaveButtons (osc);
    refreshFmSourceButtons (osc);
    refreshFmModeButtons (osc);
    refreshRingButton (osc);
    refreshFmPostEqButton (osc);
    refreshDigButton (osc);
    refreshEqFilterTypeButton (osc);
    refreshEqSlopeButton (osc);
    refreshChorusButton (osc);
    refreshLfoSyncButton (osc);
}

juce::String QuillfenAudioProcessorEditor::resetHoverText (int osc) const
{
    if (osc < 0 || osc > 2)
        return {};
    return resetClicksLeftText (resetCounters[(size_t) osc], osc, seams.now());
}
