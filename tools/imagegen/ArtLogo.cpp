// The squeeze button's logo, the donate button and the back-view opener.

#include "ArtSet.h"
#include "Keys.h"
#include "Palette.h"

#include "Logo.h"

#include "editor/EditorLayout.h"

namespace
{
// Chunky letters: every pixel of a medium-font glyph becomes a block with a lit top-left
// edge and a shaded bottom-right one.
struct BlockStyle
{
    // The side, in pixels, of the square that each glyph pixel becomes.
    int block;
    Argb face, light, shade, outline;
    // With the default transparent glow, its alpha is 0 and the halo pass in blockText is skipped
    // entirely.
    Argb glow = transparent; // a halo round the letters when lit
};

// Draws text made of blocks; returns the right edge.
int blockText (Canvas& c, const juce::String& text, int x, int y, const BlockStyle& style)
{
    // The text is rendered once, in white, into a scratch canvas, and only the alpha of its pixels
    // is read afterwards. The width is padded by one cell.
    const auto& font = pixelFont (FontSize::medium);
    Canvas glyphs (font.getTextWidth (text) + font.cellWidth, font.cellHeight);
    drawText (glyphs, FontSize::medium, text, 0, 0, colours::white);

    const int b = style.block;
    auto inked = [&] (int gx, int gy) { return alphaOf (glyphs.at (gx, gy)) != 0; };

    // A halo two pixels beyond the outline, then the outline: every block grown by one pixel.
    if (alphaOf (style.glow) != 0)
        for (int gy = 0; gy < glyphs.height; ++gy)
            for (int gx = 0; gx < glyphs.width; ++gx)
                if (inked (gx, gy))
                    c.fill (x + gx * b - 3, y + gy * b - 3, b + 6, b + 6, style.glow);

    // Every inked block is grown by one pixel in the outline colour before the faces are drawn.
    // The faces cover the inner part, so only a one-pixel rim survives. With block 5, each fill is
    // 7 x 7 starting at (-1, -1).
    for (int gy = 0; gy < glyphs.height; ++gy)
        for (int gx = 0; gx < glyphs.width; ++gx)
            if (inked (gx, gy))
                c.fill (x + gx * b - 1, y + gy * b - 1, b + 2, b + 2, style.outline);

    // Faces are drawn last, so they sit over both the outline and the halo.
    for (int gy = 0; gy < glyphs.height; ++gy)
        for (int gx = 0; gx < glyphs.width; ++gx)
        {
            if (! inked (gx, gy))
                continue;

            const int bx = x + gx * b, by = y + gy * b;
            c.fill (bx, by, b, b, style.face);

            // Edges only where the block meets the outside of the letter.
            if (! inked (gx, gy - 1)) c.hline (bx, bx + b - 1, by, style.light);
            if (! inked (gx - 1, gy)) c.vline (bx, by, by + b - 1, style.light);
            if (! inked (gx, gy + 1)) c.hline (bx, bx + b - 1, by + b - 1, style.shade);
            if (! inked (gx + 1, gy)) c.vline (bx + b - 1, by, by + b - 1, style.shade);
        }

    // This scans for the last inked column. For example, x = 10, block 5 and last column 20 return
    // 10 + 21 * 5 = 115. The outline's extra pixel is not counted.
    int right = 0;
    for (int gx = 0; gx < glyphs.width; ++gx)
        for (int gy = 0; gy < glyphs.height; ++gy)
            if (inked (gx, gy))
                right = gx;

    return x + (right + 1) * b;
}

// on selects the warm style. over draws the off style and then returns only its edge mask.
enum class LogoState { off, on, over };

Canvas logo (LogoState state)
{
    using namespace EditorLayout;
    // The image is sized to the squeeze button's rectangle from EditorLayout, so image coordinates
    // are the editor's minus the button's origin.
    Canvas c (squeezeButton.w, squeezeButton.h);

    // Only the on state sets a glow; the other two keep the transparent default and get no halo.
    const BlockStyle big = state == LogoState::on
        ? BlockStyle { 5, colours::amber, colours::cream, colours::copper, colours::ember, withAlpha (colours::copper, 0x48) }
        : BlockStyle { 5, colours::steel, colours::sky, colours::teal, colours::abyss };
    const BlockStyle small = state == LogoState::on
        ? BlockStyle { 2, colours::copper, colours::amber, colours::rust, colours::ember, withAlpha (colours::copper, 0x48) }
        : BlockStyle { 2, colours::teal, colours::steel, colours::slate, colours::abyss };

    // Centred in the panel below the shaper controls (editor 4..259 x 435..534), in
    // image coordinates: the editor's minus the button's origin.
    const juce::String word ("VANTREL");
    // The word's width is the glyph width minus one letterSpacing, multiplied by the big block
    // size, so it can be centred on the panel.
    const int wordWidth = (pixelFont (FontSize::medium).getTextWidth (word) - pixelFont (FontSize::medium).letterSpacing) * big.block;
    // (4 + 259) / 2 = 131 is the panel centre in editor coordinates; subtracting the button's x
    // moves it into the image.
    const int panelCentreX = (4 + 259) / 2 - squeezeButton.x;
    const int left = panelCentreX - wordWidth / 2;
    // The small word is drawn 20 rows above the large one, starting at the same left edge.
    const int top = 484 - squeezeButton.y - 10;
    blockText (c, "THE", left, top - 20, small);
    blockText (c, word, left, top, big);

    // In the over state only the mask is returned, not the letters. Pixels with all four
    // neighbours drawn get a faint white (alpha 0x30), and boundary pixels get a strong white
    // (alpha 0xE0).
    if (state == LogoState::over)
    {
        // A white edge around the letters' outline, for the hover glow.
        Canvas edge (c.width, c.height);

        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                if (alphaOf (c.at (x, y)) == 0)
                    continue;

                const bool inner = alphaOf (c.at (x - 1, y)) != 0 && alphaOf (c.at (x + 1, y)) != 0
                                   && alphaOf (c.at (x, y - 1)) != 0 && alphaOf (c.at (x, y + 1)) != 0;
                edge.set (x, y, inner ? withAlpha (colours::white, 0x30) : withAlpha (colours::white, 0xE0));
            }

        return edge;
    }

