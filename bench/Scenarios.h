#pragma once

// The playing situations the benchmarks time, the memory program measures and the
// real-time and golden-render tests play: a patch (plain parameter values, a choice
// by its index) and a deterministic stream of MIDI, generated block by block into a
// buffer that keeps its storage. The golden renders depend on these definitions:
// a change here that alters the sound means regenerating them (tests/golden/README.md).

#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace scenarios
{
using ParameterValues = std::vector<std::pair<juce::String, float>>;

inline void setPlainValue (QuillfenAudioProcessor& p, const juce::String& id, float value)
{
    if (auto* parameter = p.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    else
        jassertfalse; // a name that is not a parameter
}

inline void applyValues (QuillfenAudioProcessor& p, const ParameterValues& values)
{
    for (const auto& [id, value] : values)
        setPlainValue (p, id, value);
}

inline ParameterValues operator+ (ParameterValues a, const ParameterValues& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

//==============================================================================
// Patches

// Unison of nine in every oscillator, all three oscillators sounding with their six
// detune voices, chorus on each, and both LFOs moving the oscillator equalisers.
inline ParameterValues richUnisonPatch()
{
    ParameterValues v {
        { "uni_enable", 1.0f }, { "uni_voices", 8.0f }, { "uni_detune", 30.0f }, { "uni_phase", 90.0f },
        { "geq_gain", 3.0f }, { "geq_offset", 70.0f },
    };
    const float waves[] = { 0.0f, 2.0f, 1.0f }; // "Saw 2", "Square", "Saw"
    const float coarse[] = { 0.0f, -12.0f, 7.0f };
    const float lfoRates[] = { 0.7f, 1.3f, 2.9f };
    for (int o = 0; o < 3; ++o)
    {
        auto osc = [o] (const char* suffix) { return makeOscParamId (o, suffix); };
        auto eq = [o] (const char* suffix) { return makeEqParamPrefix (o, 0) + suffix; };
        v.insert (v.end(), {
            { osc ("wave"), waves[o] },
            { osc ("coarse"), coarse[o] },
            { osc ("level"), 0.7f },
            { osc ("det"), 35.0f },
            { osc ("chorus"), 1.0f },
            { osc ("lforate"), lfoRates[o] },
            { osc ("lforate2"), lfoRates[o] * 2.3f },
            { osc ("lfo1eqgain"), 9.0f },
            { osc ("lfo2eqgain"), -6.0f },
            { eq ("gain"), 6.0f },
            { eq ("q"), 2.0f },
            { eq ("offset"), 40.0f + 12.0f * (float) o },
        });
    }
    return v;
}

// The expensive paths: FM low-passes below their bypass, "AX FM" with its own bit,
// "DX7" feedback, "fm_last", the "Magma" pre-amp, "SUPER PWM" and "squeeze".
inline ParameterValues costlyPathsPatch()
{
    return {
        { "osc1_fmsrc", 4.0f }, { "osc1_fmamt", 20.0f }, { "osc1_fmlp", 3000.0f }, { "osc1_dig", 1.0f },
        { "osc2_fmsrc", 3.0f }, { "osc2_fmamt", 35.0f }, { "osc2_fmmode", 2.0f }, { "osc2_fmlp", 5000.0f },
        { "osc3_fmsrc", 1.0f }, { "osc3_fmamt", 25.0f }, { "osc3_fmmode", 1.0f }, { "osc3_fmlp", 8000.0f },
        { "fm_last", 1.0f }, { "preamp", 3.0f }, { "squeeze", 1.0f },
    };
}

// The FM routing of the costly paths on its own: each oscillator modulated by another
// through its low-pass, one in "AX FM", one in "DX7" feedback.
inline ParameterValues costlyFmRoutingPatch()
{
    return {
        { "osc1_fmsrc", 4.0f }, { "osc1_fmamt", 20.0f }, { "osc1_fmlp", 3000.0f },
        { "osc2_fmsrc", 3.0f }, { "osc2_fmamt", 35.0f }, { "osc2_fmmode", 2.0f }, { "osc2_fmlp", 5000.0f },
        { "osc3_fmsrc", 1.0f }, { "osc3_fmamt", 25.0f }, { "osc3_fmmode", 1.0f }, { "osc3_fmlp", 8000.0f },
    };
}

// Notes stacked over all 128 voices: stacks of `stackSize` (2..9) voices a note.
inline ParameterValues stackedPatch (int stackSize)
{
    return { { "uni_enable", 1.0f }, { "uni_post", 1.0f }, { "uni_voices", (float) (stackSize - 1) } };
}

inline ParameterValues longReleasePatch()
{
    return { { "osc1_env_r", 8.0f }, { "osc2_env_r", 8.0f }, { "osc3_env_r", 8.0f } };
}

//==============================================================================
// Playing

enum class Playing
{
    chord,          // eight notes held from the start
    stealing,       // a new note every 25 ms, none released: every note past the pool steals
    tails,          // sixteen notes held 0.25 s, then all released
    silence,        // no notes at all
    monoBend        // one held note with a pitch-bend message every 16 samples
};

struct Scenario
{
    const char* name = "";
    ParameterValues patch;
    Playing playing = Playing::chord;
    int oversamplingChoice = 0; // "Off", "2x", "4x", "8x", "16x"
    double leadInSeconds = 0.3; // played before anything is measured
    const char* automatedParameter = nullptr; // moved before every block when set
};

inline constexpr int chordNotes[] = { 48, 52, 55, 59, 62, 64, 67, 71 };

// The MIDI of the host samples [start, start + numSamples) into `midi` (cleared first).
inline void fillMidi (const Scenario& s, double sampleRate, int64_t start, int numSamples, juce::MidiBuffer& midi)
{
    midi.clear();
    const auto end = start + numSamples;
    auto inBlock = [&] (int64_t t) { return t >= start && t < end; };
    auto at = [&] (int64_t t) { return (int) (t - start); };

    switch (s.playing)
    {
        case Playing::chord:
            if (inBlock (0))
                for (auto note : chordNotes)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), at (0));
            break;

        case Playing::stealing:
        {
            const auto interval = (int64_t) std::lround (0.025 * sampleRate);
            for (auto t = ((start + interval - 1) / interval) * interval; t < end; t += interval)
            {
                const auto k = t / interval;
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (int) ((k * 7) % 48), 0.7f), at (t));
            }
            break;
        }

        case Playing::tails:
        {
            const auto release = (int64_t) std::lround (0.25 * sampleRate);
            for (int k = 0; k < 16; ++k)
            {
                if (inBlock (0))
                    midi.addEvent (juce::MidiMessage::noteOn (1, 40 + 3 * k, 0.8f), at (0));
                if (inBlock (release))
                    midi.addEvent (juce::MidiMessage::noteOff (1, 40 + 3 * k), at (release));
            }
            break;
        }

        case Playing::silence:
            break;

        case Playing::monoBend:
        {
            if (inBlock (0))
                midi.addEvent (juce::MidiMessage::noteOn (1, 57, 0.8f), at (0));
            constexpr int every = 16;
            for (auto t = ((start + every - 1) / every) * every; t < end; t += every)
            {
                // A slow vibrato of a few semitones, as a hand on the wheel would make.
                const auto wheel = 8192 + (int) std::lround (3000.0 * std::sin ((double) t / sampleRate * 2.0 * 3.14159265358979 * 5.0));
                midi.addEvent (juce::MidiMessage::pitchWheel (1, juce::jlimit (0, 16383, wheel)), at (t));
            }
            break;
        }
    }
}

