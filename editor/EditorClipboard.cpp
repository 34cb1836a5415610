// Copy and paste of a section's settings between sections and plug-in instances. The
// buffers and the values they carry are SectionClipboard's; the editor adds the page a
// section shows, the refreshes of the stepping buttons a paste changes, and the
// confirmations on the status line.

#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"
#include "SectionClipboard.h"
#include "StatusTexts.h"

namespace
{
// There are three oscillators (0 to 2) and four equaliser sections (0 to 3); the panel arrays are
// indexed with size_t casts, so a negative or oversized index must be rejected before any lookup.
bool validOsc (int osc) noexcept { return osc >= 0 && osc <= 2; }
bool validSection (int section) noexcept { return section >= 0 && section <= 3; }
} // namespace

void QuillfenAudioProcessorEditor::copyKick()
{
    showStatusMessage (&copyKickButton, SectionClipboard::copyKick (processor));
}

void QuillfenAudioProcessorEditor::pasteKick()
{
    showStatusMessage (&pasteKickButton, SectionClipboard::pasteKick (processor));
}

void QuillfenAudioProcessorEditor::copyUnison()
{
    showStatusMessage (&copyUnisonButton, SectionClipboard::copyUnison (processor));
}

void QuillfenAudioProcessorEditor::pasteUnison()
{
    showStatusMessage (&pasteUnisonButton, SectionClipboard::pasteUnison (processor));
}

void QuillfenAudioProcessorEditor::copyOsc (int osc)
{
    if (! validOsc (osc))
        return;

    // The button reference is taken first because it is used both for the flash and for anchoring
    // the status message.
    auto& button = oscPanels[(size_t) osc].copyOscButton;
    const auto text = SectionClipboard::copyOsc (processor, osc);
    // Among the copy actions, only the oscillator copy also lights its button for a moment.
    lightBriefly (button, 250);
    showStatusMessage (&button, text);
}

void QuillfenAudioProcessorEditor::pasteOsc (int osc)
{
    if (! validOsc (osc))
        return;

    // Each stepping button shows its new state as soon as its parameter is written.
    const auto text = SectionClipboard::pasteOsc (processor, osc, [this, osc] (const juce::String& name)
    {
        if (name == "wave") refreshWaveButtons (osc);
        else if (name == "fmsrc") refreshFmSourceButtons (osc);
        else if (name == "ring") refreshRingButton (osc);
        else if (name == "fmmode") refreshFmModeButtons (osc);
        else if (name == "dig") refreshDigButton (osc);
        else if (name == "fmposteq") refreshFmPostEqButton (osc);
        else if (name == "chorusrate") refreshChorusButton (osc);
    });

    showStatusMessage (&oscPanels[(size_t) osc].pasteOscButton, text);
}

void QuillfenAudioProcessorEditor::copyLfo (int osc)
{
    if (validOsc (osc))
        showStatusMessage (&oscPanels[(size_t) osc].copyLfoButton, SectionClipboard::copyLfo (processor, osc));
}

void QuillfenAudioProcessorEditor::pasteLfo (int osc)
{
    if (! validOsc (osc))
        return;

    // hasCopy is read before the paste, so the two buttons are refreshed only when the buffer
    // actually had something to write; an empty buffer just produces the status text.
    const bool writes = SectionClipboard::buffer (SectionClipboard::Kind::lfo).hasCopy;
    const auto text = SectionClipboard::pasteLfo (processor, osc);

    if (writes)
    {
        // Both refreshes compare against cached states, so they redraw only if the paste changed
        // the wave, flip or sync mode.
        refreshLfoWaveButtons (osc);
        refreshLfoSyncButton (osc);
    }

    showStatusMessage (&oscPanels[(size_t) osc].pasteLfoButton, text);
}

void QuillfenAudioProcessorEditor::copyEq (int section)
{
    if (validSection (section))
        showStatusMessage (&eqSection (section).copy, SectionClipboard::copyEq (processor, section, eqPage[(size_t) section]));
}

void QuillfenAudioProcessorEditor::pasteEq (int section)
{
    if (! validSection (section))
        return;

    // Same order as pasteLfo: the buffer is checked before pasting so that the filter-type and
    // slope buttons are refreshed only after a real write.
    const bool writes = SectionClipboard::buffer (SectionClipboard::Kind::eq).hasCopy;
    const auto text = SectionClipboard::pasteEq (processor, section, eqPage[(size_t) section]);

    if (writes)
    {
        refreshEqFilterTypeButton (section);
        refreshEqSlopeButton (section);
    }

    showStatusMessage (&eqSection (section).paste, text);
}

// Builds a copy or paste button's hover text; an out-of-range index gives an empty string instead
// of a section name.
juce::String QuillfenAudioProcessorEditor::clipboardHoverText (ClipboardSection section, bool paste, int index) const
{
    using SectionClipboard::Kind;

    const auto copyOrPaste = [paste] (Kind kind, const juce::String& word)
    {
        return paste ? SectionClipboard::pasteButtonText (kind, word) : SectionClipboard::copyButtonText (word);
    };
    // Pasting into another oscillator, LFO or band names both ends.
    const auto copyOrPasteFromTo = [paste] (Kind kind, const juce::String& target)
    {
        return paste ? SectionClipboard::pasteFromToButtonText (kind, target) : SectionClipboard::copyButtonText (target);
    };

    switch (section)
    {
        case ClipboardSection::kick: return copyOrPaste (Kind::kick, "KICK");
        case ClipboardSection::unison: return copyOrPaste (Kind::unison, "UNISON");
        case ClipboardSection::osc:
            // The section names come from StatusTexts, so the hover text matches the names the
            // status line uses.
            return validOsc (index) ? copyOrPasteFromTo (Kind::osc, StatusTexts::oscSectionName (index)) : juce::String();
        case ClipboardSection::lfo:
            return validOsc (index) ? copyOrPasteFromTo (Kind::lfo, StatusTexts::lfoSectionName (index)) : juce::String();
        case ClipboardSection::eq:
            return validSection (index)
                     ? copyOrPasteFromTo (Kind::eq, StatusTexts::eqSectionName (index, eqPage[(size_t) index]))
                     : juce::String();
    }

    // Reached only for an enum value outside the listed cases.
    return {};
}
