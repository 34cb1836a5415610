/*
 * Hosts one VST 2 plug-in through JUCE for offline rendering: load finds and creates the first
 * plug-in in a library, prepares it with no inputs and at least two outputs, and returns null with
 * a message on failure. render then feeds a MIDI sequence block by block and collects two
 * channels, while dispatch reaches the raw VST 2 dispatcher, and getState and setState save and
 * restore the plug-in's state. All methods assume load succeeded, since they use the plug-in
 * without checking it. Free helpers build a demo phrase, read a MIDI file into one sorted sequence
 * and write a 32-bit WAV file.
 */
#include "HostedPlugin.h"

namespace Vst2
{
#include <pluginterfaces/vst2.x/aeffect.h>
#include <pluginterfaces/vst2.x/aeffectx.h>
}

// On failure returns null and leaves a message in error.
std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& library, double sampleRate, int blockSize,
                                                  juce::String& error)
{
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, library.getFullPathName());

    if (found.isEmpty())
    {
        error = "no VST 2 plug-in found in " + library.getFullPathName();
        return {};
    }

    std::unique_ptr<HostedPlugin> hosted (new HostedPlugin());
    // Only the first plug-in type found in the library is used.
    hosted->desc = *found[0];
    hosted->rate = sampleRate;
    // At least 1, so render's loop always advances.
    hosted->block = juce::jmax (1, blockSize);
    hosted->plugin = format.createInstanceFromDescription (hosted->desc, sampleRate, hosted->block, error);

    if (hosted->plugin == nullptr)
    {
        // Creation can fail without a message, so a generic one is supplied.
        if (error.isEmpty())
            error = "the plug-in could not be created";
        return {};
    }

    auto& p = *hosted->plugin;
    p.enableAllBuses();
    // No inputs, and at least two outputs, since render always reads two channels.
    p.setPlayConfigDetails (0, juce::jmax (2, p.getTotalNumOutputChannels()), sampleRate, hosted->block);
    p.setNonRealtime (true);
    p.prepareToPlay (sampleRate, hosted->block);
    return hosted;
}

// Release then prepare again at the same rate and block size.
void HostedPlugin::prepare()
{
    plugin->releaseResources();
    plugin->prepareToPlay (rate, block);
}

juce::AudioBuffer<float> HostedPlugin::render (const juce::MidiMessageSequence& midi, double seconds)
{
    // Rounded to whole samples; a negative length gives an empty buffer.
    const int total = juce::jmax (0, (int) std::lround (seconds * rate));
    // One buffer serves as both input and output of processBlock, so it gets the larger of the two
    // channel counts, and at least 2.
    const int channels = juce::jmax (plugin->getTotalNumOutputChannels(), plugin->getTotalNumInputChannels(), 2);

    juce::AudioBuffer<float> out (2, total);
    out.clear();
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer events;

    int nextEvent = 0;
    for (int start = 0; start < total; start += block)
    {
        const int n = juce::jmin (block, total - start);
        events.clear();

        // Events are taken in order and never revisited, so the sequence must be sorted by time. A
        // timestamp of 1.5 s at 48000 Hz lands at sample 72000; an event due before this block is
        // clamped to its first sample.
        while (nextEvent < midi.getNumEvents())
        {
            const auto& m = midi.getEventPointer (nextEvent)->message;
            const int pos = (int) std::lround (m.getTimeStamp() * rate);
            if (pos >= start + n)
                break;
            events.addEvent (m, juce::jlimit (0, n - 1, pos - start));
            ++nextEvent;
        }

        // The last block may be short; its size is set to n without reallocating.
        buffer.setSize (channels, n, false, false, true);
        // Cleared each block so the plug-in sees silent inputs.
        buffer.clear();
        plugin->processBlock (buffer, events);

        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, buffer, juce::jmin (ch, buffer.getNumChannels() - 1), 0, n);
    }

    return out;
}

// Returns 0 when there is no VST 2 effect or dispatcher to call.
juce::pointer_sized_int HostedPlugin::dispatch (int opcode, int index, juce::pointer_sized_int value, void* ptr, float opt)
{
    auto* effect = static_cast<Vst2::AEffect*> (plugin->getPlatformSpecificData());
    if (effect == nullptr || effect->dispatcher == nullptr)
        return 0;
    return (juce::pointer_sized_int) effect->dispatcher (effect, opcode, index, (Vst2::VstIntPtr) value, ptr, opt);
}

juce::String HostedPlugin::dispatchString (int opcode, int index)
{
    // The plug-in writes its text here; the last byte is forced to 0 afterwards in case it filled
    // the whole buffer.
    char text[256] = {};
    dispatch (opcode, index, 0, text, 0.0f);
    text[sizeof (text) - 1] = 0;
    return juce::String::fromUTF8 (text);
}

juce::MemoryBlock HostedPlugin::getState()
{
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    return state;
}

void HostedPlugin::setState (const juce::MemoryBlock& state)
{
    plugin->setStateInformation (state.getData(), (int) state.getSize());
}

// A chord at 0 s for 1.4 s, four bass notes from 1.5 s, five melody notes from 2.5 s; the last
// note ends at 3.7 + 0.28 = 3.98 s.
juce::MidiMessageSequence makeDemoPhrase()
{
    juce::MidiMessageSequence seq;
    auto note = [&seq] (int number, double on, double length, float velocity)
    {
        seq.addEvent (juce::MidiMessage::noteOn (1, number, velocity), on);
        seq.addEvent (juce::MidiMessage::noteOff (1, number), on + length);
    };

    // Note 69 sounds at 110 Hz on this instrument, so the phrase sits two octaves up.
    const int chord[] = { 81, 84, 88 };
    for (int n : chord)
        note (n, 0.0, 1.4, 0.8f);

    const int bass[] = { 69, 69, 76, 74 };
    for (int i = 0; i < 4; ++i)
        note (bass[i], 1.5 + 0.25 * i, 0.2, 0.9f);

    const int melody[] = { 93, 91, 88, 86, 88 };
    for (int i = 0; i < 5; ++i)
        note (melody[i], 2.5 + 0.3 * i, 0.28, 0.7f);

    seq.updateMatchedPairs();
    return seq;
}

// On failure returns an empty sequence and sets error.
juce::MidiMessageSequence loadMidiFile (const juce::File& file, juce::String& error)
{
    juce::MidiMessageSequence result;
    juce::FileInputStream stream (file);
    juce::MidiFile midiFile;

    if (! stream.openedOk() || ! midiFile.readFrom (stream))
    {
        error = "cannot read MIDI file " + file.getFullPathName();
        return result;
    }

    // Converts timestamps to seconds, the unit render multiplies by the sample rate.
    midiFile.convertTimestampTicksToSeconds();
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        result.addSequence (*midiFile.getTrack (t), 0.0);

    // Tracks are appended one after another, so sorting restores time order before render reads
    // them.
    result.sort();
    result.updateMatchedPairs();
    return result;
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // JUCE's output stream writes at the end of an existing file, so the old file is removed
    // first.
    file.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    // If no writer is made, the stream is still owned here and freed.
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
