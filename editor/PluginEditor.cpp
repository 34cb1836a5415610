#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"

QuillfenAudioProcessorEditor::QuillfenAudioProcessorEditor (QuillfenAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (logicalWidth, logicalHeight);
}

QuillfenAudioProcessorEditor::~QuillfenAudioProcessorEditor() = default;

void QuillfenAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF071B2F));
    g.setColour (juce::Colour (0xFFCBE7E7));
    g.drawFittedText ("THE VANTREL", getLocalBounds(), juce::Justification::centred, 1);
}