    return c;
}

} // namespace

// The map is a function-local static, built on the first call and then shared by every caller.
const PixelMap& turnArrow()
{
    static const PixelMap arrow {
        "...####....",
        "..#....#...",
        ".#......#..",
        ".#......#..",
        ".#....#####",
        ".#.....###.",
        ".#......#..",
        "..#........",
        "...####....",
    };
    return arrow;
}

Canvas backTurnArrow()
{
    // The canvas is sized exactly to the map, so the arrow fills it edge to edge in teal.
    Canvas c (mapWidth (turnArrow()), (int) turnArrow().size());
    c.draw (turnArrow(), Legend { { '#', colours::teal } }, 0, 0);
    return c;
}

void addLogoArt (ArtSet& art)
{
    art.add ("button-the_vantrel-off.png", [] { return logo (LogoState::off); });
    art.add ("button-the_vantrel-on.png", [] { return logo (LogoState::on); });
    art.add ("button-the_vantrel-over.png", [] { return logo (LogoState::over); });

    auto donate = [] (bool over) {
        // The face is a 91 x 28 lit key, with the caption centred at x = 45, row 10. The over
        // state draws the text in cream.
        auto c = keyFace (91, 28, Look::lit);
        drawCapsCentred (c, FontSize::large, "DONATE", 45, 10, over ? colours::cream : colours::amber);

        if (over)
            c = c.swapped ({ { colours::umber, colours::rust }, { colours::copper, colours::amber }, { colours::amber, colours::cream } });

        return c;
    };
    art.add ("DONATEbutton.png", [=] { return donate (false); });
    art.add ("DONATEbutton-over.png", [=] { return donate (true); });

    art.add ("back_panel-over.png", [] {
        // The border is made of the pixels that the first insideRounded call accepts and the
        // second call, differing only in its last argument, rejects.
        Canvas c (18, 23);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 18; ++x)
                if (insideRounded (x, y, 18, 23, 2, 0) && ! insideRounded (x, y, 18, 23, 2, 1))
                    c.set (x, y, withAlpha (colours::white, 0xC0));
        c.draw (turnArrow(), Legend { { '#', colours::white } }, 4, 7);
        return c;
    });
}
