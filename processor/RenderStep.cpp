#include "RenderStep.h"
#include "PluginProcessor.h"

void renderSynthBlock (const RenderStepContext& context, juce::AudioBuffer<float>& buffer, int factor)
{
    auto& synth = context.processor.synth;
    const int numSamples = buffer.getNumSamples();

    if (factor <= 1)
    {
        synth.renderNextBlock (buffer, context.midi, 0, numSamples);
        return;
    }

    // The copy keeps its storage from block to block (reserved in prepareToPlay).
    auto& scaled = context.processor.scaledMidi;
    scaled.clear();

    const int hostSamples = numSamples / factor;
    for (const auto event : context.midi)
    {
        // Times outside the block are pulled to its edges before scaling, so they cannot overflow.
        const auto position = juce::jlimit (0, hostSamples, event.samplePosition);
        scaled.addEvent (event.data, event.numBytes, position * factor);
    }

    synth.renderNextBlock (buffer, scaled, 0, numSamples);
}
