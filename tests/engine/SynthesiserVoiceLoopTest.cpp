// The synthesiser renders its own voices without the virtual call and lets free
// ones only count their samples. Against the framework's loop over the same notes
// (stacks with delayed starts, releases of different lengths, tails that outlast
// the envelopes, voices that free themselves inside a block), every sample, every
// voice's clock and where each voice ends up must come out the same.

#include "engine/SynthSound.h"
#include "engine/voice/SynthVoice.h"
#include "engine/VantrelSynthesiser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// The framework's own loop: every voice's renderNextBlock through the virtual call.
struct FrameworkLoopSynthesiser : VantrelSynthesiser
{
    void renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override
    {
        juce::Synthesiser::renderVoices (buffer, startSample, numSamples);
    }
};

struct Run
{
    std::vector<float> samples;
    std::vector<int64_t> clocks, counted;
    std::vector<int32_t> states; // per voice: the envelopes' states, the tails, the note
};

constexpr int length = 9000;

Run play (VantrelSynthesiser& synth, int blockSize, bool fmLast)
{
    constexpr int numVoices = 12;
    for (int i = 0; i < numVoices; ++i)
    {
        auto* v = new SynthVoice();
        v->voiceEnabled = true;
        v->oscillators[0].settings.uni_enable = true; // the followers are heard
        v->oscillators[0].settings.uni_delay = true;
        v->settings.uni_delaytime = 3.0f; // stacked followers start 3 ms apart
        for (auto& e : v->envelopeSettings)
        {
            e.decayTime = 0.02f;
            e.sustainLevel = 0.5f;
            e.releaseTime = 0.01f;
        }
        v->envelopeSettings[2].releaseTime = 0.1f; // the third envelope outlasts the others
        v->settings.fm_last = fmLast; // the delay lines' tail outlasts the envelopes by blocks
        v->prepareBuffers (48000.0);
        synth.addVoice (v);
    }
    synth.addSound (new SynthSound());
    synth.setCurrentPlaybackSampleRate (48000.0);
    synth.stackSize = 3;

    // Notes start and stop inside blocks; the last release lets every voice free itself.
    struct Event
    {
        int at, note;
        bool on;
    };
    const Event events[] = { { 10, 60, true }, { 700, 64, true }, { 1300, 60, false }, { 1500, 67, true },
                             { 2400, 64, false }, { 2401, 67, false } };

    Run run;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int start = 0; start < length; start += blockSize)
    {
        juce::MidiBuffer midi;
        for (const auto& e : events)
            if (e.at >= start && e.at < start + blockSize)
                midi.addEvent (e.on ? juce::MidiMessage::noteOn (1, e.note, 0.9f) : juce::MidiMessage::noteOff (1, e.note),
                               e.at - start);

        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, blockSize);
        for (int c = 0; c < 2; ++c)
            run.samples.insert (run.samples.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
    }

    for (int i = 0; i < numVoices; ++i)
    {
        auto* v = dynamic_cast<SynthVoice*> (synth.getVoice (i));
        run.clocks.push_back (v->settledClock());
        run.counted.push_back (v->settledSamplesThisBlock());
        for (const auto& e : v->envelopes)
            run.states.push_back (e.state);
        run.states.insert (run.states.end(), { v->tail.outputTail, v->tail.fmLastTail, v->currentNote });
    }
    return run;
}
} // namespace

