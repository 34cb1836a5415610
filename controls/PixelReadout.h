#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PixelFont;

// A one-line text display that polls its text function every 33 ms (the
// editor's status line); it repaints only when the text changes.
class PixelReadout : public juce::Component,
                     public juce::Timer
{
public:
    PixelReadout();
    ~PixelReadout() override;

    static constexpr int pollIntervalMs = 33;
    static constexpr juce::uint32 textColour = 0xFFF1B152;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    std::function<juce::String()> textSource;
    PixelFont* font = nullptr;
    juce::String text; // the last text shown

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PixelReadout)
};
