// The values every voice, sounding or free, takes from the processor at the start
// of each block: bend, tempo, chorus-LFO rates and phases, its sample count and
// the stack switch. A note may start on any voice inside the block, so each of
// the 128 voices must hold them once the block uses it, also after something
// else wrote them.

#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "engine/voice/SynthVoice.h"
#include "engine/VantrelSynthesiser.h"

#include <cmath>
#include <vector>

using testsupport::setParameter;

namespace
{
struct PlayHead : juce::AudioPlayHead
{
    PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};

struct Chorus
{
    bool on = false;
    bool lfo = false;
    bool keytrack = false;
    bool sync = false;
};

struct Case
{
    const char* what;
    std::array<Chorus, 3> chorus;
    int stack;           // "uni_voices" with "uni_post" and "uni_enable" on; 1: no stacks
    int wheel;           // where the previous block left the wheel
    double bpm;
    bool transportStart; // the checked block starts the transport at 1.3 s
};

// What a voice held before the checked block that the block may keep.
struct Before
{
    std::array<std::array<float, 3>, SynthVoice::numChorusSets> lfoRate {};
    std::array<double, 3> ownPhase {};
    bool enabled = false;
};

SynthVoice& voiceAt (QuillfenAudioProcessor& p, int i)
{
    return *dynamic_cast<SynthVoice*> (p.synth.getVoice (i));
}

// Something other than the block wrote these: the block puts them right again.
void scribble (SynthVoice& v)
{
    v.pitchBendRange = -5.0;
    v.pitchBendRatio = 0.5;
    v.pitchBendSemitones = -3.0;
    v.hostTempo = 1.0;
    v.samplesThisBlock = 99;
    v.chorusLfoPhase = { 0.9, 0.9, 0.9 };
    v.chorusKeytrackRate = { -1.0f, -1.0f, -1.0f };
    for (auto& set : v.chorus)
        for (auto& unit : set)
            unit.lfoPhase = 0.7;
    v.chorus[SynthVoice::secondMixChorus][1].lfoRate = 123.0f;
}
} // namespace

