#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

class VantrelSynthesiser : public juce::Synthesiser
{
public:
    VantrelSynthesiser() = default;

    // Voices per note (1..9) and whether notes are stacked over all 128 voices.
    bool stackingEnabled = false;
    int stackSize = 1;
    uint32_t groupCounter = 0;

protected:
    // The framework's stealing rule without its heap use (its list is freed and
    // rebuilt on every steal): oldest note of the same pitch, else the oldest
    // released, key-up, then unprotected voice, the lowest and highest held notes last.
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound*, int midiChannel, int midiNoteNumber) const override;
};
