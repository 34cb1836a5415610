#include "PluginProcessor.h"

namespace
{
const char* const factoryProgramNames[QuillfenAudioProcessor::numFactoryPrograms] = {
    "INIT",
    "Default HOOVER",
    "Default HOOVER short",
    "THE VANTREL's 909 Clap",
    "THE VANTREL's 909 Kick",
    "THE VANTREL's 909 Rim",
    "THE VANTREL's 909 Snare",
    "THE VANTREL's Hihat",
    "THE VANTREL's Splash",
    "THE VANTREL's Tom",
};
} // namespace

int QuillfenAudioProcessor::getNumPrograms() { return numFactoryPrograms; }
int QuillfenAudioProcessor::getCurrentProgram() { return currentProgram.load(); }

void QuillfenAudioProcessor::setCurrentProgram (int index)
{
    if (juce::isPositiveAndBelow (index, numFactoryPrograms))
        currentProgram.exchange (index);
}

const juce::String QuillfenAudioProcessor::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, numFactoryPrograms) ? juce::String (factoryProgramNames[index]) : juce::String();
}

void QuillfenAudioProcessor::changeProgramName (int, const juce::String&) {}

void QuillfenAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillfenAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}
