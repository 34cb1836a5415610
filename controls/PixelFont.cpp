/*
 * Cuts a bitmap font from a sheet of equal cells and sets text with it. load decodes the sheet and
 * measures each cell's inked columns, the cap height of "H" and a letter spacing, then fixes each
 * glyph's advance. load must run first, because an empty glyph list makes every character unknown.
 * layOut walks a string and finds each glyph's pen position. getTextWidth calls it with a no-op
 * placement and drawText with one that paints the inked sheet pixels, so the measured and the
 * drawn text agree.
 */
#include "PixelFont.h"

const juce::String PixelFont::glyphOrder = juce::String ("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")
                                           + juce::String::repeatedString (" ", 17)
                                           + "abcdefghijklmnopqrstuvwxyz .,:|#%/-+@!?()[]"
                                           + "'" + "\\" + "\"" + ">" + "<"
                                           + "*=_";

namespace
{
// Fixed-width characters share one pitch: digits always, and space, plus, minus and full stop only
// when signsToo is set.
bool isFixedWidthCharacter (juce::juce_wchar c, bool signsToo)
{
    if (c >= '0' && c <= '9')
        return true;

    return signsToo && (c == ' ' || c == '+' || c == '-' || c == '.');
}
} // namespace

bool PixelFont::isInked (int sheetX, int sheetY) const
{
    if (! sheet.isValid() || sheetX < 0 || sheetY < 0 || sheetX >= sheet.getWidth() || sheetY >= sheet.getHeight())
        return false;

    return sheet.getPixelAt (sheetX, sheetY).getAlpha() > 0;
}

void PixelFont::load (const void* data, int numBytes, int cellWidthToUse, int cellHeightToUse,
                      int columnsToUse, int letterSpacingToUse, bool fixedWidthSignsToUse)
{
    cellWidth = cellWidthToUse;
    cellHeight = cellHeightToUse;
    columns = columnsToUse;
    fixedWidthSigns = fixedWidthSignsToUse;

    sheet = (data != nullptr && numBytes > 0) ? juce::ImageFileFormat::loadFrom (data, (size_t) numBytes)
                                              : juce::Image();
    glyphs.clear();

    // If the decode fails or the grid is not positive, sheet is invalid and glyphs is empty;
    // drawText then draws nothing and every character takes the fallback advance.
    if (! sheet.isValid() || columns <= 0 || cellWidth <= 0 || cellHeight <= 0)
    {
        sheet = {};
        return;
    }

    glyphs.resize ((size_t) glyphOrder.length());

    for (int i = 0; i < (int) glyphs.size(); ++i)
    {
        auto& glyph = glyphs[(size_t) i];
        glyph.fixedWidth = isFixedWidthCharacter (glyphOrder[i], fixedWidthSigns);

        const int left = (i % columns) * cellWidth;
        const int top = (i / columns) * cellHeight;
        int first = -1, last = -1;

        // The break leaves only the row loop, so each column is tested once. first ends as the
        // leftmost inked column and last as the rightmost, and blank columns between them still
        // count in inkWidth.
        for (int column = 0; column < cellWidth; ++column)
            for (int row = 0; row < cellHeight; ++row)
                if (isInked (left + column, top + row))
                {
                    if (first < 0)
                        first = column;

                    last = column;
                    break;
                }

        if (first >= 0)
        {
            glyph.inkLeft = first;
            glyph.inkWidth = last - first + 1;
        }
    }

    // Cap height from "H", so callers can centre capitals vertically.
    inkTop = 0;
    inkHeight = cellHeight;
    {
        // The same scan turned on its side gives the first and last inked rows; if "H" is blank,
        // the whole cell height stands.
        const int h = glyphOrder.indexOfChar ('H');
        const int left = (h % columns) * cellWidth;
        const int top = (h / columns) * cellHeight;
        int first = -1, last = -1;

        for (int row = 0; row < cellHeight; ++row)
            for (int column = 0; column < cellWidth; ++column)
                if (isInked (left + column, top + row))
                {
                    if (first < 0)
                        first = row;

                    last = row;
                    break;
                }

        if (first >= 0)
        {
            inkTop = first;
            inkHeight = last - first + 1;
        }
    }

    if (letterSpacingToUse >= 0)
    {
        letterSpacing = letterSpacingToUse;
    }
    else
    {
        // The spacing that sets the commonest letter width in a full cell pitch.
        std::vector<int> histogram ((size_t) cellWidth + 2, 0);

        for (const auto& glyph : glyphs)
            if (glyph.inkWidth > 0 && ! glyph.fixedWidth)
                ++histogram[(size_t) juce::jmin (glyph.inkWidth, cellWidth + 1)];

        // Ties keep the narrower width, since only a strictly larger count replaces it; with no
        // measured letter, commonest stays 0.
        int commonest = 0;

        for (int width = 1; width < (int) histogram.size(); ++width)
            if (histogram[(size_t) width] > histogram[(size_t) commonest])
                commonest = width;

        // Example: 6-pixel cells give a fallback advance of 5; if 4 is the commonest width,
        // spacing is 1, so a 4-wide letter advances 5, the same as a digit.
        letterSpacing = juce::jmax (1, fallbackAdvance() - commonest);
    }

    for (auto& glyph : glyphs)
    {
        // Fixed-width glyphs step the full pitch and inked ones their ink plus spacing; blank
        // cells step the pitch, or half a cell (at least 1) when signs are proportional.
        if (glyph.fixedWidth)
            glyph.advance = fallbackAdvance();
        else if (glyph.inkWidth > 0)
            glyph.advance = glyph.inkWidth + letterSpacing;
        else
            glyph.advance = fixedWidthSigns ? fallbackAdvance() : juce::jmax (cellWidth / 2, 1);
    }
}

