/*
 * Builds the editor's status-line text: the hovered control's shortened parameter name fitted to a
 * pixel width beside its value, or a timed confirmation instead. hoverLine chooses the source of
 * the line and fitNameAndValue trims it. StatusMessage holds one message and drops it once take
 * finds another control hovered or its time over.
 */
#include "StatusLine.h"

namespace StatusLine
{
juce::String shortenParamName (juce::String name)
{
    // The replacements run in order, so FREQUENCY already reads FREQ when the EQ1 forms are
    // matched; "Offset" also becomes "Freq".
    name = name.replace ("FREQUENCY", "FREQ")
               .replace ("Offset", "Freq")
               .replace ("TO FREQ (EQ1)", "TO EQ1 FREQ")
               .replace ("TO EQ GAIN (EQ1)", "TO EQ1 GAIN")
               .replace ("TO Q (EQ1)", "TO EQ1 Q")
               .replace ("RELEASE CURVE", "REL CURVE")
               .replace ("KICK Pitch Time", "KICK Time");

    // The same reordering for GEQ1 to GEQ3, e.g. "TO Q (GEQ2)" reads "TO GEQ2 Q".
    for (int n = 1; n <= 3; ++n)
    {
        const auto eq = "GEQ" + juce::String (n);
        name = name.replace ("TO FREQ (" + eq + ")", "TO " + eq + " FREQ")
                   .replace ("TO EQ GAIN (" + eq + ")", "TO " + eq + " GAIN")
                   .replace ("TO Q (" + eq + ")", "TO " + eq + " Q");
    }

    return name;
}

juce::String fitNameAndValue (const juce::String& name, const juce::String& valueText,
                              const TextWidth& textWidth, int maxWidth)
{
    const auto shortName = shortenParamName (name);
    const auto tail = " " + valueText;
    const auto line = shortName + tail;
    const int length = shortName.length();

    if (length < 5 || textWidth == nullptr || textWidth (line) <= maxWidth)
        return line;

    // Measures each shorter prefix, from length - 1 down to 5, and returns the first that fits.
    for (int k = length - 1; k >= 5; --k)
    {
        auto cut = shortName.substring (0, k) + tail;
        if (textWidth (cut) <= maxWidth)
            return cut;
    }

    // When no prefix of 5 or more fits, four characters are used even if the line stays too wide.
    return shortName.substring (0, 4) + tail;
}

juce::String hoverLine (const HoverEntry& entry, const TextWidth& textWidth, int maxWidth)
{
    if (entry.wholeLine != nullptr)
        if (auto line = entry.wholeLine(); line.isNotEmpty())
            return line;

    if (entry.parameter == nullptr)
        return {};

    juce::String value;
    if (entry.valueText != nullptr)
        value = entry.valueText();
    if (value.isEmpty())
        value = entry.parameter->getCurrentValueAsText();

    const auto suffix = entry.nameSuffix != nullptr ? entry.nameSuffix() : juce::String();
    return fitNameAndValue (entry.parameter->getName (256) + suffix, value, textWidth, maxWidth);
}

void StatusMessage::show (const juce::Component* newSource, const juce::String& newText, juce::uint32 now)
{
    text = newText;
    source = newSource;
    expiry = now + showMs;
}

// Once cleared, later calls return empty until the next show.
juce::String StatusMessage::take (const juce::Component* hovered, juce::uint32 now)
{
    if (text.isEmpty())
        return {};

    // Signed difference: the counter wraps every 49.7 days.
    if (source == hovered && (juce::int32) (expiry - now) > 0)
        return text;

    text.clear();
    source = nullptr;
    return {};
}

void StatusMessage::clearTextFrom (const juce::Component* fromSource)
{
    // Only the text is dropped; source and expiry stay until take clears them.
    if (source == fromSource)
        text.clear();
}
} // namespace StatusLine