// The automated parameter's plain value before block `blockIndex`: a slow sweep.
inline float automationValue (int64_t blockIndex) noexcept
{
    return (float) (50.0 + 40.0 * std::sin ((double) blockIndex * 0.01)); // "eq1_offset" semitones
}

//==============================================================================
// The configurations, by the letters the performance section of the README uses.

inline Scenario defaultEightNotes() { return { "a_default_8notes", {}, Playing::chord }; }

inline Scenario richUnison() { return { "b_unison9_rich_8notes", richUnisonPatch(), Playing::chord }; }

inline Scenario stacksStealing()
{
    return { "c_stacks128_stealing", richUnisonPatch() + stackedPatch (9), Playing::stealing, 0, 0.5 };
}

inline Scenario costly (Scenario s, int oversamplingChoice)
{
    s.patch = s.patch + costlyPathsPatch();
    s.oversamplingChoice = oversamplingChoice;
    s.name = s.playing == Playing::chord ? (oversamplingChoice == 2 ? "d_b_costly_x4" : "d_b_costly_x16")
                                         : (oversamplingChoice == 2 ? "d_c_costly_x4" : "d_c_costly_x16");
    return s;
}

inline Scenario tails()
{
    return { "e_tails128", richUnisonPatch() + stackedPatch (8) + longReleasePatch(), Playing::tails, 0, 0.3 };
}