TEST (SynthesiserVoiceLoop, RendersAndCountsAsTheFrameworkLoop)
{
    for (const bool fmLast : { false, true })
    for (const int blockSize : { 64, 333 })
    {
        VantrelSynthesiser ours;
        FrameworkLoopSynthesiser framework;
        const auto a = play (ours, blockSize, fmLast);
        const auto b = play (framework, blockSize, fmLast);

        ASSERT_EQ (a.samples.size(), b.samples.size());
        float peak = 0.0f;
        size_t firstDifference = a.samples.size();
        for (size_t i = 0; i < a.samples.size(); ++i)
        {
            peak = std::max (peak, std::abs (b.samples[i]));
            if (firstDifference == a.samples.size() && std::memcmp (&a.samples[i], &b.samples[i], sizeof (float)) != 0)
                firstDifference = i;
        }
        EXPECT_GT (peak, 0.01f) << "the notes are heard";
        EXPECT_EQ (firstDifference, a.samples.size()) << "blocks of " << blockSize << (fmLast ? ", fm_last" : "");
        EXPECT_EQ (a.clocks, b.clocks) << "blocks of " << blockSize << (fmLast ? ", fm_last" : "");
        EXPECT_EQ (a.counted, b.counted) << "blocks of " << blockSize << (fmLast ? ", fm_last" : "");
        EXPECT_EQ (a.states, b.states) << "blocks of " << blockSize << (fmLast ? ", fm_last" : "");
        EXPECT_EQ (a.clocks.back(), (length + blockSize - 1) / blockSize * blockSize)
            << "a voice that never played counts every sample";
    }
}

namespace
{
// A voice of a class derived from ours: the loop must render it through the virtual call.
struct CountingVoice : SynthVoice
{
    int rendered = 0;
    using SynthVoice::renderNextBlock;
    void renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override
    {
        ++rendered;
        SynthVoice::renderNextBlock (buffer, startSample, numSamples);
    }
};

SynthVoice* newVoice (bool derived)
{
    auto* v = derived ? new CountingVoice() : new SynthVoice();
    v->voiceEnabled = true;
    v->prepareBuffers (48000.0);
    v->setCurrentPlaybackSampleRate (48000.0);
    return v;
}

// Notes over blocks of 64 while voices are removed and added between blocks; per
// voice at the end: its clock, its count and, for a derived voice, its renders.
Run playWhileTheVoicesChange (VantrelSynthesiser& synth, std::vector<int64_t>& derivedRenders)
{
    for (int i = 0; i < 6; ++i)
        synth.addVoice (newVoice (false));
    synth.addSound (new SynthSound());
    synth.setCurrentPlaybackSampleRate (48000.0);

    Run run;
    constexpr int blockSize = 64;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int block = 0; block < 40; ++block)
    {
        switch (block)
        {
            case 5: synth.removeVoice (0); break;               // every voice after it moves down
            case 9: synth.addVoice (newVoice (true)); break;    // a derived voice at the end
            case 14: synth.removeVoice (2); synth.addVoice (newVoice (false)); break; // as many voices, one new
            case 20: synth.addVoice (newVoice (true)); break;
            default: break;
        }

        juce::MidiBuffer midi;
        if (block % 3 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block, 0.8f), 11);
        if (block % 3 == 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + block - 2), 30);

        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, blockSize);
        for (int c = 0; c < 2; ++c)
            run.samples.insert (run.samples.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
    }

    for (int i = 0; i < synth.getNumVoices(); ++i)
    {
        auto* v = dynamic_cast<SynthVoice*> (synth.getVoice (i));
        run.clocks.push_back (v->settledClock());
        run.counted.push_back (v->settledSamplesThisBlock());
        if (auto* counting = dynamic_cast<CountingVoice*> (v))
            derivedRenders.push_back (counting->rendered);
    }
    return run;
}
} // namespace

TEST (SynthesiserVoiceLoop, FollowsTheVoicesAsTheyChange)
{
    VantrelSynthesiser ours;
    FrameworkLoopSynthesiser framework;
    std::vector<int64_t> oursRenders, frameworkRenders;
    const auto a = playWhileTheVoicesChange (ours, oursRenders);
    const auto b = playWhileTheVoicesChange (framework, frameworkRenders);

    float peak = 0.0f;
    for (const auto x : b.samples)
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.01f) << "the notes are heard";
    EXPECT_TRUE (a.samples == b.samples);
    EXPECT_EQ (a.clocks, b.clocks) << "a voice added later counts from its start";
    EXPECT_EQ (a.counted, b.counted);
    // Every block renders each derived voice once (a block with a note splits at it).
    EXPECT_EQ (oursRenders, frameworkRenders);
    ASSERT_EQ (oursRenders.size(), 2u);
    EXPECT_GE (oursRenders[0], 40 - 9);
    EXPECT_GE (oursRenders[1], 40 - 20);
}
