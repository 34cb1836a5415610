// The pixel look-and-feel: bitmap labels and buttons, the combo box, fader
// caps and knob discs, pointers and curve previews.

#include <gtest/gtest.h>

#include "PixelTestFont.h"
#include "PixelTestSupport.h"
#include "controls/PaletteRemap.h"
#include "controls/VantrelPixelLookAndFeel.h"
#include "engine/support/MappingFunctions.h"

#include <cmath>

using namespace pixeltest;

namespace
{
// Colours the look-and-feel is expected to paint: midBlue appears as the resting outline and the
// pressed or toggled fill, and lightBlue as the highlighted outline, the button text and the
// cap-less fader square.
constexpr juce::uint32 midBlue = 0xFF639FAB;
constexpr juce::uint32 lightBlue = 0xFFA3CFD3;
// KnobDiscsAndPointers asserts that mapColourWarm of opaque white still equals this value before
// it relies on it as the light disc colour.
constexpr juce::uint32 warmLight = 0xFFF1B152; // white through the warm palette

// Loads two test fonts with the cell sizes given. The 12-pixel cell height of main and the 8-pixel
// height of small are what the vertical-centring expectations below are built from.
struct Fonts
{
    PixelFont small, main;
    Fonts()
    {
        loadTestFont (small, 6, 8);
        loadTestFont (main, 8, 12);
    }
};

// Paints the label through the look-and-feel's drawLabel so tests can look for a colour or compare
// two labels' pixels.
juce::Image paintLabel (VantrelPixelLookAndFeel& lf, juce::Label& label)
{
    return paintInto (label, [&] (juce::Graphics& g) { lf.drawLabel (g, label); });
}

// A cap image of one colour with a marker pixel at its top-left corner.
juce::Image capImage (int w, int h, juce::uint32 colour, juce::uint32 marker = 0xFFFF00FF)
{
    auto image = solidImage (w, h, juce::Colour (colour));
    // The marker shows where the image's top-left corner lands, which tells whether the horizontal
    // cap was turned.
    image.setPixelAt (0, 0, juce::Colour (marker));
    return image;
}

// Sizes the slider, then calls drawLinearSlider with pos as the slider position in pixels and the
// minimum and maximum positions fixed at 0 and width.
juce::Image paintLinear (VantrelPixelLookAndFeel& lf, juce::Slider& s, float pos, int width = 100, int height = 20)
{
    s.setSize (width, height);
    return paintInto (s, [&] (juce::Graphics& g) {
        lf.drawLinearSlider (g, 0, 0, width, height, pos, 0.0f, (float) width, s.getSliderStyle(), s);
    });
}

// Images of different bounds are unequal. Otherwise every pixel must match exactly, including its
// alpha.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Columns (or rows) covered by pixels of exactly this colour.
juce::Range<int> spanOf (const juce::Image& image, juce::uint32 argb, bool horizontal)
{
    // Both ends start at -1, so a colour that never appears gives the range (-1, 0) rather than an
    // empty range at 0.
    int lo = -1, hi = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getARGB() == argb)
            {
                const int v = horizontal ? x : y;
                lo = lo < 0 ? v : juce::jmin (lo, v);
                hi = juce::jmax (hi, v);
            }
    // The end is exclusive: ink in columns 40 to 59 gives (40, 60).
    return { lo, hi + 1 };
}
} // namespace