inline Scenario freeVoices() { return { "f_free128", stackedPatch (9), Playing::silence, 0, 0.05 }; }

inline Scenario monoBend()
{
    return { "g_mono_bend_stack9",
             stackedPatch (9) + ParameterValues { { "portamento_mode", 1.0f }, { "uni_detune", 20.0f }, { "portamento_time", 40.0f } },
             Playing::monoBend };
}

inline Scenario automatedEveryBlock()
{
    auto s = richUnison();
    s.name = "h_automation_every_block";
    s.automatedParameter = "eq1_offset";
    return s;
}

// (b) at 4x with none and then each one of the costly paths, and all of them at 2x: what
// each path adds to (d). Measured at one block size only.
inline std::vector<Scenario> costBreakdown()
{
    auto at = [] (const char* name, ParameterValues extra, int oversamplingChoice)
    {
        auto s = richUnison();
        s.name = name;
        s.patch = s.patch + extra;
        s.oversamplingChoice = oversamplingChoice;
        return s;
    };
    return { at ("x4_b_plain", {}, 2),
             at ("x4_b_fm_routing", costlyFmRoutingPatch(), 2),
             at ("x4_b_super_pwm", { { "osc1_dig", 1.0f } }, 2),
             at ("x4_b_fm_last", { { "fm_last", 1.0f } }, 2),
             at ("x4_b_magma", { { "preamp", 3.0f } }, 2),
             at ("x4_b_squeeze", { { "squeeze", 1.0f } }, 2),
             at ("x2_b_costly", costlyPathsPatch(), 1) };
}

inline std::vector<Scenario> all()
{
    return { defaultEightNotes(), richUnison(), stacksStealing(),
             costly (richUnison(), 2), costly (richUnison(), 4),
             costly (stacksStealing(), 2), costly (stacksStealing(), 4),
             tails(), freeVoices(), monoBend(), automatedEveryBlock() };
}

//==============================================================================
// A processor playing one scenario block by block, as a host would drive it.
class Player
{
public:
    Player (const Scenario& s, double sampleRate, int maxBlockSize)
        : scenario (s), rate (sampleRate), buffer (2, juce::jmax (1, maxBlockSize))
    {
        applyValues (processor, scenario.patch);
        setPlainValue (processor, "oversampling", (float) scenario.oversamplingChoice);
        processor.prepareToPlay (rate, maxBlockSize);
        midi.ensureSize (16384);
    }

    // The host's part of a block: its MIDI and, when automated, the parameter move.
    void prepareBlock (int numSamples)
    {
        fillMidi (scenario, rate, position, numSamples, midi);
        if (scenario.automatedParameter != nullptr)
            setPlainValue (processor, scenario.automatedParameter, automationValue (blockIndex));
    }

    // The plug-in's part: one call of processBlock.
    void processBlock (int numSamples)
    {
        buffer.setSize (2, numSamples, false, false, true);
        processor.processBlock (buffer, midi);
        position += numSamples;
        ++blockIndex;
    }

    void playBlock (int numSamples)
    {
        prepareBlock (numSamples);
        processBlock (numSamples);
    }

    void playLeadIn (int blockSize)
    {
        while ((double) position < scenario.leadInSeconds * rate)
            playBlock (blockSize);
    }

    QuillfenAudioProcessor processor;
    Scenario scenario;
    double rate;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int64_t position = 0;
    int64_t blockIndex = 0;
};
} // namespace scenarios
