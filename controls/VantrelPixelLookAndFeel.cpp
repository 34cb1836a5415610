/*
 * A look-and-feel that draws buttons, combo boxes, labels, faders and knobs with hard-edged
 * one-pixel shapes, pixel fonts and individually placed image pixels. Fonts and thumb images
 * arrive through setters and may be absent or invalid; the methods that use them check and fall
 * back to a plain shape or to the LookAndFeel_V2 or V4 drawing. Per-slider choices travel in the
 * slider's properties (isTightFader, isAmountFader and the knob* keys) and in its thumb colour.
 * Images are copied pixel by pixel, with partial alpha reduced by fadedForBlit.
 */
#include "VantrelPixelLookAndFeel.h"

#include "PaletteRemap.h"
#include "PixelFont.h"
#include "engine/support/MappingFunctions.h"

#include <cmath>

namespace
{
constexpr juce::uint32 midBlue = 0xFF639FAB;
constexpr juce::uint32 lightBlue = 0xFFA3CFD3;
constexpr juce::uint32 translucentBlack = 0x44000000;
constexpr juce::uint32 blueTrack = 0xFF071B2F;
constexpr juce::uint32 warmTrack = 0xFF612307;
constexpr juce::uint32 cyan = 0xFF00FFFF;
constexpr juce::uint32 black = 0xFF000000;

bool usable (const PixelFont* font) noexcept
{
    return font != nullptr && font->sheet.isValid();
}

juce::Font frameworkFont()
{
    // Only the framework's own parts (a label's editor, say) use it; the
    // pixel fonts draw the visible text.
    return juce::Font ("Arial", "Regular", 11.0f);
}

juce::Rectangle<float> insetBox (int width, int height) noexcept
{
    // A one-pixel inset on every side, with sizes never negative: a component 1 pixel wide gives
    // width 0.
    return { 1.0f, 1.0f, (float) juce::jmax (width - 2, 0), (float) juce::jmax (height - 2, 0) };
}

// The cap's centre clamped so the whole cap stays on the track. A track
// shorter than its cap has no such range: the cap sits in its middle.
float clampCapCentre (float pos, float lo, float hi) noexcept
{
    // A 20-pixel cap on a 14-pixel track starting at 0 gives lo 10 and hi 4, so the centre is 7.
    if (hi < lo)
        return (lo + hi) * 0.5f;
    return juce::jlimit (lo, hi, pos);
}

// Partly transparent cap pixels come out fainter than their own alpha.
juce::Colour fadedForBlit (juce::Colour c) noexcept
{
    const int a = c.getAlpha();
    // Alpha is squared over 255: 128 becomes 64, while 255 stays 255.
    const auto alpha = (juce::uint8) juce::jmin (255, juce::roundToInt (a * a / 255.0));
    return juce::Colour (c.getRed(), c.getGreen(), c.getBlue(), alpha);
}

bool property (juce::Slider& s, const char* name)
{
    // An absent property reads as a void var, which converts to false.
    return (bool) s.getProperties()[name];
}
} // namespace

// Labels whose parent is a Slider use the first font, all other pixel text the second; a null or
// sheetless font sends that drawing to the framework's own.
void VantrelPixelLookAndFeel::setPixelFonts (PixelFont* sliderLabels, PixelFont* main)
{
    sliderLabelFont = sliderLabels;
    mainFont = main;
}

void VantrelPixelLookAndFeel::setFaderThumbImages (const juce::Image& thumb, const juce::Image& darkThumb)
{
    thumbImage = thumb;
    darkThumbImage = darkThumb;
}

void VantrelPixelLookAndFeel::setVerticalThumbImage (const juce::Image& image) { verticalThumbImage = image; }
void VantrelPixelLookAndFeel::setBlueThumbImage (const juce::Image& image) { blueThumbImage = image; }
void VantrelPixelLookAndFeel::setTightThumbImage (const juce::Image& image) { tightThumbImage = image; }

juce::Font VantrelPixelLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return frameworkFont(); }
juce::Font VantrelPixelLookAndFeel::getComboBoxFont (juce::ComboBox&) { return frameworkFont(); }
juce::Font VantrelPixelLookAndFeel::getLabelFont (juce::Label&) { return frameworkFont(); }

void VantrelPixelLookAndFeel::drawPixelText (juce::Graphics& g, const PixelFont& font, const juce::String& upperText,
                                             int width, int height, juce::uint32 colour) const
{
    // Centred by integer division: a width of 60 and text 23 wide give x 18.
    const int x = (width - font.getTextWidth (upperText)) / 2;
    const int y = (height - font.cellHeight) / 2;
    font.drawText (g, upperText, x, y, colour);
}

