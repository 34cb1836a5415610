#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

class QuillfenAudioProcessor;

// Writes a parameter from a plain value through the parameter's own range, snapped to
// a legal value and limited to the range; no change gesture. A NaN leaves the
// parameter as it is; a missing parameter is skipped. Returns whether it wrote.
bool setParameterPlainValue (juce::AudioProcessorValueTreeState&, const juce::String& parameterId, float plainValue);

// The COPY and PASTE buttons of the KICK, UNISON, oscillator (OSC), LFO and equaliser
// band (EQ) sections. The buffers are process-wide: every editor of every plug-in
// instance in the host process shares them, so a section copied in one instance
// pastes into another. They are never saved. Message thread only.
//
// Each copy and paste returns the confirmation the status line shows, or an empty
// text when the call did nothing (an index out of range).
namespace SectionClipboard
{
enum class Kind { kick, unison, osc, lfo, eq };

constexpr int maxValues = 33; // the oscillator's

struct Buffer
{
    bool hasCopy = false;
    int source = 0;     // oscillator 0..2, or equaliser section 0..3
    int sourceBand = 0; // equaliser band 0..2
    std::array<float, maxValues> values {};
};

// The process-wide buffer of a kind.
Buffer& buffer (Kind);

// The parameter names a kind stores, in copy and paste order: global identifiers for
// KICK and UNISON, oscillator suffixes for OSC and LFO, band suffixes for EQ.
juce::StringArray valueNames (Kind);

// Called after each value a paste writes, with its name from valueNames, in order.
using AfterWrite = std::function<void (const juce::String& name)>;

juce::String copyKick (const QuillfenAudioProcessor&);
juce::String pasteKick (QuillfenAudioProcessor&);
juce::String copyUnison (const QuillfenAudioProcessor&);
juce::String pasteUnison (QuillfenAudioProcessor&);
juce::String copyOsc (const QuillfenAudioProcessor&, int osc);
juce::String pasteOsc (QuillfenAudioProcessor&, int osc, const AfterWrite& afterWrite = {});
juce::String copyLfo (const QuillfenAudioProcessor&, int osc);
juce::String pasteLfo (QuillfenAudioProcessor&, int osc, const AfterWrite& afterWrite = {});
// band: the band page the section shows.
juce::String copyEq (const QuillfenAudioProcessor&, int section, int band);
juce::String pasteEq (QuillfenAudioProcessor&, int section, int band, const AfterWrite& afterWrite = {});

// Status texts and hover texts of the buttons.
inline constexpr const char* nothingCopiedText = "NOTHING COPIED YET";
juce::String copiedText (const juce::String& sectionWord);
juce::String pastedFromToText (const juce::String& sourceWord, const juce::String& targetWord);
juce::String copyButtonText (const juce::String& sectionWord);
// KICK and UNISON: what a click of PASTE would do.
juce::String pasteButtonText (Kind, const juce::String& sectionWord);
// OSC, LFO and EQ: the copied section's word and the target's, e.g. PASTE OSC1 > OSC2.
juce::String pasteFromToButtonText (Kind, const juce::String& targetWord);
// The word of the section a kind's buffer was copied from: OSC2, OSC2 LFO, GLOBAL EQ1.
juce::String sourceWord (Kind);
} // namespace SectionClipboard
