#pragma once

// Small helpers for tests that drive the processor directly.

#include "processor/PluginProcessor.h"

#include <cmath>

namespace testsupport
{
// Sets a parameter to a plain value (a choice by its index), as the host would.
inline void setParameter (QuillfenAudioProcessor& p, const juce::String& id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Prepares at 48 kHz for blocks of up to 512 and plays a first block of 64 samples
// that starts `note`: the processor then has a sounding voice.
inline void startSoundingNote (QuillfenAudioProcessor& p, int note = 57)
{
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer start;
    start.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
    juce::AudioBuffer<float> first (2, 64);
    p.processBlock (first, start);
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

inline float peak (const juce::AudioBuffer<float>& buffer)
{
    float m = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            m = std::max (m, std::abs (buffer.getSample (ch, i)));
    return m;
}

// A voice that adds a constant per channel while it holds a note: shows where and
// when the synthesiser's output lands after oversampling and the output chain.
class ConstantVoice : public juce::SynthesiserVoice
{
public:
    static constexpr float left = 0.25f;
    static constexpr float right = -0.125f;

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int, float, juce::SynthesiserSound*, int) override {}
    void stopNote (float, bool) override { clearCurrentNote(); }
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioBuffer<float>& buffer, int start, int numSamples) override
    {
        if (! isVoiceActive())
            return;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.addSample (ch, start + i, ch == 0 ? left : right);
    }
    using juce::SynthesiserVoice::renderNextBlock;
};

// Replaces the processor's voices with `count` constant voices.
inline void useConstantVoices (QuillfenAudioProcessor& p, int count)
{
    p.synth.clearVoices();
    for (int i = 0; i < count; ++i)
        p.synth.addVoice (new ConstantVoice());
}
} // namespace testsupport
