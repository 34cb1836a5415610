#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// A small RGBA raster for drawing pixel art: straight (not premultiplied) 32-bit
// ARGB, every operation pixel-exact, no anti-aliasing anywhere.

using Argb = uint32_t;

constexpr Argb transparent = 0x00000000;
constexpr Argb withAlpha (Argb c, int alpha) { return (c & 0x00FFFFFFu) | ((Argb) (alpha & 0xFF) << 24); }
constexpr int alphaOf (Argb c) { return (int) (c >> 24); }

// An ASCII pixel map: one string a row, one character a pixel.
using PixelMap = std::vector<std::string>;

// Character to colour. '.' and ' ' always mean "leave the pixel alone".
struct Legend
{
    Legend() = default;
    Legend (std::initializer_list<std::pair<const char, Argb>> entries) : colours (entries) {}

    Argb colourOf (char c) const;
    bool has (char c) const { return colours.count (c) != 0; }
    Legend with (char c, Argb colour) const { auto copy = *this; copy.colours[c] = colour; return copy; }

    std::map<char, Argb> colours;
};

struct Canvas
{
    Canvas() = default;
    Canvas (int w, int h, Argb fill = transparent);

    int width = 0, height = 0;
    std::vector<Argb> pixels;

    bool contains (int x, int y) const noexcept { return x >= 0 && y >= 0 && x < width && y < height; }
    Argb at (int x, int y) const noexcept { return contains (x, y) ? pixels[(size_t) (y * width + x)] : transparent; }

    void set (int x, int y, Argb c);         // replaces the pixel
    void blend (int x, int y, Argb c);       // draws over it (source over)
    void fill (int x, int y, int w, int h, Argb c);
    void fillBlend (int x, int y, int w, int h, Argb c);
    void frame (int x, int y, int w, int h, Argb c);
    void hline (int x0, int x1, int y, Argb c);
    void vline (int x, int y0, int y1, Argb c);
    void line (int x0, int y0, int x1, int y1, Argb c);

    // Draws a map; characters missing from the legend are an error in the art.
    void draw (const PixelMap& map, const Legend& legend, int x, int y);
    void draw (const Canvas& src, int x, int y);      // source over
    void replace (const Canvas& src, int x, int y);   // copies every pixel, alpha included

    Canvas region (int x, int y, int w, int h) const;
    Canvas flippedHorizontally() const;
    Canvas flippedVertically() const;
    Canvas rotatedClockwise() const;
    Canvas mapped (Argb (*fn) (Argb)) const;

    // Every pixel with alpha whose colour is `from` becomes `to` (alpha kept).
    Canvas swapped (std::initializer_list<std::pair<Argb, Argb>> swaps) const;

    bool operator== (const Canvas& o) const { return width == o.width && height == o.height && pixels == o.pixels; }

    juce::Image toImage() const;
    static Canvas fromImage (const juce::Image& image);
};

int mapWidth (const PixelMap& map);
