// The bitmap font: measuring and drawing, pixel for pixel, with the interface's three
// glyph sheets and with small sheets built here to pin down each spacing rule.

#include <gtest/gtest.h>

#include "controls/PixelFont.h"
#include "resources/EmbeddedResources.h"

#include <functional>

namespace
{
struct SheetSettings
{
    const char* identifier;
    int cellWidth, cellHeight, letterSpacing;
    bool fixedWidthSigns;
};

// As the editor loads them.
const SheetSettings smallSheet { "pixelFONT1_png", 6, 8, -1, true };
const SheetSettings mediumSheet { "pixelFONT2_png", 8, 8, -1, true };
const SheetSettings largeSheet { "pixelFONT_BOLD_png", 10, 12, 1, false };

PixelFont loadEmbedded (const SheetSettings& s)
{
    int size = 0;
    const char* data = EmbeddedResources::findResource (s.identifier, size);
    PixelFont font;
    font.load (data, size, s.cellWidth, s.cellHeight, 53, s.letterSpacing, s.fixedWidthSigns);
    return font;
}

juce::Image render (const PixelFont& font, const juce::String& text, int width, int height, int x = 0, int y = 0,
                    juce::uint32 colour = 0xFFFFFFFF)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    font.drawText (g, text, x, y, colour);
    return image;
}

// '#' where a pixel has any alpha.
std::vector<std::string> inkOf (const juce::Image& image)
{
    std::vector<std::string> rows;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        std::string row;

        for (int x = 0; x < image.getWidth(); ++x)
            row += image.getPixelAt (x, y).getAlpha() > 0 ? '#' : '.';

        rows.push_back (row);
    }

    return rows;
}

// A glyph sheet of 2 rows of 53 cells, each glyph inked as a block of columns.
struct SheetBuilder
{
    int cellWidth = 6, cellHeight = 8;
    juce::Image image { juce::Image::ARGB, 53 * 6, 2 * 8, true };

    SheetBuilder (int cw = 6, int ch = 8) : cellWidth (cw), cellHeight (ch), image (juce::Image::ARGB, 53 * cw, 2 * ch, true) {}

    SheetBuilder& ink (juce::juce_wchar c, int firstColumn, int numColumns, int firstRow = 1, int numRows = 5, juce::uint8 alpha = 255)
    {
        const int index = PixelFont::glyphOrder.indexOfChar (c);
        const int left = (index % 53) * cellWidth, top = (index / 53) * cellHeight;

        for (int y = firstRow; y < firstRow + numRows; ++y)
            for (int x = firstColumn; x < firstColumn + numColumns; ++x)
                image.setPixelAt (left + x, top + y, juce::Colour ((juce::uint8) 0xFF, (juce::uint8) 0xFF, (juce::uint8) 0xFF, alpha));

        return *this;
    }

    PixelFont load (int letterSpacing = -1, bool fixedWidthSigns = true) const
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        PixelFont font;
        font.load (png.getData(), (int) png.getDataSize(), cellWidth, cellHeight, 53, letterSpacing, fixedWidthSigns);
        return font;
    }
};

int firstInkedColumn (const juce::Image& image, int from = 0)
{
    for (int x = from; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return x;

    return -1;
}
} // namespace

TEST (PixelFont, GlyphOrderHoldsEachCharacterInItsCell)
{
    const auto& order = PixelFont::glyphOrder;
    EXPECT_EQ (order.length(), 104);

    struct Case { juce::juce_wchar c; int cell; };
    const Case cases[] = { { '0', 0 }, { 'A', 10 }, { 'Z', 35 }, { ' ', 36 }, { 'a', 53 }, { 'z', 78 }, { '.', 80 },
                           { ']', 95 }, { '\'', 96 }, { '\\', 97 }, { '"', 98 }, { '>', 99 }, { '<', 100 },
                           { '*', 101 }, { '=', 102 }, { '_', 103 } };

    for (const auto& c : cases)
        EXPECT_EQ (order.indexOfChar (c.c), c.cell) << (char) c.c;

    EXPECT_EQ (order.indexOfChar ('~'), -1);
    EXPECT_EQ (order.indexOfChar ('&'), -1);
}

