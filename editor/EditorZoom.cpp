#include "PluginEditor.h"

#include "EditorBuild.h"

#include <cmath>


int QuillfenAudioProcessorEditor::integerZoomFor (float requested, float total) noexcept
{
    // Ties round up, with a little slack for scales such as 1.4999.
    const auto zoom = (int) std::floor ((double) requested * (double) total + 0.5 + 0.001);
    return juce::jmax (1, zoom);
}

void QuillfenAudioProcessorEditor::setScaleFactor (float scale)
{
    requestedScale = scale > 0.0f ? scale : 1.0f;
    appliedZoom = -1.0f;
    snapToIntegerZoom();
}

void QuillfenAudioProcessorEditor::parentHierarchyChanged()
{
    snapToIntegerZoom();
}

void QuillfenAudioProcessorEditor::snapToIntegerZoom()
{
    auto total = juce::Desktop::getInstance().getGlobalScaleFactor();

    if (auto* parent = getParentComponent())
        total *= juce::Component::getApproximateScaleFactorForComponent (parent);

    if (auto* peer = getPeer())
        total *= (float) peer->getPlatformScaleFactor();

    if (! (total > 0.0f))
        total = 1.0f;

    const auto zoom = integerZoomFor (requestedScale, total);
    const auto scale = (float) zoom / total;

    if (std::abs (scale - appliedZoom) < 1.0e-5f)
        return;

    appliedZoom = scale;

    // The base's own scale operation sets the transform and reports the new size, so
    // that the host window (and the size the host reads) follows the transformed editor.
    juce::AudioProcessorEditor::setScaleFactor (scale);
}

void QuillfenAudioProcessorEditor::fitParentToEditor()
{
    auto* parent = getParentComponent();

    if (parent == nullptr || parent->getPeer() == nullptr || ! parent->isOnDesktop()
        || parent->getNumChildComponents() != 1)
        return;

    const auto inParent = parent->getLocalArea (this, getLocalBounds());
    const auto w = inParent.getWidth(), h = inParent.getHeight();

    if (w == parent->getWidth() && h == parent->getHeight())
    {
        fitAttempts = 0;
        return;
    }

    if (fitAttempts < maxFitAttempts)
    {
        ++fitAttempts;
        parent->setBounds (parent->getX(), parent->getY(), w, h);
    }
}
