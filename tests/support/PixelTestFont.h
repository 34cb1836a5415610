#pragma once

// A glyph sheet made in the test: every glyph cell but the blank ones holds a
// block of ink one row below the cell's top, of a width that varies with the
// cell index, and a pattern of the index's bits in its last row, so that
// different characters draw differently.

#include "controls/PixelFont.h"

#include <juce_graphics/juce_graphics.h>

namespace pixeltest
{
inline juce::MemoryBlock testGlyphSheetPng (int cellWidth, int cellHeight)
{
    constexpr int columns = 53;
    juce::Image sheet (juce::Image::ARGB, columns * cellWidth, 2 * cellHeight, true);

    for (int i = 0; i < 2 * columns; ++i)
    {
        const bool blank = (i >= 36 && i <= 52) || i == 79 || i >= 104;
        if (blank)
            continue;

        const int left = (i % columns) * cellWidth;
        const int top = (i / columns) * cellHeight;
        const int inkWidth = juce::jmin (cellWidth - 1, 2 + i % 3);
        sheet.clear ({ left, top + 1, inkWidth, cellHeight - 3 }, juce::Colours::white);

        for (int bit = 0; bit < inkWidth; ++bit)
            if ((i >> bit) & 1)
                sheet.setPixelAt (left + bit, top + cellHeight - 1, juce::Colours::white);
    }

    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (sheet, out);
    return out.getMemoryBlock();
}

inline void loadTestFont (PixelFont& font, int cellWidth, int cellHeight, int letterSpacing = 1)
{
    const auto png = testGlyphSheetPng (cellWidth, cellHeight);
    font.load (png.getData(), (int) png.getSize(), cellWidth, cellHeight, 53, letterSpacing, true);
}

// Leftmost column and topmost row holding a pixel of exactly this colour; -1 when none.
inline juce::Point<int> firstPixelOf (const juce::Image& image, juce::uint32 argb)
{
    int left = -1, top = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getARGB() == argb)
            {
                left = left < 0 ? x : juce::jmin (left, x);
                top = top < 0 ? y : top;
            }
    return { left, top };
}
} // namespace pixeltest
