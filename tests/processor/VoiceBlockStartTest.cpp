// A voice copies the block's start values (bend, tempo, shared chorus LFO, its
// sample count) when the block first uses it, not at the block's start. A processor
// whose voices all copy them at the block's start must render the same samples,
// bit for bit, and leave every voice holding the same values: through notes that
// start inside blocks on free voices, stolen voices, stacks that change size,
// staggered followers, legato changes, bends, tempo changes, a starting transport
// and a change of the oversampling.

#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "engine/voice/SynthVoice.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using testsupport::setParameter;

namespace
{
constexpr double rate = 44100.0;

struct PlayHead : juce::AudioPlayHead
{
    PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};

struct Event
{
    int block, sample;
    juce::MidiMessage message;
};

struct Case
{
    const char* what;
    int blockSize;
    std::function<void (QuillfenAudioProcessor&)> setUp;
    std::vector<Event> events;
    // Parameter changes before a block (block, change).
    std::vector<std::pair<int, std::function<void (QuillfenAudioProcessor&)>>> changes;
};

juce::MidiMessage on (int note) { return juce::MidiMessage::noteOn (1, note, 0.7f + 0.002f * (float) note); }
juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }
juce::MidiMessage wheel (int value) { return juce::MidiMessage::pitchWheel (1, value); }

// Choruses that hear the shared LFO phase, a key-tracked one and a tempo-synced
// one, LFOs on the pitch (one synced to the host), short envelopes so that voices
// free themselves and start again inside later blocks.
void choruses (QuillfenAudioProcessor& p)
{
    for (int k = 0; k < 3; ++k)
    {
        auto id = [k] (const char* suffix) { return makeOscParamId (k, suffix); };
        setParameter (p, id ("level"), 0.6f);
        setParameter (p, id ("chorus"), 1.0f);
        setParameter (p, id ("lforate2"), 3.0f + 4.0f * (float) k);
        setParameter (p, id ("lfo1pitch"), 0.3f);
        setParameter (p, id ("lforate"), 5.0f);
    }
    setParameter (p, makeOscParamId (0, "chorusrate"), 90.0f);
    setParameter (p, makeOscParamId (1, "choruslfo"), 1.0f);
    setParameter (p, makeOscParamId (1, "lfo2kt"), 1.0f);
    setParameter (p, makeOscParamId (2, "choruslfo"), 1.0f);
    setParameter (p, makeOscParamId (2, "lfo2sync"), 1.0f);
    setParameter (p, makeOscParamId (0, "lfo1sync"), 1.0f);
    setParameter (p, makeOscParamId (0, "choruskt"), 1.0f);
}

void stacks (QuillfenAudioProcessor& p, int voices)
{
    setParameter (p, "uni_enable", 1.0f);
    setParameter (p, "uni_post", 1.0f);
    setParameter (p, "uni_voices", (float) voices);
}

std::vector<Event> pokes (int blocks, int blockSize, int stride)
{
    // Notes on and off at odd samples, more than eight at once (stealing), a
    // bend now and then, so that the blocks after it start at a new bend.
    std::vector<Event> events;
    for (int i = 0; i < blocks; ++i)
    {
        const int note = 36 + (i * 7) % 40;
        events.push_back ({ i, (i * stride) % blockSize, on (note) });
        if (i % 3 == 1)
            events.push_back ({ i, (i * stride + 11) % blockSize, on (note + 5) });
        if (i >= 4)
            events.push_back ({ i, (i * 5) % blockSize, off (36 + ((i - 4) * 7) % 40) });
        if (i % 9 == 4)
            events.push_back ({ i, blockSize / 2, wheel (2000 + 1500 * (i % 5)) });
    }
    return events;
}

struct Run
{
    std::vector<float> samples;
    std::vector<double> values;
};

