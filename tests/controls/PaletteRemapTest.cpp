// Recolouring along a gradient of palette stops by perceived brightness, keeping alpha.

#include <gtest/gtest.h>

#include "controls/PaletteRemap.h"

namespace
{
// Five stops from dark to white. White is the last stop, so opaque white maps onto itself.
const PaletteRemap::Palette lightPalette { 0xFF376F83, 0xFF639FAB, 0xFFA3CFD3, 0xFFCBE7E7, 0xFFFFFFFF };
// A two-stop ramp from black to white. Through it, a colour becomes the grey of its own
// brightness.
const PaletteRemap::Palette greyRamp { 0xFF000000, 0xFFFFFFFF };

// The largest difference on any one channel, alpha included. It is used as a tolerance for
// rounding in the mapping and in premultiplied storage.
int channelDistance (juce::uint32 a, juce::uint32 b)
{
    const juce::Colour ca (a), cb (b);
    return std::max ({ std::abs (ca.getRed() - cb.getRed()), std::abs (ca.getGreen() - cb.getGreen()),
                       std::abs (ca.getBlue() - cb.getBlue()), std::abs (ca.getAlpha() - cb.getAlpha()) });
}
} // namespace

TEST (PaletteRemap, WhiteAndBlackLandOnTheEndStops)
{
    // The rule must hold for each palette, whatever its number of stops.
    const PaletteRemap::Palette* palettes[] = { &PaletteRemap::warmPalette(), &lightPalette, &greyRamp };

    for (const auto* palette : palettes)
    {
        EXPECT_EQ (PaletteRemap::mapColourThrough (0xFFFFFFFF, *palette), palette->back());
        EXPECT_EQ (PaletteRemap::mapColourThrough (0xFF000000, *palette), palette->front());
    }

    EXPECT_EQ (PaletteRemap::mapColourWarm (0xFFFFFFFF), 0xFFF1B152u);
    EXPECT_EQ (PaletteRemap::mapColourWarm (0xFF000000), 0xFF351304u);
    // The warm palette has three stops, and its ends match the white and black results above.
    EXPECT_EQ (PaletteRemap::warmPalette(), (PaletteRemap::Palette { 0xFF351304, 0xFFD07C2C, 0xFFF1B152 }));
}

TEST (PaletteRemap, BrightnessWeighsGreenMostAndBlueLeast)
{
    // Through a black-to-white ramp a colour becomes the grey of its perceived brightness:
    // sqrt (0.241 r^2 + 0.691 g^2 + 0.068 b^2).
    struct Case { juce::uint32 colour; int grey; };
    // Worked example: pure red gives 255 × 0.491 = 125. Mid grey weighs 0.241 + 0.691 + 0.068 = 1,
    // so it keeps its level of 128.
    const Case cases[] = {
        { 0xFFFF0000, 125 }, // sqrt 0.241 = 0.491
        { 0xFF00FF00, 212 }, // sqrt 0.691 = 0.831
        { 0xFF0000FF, 66 },  // sqrt 0.068 = 0.261
        { 0xFF808080, 128 },
    };

    for (const auto& c : cases)
    {
        // Multiplying by 0x010101 copies the grey level into red, green and blue. For example, 125
        // gives 0xFF7D7D7D.
        const auto grey = 0xFF000000u | (juce::uint32) (c.grey * 0x010101);
        EXPECT_LE (channelDistance (PaletteRemap::mapColourThrough (c.colour, greyRamp), grey), 1)
            << std::hex << c.colour;
    }

    // Half way along a three-stop gradient sits on its middle stop.
    const PaletteRemap::Palette three { 0xFF000000, 0xFF2040C0, 0xFFFFFFFF };
    // Grey 128 lies halfway along the ramp, so it lands on the middle stop within a tolerance of
    // 2.
    EXPECT_LE (channelDistance (PaletteRemap::mapColourThrough (0xFF808080, three), 0xFF2040C0), 2);
}

TEST (PaletteRemap, AlphaIsKept)
{
    // The colours range from alpha 0 to alpha 0xFE, and the top byte must come through unchanged
    // for both palettes.
    const juce::uint32 colours[] = { 0x80FFFFFF, 0x80000000, 0x01A0A0A0, 0xFE123456, 0x00FFFFFF };

    for (auto colour : colours)
        for (const auto* palette : { &PaletteRemap::warmPalette(), &lightPalette })
            EXPECT_EQ (PaletteRemap::mapColourThrough (colour, *palette) >> 24, colour >> 24) << std::hex << colour;

    EXPECT_EQ (PaletteRemap::mapColourThrough (0x80FFFFFF, lightPalette), 0x80FFFFFFu);
    // Black at half alpha takes the first stop's colour and keeps its own alpha.
    EXPECT_EQ (PaletteRemap::mapColourThrough (0x80000000, lightPalette), 0x80376F83u);
}

TEST (PaletteRemap, PalettesOfFewerThanTwoStopsChangeNothing)
{
    // Neither an empty palette nor a single stop can form a gradient, so colours and images must
    // pass through unchanged.
    const PaletteRemap::Palette empty, single { 0xFFF1B152 };

    for (const auto* palette : { &empty, &single })
    {
        EXPECT_EQ (PaletteRemap::mapColourThrough (0xFF123456, *palette), 0xFF123456u);

        juce::Image image (juce::Image::ARGB, 3, 2, true);
        image.setPixelAt (1, 1, juce::Colour (0xFF808080));
        const auto result = PaletteRemap::recolourImageThrough (image, *palette);
        EXPECT_TRUE (result == image); // the very same pixels, not a copy
    }

    // A null image stays null rather than producing a blank image.
    EXPECT_TRUE (PaletteRemap::recolourImageThrough (juce::Image(), lightPalette).isNull());
}

TEST (PaletteRemap, RecolouringAnImageMapsEveryPixelOfACopy)
{
    juce::Image image (juce::Image::ARGB, 3, 1, true);
    image.setPixelAt (0, 0, juce::Colour (0xFFFFFFFF));
    image.setPixelAt (1, 0, juce::Colour (0x80000000));
    // pixel 2 stays fully transparent

    const auto result = PaletteRemap::recolourImageThrough (image, PaletteRemap::warmPalette());
    // With a real palette the result must be a new image, not the source.
    ASSERT_FALSE (result == image);
    EXPECT_EQ (result.getWidth(), 3);
    EXPECT_EQ (result.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (result.getPixelAt (0, 0).getARGB(), 0xFFF1B152u);
    EXPECT_EQ (result.getPixelAt (1, 0).getAlpha(), 0x80);
    EXPECT_LE (channelDistance (result.getPixelAt (1, 0).getARGB(), 0x80351304), 2); // premultiplied storage
    EXPECT_EQ (result.getPixelAt (2, 0).getAlpha(), 0);

    // The source is untouched.
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xFFFFFFFFu);

    // Opaque formats stay opaque, whatever the palette's colours.
    juce::Image rgb (juce::Image::RGB, 1, 1, true);
    rgb.setPixelAt (0, 0, juce::Colour (0xFF000000));
    // Black in an RGB image takes the first stop's colour at full opacity.
    EXPECT_EQ (PaletteRemap::recolourImageThrough (rgb, lightPalette).getPixelAt (0, 0).getARGB(), 0xFF376F83u);
}
