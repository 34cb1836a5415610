/*
 * A timer polls the text function and repaints only when the text changes; paint draws the cached
 * text and never calls the function itself.
 */
#include "PixelReadout.h"

#include "PixelFont.h"

PixelReadout::PixelReadout()
{
    setInterceptsMouseClicks (false, false);
    startTimer (pollIntervalMs);
}

PixelReadout::~PixelReadout()
{
    stopTimer();
}

void PixelReadout::timerCallback()
{
    // With no function set the text becomes empty, and paint then draws nothing.
    auto t = textSource ? textSource() : juce::String();
    if (t != text)
    {
        text = std::move (t);
        repaint();
    }
}

void PixelReadout::paint (juce::Graphics& g)
{
    if (font == nullptr || text.isEmpty())
        return;

    // The capitals' ink, not the cell, is centred vertically.
    const int y = (getHeight() - font->inkHeight) / 2 - font->inkTop;
    font->drawText (g, text, 0, y, textColour);
}
