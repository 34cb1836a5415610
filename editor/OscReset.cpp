/*
 * Counts clicks on an oscillator's reset button against a time window and, once enough land in a
 * row, sets every parameter of that oscillator and its equaliser back to its default. It also
 * builds the button's hover and confirmation texts. The hover text asks countedAt how many clicks
 * still count, so it falls back to the full count once the window has passed.
 */
#include "OscReset.h"

#include "../processor/PluginProcessor.h"
#include "StatusTexts.h"

namespace
{
    // Unsigned: a click "before" the last one (the counter wrapped) is far outside.
    bool withinWindow (juce::uint32 last, juce::uint32 now) noexcept
    {
        // The unsigned subtraction wraps modulo 2^32, so it stays correct across a clock wrap. For
        // example, last 0xFFFFFF00 and now 0x100 give 512 ms.
        return now - last <= ResetClickCounter::windowMs;
    }
} // namespace

bool ResetClickCounter::click (juce::uint32 now) noexcept
{
    count = (count != 0 && withinWindow (lastClick, now)) ? count + 1 : 1;
    lastClick = now;

    if (count < clicksToReset)
        return false;

    count = 0;
    return true;
}

int ResetClickCounter::countedAt (juce::uint32 now) const noexcept
{
    return count > 0 && withinWindow (lastClick, now) ? count : 0;
}

void resetOscToDefaults (QuillfenAudioProcessor& processor, int osc)
{
    if (! juce::isPositiveAndBelow (osc, numOscillators))
        return;

    const auto number = juce::String (osc + 1);
    const auto oscPrefix = "osc" + number + "_";
    const auto eqPrefix = "eq" + number + "_";
    const auto ownBypass = oscPrefix + "bypass";

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto& id = ranged->getParameterID();
        if (id != ownBypass && (id.startsWith (oscPrefix) || id.startsWith (eqPrefix)))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
    }
}

juce::String resetClicksLeftText (const ResetClickCounter& counter, int osc, juce::uint32 now)
{
    const int left = ResetClickCounter::clicksToReset - counter.countedAt (now);
    return "RESET " + StatusTexts::oscSectionName (osc) + ": " + juce::String (juce::jmax (left, 1))
         + (left > 1 ? " CLICKS LEFT" : " CLICK LEFT");
}

juce::String resetDoneText (int osc)
{
    return StatusTexts::oscSectionName (osc) + " RESET TO DEFAULTS";
}
