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
// host rate; every MIDI time of the block is scaled by the factor. In "Poly" the
// framework's synthesiser takes the MIDI; in "Mono" and "Legato" the render is split
// at each note, controller 120/123 and bend, which the processor's held-note handler
// and this step apply themselves (every other message is dropped).
void renderSynthBlock (const RenderStepContext& context, juce::AudioBuffer<float>& buffer, int factor);
