// A free voice the synthesiser's loop found with nothing to do rests: later renders
// only count its samples until a note, a release or a bend wakes it. Against the
// framework's loop, which asks every voice every time, the samples and every voice's
// clock and count after each block must come out the same: with voices in both words
// of the loop's bits, renders split by MIDI, notes given to a voice between blocks,
// renders of no samples, more voices than the loop lists, block records given to
// resting voices and voices caught up with the block between blocks.

#include "engine/SynthSound.h"
#include "engine/voice/SynthVoice.h"
#include "engine/VantrelSynthesiser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#if defined(__GLIBC__)
    #include <malloc.h>
#endif
#include <vector>

namespace
{
struct OurLoop : VantrelSynthesiser
{
    using VantrelSynthesiser::renderVoices;
};

struct FrameworkLoop : VantrelSynthesiser
{
    using VantrelSynthesiser::renderVoices;
    void renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override
    {
        juce::Synthesiser::renderVoices (buffer, startSample, numSamples);
    }
};

struct Note
{
    int block, sample, note;
    bool on;
};

struct Case
{
    const char* what;
    int numVoices;
    int blockSize;
    int stackSize;
    std::vector<Note> notes;
    int wheelEvery;   // a bend every this many blocks at sample 5, 0 none
    bool directNotes; // voices 70 and 3 are started and released between blocks, outside the MIDI
    bool emptyRenders; // a render of no samples before and after each block
    int recordEvery;   // every voice takes a new block record at the start of every this many blocks, 0 none
    int catchUpEvery;  // every third voice catches up with the block after every this many blocks, 0 none
    int readEvery;     // the voices' clocks and counts are read after every this many blocks (the last of each)
};

struct Run
{
    std::vector<float> samples;
    std::vector<int64_t> clocks; // per block, per voice: the clock, then the count
};

SynthVoice& voiceAt (VantrelSynthesiser& synth, int i)
{
    return *dynamic_cast<SynthVoice*> (synth.getVoice (i));
}

template <typename Synth>
Run play (const Case& c)
{
    Synth synth;
    for (int i = 0; i < c.numVoices; ++i)
    {
        auto* v = new SynthVoice();
        v->voiceEnabled = true;
        for (auto& e : v->envelopeSettings)
        {
            e.attackTime = 0.001f;
            e.decayTime = 0.01f;
            e.sustainLevel = 0.5f;
            e.releaseTime = 0.004f;
        }
        synth.addVoice (v);
    }
    synth.addSound (new SynthSound());
    synth.setCurrentPlaybackSampleRate (48000.0);
    synth.stackSize = c.stackSize;

    constexpr int numBlocks = 60;
    Run run;
    juce::AudioBuffer<float> buffer (2, c.blockSize);
    for (int block = 0; block < numBlocks; ++block)
    {
        if (c.recordEvery > 0 && block % c.recordEvery == 0)
        {
            // As the processor does when it gives every voice the block's record at once:
            // resting voices take it too, and count on from it.
            ++synth.blockStart.block;
            synth.blockStart.samplesRendered = 0;
            for (int i = 0; i < c.numVoices; ++i)
                voiceAt (synth, i).takeBlockStart (synth.blockStart);
        }

        if (c.directNotes)
        {
            if (block == 7)
                voiceAt (synth, 70).startNoteAt (64, 0.7f, true, false, false);
            if (block == 9)
                voiceAt (synth, 70).stopNote (0.0f, true);
            if (block == 20)
                voiceAt (synth, 3).startNoteAt (52, 0.6f, true, false, false);
            if (block == 21)
                voiceAt (synth, 3).stopNote (0.0f, true);
        }

        juce::MidiBuffer midi;
        for (const auto& n : c.notes)
            if (n.block == block)
                midi.addEvent (n.on ? juce::MidiMessage::noteOn (1, n.note, 0.8f) : juce::MidiMessage::noteOff (1, n.note),
                               n.sample);
        if (c.wheelEvery > 0 && block % c.wheelEvery == 0)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + 300 * (block % 7)), 5);

        buffer.clear();
        if (c.emptyRenders)
            synth.renderVoices (buffer, 0, 0);
        synth.renderNextBlock (buffer, midi, 0, c.blockSize);
        if (c.emptyRenders)
            synth.renderVoices (buffer, c.blockSize, 0);

        for (int ch = 0; ch < 2; ++ch)
            run.samples.insert (run.samples.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + c.blockSize);
        if (c.catchUpEvery > 0 && block % c.catchUpEvery == 0)
            for (int i = block % 3; i < c.numVoices; i += 3)
                voiceAt (synth, i).catchUpWithBlock();
        if (block % c.readEvery == c.readEvery - 1)
            for (int i = 0; i < c.numVoices; ++i)
                run.clocks.insert (run.clocks.end(), { voiceAt (synth, i).settledClock(), voiceAt (synth, i).settledSamplesThisBlock() });
    }
    return run;
}

