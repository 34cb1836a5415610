/*
 * Paints button faces and hover glows pixel by pixel from two shape tests, a rounded tile and a
 * disc, each taking an inset so that nested rings come from shrinking one outline. paintFace takes
 * either test as a lambda and colours each pixel by the deepest inset it still passes, using the
 * look's colour set. Faces at least 14 pixels across also get a glint and a shadow. Legends map
 * icon characters to a look's colours, and drawCentred and caption place art and text on a
 * finished face.
 */
#include "Keys.h"

#include "Palette.h"

#include <cmath>

Legend inkLegend (Look look)
{
    switch (look)
    {
        case Look::unlit:       return { { '#', greys::ink }, { '+', greys::inkSoft }, { '*', greys::shine }, { '-', greys::shade } };
        case Look::lit:         return { { '#', colours::amber }, { '+', colours::copper }, { '*', colours::cream }, { '-', colours::rust } };
        case Look::disabled:    return { { '#', colours::teal }, { '+', colours::slate }, { '*', colours::steel }, { '-', colours::slate } };
        case Look::disabledLit: return { { '#', colours::rust }, { '+', colours::umber }, { '*', colours::copper }, { '-', colours::umber } };
    }

    // Reached only for a value outside the four looks.
    return {};
}

Argb inkOf (Look look) { return inkLegend (look).colourOf ('#'); }

int cornerRadiusFor (int w, int h)
{
    // The shorter side picks the radius: a 30x20 key has side 20, so radius 2; 24 or more gives 4,
    // and under 14 gives 1.
    const int side = std::min (w, h);
    return side >= 24 ? 4 : side >= 14 ? 2 : 1;
}

bool insideRounded (int x, int y, int w, int h, int radius, int inset)
{
    if (x < inset || y < inset || x > w - 1 - inset || y > h - 1 - inset)
        return false;

    // row is the distance from the nearest top or bottom row of the shrunk tile, and cut trims
    // that many columns at both ends. With radius 4 and inset 0, row 0 keeps only x from 4 to w-5,
    // and row 4 has no cut. Insetting also lowers the effective radius, so inner rings stay
    // concentric.
    const int row = std::min (y - inset, h - 1 - inset - y);
    const int cut = std::max (0, radius - inset - row);
    return x >= inset + cut && x <= w - 1 - inset - cut;
}

bool insideDisc (int x, int y, int d, int inset)
{
    // The test is made at the pixel's centre, and the extra 0.25 keeps pixels that sit just on the
    // rim. For d=14 and inset 0, pixel (0,6) gives 42.5 <= 49.25 and is kept. When r reaches zero,
    // the disc is empty.
    const double r = d / 2.0 - inset;
    const double dx = x + 0.5 - d / 2.0, dy = y + 0.5 - d / 2.0;
    return r > 0 && dx * dx + dy * dy <= r * r + 0.25;
}

namespace
{
struct FaceColours
{
    // Colours from the edge inwards: the band at inset 0, the band at inset 1, the inside, and the
    // glint and shadow on the first row of the inside.
    Argb outer, ring, fill, shine, shade;
};

FaceColours faceColours (Look look)
{
    switch (look)
    {
        case Look::unlit:       return { transparent, greys::rim, greys::face, greys::shine, greys::shade };
        case Look::lit:         return { colours::amber, colours::copper, colours::umber, colours::rust, colours::ember };
        // Lit is the only look whose outermost band is opaque, so the other faces look one pixel
        // smaller.
        case Look::disabled:    return { transparent, colours::slate, colours::dusk, colours::slate, colours::navy };
        case Look::disabledLit: return { transparent, colours::rust, colours::ember, colours::umber, colours::soot };
    }

    return {};
}

template <typename Inside>
Canvas paintFace (int w, int h, Look look, Inside&& inside, bool roomForTwoRings)
{
    const auto fc = faceColours (look);
    Canvas c (w, h);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if (! inside (x, y, 0))
                continue;

            // On small faces, the inset-1 band takes the fill when the outer band is opaque, so a
            // lit small key has one amber edge and then its fill.
            if (! inside (x, y, 1))
                c.set (x, y, fc.outer);
            else if (! inside (x, y, 2) || ! roomForTwoRings)
                c.set (x, y, roomForTwoRings ? fc.ring : (fc.outer != transparent ? fc.fill : fc.ring));
            else
                c.set (x, y, fc.fill);
        }

    // Small faces: one ring, then the fill.
    if (! roomForTwoRings)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (inside (x, y, 2))
                    c.set (x, y, fc.fill);

    // Light from the top left: a glint inside the top-left of the ring, a shadow along the bottom.
    if (roomForTwoRings)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // Shading touches only the one-pixel band just inside inset 2.
                if (! inside (x, y, 2) || inside (x, y, 3))
                    continue;

                // The band pixels in the top-left third, on row 2 in the left half, or on column 2
                // in the top half take the shine. Those in the last three rows take the shade.
                const bool topLeft = (y <= h / 3 && x <= w / 3) || (y == 2 && x < w / 2) || (x == 2 && y < h / 2);
                const bool bottom = y >= h - 3;

                if (topLeft)
                    c.set (x, y, fc.shine);
                else if (bottom)
                    c.set (x, y, fc.shade);
            }

    return c;
}
} // namespace

Canvas keyFace (int w, int h, Look look)
{
    const int radius = cornerRadiusFor (w, h);
    return paintFace (w, h, look, [&] (int x, int y, int inset) { return insideRounded (x, y, w, h, radius, inset); },
                      std::min (w, h) >= 14);
}

Canvas roundFace (int d, Look look)
{
    return paintFace (d, d, look, [&] (int x, int y, int inset) { return insideDisc (x, y, d, inset); }, d >= 14);
}

Canvas keyHover (int w, int h)
{
    const int radius = cornerRadiusFor (w, h);
    Canvas c (w, h);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if (! insideRounded (x, y, w, h, radius, 0))
                continue;

            // The alpha fades from 0xE0 on the outer band to 0x70 on the next band and 0x18
            // inside. The glow follows the same outline test as keyFace, so it lines up with the
            // face.
            if (! insideRounded (x, y, w, h, radius, 1))
                c.set (x, y, withAlpha (colours::white, 0xE0));
            else if (! insideRounded (x, y, w, h, radius, 2))
                c.set (x, y, withAlpha (colours::white, 0x70));
            else
                c.set (x, y, withAlpha (colours::white, 0x18));
        }

    return c;
}

Canvas roundHover (int d)
{
    Canvas c (d, d);

    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d; ++x)
        {
            if (! insideDisc (x, y, d, 0))
                continue;

            if (! insideDisc (x, y, d, 1))
                c.set (x, y, withAlpha (colours::white, 0xE0));
            else if (! insideDisc (x, y, d, 2))
                c.set (x, y, withAlpha (colours::white, 0x70));
            else
                c.set (x, y, withAlpha (colours::white, 0x18));
        }

    return c;
}

void drawCentred (Canvas& c, const PixelMap& map, const Legend& legend, int dx, int dy)
{
    const int w = mapWidth (map), h = (int) map.size();
    // Integer halving gives any odd leftover pixel to the right or bottom. For a 20-wide canvas
    // and a 7-wide map, the map starts at column 6 and leaves 7 columns on the right.
    c.draw (map, legend, (c.width - w) / 2 + dx, (c.height - h) / 2 + dy);
}

void caption (Canvas& c, const juce::String& text, int inkY, Look look, FontSize size, int dx)
{
    // The caption takes the look's '#' ink colour.
    drawCapsCentred (c, size, text, c.width / 2 + dx, inkY, inkOf (look));
}
