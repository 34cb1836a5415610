/*
 * Builds three bitmap fonts from ASCII glyph art and draws text with them onto a Canvas. For each
 * size, glyph maps are split into rows and placed in opaque white on a transparent sheet of 53 by
 * 2 cells, at the cell given by PixelFont::glyphOrder. The sheet is then encoded as PNG and handed
 * to PixelFont::load. The large size comes from the medium art, widened and bolded, except where a
 * large override exists. pixelFont builds all fonts once, drawText renders through a scratch
 * juce::Image, and the caps helpers place text by its ink rather than its cell.
 */
#include "Fonts.h"

#include <stdexcept>

namespace
{
// One glyph: its character, the cell row its map starts on, and its rows separated by '/'.
// The map starts at cell column 0.
struct GlyphArt
{
    // The character whose cell in PixelFont::glyphOrder receives this art.
    juce::juce_wchar character;
    // placeGlyph rejects art whose top plus row count exceeds the cell height.
    int top;
    // Turned into a PixelMap by splitRows, where '#' becomes ink and '.' stays transparent.
    const char* rows;
};

PixelMap splitRows (const char* rows)
{
    // Starts with one empty row so the first characters have somewhere to land, and each '/' opens
    // a new row. "#./.#" gives {"#.", ".#"}, an empty string gives one empty row, and a trailing
    // '/' leaves an empty last row.
    PixelMap map (1);

    for (const char* p = rows; *p != 0; ++p)
    {
        if (*p == '/')
            map.emplace_back();
        else
            map.back().push_back (*p);
    }

    return map;
}

// Small: 6 x 8 cells. Capitals and digits 5 rows high (rows 1-5), mostly 4 wide; lower
// case 4 rows high (rows 2-5) with ascenders from row 1 and descenders to row 7.
const std::vector<GlyphArt> smallGlyphs {
    { '0', 1, ".##./#..#/#..#/#..#/.##." }, { '1', 1, ".#../##../.#../.#../###." },
    { '2', 1, "###./...#/.##./#.../####" }, { '3', 1, "###./...#/.##./...#/###." },
    { '4', 1, "#..#/#..#/####/...#/...#" }, { '5', 1, "####/#.../###./...#/###." },
    { '6', 1, ".##./#.../###./#..#/.##." }, { '7', 1, "####/...#/..#./.#../.#.." },
    { '8', 1, ".##./#..#/.##./#..#/.##." }, { '9', 1, ".##./#..#/.###/...#/.##." },

    { 'A', 1, ".##./#..#/####/#..#/#..#" }, { 'B', 1, "###./#..#/###./#..#/###." },
    { 'C', 1, ".###/#.../#.../#.../.###" }, { 'D', 1, "###./#..#/#..#/#..#/###." },
    { 'E', 1, "####/#.../###./#.../####" }, { 'F', 1, "####/#.../###./#.../#..." },
    { 'G', 1, ".###/#.../#.##/#..#/.###" }, { 'H', 1, "#..#/#..#/####/#..#/#..#" },
    { 'I', 1, "###/.#./.#./.#./###" },      { 'J', 1, "...#/...#/...#/#..#/.##." },
    { 'K', 1, "#..#/#.#./##../#.#./#..#" }, { 'L', 1, "#.../#.../#.../#.../####" },
    { 'M', 1, "#...#/##.##/#.#.#/#...#/#...#" },
    { 'N', 1, "#..#/##.#/#.##/#..#/#..#" }, { 'O', 1, ".##./#..#/#..#/#..#/.##." },
    { 'P', 1, "###./#..#/###./#.../#..." }, { 'Q', 1, ".##./#..#/#..#/#.#./.#.#" },
    { 'R', 1, "###./#..#/###./#.#./#..#" }, { 'S', 1, ".###/#.../.##./...#/###." },
    { 'T', 1, "###/.#./.#./.#./.#." },      { 'U', 1, "#..#/#..#/#..#/#..#/.##." },
    { 'V', 1, "#.#/#.#/#.#/#.#/.#." },      { 'W', 1, "#...#/#...#/#.#.#/##.##/#...#" },
    { 'X', 1, "#.#/#.#/.#./#.#/#.#" },      { 'Y', 1, "#.#/#.#/.#./.#./.#." },
    { 'Z', 1, "####/...#/.##./#.../####" },

    { 'a', 2, ".###/#..#/#..#/.###" },      { 'b', 1, "#.../###./#..#/#..#/###." },
    { 'c', 2, ".###/#.../#.../.###" },      { 'd', 1, "...#/.###/#..#/#..#/.###" },
    { 'e', 2, ".##./####/#.../.###" },      { 'f', 1, ".##/#../###/#../#.." },
    { 'g', 2, ".###/#..#/#..#/.###/...#/.##." },
    { 'h', 1, "#.../###./#..#/#..#/#..#" }, { 'i', 1, "#/./#/#/#" },
    { 'j', 1, "..#/.../..#/..#/..#/#.#/.#." },
    { 'k', 1, "#.../#..#/#.#./###./#..#" }, { 'l', 1, "#./#./#./#./.#" },
    { 'm', 2, "####./#.#.#/#.#.#/#.#.#" },  { 'n', 2, "###./#..#/#..#/#..#" },
    { 'o', 2, ".##./#..#/#..#/.##." },      { 'p', 2, "###./#..#/#..#/###./#.../#..." },
    { 'q', 2, ".###/#..#/#..#/.###/...#/...#" },
    { 'r', 2, "#.##/##../#.../#..." },      { 's', 2, ".##/#../..#/##." },
    { 't', 1, ".#./###/.#./.#./..#" },      { 'u', 2, "#..#/#..#/#..#/.###" },
    { 'v', 2, "#.#/#.#/#.#/.#." },          { 'w', 2, "#...#/#.#.#/#.#.#/.#.#." },
    { 'x', 2, "#..#/.##./.##./#..#" },      { 'y', 2, "#..#/#..#/#..#/.###/...#/.##." },
    { 'z', 2, "####/..#./.#../####" },

    { '.', 5, ".#" },           { ',', 5, ".#/#." },        { ':', 2, "#/./#" },
    { '|', 1, "#/#/#/#/#/#" },  { '#', 1, ".#.#./#####/.#.#./#####/.#.#." },
    { '%', 1, "##..#/##.#./..#../.#.##/#..##" },
    { '/', 1, "..#/..#/.#./#../#.." },       { '-', 3, "###" },
    { '+', 2, ".#./###/.#." },                { '@', 1, ".###./#.#.#/#.###/#..../.###." },
    { '!', 1, "#/#/#/./#" },                  { '?', 1, "###./...#/.##./..../.#.." },
    { '(', 1, ".#/#./#./#./.#" },            { ')', 1, "#./.#/.#/.#/#." },
    { '[', 1, "##/#./#./#./##" },            { ']', 1, "##/.#/.#/.#/##" },
    { '\'', 1, "#/#" },                       { '\\', 1, "#../#../.#./..#/..#" },
    { '"', 1, "#.#/#.#" },                    { '>', 1, "#../.#./..#/.#./#.." },
    { '<', 1, "..#/.#./#../.#./..#" },       { '*', 2, "#.#/.#./#.#" },
    { '=', 2, "###/.../###" },                { '_', 6, "####" },
};

// Medium: 8 x 8 cells. Capitals and digits 7 rows high (rows 0-6), 5 wide; lower case
// 5 rows high (rows 2-6), descenders in row 7.
const std::vector<GlyphArt> mediumGlyphs {
    { '0', 0, ".###./#...#/#..##/#.#.#/##..#/#...#/.###." },
    { '1', 0, "..#../.##../..#../..#../..#../..#../.###." },
    { '2', 0, ".###./#...#/....#/...#./..#../.#.../#####" },
    { '3', 0, ".###./#...#/....#/..##./....#/#...#/.###." },
    { '4', 0, "...#./..##./.#.#./#..#./#####/...#./...#." },
    { '5', 0, "#####/#..../####./....#/....#/#...#/.###." },
    { '6', 0, "..##./.#.../#..../####./#...#/#...#/.###." },
    { '7', 0, "#####/....#/...#./..#../..#../..#../..#.." },
    { '8', 0, ".###./#...#/#...#/.###./#...#/#...#/.###." },
    { '9', 0, ".###./#...#/#...#/.####/....#/...#./.##.." },

    { 'A', 0, ".###./#...#/#...#/#####/#...#/#...#/#...#" },
    { 'B', 0, "####./#...#/#...#/####./#...#/#...#/####." },
    { 'C', 0, ".####/#..../#..../#..../#..../#..../.####" },
    { 'D', 0, "####./#...#/#...#/#...#/#...#/#...#/####." },
    { 'E', 0, "#####/#..../#..../####./#..../#..../#####" },
    { 'F', 0, "#####/#..../#..../####./#..../#..../#...." },
    { 'G', 0, ".####/#..../#..../#.###/#...#/#...#/.####" },
    { 'H', 0, "#...#/#...#/#...#/#####/#...#/#...#/#...#" },
    { 'I', 0, "###/.#./.#./.#./.#./.#./###" },
    { 'J', 0, "....#/....#/....#/....#/....#/#...#/.###." },
    { 'K', 0, "#...#/#..#./#.#../##.../#.#../#..#./#...#" },
    { 'L', 0, "#..../#..../#..../#..../#..../#..../#####" },
    { 'M', 0, "#...#/##.##/#.#.#/#.#.#/#...#/#...#/#...#" },
    { 'N', 0, "#...#/##..#/#.#.#/#..##/#...#/#...#/#...#" },
    { 'O', 0, ".###./#...#/#...#/#...#/#...#/#...#/.###." },
    { 'P', 0, "####./#...#/#...#/####./#..../#..../#...." },
    { 'Q', 0, ".###./#...#/#...#/#...#/#.#.#/#..#./.##.#" },
    { 'R', 0, "####./#...#/#...#/####./#.#../#..#./#...#" },
    { 'S', 0, ".####/#..../#..../.###./....#/....#/####." },
    { 'T', 0, "#####/..#../..#../..#../..#../..#../..#.." },
    { 'U', 0, "#...#/#...#/#...#/#...#/#...#/#...#/.###." },
    { 'V', 0, "#...#/#...#/#...#/#...#/.#.#./.#.#./..#.." },
    { 'W', 0, "#...#/#...#/#...#/#.#.#/#.#.#/##.##/#...#" },
    { 'X', 0, "#...#/#...#/.#.#./..#../.#.#./#...#/#...#" },
    { 'Y', 0, "#...#/#...#/.#.#./..#../..#../..#../..#.." },
    { 'Z', 0, "#####/....#/...#./..#../.#.../#..../#####" },

    { 'a', 2, ".###./....#/.####/#...#/.####" },
    { 'b', 0, "#..../#..../####./#...#/#...#/#...#/####." },
    { 'c', 2, ".####/#..../#..../#..../.####" },
    { 'd', 0, "....#/....#/.####/#...#/#...#/#...#/.####" },
    { 'e', 2, ".###./#...#/#####/#..../.####" },
    { 'f', 0, "..##/.#../.#../###./.#../.#../.#.." },
    { 'g', 2, ".####/#...#/#...#/.####/....#/.###." },
    { 'h', 0, "#..../#..../####./#...#/#...#/#...#/#...#" },
    { 'i', 0, ".#./.../##./.#./.#./.#./###" },
    { 'j', 0, "...#/..../..##/...#/...#/...#/#..#/.##." },
    { 'k', 0, "#.../#.../#..#/#.#./##../#.#./#..#" },
    { 'l', 0, "##./.#./.#./.#./.#./.#./###" },
    { 'm', 2, "##.#./#.#.#/#.#.#/#.#.#/#.#.#" },
    { 'n', 2, "####./#...#/#...#/#...#/#...#" },
    { 'o', 2, ".###./#...#/#...#/#...#/.###." },
    { 'p', 2, "####./#...#/#...#/####./#..../#...." },
    { 'q', 2, ".####/#...#/#...#/.####/....#/....#" },
    { 'r', 2, "#.##./##..#/#..../#..../#...." },
    { 's', 2, ".####/#..../.###./....#/####." },
    { 't', 0, ".#../.#../###./.#../.#../.#../..##" },
    { 'u', 2, "#...#/#...#/#...#/#...#/.####" },
    { 'v', 2, "#...#/#...#/#...#/.#.#./..#.." },
    { 'w', 2, "#...#/#...#/#.#.#/#.#.#/.#.#." },
    { 'x', 2, "#...#/.#.#./..#../.#.#./#...#" },
    { 'y', 2, "#...#/#...#/#...#/.####/....#/.###." },
    { 'z', 2, "#####/...#./..#../.#.../#####" },

    { '.', 5, ".##/.##" },      { ',', 5, "##/.#/#." },     { ':', 1, "##/##/../##/##" },
    { '|', 0, "#/#/#/#/#/#/#/#" },
    { '#', 0, ".#.#./.#.#./#####/.#.#./#####/.#.#./.#.#." },
    { '%', 0, "##..#/##..#/...#./..#../.#.../#..##/#..##" },
    { '/', 0, "....#/...#./...#./..#../.#.../.#.../#...." },
    { '-', 3, ".###." },        { '+', 1, "..#../..#../#####/..#../..#.." },
    { '@', 0, ".###./#...#/#.###/#.#.#/#.###/#..../.####" },
    { '!', 0, "#/#/#/#/#/./#" },
    { '?', 0, ".###./#...#/....#/...#./..#../...../..#.." },
    { '(', 0, "..#/.#./#../#../#../.#./..#" },
    { ')', 0, "#../.#./..#/..#/..#/.#./#.." },
    { '[', 0, "###/#../#../#../#../#../###" },
    { ']', 0, "###/..#/..#/..#/..#/..#/###" },
    { '\'', 0, "#/#" },
    { '\\', 0, "#..../.#.../.#.../..#../...#./...#./....#" },
    { '"', 0, "#.#/#.#" },
    { '>', 0, "#..../.#.../..#../...#./..#../.#.../#...." },
    { '<', 0, "....#/...#./..#../.#.../..#../...#./....#" },
    { '*', 1, "..#../#.#.#/.###./#.#.#/..#.." },
    { '=', 2, "#####/...../#####" },
    { '_', 7, "#####" },
};

// Large: 10 x 12 cells, the medium design in bold (every stroke two pixels wide), two
// rows lower. Glyphs whose one-pixel gaps would close up are drawn here instead.
const std::vector<GlyphArt> largeOverrides {
    { '0', 2, ".#####./##...##/##..###/##.#.##/###..##/##...##/.#####." },
    { 'M', 2, "##...##/###.###/#######/##.#.##/##...##/##...##/##...##" },
    { 'N', 2, "##...##/###..##/####.##/##.####/##..###/##...##/##...##" },
    { 'W', 2, "##...##/##...##/##...##/##.#.##/#######/###.###/##...##" },
    { 'Q', 2, ".#####./##...##/##...##/##...##/##.#.##/##..##./.###.##" },
    { 'm', 4, "######./##.#.##/##.#.##/##.#.##/##.#.##" },
    { 'w', 4, "##...##/##.#.##/##.#.##/##.#.##/.##.##." },
    { '#', 2, ".##.##./.##.##./#######/.##.##./#######/.##.##./.##.##." },
    { '%', 2, "##...##/##..##./....##./...##../..##.../.##..##/##...##" },
    { '@', 2, ".#####./##...##/##.####/##.##.#/##.####/##...../.######" },
    { '*', 3, "...##.../##.##.##/.######./##.##.##/...##..." },
    { 'e', 4, ".####./##..##/######/##..../.#####" },
    { 'a', 4, ".####./....##/.#####/##..##/.#####" },
    { 's', 4, ".#####/##..../.####./....##/#####." },
    { 'x', 4, "##..##/.####./..##../.####./##..##" },
    { 'z', 4, "######/...##./..##../.##.../######" },
    { 'k', 2, "##..../##..../##..##/##.##./####../##.##./##..##" },
    { 'K', 2, "##..##/##.##./####../###.../####../##.##./##..##" },
    { '4', 2, "...##./..###./.##.##/##..##/#######/....##/....##" },
    { 'G', 2, ".#####/##..../##..../##.###/##..##/##..##/.#####" },
    { 'R', 2, "#####./##..##/##..##/#####./##.##./##..##/##..##" },
    { 'X', 2, "##..##/##..##/.####./..##../.####./##..##/##..##" },
    { 'V', 2, "##..##/##..##/##..##/##..##/.####./.####./..##.." },
    { 'Y', 2, "##..##/##..##/.####./..##../..##../..##../..##.." },
    { 'v', 4, "##..##/##..##/##..##/.####./..##.." },
    { 'r', 4, "##.###/####../##..../##..../##...." },
    { '"', 2, "##.##/##.##" },
};

// Digits keep a fixed pitch of nine pixels: they are set a column wider (the middle
// one doubled) so that a row of them does not fall apart.
PixelMap widened (const PixelMap& map)
{
    PixelMap out;

    // Rows of three or more characters get the character at index 2 repeated, so ".###." becomes
    // ".####." and a five-wide medium digit becomes six wide. Shorter rows are kept unchanged.
    for (const auto& row : map)
        out.push_back (row.size() > 2 ? row.substr (0, 3) + row.substr (2) : row);

    return out;
}

PixelMap boldened (const PixelMap& map)
{
    PixelMap out;

    for (const auto& row : map)
    {
        // Each row grows by one column, and every '#' also inks the pixel to its right, so "#..#"
        // becomes "##.##". A single-pixel gap vanishes: "#.#" turns into "####".
        std::string wide (row.size() + 1, '.');

        for (size_t i = 0; i < row.size(); ++i)
            if (row[i] == '#')
                wide[i] = wide[i + 1] = '#';

        out.push_back (wide);
    }

    return out;
}

// Pixel size of one glyph cell on the sheet.
struct SheetGeometry
{
    int cellWidth, cellHeight;
};

SheetGeometry geometryOf (FontSize size)
{
    switch (size)
    {
        case FontSize::small:  return { 6, 8 };
        case FontSize::medium: return { 8, 8 };
        case FontSize::large:  return { 10, 12 };
    }

    // Reached only for a value outside the three enumerators, and falls back to the small
    // geometry.
    return { 6, 8 };
}

// 53 columns by 2 rows gives 106 cells. A glyph's index in PixelFont::glyphOrder picks its cell in
// row-major order.
constexpr int sheetColumns = 53;
constexpr int sheetRows = 2;

void placeGlyph (Canvas& sheet, SheetGeometry geometry, juce::juce_wchar character, int top, const PixelMap& map)
{
    const int index = PixelFont::glyphOrder.indexOfChar (character);

    if (index < 0)
        throw std::runtime_error ("glyph for a character outside the glyph order");

    // Keeps art from spilling into the neighbouring cell. In the large size, a seven-row medium
    // capital moved from top 0 to top 2 ends at row 9, within the 12-row cell.
    if (top + (int) map.size() > geometry.cellHeight || mapWidth (map) > geometry.cellWidth)
        throw std::runtime_error (std::string ("glyph does not fit its cell: ") + (char) character);

    // Index 60, for example, lands in column 60 % 53 = 7 of row 60 / 53 = 1.
    const int x = (index % sheetColumns) * geometry.cellWidth;
    const int y = (index / sheetColumns) * geometry.cellHeight + top;
    // '#' becomes opaque white and '.' is skipped by draw, so the sheet holds only white glyph
    // shapes on transparency.
    sheet.draw (map, Legend { { '#', 0xFFFFFFFF } }, x, y);
}
} // namespace