// Notes that come and go over the blocks, some inside a block, each with its release.
std::vector<Note> notesOver (int count, int blockSize)
{
    std::vector<Note> notes;
    for (int k = 0; k < count; ++k)
    {
        const int block = (3 * k) % 40;
        const int sample = (17 * k + 3) % blockSize;
        notes.push_back ({ block, sample, 40 + k, true });
        notes.push_back ({ block + 4 + k % 5, (sample + 11) % blockSize, 40 + k, false });
    }
    return notes;
}
} // namespace

TEST (RestingVoices, CountAndWakeAsTheFrameworkLoopRendersThem)
{
    const Case cases[] = {
        { "stacks of nine over every voice, renders of no samples", 128, 64, 9, notesOver (16, 64), 0, false, true, 0, 0, 1 },
        { "bends, notes given to voices between blocks, renders split by notes", 128, 37, 4, notesOver (20, 37), 3, true,
          false, 0, 0, 1 },
        { "fewer voices than two words", 100, 64, 9, notesOver (12, 64), 0, true, false, 0, 0, 1 },
        { "more voices than the loop lists", 131, 64, 9, notesOver (16, 64), 4, true, false, 0, 0, 1 },
        { "block records given to resting voices, renders split by notes", 128, 37, 4, notesOver (20, 37), 3, true,
          false, 3, 0, 4 },
        { "every block's record given to every voice, one sample a block", 128, 1, 9, notesOver (16, 1), 0, true, false,
          1, 0, 1 },
        { "resting voices caught up with the block between blocks", 128, 61, 9, notesOver (16, 61), 5, true, true, 2, 4, 3 },
    };

    for (const auto& c : cases)
    {
        const auto a = play<OurLoop> (c);
        const auto b = play<FrameworkLoop> (c);

        float peak = 0.0f;
        for (const auto x : b.samples)
            peak = std::max (peak, std::abs (x));
        EXPECT_GT (peak, 0.01f) << c.what << ": the notes are heard";

        ASSERT_EQ (a.samples.size(), b.samples.size()) << c.what;
        size_t firstDifference = a.samples.size();
        for (size_t i = 0; i < a.samples.size() && firstDifference == a.samples.size(); ++i)
            if (std::memcmp (&a.samples[i], &b.samples[i], sizeof (float)) != 0)
                firstDifference = i;
        EXPECT_EQ (firstDifference, a.samples.size()) << c.what;

        ASSERT_EQ (a.clocks.size(), b.clocks.size()) << c.what;
        size_t firstClock = a.clocks.size();
        for (size_t i = 0; i < a.clocks.size() && firstClock == a.clocks.size(); ++i)
            if (a.clocks[i] != b.clocks[i])
                firstClock = i;
        EXPECT_EQ (firstClock, a.clocks.size())
            << c.what << ": reading " << firstClock / (2 * (size_t) c.numVoices) << ", voice "
            << firstClock / 2 % (size_t) c.numVoices;
    }
}

TEST (RestingVoices, AVoiceAddedInTheRestingPlaceOfARemovedOneRenders)
{
    // A removed voice's place may be taken by a new voice, even at the same address: the
    // new voice must not inherit the old one's rest. Voices served from the heap rather
    // than mapped one by one make the allocator hand the address back.
#if defined(__GLIBC__)
    mallopt (M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
    auto newVoice = []
    {
        auto* v = new SynthVoice();
        v->voiceEnabled = true;
        for (auto& e : v->envelopeSettings)
            e.releaseTime = 0.001f;
        return v;
    };

    OurLoop synth;
    for (int i = 0; i < 8; ++i)
        synth.addVoice (newVoice());
    synth.addSound (new SynthSound());
    synth.setCurrentPlaybackSampleRate (48000.0);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer none;
    for (int block = 0; block < 4; ++block)
        synth.renderNextBlock (buffer, none, 0, 64); // every voice is found free and rests

    for (int round = 0; round < 6; ++round)
    {
        synth.removeVoice (7);
        auto* v = newVoice();
        synth.addVoice (v);
        ASSERT_EQ (synth.getVoice (7), v);

        v->startNoteAt (60, 0.8f, true, false, false);
        buffer.clear();
        synth.renderNextBlock (buffer, none, 0, 64);
        EXPECT_GT (buffer.getMagnitude (0, 64), 0.0f) << "round " << round << ": the new voice is heard";

        v->stopNote (0.0f, true);
        for (int block = 0; block < 40 && v->isVoiceActive(); ++block)
            synth.renderNextBlock (buffer, none, 0, 64);
        ASSERT_FALSE (v->isVoiceActive()) << "round " << round;
        synth.renderNextBlock (buffer, none, 0, 64); // found free: it rests
    }
}
