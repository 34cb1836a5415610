#pragma once

// Helpers shared by the saved-state and program tests.

#include "processor/PluginProcessor.h"

#include <cmath>
#include <vector>

namespace juce
{
// The framework's own message pump step (juce_events, Linux); the tests run no loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace StateTest
{
// Runs what has been posted to the message thread so far.
inline void runPendingMessages()
{
    for (int i = 0; i < 100000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

inline float raw (QuillfenAudioProcessor& p, const juce::String& id)
{
    auto* value = p.parameters.getRawParameterValue (id);
    return value != nullptr ? value->load() : std::nanf ("");
}

inline void setRaw (QuillfenAudioProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

inline float defaultOf (QuillfenAudioProcessor& p, const juce::String& id)
{
    auto* param = p.parameters.getParameter (id);
    return param->convertFrom0to1 (param->getDefaultValue());
}

inline juce::MemoryBlock save (QuillfenAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void load (QuillfenAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A chunk in the framework's binary XML wrapper around a document written by hand.
inline juce::MemoryBlock chunkOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    if (auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// The chunk's document, parsed back.
inline std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

inline std::vector<float> normalisedValues (QuillfenAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

// Raw values: switches read 0 or 1 whatever position they were set to.
inline std::vector<float> plainValues (QuillfenAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values.push_back (p.parameters.getRawParameterValue (ranged->getParameterID())->load());
    return values;
}

inline juce::String paramId (juce::AudioProcessorParameter* param)
{
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
    return ranged != nullptr ? ranged->getParameterID() : juce::String();
}

// Every parameter at a pseudo-random position: a state in which nothing sits at its default.
inline void scramble (QuillfenAudioProcessor& p, juce::Random& random)
{
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (random.nextFloat());
}

// Lets the next program change through the guard that follows a state load.
inline void leaveProgramGuard (QuillfenAudioProcessor& p)
{
    p.lastStateRestoreMs.store (-1.0e12);
}
} // namespace StateTest