void VantrelPixelLookAndFeel::drawBoxAndOutline (juce::Graphics& g, juce::Button& button, bool highlighted, bool down) const
{
    const auto box = insetBox (button.getWidth(), button.getHeight());
    // Filled mid-blue while pressed or toggled on, and outlined light blue under the mouse.
    g.setColour (juce::Colour ((down || button.getToggleState()) ? midBlue : translucentBlack));
    g.fillRect (box);
    g.setColour (juce::Colour (highlighted ? lightBlue : midBlue));
    g.drawRect (box, 1.0f);
}

void VantrelPixelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                    bool highlighted, bool down)
{
    drawBoxAndOutline (g, button, highlighted, down);
}

void VantrelPixelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    if (! usable (mainFont))
    {
        // Without a usable pixel font, the framework draws the text.
        juce::LookAndFeel_V2::drawButtonText (g, button, highlighted, down);
        return;
    }

    // Toggled-on buttons have the mid-blue fill, so their text turns black.
    drawPixelText (g, *mainFont, button.getButtonText().toUpperCase(), button.getWidth(), button.getHeight(),
                   button.getToggleState() ? black : lightBlue);
}

void VantrelPixelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    drawBoxAndOutline (g, button, highlighted, down);

    // The box is drawn first in both paths, so the framework's fallback toggle drawing lands on
    // top of it.
    if (! usable (mainFont))
    {
        juce::LookAndFeel_V4::drawToggleButton (g, button, highlighted, down);
        return;
    }

    drawPixelText (g, *mainFont, button.getButtonText().toUpperCase(), button.getWidth(), button.getHeight(),
                   (down || button.getToggleState()) ? black : lightBlue);
}

void VantrelPixelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                            int, int, int, int, juce::ComboBox&)
{
    const auto box = insetBox (width, height);
    g.setColour (juce::Colours::black);
    g.fillRect (box);

    g.setColour (juce::Colour (isButtonDown ? lightBlue : midBlue));
    g.drawRect (box, 1.0f);

    // A downward arrow of four one-pixel rows.
    const int m = height / 2;
    g.fillRect (width - 12, m - 1, 7, 1);
    g.fillRect (width - 11, m, 5, 1);
    g.fillRect (width - 10, m + 1, 3, 1);
    g.fillRect (width - 9, m + 2, 1, 1);
}

void VantrelPixelLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Leaves 2 pixels at the left and 14 at the right, where the arrow sits.
    label.setBounds (2, 1, box.getWidth() - 16, box.getHeight() - 2);
    label.setJustificationType (juce::Justification::centredLeft); // repaints only on a change
    label.setColour (juce::Label::textColourId, juce::Colour (lightBlue));
}

void VantrelPixelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto text = label.getText().toUpperCase();
    // A label inside a Slider, such as its value box, takes the slider-label font.
    auto* font = dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr ? sliderLabelFont : mainFont;

    if (! usable (font) || text.isEmpty())
    {
        juce::LookAndFeel_V2::drawLabel (g, label);
        return;
    }

    const auto justification = label.getJustificationType();
    const int textWidth = font->getTextWidth (text);
    int x = 1;
    // Centred, right-aligned one pixel in from the edge, or otherwise one pixel in from the left.
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = (label.getWidth() - textWidth) / 2;
    else if (justification.testFlags (juce::Justification::right))
        x = label.getWidth() - textWidth - 1;

    const int y = (label.getHeight() - font->cellHeight) / 2;
    font->drawText (g, text, x, y, label.findColour (juce::Label::textColourId).getARGB());
}

void VantrelPixelLookAndFeel::blitPixelImage (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    if (! image.isValid())
        return;

    // Every pixel with any alpha becomes a 1 by 1 rectangle at whole coordinates, so no scaling or
    // smoothing touches the image.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int row = 0; row < image.getHeight(); ++row)
    {
        for (int column = 0; column < image.getWidth(); ++column)
        {
            const auto c = pixels.getPixelColour (column, row);
            if (c.getAlpha() <= 0)
                continue;

            g.setColour (fadedForBlit (c));
            g.fillRect (x + column, y + row, 1, 1);
        }
    }
}

void VantrelPixelLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPos, float minSliderPos, float maxSliderPos,
                                                juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto thumbColour = slider.findColour (juce::Slider::thumbColourId);
    // A cyan thumb colour selects the blue track and caps.
    const bool blue = thumbColour == juce::Colour (cyan);
    const juce::Colour track (blue ? blueTrack : warmTrack);

    if (style == juce::Slider::LinearVertical)
    {
        const int cx = x + width / 2;
        g.setColour (track);
        g.fillRect (cx - 1, y, 2, height);

        // The blue cap is used only when it is valid; otherwise the vertical one is used.
        const auto& cap = (blue && blueThumbImage.isValid()) ? blueThumbImage : verticalThumbImage;
        if (! cap.isValid())
        {
            g.setColour (juce::Colour (lightBlue));
            // With no cap image, a 6 by 6 light square stands in, centred on the value's pixel.
            g.fillRect (cx - 3, juce::roundToInt (sliderPos) - 3, 6, 6);
            return;
        }

        const float halfHeight = (float) cap.getHeight() * 0.5f;
        const float centre = clampCapCentre (sliderPos, (float) y + halfHeight, (float) (y + height) - halfHeight);
        // The cap is centred on cx and on the clamped position, so it never overhangs the track
        // ends.
        blitPixelImage (g, cap, cx - cap.getWidth() / 2, juce::roundToInt (centre - halfHeight));
        return;
    }

    if (style != juce::Slider::LinearHorizontal)
    {
        // Styles other than the two plain linear ones fall back to the framework.
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const int cy = y + height / 2;
    g.setColour (track);
    g.fillRect (x, cy - 2, width, 4);

    // The order is the tight cap, then blue, then dark for a black thumb colour, then the default,
    // each only if its image is valid.
    const juce::Image* cap = &thumbImage;
    if (property (slider, "isTightFader") && tightThumbImage.isValid())
        cap = &tightThumbImage;
    else if (blue && blueThumbImage.isValid())
        cap = &blueThumbImage;
    else if (thumbColour == juce::Colour (black) && darkThumbImage.isValid())
        cap = &darkThumbImage;

    if (! cap->isValid())
    {
        g.setColour (juce::Colour (lightBlue));
        g.fillRect (juce::roundToInt (sliderPos) - 4, cy - 4, 8, 8);
        return;
    }

    // The cap image stands upright; turned a quarter, its height runs along the track.
    const int iw = cap->getWidth(), ih = cap->getHeight();
    const float half = (float) ih * 0.5f;

    float centre = 0.0f;
    if (property (slider, "isAmountFader"))
    {
        // The cap travels a little beyond both track ends.
        const float p = width > 0 ? juce::jlimit (0.0f, 1.0f, (sliderPos - (float) x) / (float) width) : 0.0f;
        // The centre runs from x + half − 6 at p = 0 to x + width − half − 2 at p = 1: with x 0,
        // width 100 and a cap 20 pixels tall, from 4 to 88.
        centre = ((float) x + half - 6.0f) + ((float) width - 2.0f * half + 4.0f) * p;
    }
    else
    {
        centre = clampCapCentre (sliderPos, (float) x + half, (float) (x + width) - half);
    }

    // left and top place the unturned image; because blitQuarterTurned turns about the image's
    // centre, the turned cap is centred on centre along the track.
    const int left = juce::roundToInt (centre - (float) iw * 0.5f);
    const int top = cy - ih / 2;
    blitQuarterTurned (g, *cap, left, top);
}

void VantrelPixelLookAndFeel::blitQuarterTurned (juce::Graphics& g, const juce::Image& image, int left, int top)
{
    // The image turned a quarter clockwise about its own centre, then moved by
    // (left, top). Each pixel is placed directly rather than through a rotating
    // transform, whose edge coverage would leave some pixels a shade short of
    // their colour.
    const int iw = image.getWidth(), ih = image.getHeight();
    // For a 6 by 20 image at (0, 0), x0 is 12 and y0 is 7. Rows 0 to 19 fall on x 12 down to −7,
    // and columns 0 to 5 fall on y 7 to 12. The result is a 20 by 6 block around the image's
    // centre (3, 10), with the image's top row on the right.
    const float x0 = (float) left + (float) (iw + ih) * 0.5f - 1.0f;
    const float y0 = (float) top + (float) (ih - iw) * 0.5f;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int row = 0; row < ih; ++row)
        for (int column = 0; column < iw; ++column)
            if (const auto c = pixels.getPixelColour (column, row); c.getAlpha() > 0)
            {
                g.setColour (fadedForBlit (c));
                g.fillRect (juce::Rectangle<float> (x0 - (float) row, y0 + (float) column, 1.0f, 1.0f));
            }
}

float VantrelPixelLookAndFeel::knobRadius (int width, int height, bool pressed) noexcept
{
    // A 40 by 40 knob gives round(31.2) / 2 = 15.5; pressing shrinks it by a pixel, never below 1.
    const float r = (float) std::round (juce::jmin (width, height) * 0.78) * 0.5f;
    return pressed ? juce::jmax (r - 1.0f, 1.0f) : r;
}

void VantrelPixelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPos, float startAngle, float endAngle, juce::Slider& slider)
{
    auto& props = slider.getProperties();
    const bool blue = (bool) props["knobBlue"];
    const bool pressed = (bool) props["knobPress"];
    const double hover = (double) props["knobHover"];
    const int face = (int) props["knobFace"];

    // The framework counts clockwise from straight up; from here 0 points right.
    const float angle = startAngle + sliderPos * (endAngle - startAngle) - juce::MathConstants<float>::halfPi;

    const float r = knobRadius (width, height, pressed);
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;

    // Blue knobs use fixed colours; the others pass fixed colours through
    // PaletteRemap::mapColourWarm.
    const juce::Colour c1 (blue ? 0xFFAFD6D9 : PaletteRemap::mapColourWarm (0xFFFFFFFF));
    const juce::Colour c2 (blue ? 0xFF639FAB : PaletteRemap::mapColourWarm (0xFF376F83));
    const juce::Colour c3 (blue ? 0xFF376F83 : PaletteRemap::mapColourWarm (0xFF071B2F));

    // Faces 1 to 4 get the dark disc and the others the light one; the pointer colour chosen below
    // contrasts with it.
    const bool darkDisc = face >= 1 && face <= 4;
    g.setColour (darkDisc ? c3 : c1);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    // Hover blends the outline towards white, up to 90% at a hover of 1.
    const auto outline = hover > 0.001 ? c1.interpolatedWith (juce::Colours::white, (float) (0.9 * hover)) : c1;
    g.setColour (outline);
    const float outlineSize = juce::jmax (2.0f * r - 1.0f, 0.0f);
    // Inset by half a pixel so the 1-pixel stroke lies on whole pixels.
    g.drawEllipse (cx - r + 0.5f, cy - r + 0.5f, outlineSize, outlineSize, 1.0f);

    const double value = slider.getValue();
    // Faces 1, 2 and 4 show an envelope curve instead of a pointer: face 2 negates the value and
    // falls, and face 4 takes its direction from knobCurveDown.
    if (face == 1 || face == 2 || face == 4)
    {
        bool rising = true;
        double curve = curveFromPercent (value);
        if (face == 2)
        {
            rising = false;
            curve = curveFromPercent (-value);
        }
        else if (face == 4)
        {
            rising = ! (bool) props["knobCurveDown"];
        }
        drawKnobCurve (g, cx, cy, pressed, rising, curve, c1);
        return;
    }

    g.setColour (c2);
    const float ringSize = juce::jmax (2.0f * r - 4.0f, 0.0f);
    g.drawEllipse (cx - r + 2.0f, cy - r + 2.0f, ringSize, ringSize, 1.0f);

    const float ca = std::cos (angle), sa = std::sin (angle);
    // side is a 1.44-pixel offset across the pointer, giving a bar about 2.9 pixels wide that runs
    // from 0.12 r to 0.92 r out.
    const juce::Point<float> side (-1.44f * sa, 1.44f * ca);
    const juce::Point<float> inner (cx + 0.12f * r * ca, cy + 0.12f * r * sa);
    const juce::Point<float> outer (cx + 0.92f * r * ca, cy + 0.92f * r * sa);

    juce::Path pointer;
    pointer.startNewSubPath (inner + side);
    pointer.lineTo (outer + side);
    pointer.lineTo (outer - side);
    pointer.lineTo (inner - side);
    pointer.closeSubPath();
    g.setColour (face == 3 ? c1 : c3);
    g.fillPath (pointer);
}

void VantrelPixelLookAndFeel::drawKnobCurve (juce::Graphics& g, float centreX, float centreY, bool pressed,
                                             bool rising, double curve, juce::Colour colour)
{
    const int half = pressed ? 5 : 6;
    const float size = pressed ? 9.0f : 11.0f;
    // An 11-pixel box, 9 when pressed, centred on the knob's pixel, with its corner on a pixel
    // centre so the 1-pixel stroke stays on whole pixels.
    const float u = std::floor (centreX) - (float) half + 0.5f;
    const float v = std::floor (centreY) - (float) half + 0.5f;

    // The envelope's curve shape: a positive amount rises fast at first.
    const double floorValue = std::exp (-curve);
    juce::Path path;
    for (int i = 0; i <= 64; ++i)
    {
        const double t = i / 64.0;
        // a falls from 1 at t = 0 to 0 at t = 1. With curve 2, at t = 0.5 it is (e^−1 − e^−2) / (1
        // − e^−2) ≈ 0.27, so a rising path is 73% of the way up at halfway. A curve of 0 gives a
        // straight line.
        const double a = curve != 0.0 ? (std::exp (-curve * t) - floorValue) / (1.0 - floorValue) : 1.0 - t;
        const juce::Point<float> p (u + (float) t * size, v + size * (float) (rising ? a : 1.0 - a));
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }

    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::square));
}
