#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor's one-line status readout: which control the mouse is on with its value,
// or for a short while a confirmation such as a copy or a reset.
namespace StatusLine
{
// Shorter and reordered forms of the long parameter names, so that more of them fit:
// "LFO1 TO FREQ (EQ1)" reads "LFO1 TO EQ1 FREQ".
juce::String shortenParamName (juce::String name);

// The pixel width a text takes in the readout's font.
using TextWidth = std::function<int (const juce::String&)>;

// name (display name and suffix), shortened, a space and the value text. When that is
// wider than maxWidth the name is cut to the longest prefix of at least 5 characters
// that fits, or failing that to 4; names under 5 characters and the value never are.
juce::String fitNameAndValue (const juce::String& name, const juce::String& valueText,
                              const TextWidth& textWidth, int maxWidth);

// What the hover maps hold for the hovered control; every member may be empty.
struct HoverEntry
{
    std::function<juce::String()> wholeLine;                 // hoverTexts
    const juce::AudioProcessorParameter* parameter = nullptr; // hoverParamIds, found in the tree
    std::function<juce::String()> valueText;                 // hoverValueTexts
    std::function<juce::String()> nameSuffix;                // hoverNameSuffixes
};

// The hovered control's line: its whole-line text when that is not empty, else its
// parameter's shortened name and value text, fitted; empty without a parameter.
juce::String hoverLine (const HoverEntry&, const TextWidth& textWidth, int maxWidth);

// A confirmation raised by a control; it shows while that control stays hovered and
// for 1500 ms at most. Times are the editor clock's wrapping 32-bit milliseconds.
class StatusMessage
{
public:
    static constexpr juce::uint32 showMs = 1500;

    void show (const juce::Component* source, const juce::String& text, juce::uint32 now);

    // The message while its source is the hovered control and its time has not run
    // out; otherwise the message is gone for good and the result is empty.
    juce::String take (const juce::Component* hovered, juce::uint32 now);

    // Drops the text of a message raised by source, so that its hover text shows again.
    void clearTextFrom (const juce::Component* source);

    const juce::String& getText() const noexcept { return text; }
    const juce::Component* getSource() const noexcept { return source; }
    juce::uint32 getExpiry() const noexcept { return expiry; }

private:
    juce::String text;
    const juce::Component* source = nullptr;
    juce::uint32 expiry = 0;
};
} // namespace StatusLine
