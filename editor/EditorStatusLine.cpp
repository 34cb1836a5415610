// The hover status line: which control the mouse is on, and short confirmations.

#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"

void QuillfenAudioProcessorEditor::mouseEnter (const juce::MouseEvent& e)
{
    // The editor hears the entries of all its children: find the listed control the
    // mouse is now on. Nothing listed (the background, a label) keeps the last line.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        const juce::Component* key = c;
        // An overlay's line is its slider's.
        if (auto* overlay = dynamic_cast<PixelValueOverlay*> (c); overlay != nullptr && overlay->slider != nullptr)
            key = overlay->slider;

        if (hoverTexts.count (key) != 0 || hoverParamIds.count (key) != 0)
        {
            hoveredComponent = const_cast<juce::Component*> (key);
            return;
        }
    }
}

void QuillfenAudioProcessorEditor::showStatusMessage (juce::Component* source, const juce::String& text)
{
    statusMessage.show (source, text, seams.now());
}

juce::String QuillfenAudioProcessorEditor::buildStatusText()
{
    if (auto message = statusMessage.take (hoveredComponent, seams.now()); message.isNotEmpty())
        return message;

    if (hoveredComponent == nullptr)
        return {};

    StatusLine::HoverEntry entry;
    const auto find = [this] (const HoverTextMap& map) -> std::function<juce::String()>
    {
        const auto it = map.find (hoveredComponent);
        return it != map.end() ? it->second : nullptr;
    };

    entry.wholeLine = find (hoverTexts);
    if (const auto it = hoverParamIds.find (hoveredComponent); it != hoverParamIds.end())
    {
        entry.parameter = processor.parameters.getParameter (it->second);
        if (entry.parameter != nullptr)
        {
            entry.valueText = find (hoverValueTexts);
            entry.nameSuffix = find (hoverNameSuffixes);
        }
    }

    return StatusLine::hoverLine (entry, [this] (const juce::String& text) { return pixelFontLarge.getTextWidth (text); },
                                  statusReadout.getWidth());
}
