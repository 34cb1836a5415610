#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PixelFont;
class PixelInputBox;

// A box over (or beside) a fader or knob that shows its value in the pixel
// font; a click opens the shared numeric entry box on it.
class PixelValueOverlay : public juce::Component
{
public:
    PixelValueOverlay() = default;

    // Smallest size of the entry box, centred on the overlay.
    static constexpr int minBoxWidth = 44;
    static constexpr int minBoxHeight = 14;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // Sets the slider to a committed value; the attachment passes it to the host.
    void applyTypedValue (double value);

    juce::Slider* slider = nullptr;
    PixelInputBox* inputBox = nullptr;
    PixelFont* font = nullptr;
    int decimals = 2;
    // Shown instead of the number when it returns a non-empty text.
    std::function<juce::String()> textSource;
    PixelFont* altFont = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PixelValueOverlay)
};
