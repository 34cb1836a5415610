#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PixelFont;

// The numeric entry box, one per editor, moved onto whichever value overlay
// was clicked. Typed text is clamped to the range and committed on Enter;
// Escape or a loss of focus closes it without a commit.
class PixelInputBox : public juce::Component,
                      public juce::Timer
{
public:
    PixelInputBox();
    ~PixelInputBox() override;

    static constexpr int cursorBlinkMs = 500;
    static constexpr int maxLength = 12;

    void setFont (PixelFont* fontToUse);
    // Hides the box and takes it off its parent; harmless when already closed.
    void dismiss();

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void focusLost (FocusChangeType) override;
    void timerCallback() override;

    std::function<void (double)> onCommit;
    PixelFont* font = nullptr;
    juce::String text;
    double minValue = 0.0;
    double maxValue = 1.0;
    int decimals = 2;
    bool cursorVisible = true;
    bool replaceOnType = true;

private:
    bool dismissing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PixelInputBox)
};
