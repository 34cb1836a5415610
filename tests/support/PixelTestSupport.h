#pragma once

// Helpers for driving the pixel controls headless: built mouse events and
// paintings into images.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace pixeltest
{
inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

inline juce::ModifierKeys with (juce::ModifierKeys mods, int extraFlags)
{
    return mods.withFlags (extraFlags);
}

// A mouse event on the component at pos. downPos is where the button went down
// (pos itself when not given); dragged says whether the mouse has moved since.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods,
                                 int clicks = 1, bool dragged = false,
                                 std::optional<juce::Point<float>> downPos = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downPos.value_or (pos), now, clicks, dragged);
}

// A transparent image of the component's size.
inline juce::Image blankImageFor (const juce::Component& c)
{
    return juce::Image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
}

template <typename PaintFn>
juce::Image paintInto (const juce::Component& c, PaintFn&& paintFn)
{
    auto image = blankImageFor (c);
    {
        juce::Graphics g (image);
        paintFn (g);
    }
    return image;
}

inline juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

// A solid image of one colour.
inline juce::Image solidImage (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

inline bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}
} // namespace pixeltest