TEST (PixelFont, InterfaceSheetsLoadWithTheirSpacingAndCapHeight)
{
    struct Case { const SheetSettings* sheet; int letterSpacing, inkTop, inkHeight; };
    const Case cases[] = {
        { &smallSheet, 1, 1, 5 },  // letters mostly 4 wide in 6-pixel cells
        { &mediumSheet, 2, 0, 7 }, // letters mostly 5 wide in 8-pixel cells
        { &largeSheet, 1, 2, 7 },  // spacing given
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sheet->identifier);
        const auto font = loadEmbedded (*c.sheet);
        ASSERT_TRUE (font.sheet.isValid());
        EXPECT_EQ ((int) font.glyphs.size(), 104);
        EXPECT_EQ (font.letterSpacing, c.letterSpacing);
        EXPECT_EQ (font.inkTop, c.inkTop);
        EXPECT_EQ (font.inkHeight, c.inkHeight);

        // Every character of the order but the blank cells has ink.
        for (int i = 0; i < 104; ++i)
        {
            if (PixelFont::glyphOrder[i] != ' ')
            {
                EXPECT_GT (font.glyphs[(size_t) i].inkWidth, 0) << "cell " << i;
            }
        }
    }
}

TEST (PixelFont, SmallFontSetsTextPixelForPixel)
{
    const auto font = loadEmbedded (smallSheet);

    // Two digits at the fixed pitch of 5.
    EXPECT_EQ (font.getTextWidth ("10"), 10);
    EXPECT_EQ (inkOf (render (font, "10", 10, 8)), (std::vector<std::string> {
        "..........",
        ".#....##..",
        "##...#..#.",
        ".#...#..#.",
        ".#...#..#.",
        "###...##..",
        "..........",
        "..........",
    }));

    // A digit after a letter: one empty column between their ink.
    EXPECT_EQ (font.getTextWidth ("A1"), 10);
    EXPECT_EQ (inkOf (render (font, "A1", 10, 8)), (std::vector<std::string> {
        "..........",
        ".##...#...",
        "#..#.##...",
        "####..#...",
        "#..#..#...",
        "#..#.###..",
        "..........",
        "..........",
    }));
}

TEST (PixelFont, MediumFontSetsTextPixelForPixel)
{
    const auto font = loadEmbedded (mediumSheet);

    // Sign, digits and point all at the fixed pitch of 7.
    EXPECT_EQ (font.getTextWidth ("-2.5"), 28);
    EXPECT_EQ (inkOf (render (font, "-2.5", 28, 8)), (std::vector<std::string> {
        "........###..........#####..",
        ".......#...#.........#......",
        "...........#.........####...",
        ".###......#..............#..",
        ".........#...............#..",
        "........#......##....#...#..",
        ".......#####...##.....###...",
        "............................",
    }));

    // Two letters with the derived spacing of 2 between their ink.
    EXPECT_EQ (font.getTextWidth ("Hz"), 14);
    EXPECT_EQ (inkOf (render (font, "Hz", 14, 8)), (std::vector<std::string> {
        "#...#.........",
        "#...#.........",
        "#...#..#####..",
        "#####.....#...",
        "#...#....#....",
        "#...#...#.....",
        "#...#..#####..",
        "..............",
    }));
}

TEST (PixelFont, LargeFontSetsTextPixelForPixel)
{
    const auto font = loadEmbedded (largeSheet);

    // Without fixed-width signs a space is half a cell; the digit then starts right after it.
    EXPECT_EQ (font.getTextWidth ("Ab 7"), 28);
    const auto ink = inkOf (render (font, "Ab 7", 30, 12, 1, 0));
    EXPECT_EQ (std::vector<std::string> (ink.begin() + 2, ink.begin() + 9), (std::vector<std::string> {
        "..####..##..........#######...",
        ".##..##.##...............##...",
        ".##..##.#####...........##....",
        ".######.##..##........###.....",
        ".##..##.##..##........###.....",
        ".##..##.##..##........###.....",
        ".##..##.#####.........###.....",
    }));

    for (int row : { 0, 1, 9, 10, 11 })
        EXPECT_EQ (ink[(size_t) row], std::string (30, '.')) << "row " << row;
}

