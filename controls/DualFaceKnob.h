#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor's rotary control. Beside the slider's own dragging it has a hover
// fade and a pressed look (drawn by the look-and-feel from component
// properties), an optional click action (a short left click runs a function
// instead of moving the knob), an optional right-button fine drag (whole steps,
// or tenths with Ctrl) and a face number that selects the knob's picture.
class DualFaceKnob : public juce::Slider,
                     public juce::Timer
{
public:
    DualFaceKnob();
    ~DualFaceKnob() override;

    // Longest press, in ms, that still counts as a click.
    static constexpr juce::uint32 clickWindowMs = 300;
    // Movement, in pixels, that turns a pending click into a drag.
    static constexpr float clickSlopPixels = 3.0f;

    // 0: pointer; 1, 2, 4: envelope-curve previews; 3: pointer with inverted colours.
    void setFace (int face);
    void disableClickAction();
    void enableFineDrag();
    void setPressed (bool shouldBePressed);
    bool clickWindowExpired() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void timerCallback() override;

    // True when a fine drag starts, false when it ends.
    std::function<void (bool)> onFineDrag;
    std::function<void()> onClick;

    bool clickActionEnabled = true;
    bool fineDragEnabled = false;
    bool fineDragging = false;
    bool releasedWithoutMove = false;
    juce::Point<float> dragStart;
    double dragStartValue = 0.0;
    bool fineTenths = false;
    bool pendingClick = false;
    bool sliderDragActive = false;
    bool rightPress = false;
    bool pressed = false;
    juce::Point<float> pressPoint;
    juce::uint32 pressTime = 0;
    float hoverLevel = 0.0f;
    float hoverTarget = 0.0f;

private:
    void giveUpPendingClick (const juce::MouseEvent&);
    bool containsPoint (juce::Point<float>) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DualFaceKnob)
};
