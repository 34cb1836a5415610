/*
 * Implements a straight-ARGB pixel raster stored row-major in one vector at index y * width + x.
 * All drawing routines end in set, which overwrites, or blend, which composites source over, and
 * both ignore coordinates outside the canvas, so shapes may be drawn partly off the edge. Region,
 * flips, rotation, mapped and swapped build a new Canvas and leave the original untouched. toImage
 * and fromImage convert to and from juce::Image so the pixels can be encoded or read back.
 */
#include "Canvas.h"

#include <stdexcept>

// Throws std::runtime_error naming the character when it is not in the map, so unknown art
// characters fail loudly instead of drawing some default colour.
Argb Legend::colourOf (char c) const
{
    const auto found = colours.find (c);

    if (found == colours.end())
        throw std::runtime_error (std::string ("pixel map character without a colour: '") + c + "'");

    return found->second;
}

// Allocates width * height pixels, all set to fill, with rows stored top to bottom and each row
// width pixels long.
Canvas::Canvas (int w, int h, Argb fill) : width (w), height (h), pixels ((size_t) (w * h), fill) {}

void Canvas::set (int x, int y, Argb c)
{
    if (contains (x, y))
        pixels[(size_t) (y * width + x)] = c;
}

void Canvas::blend (int x, int y, Argb c)
{
    if (! contains (x, y))
        return;

    const int sa = alphaOf (c);

    // A fully transparent source changes nothing, and returning here also guarantees outA is at
    // least 1 for the division below.
    if (sa == 0)
        return;

    auto& d = pixels[(size_t) (y * width + x)];

    // An opaque source or an empty destination needs no mixing, so the source is copied as is,
    // alpha included.
    if (sa == 255 || alphaOf (d) == 0)
    {
        d = c;
        return;
    }

    // Straight-alpha source over, in integers: out = s * sa + d * da * (1 - sa).
    const int da = alphaOf (d);
    // Output alpha: sa 128 over da 255 gives 128 + 255 * 127 / 255 = 255.
    const int outA = sa + da * (255 - sa) / 255;
    auto channel = [&] (int shift)
    {
        const int s = (int) ((c >> shift) & 0xFF);
        const int dc = (int) ((d >> shift) & 0xFF);
        // Adding outA / 2 before dividing rounds to nearest. White at alpha 128 over opaque black
        // gives (255 * 128 + 127) / 255 = 128.
        return (s * sa + dc * da * (255 - sa) / 255 + outA / 2) / outA;
    };

    d = ((Argb) outA << 24) | ((Argb) channel (16) << 16) | ((Argb) channel (8) << 8) | (Argb) channel (0);
}

void Canvas::fill (int x, int y, int w, int h, Argb c)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            set (i, j, c);
}

void Canvas::fillBlend (int x, int y, int w, int h, Argb c)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            blend (i, j, c);
}

void Canvas::frame (int x, int y, int w, int h, Argb c)
{
    // Empty or negative sizes draw nothing. A frame one pixel wide or high simply sets the same
    // pixels twice.
    if (w <= 0 || h <= 0)
        return;

    hline (x, x + w - 1, y, c);
    hline (x, x + w - 1, y + h - 1, c);
    vline (x, y, y + h - 1, c);
    vline (x + w - 1, y, y + h - 1, c);
}

void Canvas::hline (int x0, int x1, int y, Argb c)
{
    // Endpoints are inclusive and may be given in either order.
    for (int x = std::min (x0, x1); x <= std::max (x0, x1); ++x)
        set (x, y, c);
}

void Canvas::vline (int x, int y0, int y1, Argb c)
{
    for (int y = std::min (y0, y1); y <= std::max (y0, y1); ++y)
        set (x, y, c);
}

