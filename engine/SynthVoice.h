#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

class SynthVoice : public juce::SynthesiserVoice
{
public:
    SynthVoice();

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;

    void setLastNoteFrequencyTarget (double* target) noexcept { lastNoteFrequency = target; }

    // Voices 8..127 only take notes while notes are stacked.
    bool voiceEnabled = true;
    // Whether each oscillator keeps its phase from note to note.
    std::array<bool, 3> keepPhase {};

private:
    double* lastNoteFrequency = nullptr;
};
