// Voices share their sine LFO chunks through the instance's record: whatever the
// notes, blocks and LFO settings, the instance renders what it renders when every
// voice ticks its own LFOs.

#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "engine/voice/SynthVoice.h"

#include <cstring>
#include <utility>
#include <vector>

namespace
{
// One scheduled note event at an absolute sample of the whole render; render turns on into a
// note-on at velocity 0.8 and otherwise sends a note-off, both on channel 1.
struct NoteEvent
{
    int sample, note;
    bool on;
};

// One scenario: block is both the size given to prepareToPlay and the size of every processBlock
// call. Rendering runs in whole blocks until the start passes length, so 24000 samples in blocks
// of 512 render 47 blocks, or 24064 samples per channel.
struct MemoCase
{
    const char* name;
    int block;
    std::vector<std::pair<const char*, float>> settings;
    std::vector<NoteEvent> events;
    int length = 24000;
};

// Builds a fresh processor for each call, so the shared and unshared renders of a case start from
// the same state and differ only in whether voices keep the instance's memo.
std::vector<float> render (const MemoCase& c, bool shared)
{
    QuillfenAudioProcessor p;
    // Settings go in before prepareToPlay, so both renders prepare with the same values.
    for (const auto& [id, value] : c.settings)
        testsupport::setParameter (p, id, value);
    p.prepareToPlay (48000.0, c.block);
    if (! shared)
        for (int i = 0; i < p.synth.getNumVoices(); ++i)
            if (auto* v = dynamic_cast<SynthVoice*> (p.synth.getVoice (i)))
                v->setLfoSpanMemo (nullptr);

    std::vector<float> out;
    // A single buffer is reused and cleared before each block, so no block starts with the
    // previous block's samples.
    juce::AudioBuffer<float> buffer (2, c.block);
    for (int start = 0; start < c.length; start += c.block)
    {
        juce::MidiBuffer midi;
        // Each event goes to the block holding its sample, at an offset within it: with blocks of
        // 100, the note-on at 1536 lands in the block starting at 1500, at offset 36.
        for (const auto& e : c.events)
            if (e.sample >= start && e.sample < start + c.block)
                midi.addEvent (e.on ? juce::MidiMessage::noteOn (1, e.note, 0.8f) : juce::MidiMessage::noteOff (1, e.note),
                               e.sample - start);
        buffer.clear();
        p.processBlock (buffer, midi);
        // Left then right are appended block by block; both renders share this layout, which is
        // all the byte comparison needs.
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + c.block);
    }
    return out;
}

// Every note is switched on at at and off at offAt; the order within the vector does not matter,
// because render scans all events for every block.
std::vector<NoteEvent> chord (int at, std::initializer_list<int> notes, int offAt)
{
    std::vector<NoteEvent> events;
    for (const int n : notes)
    {
        events.push_back ({ at, n, true });
        events.push_back ({ offAt, n, false });
    }
    return events;
}
} // namespace

TEST (LfoSpanMemo, SharedChunksRenderAsEachVoiceAlone)
{
    // LFOs that the sound hears: on the pitch and the volume.
    const std::vector<std::pair<const char*, float>> heard = {
        { "osc1_lfo1pitch", 3.0f }, { "osc1_lfo2gain", 6.0f }, { "osc1_lforate2", 7.0f }, { "osc1_env_r", 0.05f },
    };
    // Extends the audible LFO routing with the settings a case adds, so every case still hears its
    // LFOs.
    const auto with = [&heard] (std::vector<std::pair<const char*, float>> more)
    {
        auto all = heard;
        all.insert (all.end(), more.begin(), more.end());
        return all;
    };

    const MemoCase cases[] = {
        { "a chord struck together", 512, heard, chord (0, { 48, 52, 55, 59 }, 15000) },
        { "blocks of 64 and an LFO attack", 64, with ({ { "osc1_lfo1att", 0.05f } }), chord (0, { 48, 55, 62 }, 12000) },
        { "odd blocks, notes one after another", 100, heard,
          { { 0, 48, true }, { 700, 52, true }, { 1536, 55, true }, { 1600, 59, true }, { 9000, 48, false },
            { 9000, 52, false }, { 9001, 55, false }, { 12000, 59, false } } },
        { "key-tracked rates: each voice its own", 256, with ({ { "osc1_lfo1kt", 1.0f } }),
          chord (128, { 48, 52, 55 }, 16000) },
        { "flipped, decaying, a second oscillator", 512,
          with ({ { "osc1_lfo1flip", 1.0f }, { "osc1_lfo1decay", 0.2f }, { "osc2_level", 0.7f },
                  { "osc2_lfo1pitch", -5.0f }, { "osc2_lforate", 1.3f } }),
          chord (0, { 60, 64 }, 10000) },
        { "a release that ends inside a chunk", 512, with ({ { "osc1_env_r", 0.001f } }),
          chord (0, { 48, 52 }, 3000) },
        { "no retrigger: LFOs run on between notes", 512, with ({ { "lforetrig", 0.0f } }),
          { { 0, 48, true }, { 0, 52, true }, { 5000, 48, false }, { 5000, 52, false }, { 10240, 55, true },
            { 10240, 59, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto alone = render (c, false);
        const auto shared = render (c, true);
        ASSERT_EQ (alone.size(), shared.size());
        float loudest = 0.0f;
        for (const float x : alone)
            loudest = std::max (loudest, std::abs (x));
        // Without this check, two silent renders would pass the comparison without testing
        // anything.
        EXPECT_GT (loudest, 0.01f) << "the case plays";
        // memcmp compares bits, which is stricter than float equality: it also separates +0 from
        // -0.
        EXPECT_EQ (std::memcmp (alone.data(), shared.data(), alone.size() * sizeof (float)), 0);
    }
}
