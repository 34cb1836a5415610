#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A see-through checkerboard laid over a panel whose section is bypassed.
// Hidden and transparent to the mouse until the editor activates it.
class OscFreezeVeil : public juce::Component
{
public:
    OscFreezeVeil();

    static constexpr juce::uint32 dotColour = 0xCC172B43;

    void paint (juce::Graphics&) override;

    bool active = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscFreezeVeil)
};