TEST (PixelFont, TextIsDrawnAtItsPositionInItsColour)
{
    const auto font = loadEmbedded (mediumSheet);
    const auto image = render (font, "1", 20, 20, 7, 9, 0xFF112233);
    const auto alone = render (font, "1", 8, 8);

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const bool expected = x >= 7 && y >= 9 && x < 15 && y < 17 && alone.getPixelAt (x - 7, y - 9).getAlpha() > 0;
            ASSERT_EQ (p.getAlpha() > 0, expected) << x << "," << y;

            if (expected)
            {
                EXPECT_EQ (p.getARGB(), 0xFF112233u);
            }
        }
}

TEST (PixelFont, DerivedSpacingFillsTheCommonestLetterToACell)
{
    struct Case { int commonWidth, otherWidth, expected; };
    const Case cases[] = {
        { 4, 3, 1 }, // 6-pixel cells: 4 wide + 1 = 5
        { 3, 4, 2 },
        { 5, 2, 1 }, // never below 1
    };

    for (const auto& c : cases)
    {
        SheetBuilder sheet;
        for (auto ch : { 'A', 'B', 'C' })
            sheet.ink (ch, 0, c.commonWidth);
        for (auto ch : { 'D', 'E' })
            sheet.ink (ch, 0, c.otherWidth);
        // Digits are fixed width and do not count.
        for (auto ch : { '0', '1', '2', '3' })
            sheet.ink (ch, 0, 1);

        EXPECT_EQ (sheet.load().letterSpacing, c.expected) << c.commonWidth;
    }

    // A tie goes to the narrower width.
    SheetBuilder tie;
    tie.ink ('A', 0, 3).ink ('B', 0, 3).ink ('C', 0, 4).ink ('D', 0, 4);
    EXPECT_EQ (tie.load().letterSpacing, 2);

    EXPECT_EQ (tie.load (3).letterSpacing, 3);
    EXPECT_EQ (tie.load (0).letterSpacing, 0);
}

TEST (PixelFont, GlyphMeasuresAndAdvances)
{
    SheetBuilder sheet;
    sheet.ink ('A', 1, 4).ink ('a', 0, 2).ink ('1', 2, 2).ink ('H', 0, 4, 2, 5).ink ('-', 1, 3, 3, 1);
    const auto font = sheet.load (1);
    auto glyph = [&] (juce::juce_wchar c) { return font.glyphs[(size_t) PixelFont::glyphOrder.indexOfChar (c)]; };

    EXPECT_EQ (glyph ('A').inkLeft, 1);
    EXPECT_EQ (glyph ('A').inkWidth, 4);
    EXPECT_EQ (glyph ('A').advance, 5);
    EXPECT_FALSE (glyph ('A').fixedWidth);
    EXPECT_EQ (glyph ('a').inkWidth, 2); // upper and lower case are different glyphs
    EXPECT_TRUE (glyph ('1').fixedWidth);
    EXPECT_EQ (glyph ('1').advance, 5);
    EXPECT_TRUE (glyph ('-').fixedWidth);
    EXPECT_TRUE (glyph (' ').fixedWidth);
    EXPECT_EQ (glyph (' ').advance, 5);
    EXPECT_EQ (glyph ('B').inkWidth, 0); // blank
    EXPECT_EQ (glyph ('B').advance, 5);
    EXPECT_EQ (font.inkTop, 2);
    EXPECT_EQ (font.inkHeight, 5);

    // Without fixed-width signs: signs are proportional and blanks take half a cell.
    const auto loose = sheet.load (1, false);
    const auto looseGlyph = [&] (juce::juce_wchar c) { return loose.glyphs[(size_t) PixelFont::glyphOrder.indexOfChar (c)]; };
    EXPECT_FALSE (looseGlyph ('-').fixedWidth);
    EXPECT_EQ (looseGlyph ('-').advance, 4);
    EXPECT_FALSE (looseGlyph (' ').fixedWidth);
    EXPECT_EQ (looseGlyph (' ').advance, 3);
    EXPECT_TRUE (looseGlyph ('1').fixedWidth);

    // No "H" ink: the whole cell counts as cap height.
    EXPECT_EQ (SheetBuilder().ink ('A', 0, 3).load().inkHeight, 8);
}

