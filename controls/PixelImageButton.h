#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A button drawn from images: an unlit face, a lit face and an optional hover
// image, with a timed hover glow, an optional press offset (the face sinks
// while held), an optional hit test by image alpha and a record of whether the
// last click came from the right mouse button.
class PixelImageButton : public juce::Button,
                         public juce::Timer
{
public:
    PixelImageButton();
    ~PixelImageButton() override;

    // The images are shared references to the editor's decoded images.
    void setImages (const juce::Image& offFace, const juce::Image& onFace);
    void setHoverImage (const juce::Image& image);
    void setHoverGlow (bool shouldGlow);
    void disablePressPreview();
    void enableAlphaHitTest();
    // Makes the component taller by the change of offset, so the face keeps its size.
    void setPressOffset (int pixels);

    // True when the image pixel under (x, y) of the face area is not transparent.
    bool isOpaqueAt (const juce::Image& image, int x, int y) const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void clicked (const juce::ModifierKeys& modifiers) override;
    using juce::Button::clicked;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void timerCallback() override;

    juce::Image offImage;
    juce::Image onImage;
    juce::Image hoverImage;
    bool hoverGlow = true;
    bool alphaHitTest = false;
    bool pressPreview = true;
    int pressOffset = 0;
    float hoverLevel = 0.0f;
    float hoverTarget = 0.0f;
    // The last click was made with the right mouse button; read by click handlers.
    bool rightClicked = false;

protected:
    // Height of the face: the component less the press offset.
    int faceHeight() const noexcept { return juce::jmax (getHeight() - pressOffset, 0); }
    void paintImageFace (juce::Graphics&, bool down);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PixelImageButton)
};