const PixelGlyph* PixelFont::findGlyph (juce::juce_wchar character, int& cellIndex) const
{
    cellIndex = glyphOrder.indexOfChar (character);

    if (cellIndex < 0 || cellIndex >= (int) glyphs.size())
        return nullptr;

    return &glyphs[(size_t) cellIndex];
}

template <typename Placement>
int PixelFont::layOut (const juce::String& text, Placement&& place, const PixelGlyph*& lastFound) const
{
    int pen = 0;
    const PixelGlyph* previous = nullptr;
    lastFound = nullptr;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        int cellIndex = 0;
        const auto* glyph = findGlyph (p.getAndAdvance(), cellIndex);

        // An unknown character moves the pen by one pitch and breaks the chain, so the next glyph
        // is not spaced against anything before it.
        if (glyph == nullptr)
        {
            pen += fallbackAdvance();
            previous = nullptr;
            lastFound = nullptr;
            continue;
        }

        if (previous != nullptr)
        {
            // Two fixed-width glyphs, or a blank one, step by the previous advance; otherwise the
            // ink sets the gap, adding a fixed-width glyph's inkLeft after it and taking it off
            // before it. Example: a 3-wide letter, spacing 1, then a digit with inkLeft 1 gives 3
            // + 1 - 1 = 3, so the digit's ink starts one blank column after the letter.
            if ((previous->fixedWidth && glyph->fixedWidth) || previous->inkWidth < 1 || glyph->inkWidth < 1)
                pen += previous->advance;
            else
                pen += previous->inkWidth + (previous->fixedWidth ? previous->inkLeft : 0) + letterSpacing
                       - (glyph->fixedWidth ? glyph->inkLeft : 0);
        }

        place (*glyph, cellIndex, pen);
        previous = glyph;
        lastFound = glyph;
    }

    return pen;
}

int PixelFont::getTextWidth (const juce::String& text) const
{
    if (text.isEmpty())
        return 0;

    const PixelGlyph* last = nullptr;
    const int pen = layOut (text, [] (const PixelGlyph&, int, int) {}, last);
    return pen + (last != nullptr ? last->advance : 0);
}

void PixelFont::drawText (juce::Graphics& g, const juce::String& text, int x, int y, juce::uint32 argb) const
{
    if (! sheet.isValid() || text.isEmpty())
        return;

    const juce::Colour colour (argb);
    const float colourAlpha = (float) colour.getAlpha();
    const juce::Image::BitmapData pixels (sheet, juce::Image::BitmapData::readOnly);

    auto drawGlyph = [&] (const PixelGlyph& glyph, int cellIndex, int pen)
    {
        const int left = (cellIndex % columns) * cellWidth;
        const int top = (cellIndex / columns) * cellHeight;
        const int firstColumn = glyph.fixedWidth ? 0 : glyph.inkLeft;
        const int numColumns = glyph.fixedWidth ? cellWidth : glyph.inkWidth;

        for (int column = 0; column < numColumns; ++column)
        {
            const int sheetX = left + firstColumn + column;

            if (sheetX < 0 || sheetX >= pixels.width)
                continue;

            for (int row = 0; row < cellHeight; ++row)
            {
                const int sheetY = top + row;

                if (sheetY < 0 || sheetY >= pixels.height)
                    continue;

                const int alpha = pixels.getPixelColour (sheetX, sheetY).getAlpha();

                if (alpha == 0)
                    continue;

                // Sheet alpha is scaled by the colour's alpha: a sheet pixel of 128 under an
                // opaque colour draws at 128, and a full sheet pixel under alpha 128 also draws at
                // 128.
                const int drawnAlpha = juce::jmin (255, juce::roundToInt ((float) alpha / 255.0f * colourAlpha));
                g.setColour (colour.withAlpha ((juce::uint8) drawnAlpha));
                g.fillRect (x + pen + column, y + row, 1, 1);
            }
        }
    };

    const PixelGlyph* last = nullptr;
    layOut (text, drawGlyph, last);
}
