/*
 * Adds a right-drag mix editor to the image button, reading and writing the mix through the getMix
 * and setMix callbacks. mouseDown starts a drag only for a qualifying right press and records the
 * start point and percentage. mouseDrag turns the pointer's travel into a new percentage, and
 * mouseUp ends the drag; onDragState is called at the start and at the end. While a drag runs,
 * paintButton replaces the image face with a face drawn from a character mask plus seven meter
 * bars sized by meterLevel, and other mouse input goes to the base button.
 */
#include "FmMixButton.h"

#include <array>
#include <cmath>

namespace
{
using Mask = std::array<const char*, FmMixButton::faceSize>;

// Toggled-on face: o outer ring, r inner ring, f fill.
constexpr Mask litMask { {
    "....oooooooooooooooooooooo....",
    "...orrrrrrrrrrrrrrrrrrrrrro...",
    "..orffffffffffffffffffffffro..",
    ".orffffffffffffffffffffffffro.",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    "orffffffffffffffffffffffffffro",
    ".orffffffffffffffffffffffffro.",
    "..orffffffffffffffffffffffro..",
    "...orrrrrrrrrrrrrrrrrrrrrro...",
    "....oooooooooooooooooooooo....",
} };

// Toggled-off face: l line, w highlight, f fill.
constexpr Mask unlitMask { {
    "..............................",
    "....llllllllllllllllllllll....",
    "...lwfffffffffffffffffffffl...",
    "..lwlfffffffffffffffffffllfl..",
    ".lwlfffffffffffffffffffffllfl.",
    ".lflfffffffffffffffffffffflfl.",
    ".lflfffffffffffffffffffffflfl.",
    ".lfffffffffffffffffffffffflfl.",
    ".lffffffffffffffffffffffffffl.",
    ".lffffffffffffffffffffffffffl.",
    ".lffffffffffffffffffffffffffl.",
    ".lffffffffffffffffffffffffffl.",
    ".lffffffffffffffffffffffffffl.",
    ".lffffffffffffffffffffffffffl.",
    ".lffffffffffffffffffffffflffl.",
    ".lffffffffffffffffffffffflffl.",
    ".lffffffffffffffffffffffflffl.",
    ".lffffffffffffffffffffffflffl.",
    ".lffffffffffffffffffffffflffl.",
    ".lffffffffffffffffffffffflffl.",
    ".lffffffffffffffffffffffffffl.",
    ".lffffffffffffffffffffffffffl.",
    ".lflffffffffffffffffffffffffl.",
    ".lflffffffffffffffffffffffffl.",
    ".lflffffffffffffffffffffffffl.",
    ".lflffffffffffffffffffffffffl.",
    "..lflffffffffffffffffffffffl..",
    "...lffffffffffffffffffffffl...",
    "....llllllllllllllllllllll....",
    "..............................",
} };

// 0 for a cell that draws nothing.
juce::uint32 litColour (char c) noexcept
{
    switch (c)
    {
        case 'o': return 0xFFF1B152;
        case 'r': return 0xFFD07C2C;
        case 'f': return 0xFF612307;
        default: return 0;
    }
}

juce::uint32 unlitColour (char c) noexcept
{
    switch (c)
    {
        case 'l': return 0xFFAFD6D9;
        case 'w': return 0xFFD0E9E9;
        case 'f': return 0xFFA0CCD1;
        default: return 0;
    }
}

// Colours for one face's meter: lit for bars at or below the level, dark for the rest.
struct BarColours
{
    juce::uint32 lit, dark;
};

constexpr BarColours barsOn { 0xFFF1B152, 0xFF8D4716 };
constexpr BarColours barsOff { 0xFF376F83, 0xFF80B0BA };
} // namespace

