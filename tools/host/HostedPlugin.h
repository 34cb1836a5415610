#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A VST 2 plug-in loaded from its shared library through the framework's own
// VST 2 hosting, rendered offline. Used by the host program and the tests.
class HostedPlugin
{
public:
    static std::unique_ptr<HostedPlugin> load (const juce::File& library, double sampleRate, int blockSize,
                                               juce::String& error);

    juce::AudioPluginInstance& instance() noexcept { return *plugin; }
    const juce::PluginDescription& description() const noexcept { return desc; }
    double sampleRate() const noexcept { return rate; }
    int blockSize() const noexcept { return block; }

    // Prepares the plug-in again, as a host resumes it after loading a project's
    // settings, so that nothing ramps from the values it had before them.
    void prepare();

    // Renders `seconds` of audio, feeding the events of `midi` (times in seconds) at
    // their sample positions. Continues from where the last render stopped.
    juce::AudioBuffer<float> render (const juce::MidiMessageSequence& midi, double seconds);

    // The raw VST 2 interface of the loaded plug-in, for what the framework's
    // hosting does not show (identity strings, pin properties, tail size).
    juce::pointer_sized_int dispatch (int opcode, int index = 0, juce::pointer_sized_int value = 0,
                                      void* ptr = nullptr, float opt = 0.0f);
    juce::String dispatchString (int opcode, int index = 0);

    juce::MemoryBlock getState();
    void setState (const juce::MemoryBlock& state);

private:
    HostedPlugin() = default;

    juce::PluginDescription desc;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    double rate = 48000.0;
    int block = 512;
};

// A short phrase that shows the instrument off: a chord, a bass line, a melody.
juce::MidiMessageSequence makeDemoPhrase();

// Events of every track of a standard MIDI file, with times in seconds.
juce::MidiMessageSequence loadMidiFile (const juce::File& file, juce::String& error);

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);
