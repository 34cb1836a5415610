#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Where one character's ink sits in its sheet cell, and how far the pen moves after it.
struct PixelGlyph
{
    int inkLeft = 0;         // first inked column of the cell (0 when blank)
    int inkWidth = 0;        // columns from the first to the last inked one (0 when blank)
    int advance = 0;         // pen move when it is the last glyph or spacing falls back to it
    bool fixedWidth = false; // digit, or (with fixedWidthSigns) space, "+", "-", "."
};

// A bitmap font cut from a glyph sheet: a grid of equal cells, one character a cell in
// the order of glyphOrder. Letters are set proportionally by their measured ink, digits
// at a fixed pitch so that changing numbers keep still. Every inked sheet pixel is drawn
// as its own 1x1 rectangle, so text stays crisp at any whole-number zoom.
class PixelFont
{
public:
    // 104 characters: digits, capitals, 17 blank cells (to the end of the first sheet
    // row of 53), lower case and signs. A character uses the cell of its first occurrence.
    static const juce::String glyphOrder;

    // Decodes the sheet and measures every glyph. A negative letterSpacing is derived
    // from the commonest ink width of the proportional glyphs.
    void load (const void* data, int numBytes, int cellWidthToUse, int cellHeightToUse,
               int columnsToUse, int letterSpacingToUse, bool fixedWidthSignsToUse);

    int getTextWidth (const juce::String& text) const;

    // Top-left corner of the first cell at (x, y); colour as 32-bit ARGB.
    void drawText (juce::Graphics& g, const juce::String& text, int x, int y, juce::uint32 argb) const;

    juce::Image sheet;
    int cellWidth = 6;
    int cellHeight = 8;
    int columns = 36;
    std::vector<PixelGlyph> glyphs;
    int letterSpacing = 1;
    bool fixedWidthSigns = true;
    int inkTop = 0;    // first inked row of "H"
    int inkHeight = 8; // inked rows of "H": the cap height

private:
    int fallbackAdvance() const noexcept { return juce::jmax (cellWidth - 1, 1); }
    bool isInked (int sheetX, int sheetY) const;
    const PixelGlyph* findGlyph (juce::juce_wchar character, int& cellIndex) const;

    // Walks the text as drawText sets it; calls place (glyph, cell index, pen) for
    // every known character and returns the pen after the last one.
    template <typename Placement>
    int layOut (const juce::String& text, Placement&& place, const PixelGlyph*& lastFound) const;
};
