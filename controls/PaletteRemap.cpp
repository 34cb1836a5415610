/*
 * Maps colours onto palette gradients by perceived brightness. recolourImageThrough applies
 * mapColourThrough to every pixel of a copy, and mapColourWarm is mapColourThrough with the fixed
 * amber palette.
 */
#include "PaletteRemap.h"

#include <cmath>

namespace PaletteRemap
{
const Palette& warmPalette()
{
    static const Palette palette { 0xFF351304, 0xFFD07C2C, 0xFFF1B152 };
    return palette;
}

float perceivedBrightness (juce::uint32 argb) noexcept
{
    const juce::Colour c (argb);
    const float r = (float) c.getRed() / 255.0f;
    const float g = (float) c.getGreen() / 255.0f;
    const float b = (float) c.getBlue() / 255.0f;
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}

juce::uint32 mapColourThrough (juce::uint32 argb, const Palette& palette)
{
    if (palette.size() < 2)
        return argb;

    const int n = (int) palette.size();
    // Brightness picks a point along the stops: with three stops, 0.75 gives position 1.5, which
    // blends stops 1 and 2 half and half, and 1.0 gives position 2, where j clamps to 2 and t is
    // 0.
    const float position = perceivedBrightness (argb) * (float) (n - 1);
    const int i = juce::jlimit (0, n - 1, (int) position);
    const int j = juce::jmin (i + 1, n - 1);
    const float t = position - (float) i;

    const auto blend = juce::Colour (palette[(size_t) i]).interpolatedWith (juce::Colour (palette[(size_t) j]), t);

    const float a = (float) juce::Colour (argb).getAlpha() / 255.0f;
    const int alpha = a <= 0.0f ? 0 : (a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f));
    return blend.withAlpha ((juce::uint8) alpha).getARGB();
}

juce::Image recolourImageThrough (juce::Image image, const Palette& palette)
{
    if (image.isNull() || palette.size() < 2)
        return image;

    // This is a deep copy, since juce::Image copies share pixel data, so the caller's image keeps
    // its pixels.
    auto copy = image.createCopy();
    const juce::Image::BitmapData pixels (copy, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            pixels.setPixelColour (x, y, juce::Colour (mapColourThrough (pixels.getPixelColour (x, y).getARGB(), palette)));

    return copy;
}

juce::uint32 mapColourWarm (juce::uint32 argb)
{
    return mapColourThrough (argb, warmPalette());
}
} // namespace PaletteRemap
