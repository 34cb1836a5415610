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
};