Run render (const Case& c, bool everyVoiceAtStart)
{
    auto p = std::make_unique<QuillfenAudioProcessor>();
    PlayHead head;
    head.info.setBpm (100.0);
    head.info.setIsPlaying (false);
    p->setPlayHead (&head);
    p->prepareToPlay (rate, c.blockSize);
    p->synth.blockStartToEveryVoice = everyVoiceAtStart;
    c.setUp (*p);

    int lastBlock = 0;
    for (const auto& e : c.events)
        lastBlock = std::max (lastBlock, e.block);

    Run run;
    juce::AudioBuffer<float> buffer (2, c.blockSize);
    for (int block = 0; block <= lastBlock + 8; ++block)
    {
        for (const auto& change : c.changes)
            if (change.first == block)
                change.second (*p);

        // The tempo moves every few blocks; the transport starts at block 12.
        head.info.setBpm (100.0 + 7.0 * (block / 5));
        if (block == 12)
        {
            head.info.setIsPlaying (true);
            head.info.setTimeInSeconds (2.17);
        }

        juce::MidiBuffer midi;
        for (const auto& e : c.events)
            if (e.block == block)
                midi.addEvent (e.message, e.sample);

        buffer.clear();
        p->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            run.samples.insert (run.samples.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + c.blockSize);
    }

    for (int i = 0; i < p->synth.getNumVoices(); ++i)
    {
        auto& v = *dynamic_cast<SynthVoice*> (p->synth.getVoice (i));
        v.catchUpWithBlock();
        run.values.insert (run.values.end(), { v.pitchBendRange, v.pitchBendRatio, v.pitchBendSemitones, v.hostTempo,
                                               (double) v.samplesThisBlock, v.voiceEnabled ? 1.0 : 0.0 });
        for (size_t k = 0; k < 3; ++k)
        {
            run.values.insert (run.values.end(), { v.chorusLfoPhase[k], (double) v.chorusKeytrackRate[k] });
            for (const auto& set : v.chorus)
                run.values.insert (run.values.end(), { set[k].lfoPhase, (double) set[k].lfoRate });
        }
    }
    return run;
}

size_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return i;
    return a.size();
}
} // namespace

TEST (VoiceBlockStart, VoicesTakingTheBlockWhenUsedRenderAsAtItsStart)
{
    const Case cases[] = {
        { "poly notes start and are stolen inside blocks", 64, [] (auto& p) { choruses (p); }, pokes (30, 64, 23), {} },
        { "blocks of an odd size", 37, [] (auto& p) { choruses (p); }, pokes (30, 37, 13), {} },
        { "stacks that change size, staggered followers", 64,
          [] (auto& p)
          {
              choruses (p);
              stacks (p, 3);
              setParameter (p, "uni_delay", 1.0f);
              setParameter (p, "uni_delaytime", 1.0f);
          },
          pokes (30, 64, 29),
          { { 8, [] (auto& p) { stacks (p, 8); } }, { 16, [] (auto& p) { stacks (p, 1); } }, { 22, [] (auto& p) { stacks (p, 5); } } } },
        { "legato with glide", 64,
          [] (auto& p)
          {
              choruses (p);
              setParameter (p, "portamento_mode", 2.0f);
              setParameter (p, "portamento_time", 40.0f);
          },
          pokes (24, 64, 17),
          { { 14, [] (auto& p) { setParameter (p, "portamento_mode", 1.0f); } }, { 20, [] (auto& p) { setParameter (p, "portamento_mode", 0.0f); } } } },
        { "the oversampling switched while notes sound", 32, [] (auto& p) { choruses (p); }, pokes (24, 32, 9),
          { { 6, [] (auto& p) { setParameter (p, "oversampling", 1.0f); } }, { 15, [] (auto& p) { setParameter (p, "oversampling", 0.0f); } } } },
    };

    for (const auto& c : cases)
    {
        const auto whenUsed = render (c, false);
        const auto atStart = render (c, true);

        ASSERT_EQ (whenUsed.samples.size(), atStart.samples.size()) << c.what;
        float loudest = 0.0f;
        for (const float s : atStart.samples)
            loudest = std::max (loudest, std::abs (s));
        EXPECT_GT (loudest, 0.01f) << c.what << ": the notes are heard";

        EXPECT_EQ (firstDifference (whenUsed.samples, atStart.samples), atStart.samples.size()) << c.what;

        ASSERT_EQ (whenUsed.values.size(), atStart.values.size()) << c.what;
        for (size_t i = 0; i < atStart.values.size(); ++i)
            ASSERT_EQ (std::memcmp (&whenUsed.values[i], &atStart.values[i], sizeof (double)), 0)
                << c.what << ": value " << i << " " << whenUsed.values[i] << " against " << atStart.values[i];
    }
}
