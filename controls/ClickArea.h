#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// An invisible hot spot that fades its image in while hovered and runs a
// function when clicked.
class ClickArea : public juce::Component,
                  public juce::Timer
{
public:
    ClickArea();
    ~ClickArea() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    std::function<void()> onClick;
    juce::Image image;
    float hoverLevel = 0.0f;
    float hoverTarget = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickArea)
};