TEST (BlockVoiceValues, EveryVoiceTakesTheBlockValues)
{
    const Case cases[] = {
        { "no chorus", {}, 1, 8192, 0.0, false },
        { "knob choruses, bent down", { { { true }, { true }, { false } } }, 1, 0, 120.0, false },
        { "LFO choruses, one key-tracked", { { { true, true }, { true, true, true }, { true } } }, 1, 12288, 0.0, false },
        { "LFO switch without the chorus", { { { false, true, true }, {}, { true, true } } }, 3, 16383, 90.0, false },
        { "stacks of three, synced LFO", { { { true, true, false, true }, { true, true, true, true }, {} } }, 3, 4000, 140.0, false },
        { "stacks of eight, transport starts", { { { true, true }, { true }, { true, true, true } } }, 8, 9000, 100.0, true },
        { "transport starts without stacks", { { { true }, { true, true, true }, {} } }, 1, 8192, 0.0, true },
    };

    constexpr double rate = 48000.0;
    constexpr int block = 64;

    for (const auto& c : cases)
    {
        QuillfenAudioProcessor p;
        PlayHead head;
        head.info.setBpm (c.bpm);
        head.info.setIsPlaying (false);
        p.setPlayHead (&head);
        p.prepareToPlay (rate, block);

        for (int k = 0; k < 3; ++k)
        {
            auto id = [k] (const char* suffix) { return makeOscParamId (k, suffix); };
            setParameter (p, id ("chorus"), c.chorus[(size_t) k].on ? 1.0f : 0.0f);
            setParameter (p, id ("choruslfo"), c.chorus[(size_t) k].lfo ? 1.0f : 0.0f);
            setParameter (p, id ("lfo2kt"), c.chorus[(size_t) k].keytrack ? 1.0f : 0.0f);
            setParameter (p, id ("lfo2sync"), c.chorus[(size_t) k].sync ? 1.0f : 0.0f);
            setParameter (p, id ("lforate2"), 12.0f + 7.0f * (float) k);
        }
        setParameter (p, "uni_post", c.stack > 1 ? 1.0f : 0.0f);
        setParameter (p, "uni_enable", c.stack > 1 ? 1.0f : 0.0f);
        setParameter (p, "uni_voices", (float) c.stack);

        // Notes that sound through the checked block (on stacks, voices past the
        // first eight too), the wheel moved and a few blocks rendered.
        juce::AudioBuffer<float> b (2, block);
        juce::MidiBuffer first;
        for (const int note : { 48, 55, 62 })
            first.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 3);
        first.addEvent (juce::MidiMessage::pitchWheel (1, c.wheel), 20);
        p.processBlock (b, first);
        juce::MidiBuffer none;
        for (int i = 0; i < 3; ++i)
            p.processBlock (b, none);

        const auto voices = p.synth.getNumVoices();
        ASSERT_EQ (voices, QuillfenAudioProcessor::numVoices);
        for (const int i : { 0, 5, 8, 40, 127 })
            scribble (voiceAt (p, i));

        std::vector<Before> before ((size_t) voices);
        for (int i = 0; i < voices; ++i)
        {
            const auto& v = voiceAt (p, i);
            auto& w = before[(size_t) i];
            for (size_t set = 0; set < v.chorus.size(); ++set)
                for (size_t k = 0; k < 3; ++k)
                    w.lfoRate[set][k] = v.chorus[set][k].lfoRate;
            for (size_t k = 0; k < 3; ++k)
                w.ownPhase[k] = v.chorus[SynthVoice::mixChorus][k].lfoPhase;
        }

        auto shared = p.chorusLfoPhase;
        if (c.transportStart)
        {
            head.info.setIsPlaying (true);
            head.info.setTimeInSeconds (1.3);
            for (size_t k = 0; k < 3; ++k)
            {
                const double cycles = p.getChorusLfoRate ((int) k) * 1.3;
                shared[k] = cycles - std::floor (cycles);
            }
        }

        // A block of no samples: the voices show what the block gave them.
        juce::AudioBuffer<float> empty (2, 0);
        p.processBlock (empty, none);

        const double range = juce::jmax (p.pitchBendRange, 0.0);
        const double semitones = (c.wheel - 8192) / 8192.0 * p.pitchBendRange;
        const double ratio = std::pow (2.0, semitones / 12.0);

        for (int i = 0; i < voices; ++i)
        {
            auto& v = voiceAt (p, i);
            v.catchUpWithBlock();
            const auto& w = before[(size_t) i];
            const auto where = std::string (c.what) + ", voice " + std::to_string (i);

            EXPECT_EQ (v.pitchBendRange, range) << where;
            EXPECT_EQ (v.pitchBendSemitones, semitones) << where;
            EXPECT_EQ (v.pitchBendRatio, ratio) << where;
            EXPECT_EQ (v.hostTempo, c.bpm) << where;
            EXPECT_EQ (v.samplesThisBlock, 0) << where;
            EXPECT_EQ (v.voiceEnabled, i < QuillfenAudioProcessor::numPolyVoices || c.stack > 1) << where;

            for (size_t k = 0; k < 3; ++k)
            {
                const auto keyRate = juce::jmax (0.0f, (float) p.getChorusLfoKeytrackRate ((int) k));
                EXPECT_EQ (v.chorusKeytrackRate[k], keyRate) << where << ", oscillator " << k;
                EXPECT_EQ (v.chorusLfoPhase[k], shared[k]) << where << ", oscillator " << k;

                const auto& mix = v.chorus[SynthVoice::mixChorus][k];
                const bool keyTracked = v.oscillators[k].settings.choruskt || keyRate > 0.0f;
                const double phase = mix.enabled && keyTracked ? w.ownPhase[k] : shared[k];

                for (size_t set = 0; set < v.chorus.size(); ++set)
                {
                    const auto& unit = v.chorus[set][k];
                    EXPECT_EQ (unit.lfoPhase, phase) << where << ", set " << set << ", oscillator " << k;
                    const float lfoRate = p.isChorusLfoOn ((int) k) ? (float) p.getChorusLfoRate ((int) k) : w.lfoRate[set][k];
                    EXPECT_EQ (unit.lfoRate, lfoRate) << where << ", set " << set << ", oscillator " << k;
                }
            }
        }
    }
}

// The block's pass over the voices takes them from the synthesiser's list, which
// is kept between calls: it must follow voices removed, added and replaced.
TEST (BlockVoiceValues, VoiceListFollowsTheSynthesiser)
{
    struct OtherVoice : juce::SynthesiserVoice
    {
        bool canPlaySound (juce::SynthesiserSound*) override { return true; }
        void startNote (int, float, juce::SynthesiserSound*, int) override {}
        void stopNote (float, bool) override {}
        void pitchWheelMoved (int) override {}
        void controllerMoved (int, int) override {}
        void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}
    };

    VantrelSynthesiser synth;
    auto* a = new SynthVoice();
    auto* b = new SynthVoice();
    auto* c = new SynthVoice();
    for (auto* v : { a, b, c })
        synth.addVoice (v);

    const auto expect = [&synth] (std::vector<SynthVoice*> voices, const char* what)
    {
        const auto& list = synth.listVoices();
        voices.resize (list.size(), nullptr);
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ (list[i], voices[i]) << what << ", place " << i;
    };

    expect ({ a, b, c }, "three voices");
    expect ({ a, b, c }, "asked again");

    synth.removeVoice (1);
    expect ({ a, c }, "the middle one removed");

    auto* d = new SynthVoice();
    synth.addVoice (d);
    expect ({ a, c, d }, "one added");

    // As many voices as before, one of them another (made first, so that it
    // cannot take the freed voice's address).
    auto* e = new SynthVoice();
    synth.removeVoice (2);
    synth.addVoice (e);
    expect ({ a, c, e }, "the last one replaced");

    auto* other = new OtherVoice();
    synth.removeVoice (0);
    synth.addVoice (other);
    expect ({ c, e, nullptr }, "the first replaced by a voice of another class");

    synth.clearVoices();
    expect ({}, "none");
}