TEST (PixelLookAndFeel, LabelPlacementAndFont)
{
    Fonts fonts;
    VantrelPixelLookAndFeel lf;
    lf.setPixelFonts (&fonts.small, &fonts.main);

    juce::Label label;
    label.setSize (80, 20);
    label.setText ("Ab1", juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colours::red);
    const auto red = juce::Colours::red.getARGB();
    // The width is measured on "AB1" because drawLabel draws in upper case, as checked further
    // down. Measuring "Ab1" could give a different width.
    const int width = fonts.main.getTextWidth ("AB1");

    struct Case { juce::Justification justification; int x; const char* what; };
    // For example, centred text starts at (80 - width) / 2, and right-justified text stops one
    // pixel before the label's right edge, even when the label is justified to the top.
    const Case cases[] = {
        { juce::Justification::centredLeft, 1, "left starts at x 1" },
        { juce::Justification::centred, (80 - width) / 2, "centred" },
        { juce::Justification::centredRight, 80 - width - 1, "right ends one pixel before the edge" },
        { juce::Justification::topRight, 80 - width - 1, "right, top" },
    };
    for (const auto& c : cases)
    {
        label.setJustificationType (c.justification);
        const auto at = firstPixelOf (paintLabel (lf, label), red);
        EXPECT_EQ (at.x, c.x) << c.what;
        // The 12-high main cell centred in 20 pixels starts at row 4, and the first ink sits one
        // row below it, at row 5, whatever the justification.
        EXPECT_EQ (at.y, (20 - 12) / 2 + 1) << c.what << ": vertically centred cell, ink one row down";
    }

    // Drawn in upper case.
    juce::Label upper;
    upper.setSize (80, 20);
    upper.setText ("AB1", juce::dontSendNotification);
    upper.setColour (juce::Label::textColourId, juce::Colours::red);
    upper.setJustificationType (juce::Justification::centredRight);
    label.setJustificationType (juce::Justification::centredRight);
    // The mixed-case label and the upper-case label must paint identical pixels.
    EXPECT_TRUE (sameImages (paintLabel (lf, label), paintLabel (lf, upper)));

    // A label on a slider takes the slider-label font.
    juce::Slider slider;
    // Once the label sits inside a slider, the expected first ink row becomes (20 - 8) / 2 + 1 =
    // 7, the row given by the small font's 8-pixel cell.
    slider.addAndMakeVisible (label);
    label.setJustificationType (juce::Justification::centredLeft);
    EXPECT_EQ (firstPixelOf (paintLabel (lf, label), red).y, (20 - 8) / 2 + 1);
}

TEST (PixelLookAndFeel, LabelsWithoutTextOrFontsAreLeftToTheFramework)
{
    Fonts fonts;
    VantrelPixelLookAndFeel withFonts, withoutFonts;
    withFonts.setPixelFonts (&fonts.small, &fonts.main);

    juce::Label label;
    label.setSize (80, 20);
    label.setColour (juce::Label::textColourId, juce::Colours::red);
    label.setText ("ABC", juce::dontSendNotification);

    const auto pixelText = paintLabel (withFonts, label);
    EXPECT_GE (firstPixelOf (pixelText, juce::Colours::red.getARGB()).x, 0);
    // Without pixel fonts the look-and-feel still paints the text, but the pixels differ from the
    // pixel-font rendering.
    EXPECT_FALSE (sameImages (paintLabel (withoutFonts, label), pixelText))
        << "the framework's own text, not the pixel font";

    PixelFont unloaded;
    // A PixelFont that was never loaded has no sheet, so it must behave exactly as if no fonts had
    // been set at all.
    withFonts.setPixelFonts (&unloaded, &unloaded);
    EXPECT_TRUE (sameImages (paintLabel (withFonts, label), paintLabel (withoutFonts, label)))
        << "a font without a sheet";

    withFonts.setPixelFonts (&fonts.small, &fonts.main);
    label.setText ({}, juce::dontSendNotification);
    // With fonts set but no text, nothing at all is painted.
    EXPECT_TRUE (isBlank (paintLabel (withFonts, label)));
}

