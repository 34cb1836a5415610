#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The opaque full-size back view with its image; a click on the panel itself
// (not on a child such as the donate button) runs a function.
class BackPanel : public juce::Component
{
public:
    BackPanel();

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    juce::Image image;
    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackPanel)
};
