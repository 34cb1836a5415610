#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class QuillfenAudioProcessor;

// What the render step needs to know about the block being processed.
struct RenderStepContext
{
    QuillfenAudioProcessor& processor;
    const juce::MidiBuffer& midi; // at the host rate
    bool mono;                    // "Mono" or "Legato"
    int mode;                     // "portamento_mode" index
    bool autoGlide;
};

// Renders the synthesiser additively into `buffer`, which runs at `factor` times the
// host rate; every MIDI time of the block is scaled by the factor.
void renderSynthBlock (const RenderStepContext& context, juce::AudioBuffer<float>& buffer, int factor);