TEST (PixelFont, SpacingRulesBetweenGlyphs)
{
    SheetBuilder sheet;
    sheet.ink ('A', 1, 4).ink ('B', 0, 3).ink ('1', 2, 2).ink ('0', 1, 3);
    const auto font = sheet.load (2);

    struct Case { const char* text; int width; };
    const Case cases[] = {
        { "10", 10 },     // fixed pitch of cellWidth - 1
        { "AB", 4 + 2 + 5 },
        { "A1", 4 + 2 - 2 + 5 }, // the digit's empty left columns are taken off
        { "1A", 2 + 2 + 2 + 6 }, // after a digit its own left columns count
        { "A B", 6 + 5 + 5 },    // the letter's advance, then the space's
        { "A~", 5 },             // an unknown character takes a cell less one and nothing else
        { "A~B", 5 + 5 },        // the glyph after it is placed without the spacing rule
        { "~~", 10 },
        { "", 0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (font.getTextWidth (c.text), c.width) << c.text;
    }

    // Drawn: exactly letterSpacing empty columns between two glyphs' ink.
    for (const char* pair : { "AB", "A1", "1A" })
    {
        const auto image = render (font, pair, 40, 8);
        const int firstEnd = [&] {
            int x = firstInkedColumn (image);
            while (firstInkedColumn (image, x) == x)
                ++x;
            return x;
        }();
        EXPECT_EQ (firstInkedColumn (image, firstEnd) - firstEnd, 2) << pair;
    }

    // Digits keep a constant pitch whatever their ink.
    const auto digits = render (font, "10", 20, 8);
    EXPECT_EQ (firstInkedColumn (digits), 2);
    EXPECT_EQ (firstInkedColumn (digits, 4), 5 + 1);

    // Nothing is drawn for an unknown character.
    const auto unknown = render (font, "~A", 20, 8);
    EXPECT_EQ (firstInkedColumn (unknown), 5);
}

TEST (PixelFont, PartialAlphaScalesWithTheColour)
{
    SheetBuilder sheet;
    sheet.ink ('A', 0, 1, 0, 1, 255).ink ('A', 1, 1, 0, 1, 128);
    const auto font = sheet.load (1);

    struct Case { juce::uint32 colour; int fullAlpha, halfAlpha; };
    const Case cases[] = {
        { 0xFF204060, 255, 128 },
        { 0x80204060, 128, 64 },
        { 0x00204060, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto image = render (font, "A", 4, 1, 0, 0, c.colour);
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), c.fullAlpha);
        EXPECT_EQ (image.getPixelAt (1, 0).getAlpha(), c.halfAlpha);
    }
}

TEST (PixelFont, UndecodableSheetDrawsNothingAndMeasuresEveryCharacterAsUnknown)
{
    const char junk[] = "not an image at all";

    PixelFont font;
    font.load (junk, (int) sizeof (junk), 8, 8, 53, -1, true);
    EXPECT_FALSE (font.sheet.isValid());
    EXPECT_TRUE (font.glyphs.empty());
    EXPECT_EQ (font.cellWidth, 8);
    EXPECT_EQ (font.getTextWidth ("AB1"), 3 * 7);

    const auto image = render (font, "AB1", 30, 8);
    EXPECT_EQ (firstInkedColumn (image), -1);

    PixelFont empty;
    empty.load (nullptr, 0, 6, 8, 53, -1, true);
    EXPECT_EQ (empty.getTextWidth ("x"), 5);

    // A font never loaded behaves the same.
    EXPECT_EQ (PixelFont().getTextWidth ("abc"), 15);
}
