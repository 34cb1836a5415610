/*
 * Paints a one-pixel checkerboard of dotColour while active; it starts hidden and lets mouse
 * clicks pass to the components below.
 */
#include "OscFreezeVeil.h"

OscFreezeVeil::OscFreezeVeil()
{
    setVisible (false);
    setInterceptsMouseClicks (false, false);
}

void OscFreezeVeil::paint (juce::Graphics& g)
{
    if (! active)
        return;

    g.setColour (juce::Colour (dotColour));
    const int width = getWidth();
    for (int y = 0; y < getHeight(); ++y)
        for (int x = y % 2; x < width; x += 2)
            g.fillRect (x, y, 1, 1);
}