TEST (PixelLookAndFeel, ButtonBackgroundAndText)
{
    Fonts fonts;
    VantrelPixelLookAndFeel lf;
    lf.setPixelFonts (&fonts.small, &fonts.main);

    juce::TextButton button ("ok");
    button.setSize (40, 20);

    struct Case { bool toggled, down, highlighted; juce::uint32 fill, outline, text; };
    // Toggled or pressed buttons are filled with midBlue, otherwise with a translucent black of
    // alpha 0x44. Highlight switches the outline to lightBlue. Text is black only when toggled and
    // lightBlue otherwise, including while merely pressed.
    const Case cases[] = {
        { false, false, false, 0x44000000, midBlue, lightBlue },
        { false, false, true, 0x44000000, lightBlue, lightBlue },
        { false, true, false, midBlue, midBlue, lightBlue },
        { true, false, false, midBlue, midBlue, 0xFF000000 },
        { true, true, true, midBlue, lightBlue, 0xFF000000 },
    };

    for (const auto& c : cases)
    {
        button.setToggleState (c.toggled, juce::dontSendNotification);
        const auto image = paintInto (button, [&] (juce::Graphics& g) {
            lf.drawButtonBackground (g, button, juce::Colours::green, c.highlighted, c.down);
        });
        // The corner pixel stays empty while (1, 1) and (38, 18) carry the outline, so the outline
        // is inset one pixel from the bounds.
        EXPECT_EQ (argbAt (image, 0, 0), 0u);
        // For a translucent fill only the alpha is compared, since the stored colour depends on
        // blending. An opaque fill is also compared exactly.
        EXPECT_EQ (image.getPixelAt (3, 3).getAlpha(), juce::Colour (c.fill).getAlpha());
        if (juce::Colour (c.fill).isOpaque())
        {
            EXPECT_EQ (argbAt (image, 3, 3), c.fill);
        }
        EXPECT_EQ (argbAt (image, 1, 1), c.outline);
        EXPECT_EQ (argbAt (image, 38, 18), c.outline);

        const auto text = paintInto (button, [&] (juce::Graphics& g) { lf.drawButtonText (g, button, c.highlighted, c.down); });
        const auto at = firstPixelOf (text, c.text);
        // The button text "ok" is measured as "OK" and centred in 40 pixels. Its first ink row,
        // (20 - 12) / 2 + 1 = 5, matches the label test.
        EXPECT_EQ (at.x, (40 - fonts.main.getTextWidth ("OK")) / 2);
        EXPECT_EQ (at.y, (20 - 12) / 2 + 1);
    }
}

TEST (PixelLookAndFeel, ToggleButton)
{
    Fonts fonts;
    VantrelPixelLookAndFeel lf;
    lf.setPixelFonts (&fonts.small, &fonts.main);

    juce::ToggleButton button ("on");
    button.setSize (40, 20);

    // At rest the toggle draws like an untoggled button: translucent 0x44 fill, midBlue outline
    // and lightBlue text.
    const auto up = paintInto (button, [&] (juce::Graphics& g) { lf.drawToggleButton (g, button, false, false); });
    EXPECT_EQ (up.getPixelAt (3, 3).getAlpha(), 0x44);
    EXPECT_EQ (argbAt (up, 1, 1), midBlue);
    EXPECT_GE (firstPixelOf (up, lightBlue).x, 0);

    // Pressed and highlighted, the outline turns lightBlue, the fill midBlue and the text black,
    // and the text stays centred.
    const auto down = paintInto (button, [&] (juce::Graphics& g) { lf.drawToggleButton (g, button, true, true); });
    EXPECT_EQ (argbAt (down, 1, 1), lightBlue);
    EXPECT_EQ (argbAt (down, 3, 3), midBlue);
    const auto at = firstPixelOf (down, 0xFF000000);
    EXPECT_EQ (at.x, (40 - fonts.main.getTextWidth ("ON")) / 2) << "black text while held";
}

TEST (PixelLookAndFeel, ComboBox)
{
    VantrelPixelLookAndFeel lf;
    juce::ComboBox box;
    box.setSize (40, 20);

    for (bool down : { false, true })
    {
        // Both states share an empty corner and a black interior. Only the outline and arrow
        // colour changes with down.
        const auto image = paintInto (box, [&] (juce::Graphics& g) { lf.drawComboBox (g, 40, 20, down, 0, 0, 40, 20, box); });
        const auto line = down ? lightBlue : midBlue;
        EXPECT_EQ (argbAt (image, 0, 0), 0u);
        EXPECT_EQ (argbAt (image, 1, 1), line);
        EXPECT_EQ (argbAt (image, 3, 3), 0xFF000000u);

        // Arrow rows at m = 10: 7, 5, 3 and 1 pixels wide.
        struct Row { int y, x0, width; };
        // Each arrow row is checked with a black pixel on both sides, which pins its exact width.
        // For example, row 9 is inked in columns 28 to 34 only.
        for (const Row r : { Row { 9, 28, 7 }, Row { 10, 29, 5 }, Row { 11, 30, 3 }, Row { 12, 31, 1 } })
        {
            EXPECT_EQ (argbAt (image, r.x0 - 1, r.y), 0xFF000000u) << "row " << r.y;
            for (int x = r.x0; x < r.x0 + r.width; ++x)
                EXPECT_EQ (argbAt (image, x, r.y), line) << "row " << r.y << " x " << x;
            EXPECT_EQ (argbAt (image, r.x0 + r.width, r.y), 0xFF000000u) << "row " << r.y;
        }
    }

    juce::Label label;
    // The text label is placed at (2, 1, 24, 18) in the 40-by-20 box, left-justified and coloured
    // lightBlue.
    lf.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (2, 1, 24, 18));
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), lightBlue);

    // The combo-box font and the label font both report Arial at height 11.
    for (const auto& font : { lf.getComboBoxFont (box), lf.getLabelFont (label) })
    {
        EXPECT_EQ (font.getTypefaceName(), "Arial");
        EXPECT_EQ (font.getHeight(), 11.0f);
    }
}

