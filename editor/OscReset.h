#pragma once

#include <juce_core/juce_core.h>

class QuillfenAudioProcessor;

// An oscillator's reset button resets only on the third click in a row, each within
// 1500 ms of the one before. Times are the editor clock's wrapping 32-bit milliseconds.
struct ResetClickCounter
{
    static constexpr juce::uint32 windowMs = 1500;
    static constexpr int clicksToReset = 3;

    int count = 0;
    juce::uint32 lastClick = 0;

    // Counts a click at now; true when it is the one that resets (the count restarts).
    bool click (juce::uint32 now) noexcept;

    // The clicks that still count at now: 0 once the window since the last has passed.
    int countedAt (juce::uint32 now) const noexcept;
};

// Every parameter of oscillator osc (0..2) and its equaliser back to its default,
// without change gestures; the oscillator's own bypass and everything else stay.
void resetOscToDefaults (QuillfenAudioProcessor&, int osc);

// The reset button's hover text: RESET OSC1: 3 CLICKS LEFT ... 1 CLICK LEFT.
juce::String resetClicksLeftText (const ResetClickCounter&, int osc, juce::uint32 now);

// The confirmation of a reset: OSC1 RESET TO DEFAULTS.
juce::String resetDoneText (int osc);
