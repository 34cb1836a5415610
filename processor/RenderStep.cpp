#include "RenderStep.h"
#include "PluginProcessor.h"

#include "../engine/voice/SynthVoice.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int allSoundOff = 120;
constexpr int allNotesOff = 123;

enum class MonoEvent
{
    ignored,
    note,
    pitchBend
};

// What the "Mono"/"Legato" step does with an event; everything else neither sounds
// nor reaches the framework (no pedals, programs or other controllers there).
MonoEvent classify (const juce::MidiMessageMetadata& event) noexcept
{
    if (event.numBytes < 3)
        return MonoEvent::ignored;

    const int status = event.data[0] & 0xf0;
    const int controller = event.data[1] & 0x7f;

    if (status == 0x80 || status == 0x90)
        return MonoEvent::note;
    if (status == 0xb0 && (controller == allNotesOff || controller == allSoundOff))
        return MonoEvent::note;
    if (status == 0xe0)
        return MonoEvent::pitchBend;

    return MonoEvent::ignored;
}

// The bend of every voice from here on, whatever the channel.
void bendEveryVoice (QuillfenAudioProcessor& processor, const juce::uint8* data)
{
    const int wheel = ((data[2] & 0x7f) << 7) | (data[1] & 0x7f);
    const double semitones = (wheel - pitchWheelCentre) / (double) pitchWheelCentre * processor.pitchBendRange;
    const double ratio = std::exp2 (semitones / 12.0);

    auto& synth = processor.synth;
    for (int i = 0; i < synth.getNumVoices(); ++i)
    {
        if (auto* voice = dynamic_cast<SynthVoice*> (synth.getVoice (i)))
        {
            voice->pitchBendSemitones = semitones;
            voice->pitchBendRatio = ratio;
        }
    }
}

// The host block's MIDI times at the voices' rate. Times outside the block are pulled
// to its edges first, so that the product cannot overflow.
int scaledTime (int samplePosition, int hostSamples, int factor) noexcept
{
    return juce::jlimit (0, hostSamples, samplePosition) * factor;
}

void renderPoly (const RenderStepContext& context, juce::AudioBuffer<float>& buffer, int factor)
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
        scaled.addEvent (event.data, event.numBytes, scaledTime (event.samplePosition, hostSamples, factor));

    synth.renderNextBlock (buffer, scaled, 0, numSamples);
}

// The synthesiser renders without MIDI; notes and bends are applied here, each at
// its own sample, between the pieces of the render.
void renderMono (const RenderStepContext& context, juce::AudioBuffer<float>& buffer, int factor)
{
    auto& processor = context.processor;
    auto& synth = processor.synth;
    const int numSamples = buffer.getNumSamples();
    const int hostSamples = numSamples / std::max (factor, 1);
    const juce::MidiBuffer noMidi;

    int rendered = 0;
    const auto renderTo = [&] (int end)
    {
        if (end > rendered)
            synth.renderNextBlock (buffer, noMidi, rendered, end - rendered);
        rendered = std::max (rendered, end);
    };

    for (const auto event : context.midi)
    {
        const auto kind = classify (event);
        if (kind == MonoEvent::ignored)
            continue;

        renderTo (std::min (scaledTime (event.samplePosition, hostSamples, factor), numSamples));

        if (kind == MonoEvent::pitchBend)
            bendEveryVoice (processor, event.data);
        else
            processor.handleMonoMidiEvent (event.getMessage(), context.mode, context.autoGlide);
    }

    renderTo (numSamples);
}
} // namespace

void renderSynthBlock (const RenderStepContext& context, juce::AudioBuffer<float>& buffer, int factor)
{
    if (context.mono)
        renderMono (context, buffer, factor);
    else
        renderPoly (context, buffer, factor);
}
