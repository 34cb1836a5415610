#pragma once

// A processor whose parameters the editor's unit tests set by plain value, and put
// back to their defaults between cases, so that one instance serves a whole table.

#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

#include <utility>
#include <vector>

namespace ProcessorRig
{
// A parameter identifier, or one of the processor facts the texts read:
// "@bpm" (host tempo), "@rate" (host sample rate), "@note" (the scope's reference frequency).
using Settings = std::vector<std::pair<const char*, double>>;

inline void setPlain (QuillfenAudioProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float raw (const QuillfenAudioProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

inline void resetAll (QuillfenAudioProcessor& p, double sampleRate = 48000.0)
{
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    p.hostBpm = 0.0;
    p.currentSampleRate = sampleRate;
    p.scope.referenceFrequency = 0.0f;
}

inline void apply (QuillfenAudioProcessor& p, const Settings& settings)
{
    for (const auto& [id, value] : settings)
    {
        const juce::String key (id);

        if (key == "@bpm")
            p.hostBpm = value;
        else if (key == "@rate")
            p.currentSampleRate = value;
        else if (key == "@note")
            p.scope.referenceFrequency = (float) value;
        else
            setPlain (p, key, (float) value);
    }
}

// Every parameter's normalised value, in host order.
inline std::vector<float> snapshot (const QuillfenAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// Counts the change gestures a parameter reports to the host.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int gestures = 0;
    int changes = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override { ++gestures; }
};
} // namespace ProcessorRig