TEST (PixelLookAndFeel, BlitFadesPartlyTransparentPixels)
{
    juce::Image image (juce::Image::ARGB, 3, 1, true);
    image.setPixelAt (0, 0, juce::Colour (0xFF102030));
    // This pixel is pure red at alpha 128, to see how blitting treats partial transparency.
    image.setPixelAt (1, 0, juce::Colour ((juce::uint8) 0xFF, 0, 0, (juce::uint8) 128));

    juce::Image target (juce::Image::ARGB, 8, 4, true);
    {
        juce::Graphics g (target);
        // blitPixelImage is static and takes the destination's top-left corner, so source pixel
        // (0, 0) lands at (4, 2).
        VantrelPixelLookAndFeel::blitPixelImage (g, image, 4, 2);
    }
    EXPECT_EQ (argbAt (target, 4, 2), 0xFF102030u);
    EXPECT_EQ (target.getPixelAt (5, 2).getAlpha(), 64) << "128 x 128 / 255";
    // The fully transparent source pixel adds nothing, and nothing is drawn left of the origin.
    EXPECT_EQ (argbAt (target, 6, 2), 0u);
    EXPECT_EQ (argbAt (target, 3, 2), 0u);
}

TEST (PixelLookAndFeel, VerticalFaderCap)
{
    VantrelPixelLookAndFeel lf;
    // The cap is 6 wide and 13 high, in grey with a magenta corner.
    lf.setVerticalThumbImage (capImage (6, 13, 0xFF808080));
    juce::Slider s (juce::Slider::LinearVertical, juce::Slider::NoTextBox);

    struct Case { float pos; int top; };
    // The cap is centred on pos and clamped to the 100-pixel height. For pos 50 the top is 50 - 6
    // = 44, pos 2 would give -4 and clamps to 0, and pos 99 clamps to 100 - 13 = 87.
    for (const Case c : { Case { 50.0f, 44 }, Case { 2.0f, 0 }, Case { 99.0f, 87 } })
    {
        const auto image = paintLinear (lf, s, c.pos, 20, 100);
        // The cap is horizontally centred in the 20-pixel width: (20 - 6) / 2 = 7.
        EXPECT_EQ (argbAt (image, 7, c.top), 0xFFFF00FFu) << "cap corner, pos " << c.pos;
        EXPECT_EQ (spanOf (image, 0xFF808080, false), juce::Range<int> (c.top, c.top + 13)) << "pos " << c.pos;
        // The track is sampled at column 9, in a row the cap cannot reach: row 2 when the cap is
        // low and row 97 when it sits at the top.
        EXPECT_EQ (argbAt (image, 9, c.top > 10 ? 2 : 97), 0xFF612307u) << "warm track";
    }

    // A fader shorter than its cap keeps the cap in the middle instead of jumping between the ends.
    const auto low = paintLinear (lf, s, 0.0f, 20, 10);
    // The 13-high cap is taller than this 10-high fader, so positions 0 and 10 must paint the same
    // image.
    const auto high = paintLinear (lf, s, 10.0f, 20, 10);
    EXPECT_EQ (argbAt (low, 8, 5), 0xFF808080u);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ (argbAt (low, x, y), argbAt (high, x, y)) << x << ", " << y;

    // A cyan thumb takes the blue cap and track.
    s.setColour (juce::Slider::thumbColourId, juce::Colour (0xFF00FFFF));
    // A cyan thumb colour together with a blue cap selects the blue cap. The track colour also
    // changes, as sampled at (10, 2).
    lf.setBlueThumbImage (capImage (6, 13, 0xFF0000FF));
    const auto blue = paintLinear (lf, s, 50.0f, 20, 100);
    EXPECT_EQ (argbAt (blue, 8, 50), 0xFF0000FFu);
    EXPECT_EQ (argbAt (blue, 10, 2), 0xFF071B2Fu);

    VantrelPixelLookAndFeel bare;
    // With no cap image the thumb is a lightBlue 6-by-6 square centred on pos 50 and on the width:
    // rows 47 to 52 and columns 7 to 12.
    const auto square = paintLinear (bare, s, 50.0f, 20, 100);
    EXPECT_EQ (spanOf (square, lightBlue, false), juce::Range<int> (47, 53)) << "6x6 square without a cap";
    EXPECT_EQ (spanOf (square, lightBlue, true), juce::Range<int> (7, 13));
}

