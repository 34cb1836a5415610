#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuillfenAudioProcessor;

class QuillfenAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int logicalWidth = 780;
    static constexpr int logicalHeight = 535;

    explicit QuillfenAudioProcessorEditor (QuillfenAudioProcessor&);
    ~QuillfenAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    QuillfenAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillfenAudioProcessorEditor)
};
