#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PixelFont;

// The editor's one look-and-feel: labels, text and toggle buttons, combo
// boxes, faders and knobs in pixel art. Text is drawn in the bitmap fonts,
// fader caps are blitted pixel by pixel from small images, and knobs are discs
// with a pointer or an envelope-curve preview chosen by component properties:
// "isTightFader", "isAmountFader", "knobBlue", "knobPress", "knobHover",
// "knobFace" and "knobCurveDown".
class VantrelPixelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VantrelPixelLookAndFeel() = default;

    // The fonts are lent, not owned; they must outlive this look-and-feel's use.
    void setPixelFonts (PixelFont* sliderLabels, PixelFont* main);
    void setFaderThumbImages (const juce::Image& thumb, const juce::Image& darkThumb);
    void setVerticalThumbImage (const juce::Image& image);
    void setBlueThumbImage (const juce::Image& image);
    void setTightThumbImage (const juce::Image& image);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    // Every pixel with some alpha as a 1x1 rectangle; partly transparent
    // pixels come out fainter than their own alpha (a x a / 255).
    static void blitPixelImage (juce::Graphics&, const juce::Image&, int x, int y);
    // The same, with the image turned a quarter clockwise about its own centre
    // and then moved by (left, top): a horizontal fader's upright cap.
    static void blitQuarterTurned (juce::Graphics&, const juce::Image&, int left, int top);

    // An 11x11 (9x9 when pressed) preview of an envelope curve of the given
    // amount, centred on (centreX, centreY).
    static void drawKnobCurve (juce::Graphics&, float centreX, float centreY, bool pressed,
                               bool rising, double curve, juce::Colour);

    // Knob radius: 78 % of the smaller side, rounded to whole pixels of
    // diameter; one pixel smaller while pressed.
    static float knobRadius (int width, int height, bool pressed) noexcept;

    PixelFont* sliderLabelFont = nullptr;
    PixelFont* mainFont = nullptr;
    juce::Image thumbImage;
    juce::Image darkThumbImage;
    juce::Image verticalThumbImage;
    juce::Image blueThumbImage;
    juce::Image tightThumbImage;

private:
    void drawPixelText (juce::Graphics&, const PixelFont&, const juce::String& upperText,
                        int width, int height, juce::uint32 colour) const;
    void drawBoxAndOutline (juce::Graphics&, juce::Button&, bool highlighted, bool down) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantrelPixelLookAndFeel)
};
