#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Recolours a colour or an image onto a gradient of palette stops by perceived
// brightness, keeping each pixel's alpha, so one greyscale drawing serves several
// colour schemes.
namespace PaletteRemap
{
using Palette = std::vector<juce::uint32>; // ARGB stops, darkest first

// 0xFF351304, 0xFFD07C2C, 0xFFF1B152: the amber gradient of the knobs.
const Palette& warmPalette();

// Perceived brightness 0..1: sqrt (0.241 r^2 + 0.691 g^2 + 0.068 b^2), alpha ignored.
float perceivedBrightness (juce::uint32 argb) noexcept;

// The palette's colour at the colour's brightness, with the colour's own alpha.
// Fewer than two stops: the colour unchanged.
juce::uint32 mapColourThrough (juce::uint32 argb, const Palette& palette);

// A recoloured copy; a null image or fewer than two stops give the image itself.
juce::Image recolourImageThrough (juce::Image image, const Palette& palette);

juce::uint32 mapColourWarm (juce::uint32 argb);
} // namespace PaletteRemap
