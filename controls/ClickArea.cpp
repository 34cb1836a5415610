/*
 * Hovering sets hoverTarget to 1 and leaving sets it to 0. The timer then steps hoverLevel toward
 * it, repainting each tick and stopping once they are equal. Paint stretches the image over the
 * whole area at that opacity. A release runs onClick only if it lands inside the bounds, so
 * dragging off cancels.
 */
#include "ClickArea.h"

#include "HoverFade.h"

ClickArea::ClickArea()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ClickArea::~ClickArea()
{
    stopTimer();
}

void ClickArea::mouseEnter (const juce::MouseEvent&)
{
    hoverTarget = 1.0f;
    startTimer (HoverFade::tickMs);
}

void ClickArea::mouseExit (const juce::MouseEvent&)
{
    hoverTarget = 0.0f;
    startTimer (HoverFade::tickMs);
}

void ClickArea::timerCallback()
{
    hoverLevel = HoverFade::step (hoverLevel, hoverTarget);
    repaint();

    if (hoverLevel == hoverTarget)
        stopTimer();
}

void ClickArea::paint (juce::Graphics& g)
{
    // Nothing at all unless hovered: the area is invisible.
    if (hoverLevel <= HoverFade::visibleThreshold || ! image.isValid())
        return;

    g.setOpacity (hoverLevel);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight());
}

void ClickArea::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}