// Integer Bresenham for all directions with inclusive endpoints, where err holds the error of both
// axes and dy is kept negative. From (0,0) to (3,1) it sets (0,0), (1,0), (2,1) and (3,1).
void Canvas::line (int x0, int y0, int x1, int y1, Argb c)
{
    const int dx = std::abs (x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs (y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;

    for (;;)
    {
        set (x0, y0, c);

        if (x0 == x1 && y0 == y1)
            break;

        const int e2 = 2 * err;

        // Each test may step one axis, and when both pass the step is diagonal.
        if (e2 >= dy) { err += dy; x0 += sx; }
        if (e2 <= dx) { err += dx; y0 += sy; }
    }
}

// Rows may differ in length. Each character lands at (x + column, y + row), and colourOf throws
// for any character other than '.' or ' ' that the legend lacks.
void Canvas::draw (const PixelMap& map, const Legend& legend, int x, int y)
{
    for (int row = 0; row < (int) map.size(); ++row)
        for (int column = 0; column < (int) map[(size_t) row].size(); ++column)
        {
            const char ch = map[(size_t) row][(size_t) column];

            if (ch != '.' && ch != ' ')
                blend (x + column, y + row, legend.colourOf (ch));
        }
}

void Canvas::draw (const Canvas& src, int x, int y)
{
    for (int j = 0; j < src.height; ++j)
        for (int i = 0; i < src.width; ++i)
            blend (x + i, y + j, src.at (i, j));
}

void Canvas::replace (const Canvas& src, int x, int y)
{
    for (int j = 0; j < src.height; ++j)
        for (int i = 0; i < src.width; ++i)
            set (x + i, y + j, src.at (i, j));
}

// Pixels of the rectangle that lie outside this canvas read as transparent through at, so a region
// may overhang the edges.
Canvas Canvas::region (int x, int y, int w, int h) const
{
    Canvas out (w, h);

    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            out.set (i, j, at (x + i, y + j));

    return out;
}

Canvas Canvas::flippedHorizontally() const
{
    Canvas out (width, height);

    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            out.set (width - 1 - i, j, at (i, j));

    return out;
}

Canvas Canvas::flippedVertically() const
{
    Canvas out (width, height);

    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            out.set (i, height - 1 - j, at (i, j));

    return out;
}

// Width and height swap, and source (i, j) lands at (height - 1 - j, i), so the left column
// becomes the top row, read from bottom to top.
Canvas Canvas::rotatedClockwise() const
{
    Canvas out (height, width);

    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            out.set (height - 1 - j, i, at (i, j));

    return out;
}

Canvas Canvas::mapped (Argb (*fn) (Argb)) const
{
    Canvas out (*this);

    // Fully transparent pixels are skipped, so fn never sees them and cannot make them visible.
    for (auto& p : out.pixels)
        if (alphaOf (p) != 0)
            p = fn (p);

    return out;
}

Canvas Canvas::swapped (std::initializer_list<std::pair<Argb, Argb>> swaps) const
{
    Canvas out (*this);

    for (auto& p : out.pixels)
    {
        if (alphaOf (p) == 0)
            continue;

        // Only the RGB bits are compared, and the first matching pair wins, so a later pair cannot
        // re-swap a pixel that was already swapped.
        for (const auto& [from, to] : swaps)
            if ((p & 0x00FFFFFFu) == (from & 0x00FFFFFFu))
            {
                p = withAlpha (to, alphaOf (p));
                break;
            }
    }

    return out;
}

// Starts from a cleared ARGB software image and passes each packed 0xAARRGGBB value through
// juce::Colour.
juce::Image Canvas::toImage() const
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data.setPixelColour (x, y, juce::Colour (at (x, y)));

    return image;
}

Canvas Canvas::fromImage (const juce::Image& image)
{
    Canvas out (image.getWidth(), image.getHeight());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.set (x, y, data.getPixelColour (x, y).getARGB());

    return out;
}

// Returns the length of the longest row, or 0 for an empty map.
int mapWidth (const PixelMap& map)
{
    size_t w = 0;

    for (const auto& row : map)
        w = std::max (w, row.size());

    return (int) w;
}
