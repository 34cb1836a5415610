#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Host-visible parameters: identifiers, ranges and the order the host indexes them by.
// Identifiers, ranges and defaults are stored in saved states and host automation,
// so they never change between builds.

constexpr int numOscillators = 3;
constexpr int numEqualisers = 4; // oscillators 1..3 and the global one
constexpr int numEqBands = 3;
constexpr int numParameters = 329;

juce::String makeOscParamId (int oscIndex, const juce::String& suffix);
juce::String makeEqParamPrefix (int eqIndex, int bandIndex);

// 0..5000 Hz; the lowest position is exactly 0 Hz (LFO stopped), the rest follows
// the skewed 0.01..5000 Hz scale of lfoRateBaseRange.
juce::NormalisableRange<float> makeRateRange();
const juce::NormalisableRange<float>& lfoRateBaseRange();

// 1..60000 ms, exponential.
juce::NormalisableRange<float> makeExpTimeRange (float start, float end);

struct EqBandLayoutContext
{
    juce::AudioProcessorValueTreeState::ParameterLayout& layout;
    juce::NormalisableRange<float> qRange;
    juce::StringArray modeTexts;
};

void addEqBandParameters (EqBandLayoutContext& context, int eqIndex, int bandIndex);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