Canvas buildGlyphSheet (FontSize size)
{
    const auto geometry = geometryOf (size);
    // Transparent, 53 cells wide by 2 cells high, which is 318 x 16 pixels for the small size.
    Canvas sheet (geometry.cellWidth * sheetColumns, geometry.cellHeight * sheetRows);

    if (size == FontSize::large)
    {
        // Each medium character is placed exactly once, either from its override or from the
        // medium art bolded and moved down two rows.
        for (const auto& glyph : mediumGlyphs)
        {
            // Linear lookup by character in the override list.
            const auto override = std::find_if (largeOverrides.begin(), largeOverrides.end(),
                                                 [&] (const GlyphArt& o) { return o.character == glyph.character; });

            // Override art is already bold, and its top already includes the two-row shift, so it
            // is placed unchanged.
            if (override != largeOverrides.end())
                placeGlyph (sheet, geometry, override->character, override->top, splitRows (override->rows));
            else if (glyph.character >= '2' && glyph.character <= '9')
                placeGlyph (sheet, geometry, glyph.character, glyph.top + 2, boldened (widened (splitRows (glyph.rows))));
            else
                placeGlyph (sheet, geometry, glyph.character, glyph.top + 2, boldened (splitRows (glyph.rows)));
        }

        return sheet;
    }

    // Small and medium art is placed exactly as written, each size from its own list.
    for (const auto& glyph : size == FontSize::small ? smallGlyphs : mediumGlyphs)
        placeGlyph (sheet, geometry, glyph.character, glyph.top, splitRows (glyph.rows));

    return sheet;
}

