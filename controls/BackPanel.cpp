/*
 * Fills black, then draws the image unscaled at the top-left. A release runs onClick only when the
 * event is the panel's own and lands inside its bounds.
 */
#include "BackPanel.h"

BackPanel::BackPanel()
{
    setOpaque (true);
}

void BackPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    if (image.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageAt (image, 0, 0);
    }
}

void BackPanel::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}