int FmMixButton::meterLevel (float mix) noexcept
{
    // Written as a negated comparison so that NaN, which fails every comparison, also returns 0
    // here.
    if (! (mix >= 0.0f)) // negative or NaN
        return 0;

    const double m = std::min ((double) mix, 1.0);
    if (m <= 0.0)
        return 0;

    // The small bias keeps exact sevenths on their own bar: 1/7 lights one bar.
    const int level = (int) std::ceil (7.0 * m - 0.0001);
    // Any positive mix lights at least one bar: 0.00001 gives ceil (-0.00003) = 0, raised to 1
    // here, while 0.5 gives ceil (3.4999) = 4 and 1.0 gives ceil (6.9999) = 7.
    return juce::jlimit (1, meterBars, level);
}

void FmMixButton::mouseDown (const juce::MouseEvent& e)
{
    // Only a right press on an enabled button with both mix callbacks set starts a mix drag; any
    // other press is an ordinary button press.
    if (e.mods.isRightButtonDown() && isEnabled() && getMix && setMix)
    {
        dragging = true;
        if (onDragState)
            onDragState (true);

        // A right double click without movement in between restores the full mix.
        if (e.getNumberOfClicks() > 1 && releasedWithoutMove)
            setMix (1.0f);

        // The mix is read back after any reset above, so the drag starts from whatever value
        // setMix left.
        dragStart = e.position;
        startPercent = juce::roundToInt (getMix() * 100.0f);
        repaint();
        return;
    }

    PixelImageButton::mouseDown (e);
}

void FmMixButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
    {
        PixelImageButton::mouseDrag (e);
        return;
    }

    // Right or up raises the mix, one percent per pixel.
    const int p = startPercent + juce::roundToInt ((dragStart.y - e.position.y) + (e.position.x - dragStart.x));
    if (setMix)
        setMix ((float) juce::jlimit (0, 100, p) / 100.0f);
    repaint();
}

void FmMixButton::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging)
    {
        PixelImageButton::mouseUp (e);
        return;
    }

    dragging = false;
    // Kept for the next right press: a following double click resets the mix only after a press
    // and release with no drag.
    releasedWithoutMove = ! e.mouseWasDraggedSinceMouseDown();
    if (onDragState)
        onDragState (false);
    repaint();
}

// Left empty; the right double click is detected in mouseDown from the click count.
void FmMixButton::mouseDoubleClick (const juce::MouseEvent&) {}

void FmMixButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (dragging && getMix)
        paintMixFace (g);
    else
        PixelImageButton::paintButton (g, highlighted, down);
}

void FmMixButton::paintMixFace (juce::Graphics& g)
{
    const int fh = faceHeight();
    // The whole-number scale makes each mask cell an s-by-s block: a 64 by 70 face gives s = 2, ox
    // = (64 - 60) / 2 = 2 and oy = 5; below 30 pixels s stays 1.
    const int s = juce::jmax (1, juce::jmin (getWidth(), fh) / faceSize);
    const int ox = (getWidth() - faceSize * s) / 2;
    const int oy = (fh - faceSize * s) / 2;

    const bool on = getToggleState();
    const auto& mask = on ? litMask : unlitMask;
    auto colourOf = on ? litColour : unlitColour;

    for (int row = 0; row < faceSize; ++row)
    {
        const char* line = mask[(size_t) row];
        // Runs of equal characters in a row are merged, so each run takes one fillRect instead of
        // one per cell.
        for (int c = 0; c < faceSize;)
        {
            int n = 1;
            while (c + n < faceSize && line[c + n] == line[c])
                ++n;

            if (const auto colour = colourOf (line[c]); colour != 0)
            {
                g.setColour (juce::Colour (colour));
                g.fillRect (ox + c * s, oy + row * s, n * s, s);
            }
            c += n;
        }
    }

    const auto bars = on ? barsOn : barsOff;
    const int level = meterLevel (getMix());

    // Bar k is two cells high at mask row 26 - 3k, so bar 1 sits lowest at row 23 and bar 7 at row
    // 5, with one empty row between bars; all seven are drawn, dark above the level.
    for (int k = 1; k <= meterBars; ++k)
    {
        g.setColour (juce::Colour (level >= k ? bars.lit : bars.dark));
        g.fillRect (ox + 5 * s, oy + (26 - 3 * k) * s, 20 * s, 2 * s);
    }
}
