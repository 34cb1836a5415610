#pragma once

// Plays MIDI into a processor block by block and reads its voices back: the rig of
// the note-handling tests (stacking, stealing, "Mono" and "Legato").

#include "ProcessorTestSupport.h"
#include "engine/voice/SynthVoice.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace testsupport
{
inline double noteHz (int note)
{
    return 440.0 * std::exp2 ((note - 93) / 12.0);
}

struct NotePlayer
{
    explicit NotePlayer (double rate = 48000.0, int block = 256)
        : blockSize (block), audio (2, block)
    {
        p.prepareToPlay (rate, block);
        run();
    }

    // One block with these messages, all at sample 0, in order.
    void run (std::initializer_list<juce::MidiMessage> messages = {})
    {
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent (m, 0);
        run (midi);
    }

    void run (juce::MidiBuffer midi)
    {
        p.processBlock (audio, midi);
    }

    void runSeconds (double seconds)
    {
        for (double done = 0.0; done < seconds; done += blockSize / p.currentSampleRate)
            run();
    }

    void noteOn (int note, int channel = 1) { run ({ juce::MidiMessage::noteOn (channel, note, 0.8f) }); }
    void noteOff (int note, int channel = 1) { run ({ juce::MidiMessage::noteOff (channel, note) }); }

    SynthVoice& voice (int i) { return *dynamic_cast<SynthVoice*> (p.synth.getVoice (i)); }

    // Voices the framework counts as playing (the "Poly" bookkeeping).
    std::vector<int> activeVoices()
    {
        std::vector<int> active;
        for (int i = 0; i < p.synth.getNumVoices(); ++i)
            if (p.synth.getVoice (i)->isVoiceActive())
                active.push_back (i);
        return active;
    }

    bool releasing (int i)
    {
        const auto& e = voice (i).envelopes[0];
        return e.state == VoiceEnvelope::release;
    }

    // Envelope shape of all three oscillators, as the parameters and as the voices
    // hold it (written directly as well, so that the voices have it at once).
    void setEnvelopes (float attackSeconds, float releaseSeconds, float decaySeconds = 5.0f, float sustain = 1.0f)
    {
        for (int k = 0; k < 3; ++k)
        {
            setParameter (p, makeOscParamId (k, "env_a"), attackSeconds);
            setParameter (p, makeOscParamId (k, "env_d"), decaySeconds);
            setParameter (p, makeOscParamId (k, "env_s"), sustain);
            setParameter (p, makeOscParamId (k, "env_r"), releaseSeconds);
        }
        run();
        for (int i = 0; i < p.synth.getNumVoices(); ++i)
            for (auto& e : voice (i).envelopeSettings)
            {
                e.attackTime = attackSeconds;
                e.decayTime = decaySeconds;
                e.sustainLevel = sustain;
                e.releaseTime = releaseSeconds;
            }
    }

    // Note mode and portamento, as the parameters and as the voices' glide settings.
    void setNoteMode (int mode, bool autoGlide, double portamentoMs)
    {
        setParameter (p, "portamento_mode", (float) mode);
        setParameter (p, "auto_glide", autoGlide ? 1.0f : 0.0f);
        setParameter (p, "portamento_time", (float) portamentoMs);
        run();
        for (int i = 0; i < p.synth.getNumVoices(); ++i)
        {
            auto& s = voice (i).settings;
            s.portamento_time = portamentoMs;
            s.polyMode = mode == 0;
            s.glideEnabled = portamentoMs > 0.0 && (mode != 0 || ! autoGlide);
        }
    }

    // Unison stacking: every note takes `voices` + 1 voices ("uni_voices" 1..8).
    void setStacking (bool on, int voices = 1)
    {
        setParameter (p, "uni_enable", on ? 1.0f : 0.0f);
        setParameter (p, "uni_post", on ? 1.0f : 0.0f);
        setParameter (p, "uni_voices", (float) voices);
        run();
    }

    QuillfenAudioProcessor p;
    int blockSize;
    juce::AudioBuffer<float> audio;
};
} // namespace testsupport