const PixelFont& pixelFont (FontSize size)
{
    // A function-local static, so all three fonts are built on the first call and shared by every
    // later call for any size.
    static const auto fonts = []
    {
        std::array<PixelFont, 3> loaded;

        for (auto s : { FontSize::small, FontSize::medium, FontSize::large })
        {
            juce::MemoryOutputStream png;
            // load receives encoded PNG bytes and their size rather than the Canvas itself.
            juce::PNGImageFormat().writeImageToStream (buildGlyphSheet (s).toImage(), png);
            const auto geometry = geometryOf (s);
            const bool large = s == FontSize::large;
            // The array is indexed by the enum's value, so small, medium and large must convert to
            // 0, 1 and 2 for each font to land in its own slot. The large font gets 1 and false as
            // the last two arguments, and the others get -1 and true.
            loaded[(size_t) s].load (png.getData(), (int) png.getDataSize(), geometry.cellWidth, geometry.cellHeight,
                                     sheetColumns, large ? 1 : -1, ! large);
        }

        return loaded;
    }();

    return fonts[(size_t) size];
}

void drawText (Canvas& canvas, FontSize size, const juce::String& text, int x, int y, Argb colour)
{
    const auto& font = pixelFont (size);
    const int w = font.getTextWidth (text);

    // Text whose measured width is not positive, such as an empty string, draws nothing.
    if (w <= 0)
        return;

    // The scratch image is one cell wider than the measured width and exactly one cell tall,
    // cleared to transparent, with the text drawn from its top-left.
    juce::Image image (juce::Image::ARGB, w + font.cellWidth, font.cellHeight, true, juce::SoftwareImageType());
    {
        // The Graphics context lives only inside this block, so drawing has finished before the
        // image is read back.
        juce::Graphics g (image);
        font.drawText (g, text, 0, 0, colour);
    }

    // Composited source over, so the transparent parts of the scratch image leave the canvas
    // unchanged. Here y is the top of the cell, not the top of the ink.
    canvas.draw (Canvas::fromImage (image), x, y);
}

int textWidth (FontSize size, const juce::String& text) { return pixelFont (size).getTextWidth (text); }
// These return the loaded font's ink offset from the cell top and its ink height, which the caps
// helpers use to place text by its visible ink.
int capTop (FontSize size) { return pixelFont (size).inkTop; }
int capHeight (FontSize size) { return pixelFont (size).inkHeight; }

void drawCaps (Canvas& canvas, FontSize size, const juce::String& text, int x, int inkY, Argb colour)
{
    // Moving up by the ink offset makes the top of the ink, not the cell, land on inkY. With an
    // ink top of 2, inkY 10 draws the cell from y 8.
    drawText (canvas, size, text, x, inkY - capTop (size), colour);
}

int drawCapsCentred (Canvas& canvas, FontSize size, const juce::String& text, int centreX, int inkY, Argb colour)
{
    // The visible ink of the text, so the centring ignores a trailing advance.
    const int x = centreX - (textWidth (size, text) - pixelFont (size).letterSpacing) / 2;
    // With width 30, letterSpacing 1 and centreX 50, integer division gives x = 50 - 29 / 2 = 36.
    // The chosen left edge is returned to the caller.
    drawCaps (canvas, size, text, x, inkY, colour);
    return x;
}