TEST (PixelLookAndFeel, HorizontalFaderCapChoice)
{
    constexpr juce::uint32 normal = 0xFFEEEEEE, dark = 0xFF222222, azure = 0xFF3399FF, tight = 0xFFCC8844;
    // Priority checked by the cases: a tight property with a tight cap first, then a cyan thumb
    // with a blue cap, then a black thumb with a dark cap, and otherwise the normal cap.
    struct Case { bool tightProperty; juce::uint32 thumbColour; bool haveTight, haveBlue, haveDark; juce::uint32 expected; const char* what; };
    const Case cases[] = {
        { true, 0xFF00FFFF, true, true, true, tight, "tight wins over cyan" },
        { true, 0xFF00FFFF, false, true, true, azure, "no tight cap: blue" },
        { false, 0xFF00FFFF, true, false, true, normal, "cyan without a blue cap: not black, so normal" },
        { false, 0xFF000000, true, true, true, dark, "black thumb" },
        { false, 0xFF000000, true, true, false, normal, "black thumb without a dark cap" },
        { false, 0xFFA3CFD3, true, true, true, normal, "any other colour" },
    };

    for (const auto& c : cases)
    {
        VantrelPixelLookAndFeel lf;
        // An empty image stands for a missing dark cap, so a black thumb falls back to the normal
        // cap.
        lf.setFaderThumbImages (capImage (10, 20, normal), c.haveDark ? capImage (10, 20, dark) : juce::Image());
        if (c.haveBlue)
            lf.setBlueThumbImage (capImage (10, 20, azure));
        if (c.haveTight)
            lf.setTightThumbImage (capImage (10, 20, tight));

        juce::Slider s (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        s.getProperties().set ("isTightFader", c.tightProperty);
        s.setColour (juce::Slider::thumbColourId, juce::Colour (c.thumbColour));
        // Position 50 puts the cap over (50, 10), the middle of the 100-by-20 slider, so that
        // pixel shows which cap was drawn.
        EXPECT_EQ (argbAt (paintLinear (lf, s, 50.0f), 50, 10), c.expected) << c.what;
    }

    VantrelPixelLookAndFeel bare;
    juce::Slider s (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // The horizontal fallback square is 8 by 8: columns 46 to 53 and rows 6 to 13 around pos 50.
    const auto square = paintLinear (bare, s, 50.0f);
    EXPECT_EQ (spanOf (square, lightBlue, true), juce::Range<int> (46, 54)) << "8x8 square without a cap";
    EXPECT_EQ (spanOf (square, lightBlue, false), juce::Range<int> (6, 14));
}

TEST (PixelLookAndFeel, HorizontalFaderCapIsTurnedAndClamped)
{
    VantrelPixelLookAndFeel lf;
    // A 10-by-20 cap: turned, it covers 20 columns and 10 rows.
    lf.setFaderThumbImages (capImage (10, 20, 0xFFEEEEEE), {});
    juce::Slider s (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);

    struct Case { bool amount; float pos; int left; const char* what; };
    // Normal faders centre the 20-wide cap on pos and clamp it to 0 to 80. Amount faders use the
    // offsets named in each case, and their left edge can be negative.
    const Case cases[] = {
        { false, 50.0f, 40, "centred on the position" },
        { false, 0.0f, 0, "clamped at the start" },
        { false, 100.0f, 80, "clamped at the end" },
        { true, 0.0f, -6, "amount fader: centre x + half - 6" },
        { true, 100.0f, 78, "amount fader: centre x + width - half - 2" },
        { true, 50.0f, 36, "amount fader halfway: 4 + 84 / 2" },
    };

    for (const auto& c : cases)
    {
        s.getProperties().set ("isAmountFader", c.amount);
        const auto image = paintLinear (lf, s, c.pos);
        const auto span = spanOf (image, 0xFFEEEEEE, true);
        // The expected span is the cap clipped to the 100-pixel image. For example, left -6 yields
        // columns 0 to 13.
        EXPECT_EQ (span.getStart(), juce::jmax (0, c.left)) << c.what;
        EXPECT_EQ (span.getEnd(), juce::jmin (100, c.left + 20)) << c.what;
        // Rows 5 to 14 centre the 10 rows in the 20-high slider.
        EXPECT_EQ (spanOf (image, 0xFFEEEEEE, false), juce::Range<int> (5, 15)) << c.what << ": 10 high, centred on the track";

        // Turned a quarter clockwise: the image's top-left corner lands at the top right.
        if (c.left + 19 < 100)
        {
            // The magenta corner is looked for only when the cap's right column is inside the
            // image. For left 80 that column is 99.
            EXPECT_EQ (argbAt (image, c.left + 19, 5), 0xFFFF00FFu) << c.what;
        }
    }

    // Position 90 keeps the cap away from column 2, where only the track is sampled.
    const auto track = paintLinear (lf, s, 90.0f);
    // The track covers rows 8 to 11, with rows 7 and 12 empty, so it is 4 pixels high and centred
    // in 20.
    EXPECT_EQ (argbAt (track, 2, 8), 0xFF612307u);
    EXPECT_EQ (argbAt (track, 2, 11), 0xFF612307u);
    EXPECT_EQ (argbAt (track, 2, 7), 0u);
    EXPECT_EQ (argbAt (track, 2, 12), 0u);
}

TEST (PixelLookAndFeel, KnobRadius)
{
    struct Case { int w, h; bool pressed; float r; };
    const Case cases[] = {
        { 24, 24, false, 9.5f }, { 24, 24, true, 8.5f }, { 30, 20, false, 8.0f },
        { 40, 40, false, 15.5f }, { 1, 1, false, 0.5f }, { 1, 1, true, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VantrelPixelLookAndFeel::knobRadius (c.w, c.h, c.pressed), c.r) << c.w << "x" << c.h;
}

namespace
{
// A 40-by-40 rotary knob with its own look-and-feel. Its centre is (20, 20), and its radius is
// 15.5 per KnobRadius.
struct Knob
{
    VantrelPixelLookAndFeel lf;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

    Knob (double value = 50.0)
    {
        // The range is -100 to 100 with value 50 by default. The curve-preview tests pass other
        // values.
        slider.setRange (-100.0, 100.0);
        slider.setValue (value, juce::dontSendNotification);
        slider.setSize (40, 40);
    }

    // pos is the normalised rotary position passed straight to drawRotarySlider, between the
    // slider's own start and end angles.
    juce::Image paint (float pos = 0.5f)
    {
        const auto params = slider.getRotaryParameters();
        return paintInto (slider, [&] (juce::Graphics& g) {
            lf.drawRotarySlider (g, 0, 0, 40, 40, pos, params.startAngleRadians, params.endAngleRadians, slider);
        });
    }

    // Sets a slider property that the look-and-feel reads, such as knobFace, knobBlue, knobHover
    // or knobPress.
    void set (const char* name, const juce::var& v) { slider.getProperties().set (name, v); }
};

// Row of the strongest ink in one column between rows lo and hi.
int peakRow (const juce::Image& image, int x, int lo, int hi, juce::uint32 argb)
{
    // Closeness scores 255 minus the red and green distance to the target, ignoring blue and
    // alpha. Starting at -1 means some row is always picked, and the first row wins a tie.
    int best = -1, bestAlpha = -1;
    const auto target = juce::Colour (argb);
    for (int y = lo; y <= hi; ++y)
    {
        const auto c = image.getPixelAt (x, y);
        const int closeness = 255 - std::abs (c.getRed() - target.getRed()) - std::abs (c.getGreen() - target.getGreen());
        if (closeness > bestAlpha)
        {
            bestAlpha = closeness;
            best = y;
        }
    }
    return best;
}
} // namespace

TEST (PixelLookAndFeel, KnobDiscsAndPointers)
{
    // The disc and pointer colours are derived through mapColourWarm, so the expectations follow
    // the warm palette.
    const juce::uint32 warmMid = PaletteRemap::mapColourWarm (0xFF376F83);
    const juce::uint32 warmDark = PaletteRemap::mapColourWarm (0xFF071B2F);
    ASSERT_EQ (PaletteRemap::mapColourWarm (0xFFFFFFFF), warmLight);

    struct Case { bool blue; int face; juce::uint32 disc, pointer; const char* what; };
    // Faces 0 and 3 swap the disc and pointer colours. An unknown face such as 7 falls back to
    // face 0, and knobBlue switches to the fixed blue pair.
    const Case cases[] = {
        { false, 0, warmLight, warmDark, "light disc, dark pointer" },
        { false, 3, warmDark, warmLight, "dark disc, light pointer" },
        { false, 7, warmLight, warmDark, "unknown faces draw as face 0" },
        { true, 0, 0xFFAFD6D9, 0xFF376F83, "blue knob" },
        { true, 3, 0xFF376F83, 0xFFAFD6D9, "blue knob, face 3" },
    };

    for (const auto& c : cases)
    {
        Knob k;
        k.set ("knobBlue", c.blue);
        k.set ("knobFace", c.face);
        // Halfway the pointer stands straight up from the centre (20, 20).
        const auto image = k.paint (0.5f);
        // (20, 12) is 8 pixels above the centre and lies on the pointer. (12, 20) and (20, 28) are
        // 8 pixels from the centre, off the pointer.
        EXPECT_EQ (argbAt (image, 20, 12), c.pointer) << c.what;
        EXPECT_EQ (argbAt (image, 12, 20), c.disc) << c.what << ": disc left of the centre";
        EXPECT_EQ (argbAt (image, 20, 28), c.disc) << c.what << ": below the centre, away from the pointer";
        // The corner lies outside the 15.5 radius and stays empty.
        EXPECT_EQ (argbAt (image, 1, 1), 0u) << c.what;
    }

    // At the start of the travel (1.2 pi clockwise from up) the pointer leans down-left.
    Knob k;
    const auto start = k.paint (0.0f);
    // Subtracting halfPi turns the clockwise-from-up angle into the x-right, y-down angle that cos
    // and sin expect.
    const float angle = 1.2f * juce::MathConstants<float>::pi - juce::MathConstants<float>::halfPi;
    // The point at distance 8 along the pointer. Taking 0.5 off converts a pixel-centre coordinate
    // into the index of the pixel that contains it.
    const int px = juce::roundToInt (20.0f + 8.0f * std::cos (angle) - 0.5f);
    const int py = juce::roundToInt (20.0f + 8.0f * std::sin (angle) - 0.5f);
    EXPECT_EQ (argbAt (start, px, py), warmDark);
    // Once the pointer has swung away, the top point shows the light disc.
    EXPECT_EQ (argbAt (start, 20, 12), warmLight);

    // The inner ring, two pixels inside the disc edge (radius 13 to 14), in the middle colour.
    const auto ring = start.getPixelAt (6, 20);
    const auto mid = juce::Colour (warmMid);
    // A tolerance of 16 per channel allows for anti-aliasing where the ring's edges blend with the
    // disc.
    EXPECT_NEAR (ring.getRed(), mid.getRed(), 16);
    EXPECT_NEAR (ring.getGreen(), mid.getGreen(), 16);
    EXPECT_NEAR (ring.getBlue(), mid.getBlue(), 16);
}

TEST (PixelLookAndFeel, KnobHoverAndPress)
{
    Knob k;
    const auto plain = k.paint();

    k.set ("knobHover", 0.001);
    // A hover as small as 0.001 must change no pixel at all.
    EXPECT_TRUE (sameImages (plain, k.paint())) << "a hover of 0.001 leaves the outline untouched";

    k.set ("knobHover", 1.0);
    const auto lit = k.paint();
    // The outline runs at radius 15 around (20, 20): the pixel (20, 4..5) straddles it.
    const auto before = plain.getPixelAt (20, 5), after = lit.getPixelAt (20, 5);
    // Full hover is checked only as an increase in blue on the outline pixel, not as an exact
    // colour.
    EXPECT_GT (after.getBlue(), before.getBlue()) << "outline brightened toward white";

    // Pressed: one pixel smaller all round.
    k.set ("knobHover", 0.0);
    k.set ("knobPress", true);
    const auto pressed = k.paint();
    // Unpressed, the 15.5 radius reaches row 35 but leaves row 38 empty. Pressed, the disc shrinks
    // so that row 35 is empty too.
    EXPECT_EQ (argbAt (plain, 20, 38), 0u);
    EXPECT_GT (plain.getPixelAt (20, 35).getAlpha(), 0);
    EXPECT_EQ (pressed.getPixelAt (20, 35).getAlpha(), 0) << "radius 14.5 leaves row 35 empty";
}

TEST (PixelLookAndFeel, KnobCurvePreview)
{
    // Curve box of 11 pixels from (14.5, 14.5) around the centre (20, 20).
    struct Case { int face; bool curveDown; double value; bool rising; const char* what; };
    const Case cases[] = {
        { 1, false, 30.0, true, "face 1: rising curve of the value" },
        { 2, false, 30.0, false, "face 2: falling curve of the negated value" },
        { 4, false, 30.0, true, "face 4 rising" },
        { 4, true, 30.0, false, "face 4 with knobCurveDown" },
    };

    for (const auto& c : cases)
    {
        // Value 30 in the range -100 to 100 sets how strongly the previewed curve bends.
        Knob k (c.value);
        k.set ("knobFace", c.face);
        k.set ("knobCurveDown", c.curveDown);
        const auto image = k.paint();

        // Near the left end of the box the curve is close to the bottom when
        // rising and close to the top when falling.
        const int row = peakRow (image, 15, 13, 27, warmLight);
        if (c.rising)
            EXPECT_GE (row, 22) << c.what;
        else
            EXPECT_LE (row, 17) << c.what;

        // Every curve face is expected to draw on the dark disc, not the light one.
        EXPECT_EQ (argbAt (image, 12, 20), PaletteRemap::mapColourWarm (0xFF071B2F)) << c.what << ": dark disc";
    }
}

TEST (PixelLookAndFeel, CurveShape)
{
    auto draw = [] (double curve, bool rising, bool pressed = false)
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        // The centre is fractional, yet the expected rows below still place an 11-pixel box
        // starting at 14.5, the same as for a centre of (20, 20).
        VantrelPixelLookAndFeel::drawKnobCurve (g, 20.3f, 20.7f, pressed, rising, curve, juce::Colours::white);
        return image;
    };
    auto peak = [] (const juce::Image& image, int x)
    {
        // bestAlpha starts at 0, so a column with no ink returns -1.
        int best = -1, bestAlpha = 0;
        for (int y = 0; y < 40; ++y)
            if (image.getPixelAt (x, y).getAlpha() > bestAlpha)
            {
                bestAlpha = image.getPixelAt (x, y).getAlpha();
                best = y;
            }
        return best;
    };

    // Column 17 (centre 17.5) is 0.27 of the way along (u = 14.5, size 11).
    // Straight rising: y = 22.5, falling: 17.5. Curve 4: y = 18.1. Curve -4: y = 25.1.
    struct Case { double curve; bool rising; int row; };
    for (const Case c : { Case { 0.0, true, 22 }, Case { 4.0, true, 18 }, Case { -4.0, true, 25 }, Case { 0.0, false, 17 } })
        EXPECT_NEAR (peak (draw (c.curve, c.rising), 17), c.row, 1) << "curve " << c.curve << (c.rising ? " rising" : " falling");

    // Straight diagonal end to end: corners of the box inked, the opposite corners not.
    const auto straight = draw (0.0, true);
    // The rising line runs from the bottom-left corner (14, 25) to the top-right corner (25, 14).
    // The other two corners stay clear.
    EXPECT_GT (straight.getPixelAt (14, 25).getAlpha(), 0);
    EXPECT_GT (straight.getPixelAt (25, 14).getAlpha(), 0);
    EXPECT_EQ (straight.getPixelAt (14, 14).getAlpha(), 0);
    EXPECT_EQ (straight.getPixelAt (26, 26).getAlpha(), 0);

    // Pressed: a 9-pixel box from (15.5, 15.5).
    const auto small = draw (0.0, true, true);
    // Pressed, the box shrinks to 9 pixels, so (14, 25) is outside it and the ends move to (15,
    // 24) and (24, 15).
    EXPECT_EQ (small.getPixelAt (14, 25).getAlpha(), 0);
    EXPECT_GT (small.getPixelAt (15, 24).getAlpha(), 0);
    EXPECT_GT (small.getPixelAt (24, 15).getAlpha(), 0);
}
