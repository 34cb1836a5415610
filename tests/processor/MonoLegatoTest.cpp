// "Mono" and "Legato" note handling through the processor (the held notes, glides,
// legato changes, the stack size, controllers 120 and 123), and the render step in
// every mode: where a note and a bend land at each oversampling factor, and that
// playing does not allocate.

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "NotePlayer.h"

#include <limits>

using testsupport::noteHz;
using testsupport::NotePlayer;
using testsupport::setParameter;

namespace
{
// These are the values the tests pass as the portamento_mode parameter, as the render-step test
// does.
constexpr int poly = 0;
constexpr int mono = 1;
constexpr int legato = 2;

// True only if every envelope of the voice is in sustain at the given level, within 1e-6. The
// tests use it to show that a second note kept the running envelopes instead of restarting them.
bool envelopesSustaining (SynthVoice& v, double level)
{
    for (const auto& e : v.envelopes)
        if (e.state != VoiceEnvelope::sustain || std::abs (e.level - level) > 1.0e-6)
            return false;
    return true;
}

// True only if every envelope is in attack, that is, the envelopes were restarted by the latest
// note.
bool envelopesAttacking (SynthVoice& v)
{
    for (const auto& e : v.envelopes)
        if (e.state != VoiceEnvelope::attack)
            return false;
    return true;
}
} // namespace

TEST (MonoLegato, MonoWithAutoGlideGlidesOnlyWhileANoteIsHeld)
{
    NotePlayer player;
    player.setNoteMode (mono, true, 100.0);
    player.setEnvelopes (0.02f, 0.5f, 0.05f, 0.5f);
    auto& v = player.voice (0);

    // C pressed and released, then E: nothing is held, so E starts at its own pitch.
    player.noteOn (60);
    // A short pause before the release, then E is struck with nothing held, so the glide has no
    // note to start from.
    player.runSeconds (0.1);
    player.noteOff (60);
    player.noteOn (64);
    EXPECT_FALSE (v.gliding);
    EXPECT_FALSE (v.continuingNote);
    EXPECT_DOUBLE_EQ (v.currentFrequency, noteHz (64));
    player.noteOff (64);
    // A long pause, so the notes before are done before the held-note phase starts.
    player.runSeconds (1.0);

    // C held, E pressed: E glides in from C (one octave per 100 ms: longer than a block).
    player.noteOn (60);
    // Long enough for C to sound at its exact pitch, so the glide to E has a settled starting
    // point.
    player.runSeconds (0.2);
    ASSERT_DOUBLE_EQ (v.currentFrequency, noteHz (60));
    player.noteOn (64);
    EXPECT_EQ (player.p.heldNotes, (std::vector<int> { 60, 64 }));
    EXPECT_EQ (v.currentNote, 64);
    EXPECT_TRUE (v.gliding);
    EXPECT_GT (v.currentFrequency, noteHz (60));
    EXPECT_LT (v.currentFrequency, noteHz (64));
    // At one octave per 100 ms, the four semitones from C to E take about 33 ms, so 0.1 s is
    // enough to reach E exactly.
    player.runSeconds (0.1);
    ASSERT_DOUBLE_EQ (v.currentFrequency, noteHz (64));
    ASSERT_TRUE (envelopesSustaining (v, 0.5));

    // E released while C is held: back to C, gliding, on the same envelopes.
    player.noteOff (64);
    EXPECT_EQ (player.p.heldNotes, (std::vector<int> { 60 }));
    EXPECT_EQ (v.currentNote, 60);
    EXPECT_DOUBLE_EQ (v.targetFrequency, noteHz (60));
    EXPECT_TRUE (v.gliding);
    // Checked right after the release: the glide back to C has only begun, so the pitch still lies
    // between the two notes.
    EXPECT_LT (v.currentFrequency, noteHz (64));
    EXPECT_GT (v.currentFrequency, noteHz (60));
    EXPECT_TRUE (envelopesSustaining (v, 0.5));
    EXPECT_TRUE (player.p.monoNoteSounding);

    // C released: the stack is released.
    player.noteOff (60);
    EXPECT_TRUE (player.releasing (0));
    EXPECT_TRUE (player.p.heldNotes.empty());
    EXPECT_FALSE (player.p.monoNoteSounding);
}

TEST (MonoLegato, ASecondNoteWhileOneIsHeld)
{
    // newEnvelopes says whether the second note restarts the envelopes (attack) or keeps them
    // running (sustain).
    struct Case
    {
        const char* what;
        int mode;
        double portamentoMs;
        bool newEnvelopes;
    };
    const Case cases[] = {
        { "Legato: pitch only", legato, 0.0, false },
        { "Legato with portamento: a glide, still the same envelopes", legato, 100.0, false },
        { "Mono without portamento: a fresh note", mono, 0.0, true },
    };

    for (const auto& c : cases)
    {
        NotePlayer player;
        player.setNoteMode (c.mode, false, c.portamentoMs);
        player.setEnvelopes (0.05f, 0.5f, 0.05f, 0.5f);
        auto& v = player.voice (0);

        player.noteOn (60);
        player.runSeconds (0.2);
        ASSERT_TRUE (envelopesSustaining (v, 0.5)) << c.what;

        player.noteOn (64);
        EXPECT_EQ (v.currentNote, 64) << c.what;
        EXPECT_DOUBLE_EQ (v.targetFrequency, noteHz (64)) << c.what;
        EXPECT_EQ (envelopesAttacking (v), c.newEnvelopes) << c.what;
        EXPECT_EQ (envelopesSustaining (v, 0.5), ! c.newEnvelopes) << c.what;
        // With portamento, the pitch has not reached the new note at the moment it is struck;
        // without it, the pitch jumps there at once.
        if (c.portamentoMs > 0.0)
        {
            EXPECT_LT (v.currentFrequency, noteHz (64)) << c.what;
        }
        else
        {
            EXPECT_DOUBLE_EQ (v.currentFrequency, noteHz (64)) << c.what;
        }
        // In "Legato" the key-tracked equaliser stays on the first note.
        EXPECT_EQ (v.settings.keepEqReference, c.mode == legato) << c.what;

        // Both released: the stack is released.
        player.noteOff (60);
        // Releasing the older key while the newer one is held leaves the voice sounding on the
        // newer note.
        EXPECT_FALSE (player.releasing (0)) << c.what;
        EXPECT_EQ (v.currentNote, 64) << c.what;
        player.noteOff (64);
        EXPECT_TRUE (player.releasing (0)) << c.what;
        EXPECT_FALSE (player.p.monoNoteSounding) << c.what;
    }
}

TEST (MonoLegato, TheSameKeyTwiceIsHeldOnceAndCountsAsHeld)
{
    NotePlayer player;
    player.setNoteMode (mono, true, 100.0);
    player.setEnvelopes (0.0f, 0.5f);
    auto& v = player.voice (0);

    player.noteOn (60);
    player.runSeconds (0.05);
    // The same key struck again at velocity 64 replaces the stored entry instead of adding a
    // second one, so the stored velocity becomes 64/127.
    player.run ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64) });
    EXPECT_EQ (player.p.heldNotes, (std::vector<int> { 60 }));
    ASSERT_EQ (player.p.heldVelocities.size(), 1u);
    EXPECT_FLOAT_EQ (player.p.heldVelocities[0], 64.0f / 127.0f);
    EXPECT_TRUE (v.continuingNote); // played while held: it glides on from the sounding note

    player.noteOff (60);
    EXPECT_TRUE (player.releasing (0));
    EXPECT_TRUE (player.p.heldNotes.empty());
}

TEST (MonoLegato, ReleaseReturnsToTheMostRecentNoteStillHeld)
{
    NotePlayer player;
    player.setNoteMode (legato, false, 0.0);
    auto& v = player.voice (0);

    for (const int note : { 60, 64, 67, 72 })
        player.noteOn (note);
    // Releasing a key that is held but not sounding leaves the pitch alone; releasing the sounding
    // one returns to the newest key still held.
    player.noteOff (67); // not the sounding one: the stack stays on the newest held, 72
    EXPECT_EQ (v.currentNote, 72);
    player.noteOff (72);
    EXPECT_EQ (v.currentNote, 64);
    // A note-off for a key never pressed changes nothing.
    player.noteOff (99); // never held
    EXPECT_EQ (v.currentNote, 64);
    EXPECT_EQ (player.p.heldNotes, (std::vector<int> { 60, 64 }));
    EXPECT_EQ (player.p.heldVelocities.size(), 2u);
}

TEST (MonoLegato, AStackOfThreeShrinksToOneAtTheNextNote)
{
    NotePlayer player;
    player.setNoteMode (mono, false, 0.0);
    player.setEnvelopes (0.0f, 0.5f);
    // A stacking value of 2 gives three voices in all, as monoActiveVoices shows below.
    player.setStacking (true, 2);

    player.noteOn (60);
    EXPECT_EQ (player.p.monoActiveVoices, 3);
    const int group = player.voice (0).stackGroupId;
    EXPECT_NE (group, 0);
    for (int i = 0; i < 3; ++i)
    {
        auto& v = player.voice (i);
        EXPECT_EQ (v.currentNote, 60) << i;
        EXPECT_EQ (v.stackIndex, i) << i;
        EXPECT_EQ (v.voiceStackSize, 3) << i;
        EXPECT_EQ (v.stackGroupId, group) << i;
        // Voice 0 leads the stack and has no leader; each other voice in the stack points back to
        // voice 0.
        EXPECT_EQ (v.stackLeader, i == 0 ? nullptr : &player.voice (0)) << i;
    }
    // -1 is the note of a voice that is playing nothing, so the fourth voice stayed out of the
    // stack.
    EXPECT_EQ (player.voice (3).currentNote, -1);

    player.setStacking (false);
    // With stacking off, the next note takes voice 0 without a release, while the two voices that
    // are no longer needed are released.
    player.noteOn (64);
    EXPECT_EQ (player.p.monoActiveVoices, 1);
    EXPECT_EQ (player.voice (0).currentNote, 64);
    EXPECT_EQ (player.voice (0).voiceStackSize, 1);
    EXPECT_EQ (player.voice (0).stackGroupId, 0);
    EXPECT_FALSE (player.releasing (0));
    EXPECT_TRUE (player.releasing (1));
    EXPECT_TRUE (player.releasing (2));
}

TEST (MonoLegato, AllNotesOffAndAllSoundOffOnAnyChannel)
{
    for (const int controller : { 123, 120 })
    {
        NotePlayer player;
        player.setNoteMode (legato, false, 0.0);
        player.setEnvelopes (0.0f, 1.0f);
        auto& v = player.voice (0);
        player.noteOn (60);
        player.noteOn (64);

        // Sent on channel 9, not the notes' channel 1, to show that controllers 123 and 120 clear
        // the held notes whatever their channel.
        player.run ({ juce::MidiMessage::controllerEvent (9, controller, 0) });
        EXPECT_TRUE (player.p.heldNotes.empty()) << controller;
        EXPECT_TRUE (player.p.heldVelocities.empty()) << controller;
        EXPECT_FALSE (player.p.monoNoteSounding) << controller;
        EXPECT_TRUE (player.releasing (0)) << controller;

        // Nothing is held any more: a later note-off changes nothing.
        player.noteOff (64);
        EXPECT_EQ (v.currentNote, 64) << controller;
        EXPECT_TRUE (player.releasing (0)) << controller;
    }
}

TEST (MonoLegato, PedalsAndOtherMessagesAreIgnored)
{
    for (const int mode : { poly, mono, legato })
    {
        NotePlayer player;
        player.setNoteMode (mode, false, 0.0);
        player.setEnvelopes (0.0f, 1.0f);

        // The sustain pedal, a program change and controller 1 come before the note; the note-off
        // after them shows whether the pedal held it.
        player.run ({ juce::MidiMessage::controllerEvent (1, 64, 127), // sustain pedal down
                      juce::MidiMessage::programChange (1, 3),
                      juce::MidiMessage::controllerEvent (1, 1, 90),
                      juce::MidiMessage::noteOn (1, 60, 0.8f) });
        player.noteOff (60);

        // The pedal holds the note in "Poly" only.
        EXPECT_EQ (player.releasing (0), mode != poly) << mode;
    }
}

//==============================================================================
namespace
{
// Records, for every sample of the block being watched, the bend and note the voice rendered it with.
class RecordingVoice : public SynthVoice
{
public:
    // Sizes the record to numSamples. NaN and -2 mark samples that were never rendered, so a
    // missed sample can never match an expected bend or note.
    void watch (int numSamples)
    {
        bend.assign ((size_t) numSamples, std::numeric_limits<double>::quiet_NaN());
        note.assign ((size_t) numSamples, -2);
    }

    // Each call records the bend and note for its own sample range before rendering it. A block
    // split at events therefore leaves every sample tagged with the state in force for that span;
    // samples past the record's size are not recorded.
    void renderNextBlock (juce::AudioBuffer<float>& buffer, int start, int numSamples) override
    {
        for (int s = start; s < start + numSamples && s < (int) bend.size(); ++s)
        {
            bend[(size_t) s] = pitchBendSemitones;
            note[(size_t) s] = currentNote;
        }
        SynthVoice::renderNextBlock (buffer, start, numSamples);
    }
    using SynthVoice::renderNextBlock;

    std::vector<double> bend;
    std::vector<int> note;
};
} // namespace

TEST (RenderStep, NotesAndBendsLandOnTheirOwnSampleAtEveryFactor)
{
    // In voice samples: a note-on at 380 and a bend 20 samples later, at 400.
    constexpr int voiceBlock = 512;
    // Both positions divide by 1, 2 and 4 without remainder (at 4x: 95 and 100), so each lands on
    // an exact host sample at every factor.
    constexpr int noteAt = 380;
    constexpr int bendAt = 400;

    for (const int mode : { poly, mono, legato })
    {
        for (const int choice : { 0, 1, 2 })
        {
            // The oversampling choices 0, 1 and 2 are taken as factors of 1, 2 and 4; the host
            // block is cut by the same factor, so the voice always renders 512 samples.
            const int factor = 1 << choice;
            const auto what = "mode " + std::to_string (mode) + ", factor " + std::to_string (factor);

            QuillfenAudioProcessor p;
            // Every voice is replaced by a recording one; only the first numPolyVoices are
            // enabled, and each is pointed at the processor's lastNoteFrequency.
            p.synth.clearVoices();
            for (int i = 0; i < QuillfenAudioProcessor::numVoices; ++i)
            {
                auto* v = new RecordingVoice();
                v->setLastNoteFrequencyTarget (&p.lastNoteFrequency);
                v->voiceEnabled = i < QuillfenAudioProcessor::numPolyVoices;
                p.synth.addVoice (v);
            }
            setParameter (p, "portamento_mode", (float) mode);
            setParameter (p, "oversampling", (float) choice);
            p.prepareToPlay (48000.0, voiceBlock / factor);

            juce::AudioBuffer<float> audio (2, voiceBlock / factor);
            juce::MidiBuffer none;
            // One empty block is processed first, so the watched block is not the processor's
            // first.
            p.processBlock (audio, none);

            auto& voice = *dynamic_cast<RecordingVoice*> (p.synth.getVoice (0));
            voice.watch (voiceBlock);

            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), noteAt / factor);
            // 12288 lies 4096 above the centre of 8192, half of the upward travel, which the code
            // takes as +6 semitones. It is sent on channel 7, not the note's channel.
            midi.addEvent (juce::MidiMessage::pitchWheel (7, 12288), bendAt / factor); // +6 semitones
            p.processBlock (audio, midi);

            int wrong = 0;
            for (int s = 0; s < voiceBlock; ++s)
            {
                const double expectedBend = s < bendAt ? 0.0 : 6.0;
                const int expectedNote = s < noteAt ? -1 : 60;
                if (voice.bend[(size_t) s] != expectedBend || voice.note[(size_t) s] != expectedNote)
                {
                    // Only the first wrong sample is reported, to keep the output short; wrong
                    // still counts them all for the check below.
                    if (wrong++ == 0)
                        ADD_FAILURE() << what << ": sample " << s << " rendered with bend " << voice.bend[(size_t) s]
                                      << " and note " << voice.note[(size_t) s];
                }
            }
            EXPECT_EQ (wrong, 0) << what;
        }
    }
}

TEST (RenderStep, PlayingDoesNotAllocate)
{
    struct Case
    {
        const char* what;
        int mode;
        int oversamplingChoice;
        // Extra voices per stack: as the test above shows, 2 gives a stack of three, so 3 gives
        // the "stacks of four" in the table.
        int uniVoices; // 0: no stacking
    };
    const Case cases[] = {
        { "Poly", poly, 0, 0 },
        { "Poly, stacks of four with whole-stack stealing", poly, 0, 3 },
        { "Mono, stacks of three", mono, 0, 2 },
        { "Legato", legato, 0, 0 },
        { "Mono at 4x", mono, 2, 0 },
    };

    for (const auto& c : cases)
    {
        NotePlayer player (44100.0, 256);
        player.setEnvelopes (0.0f, 0.3f);
        player.setNoteMode (c.mode, true, 50.0);
        if (c.uniVoices > 0)
            player.setStacking (true, c.uniVoices);
        setParameter (player.p, "oversampling", (float) c.oversamplingChoice);
        player.run();

        // Everything a block may meet, made before counting.
        std::vector<juce::MidiBuffer> blocks (32);
        for (int n = 0; n < (int) blocks.size(); ++n)
        {
            auto& b = blocks[(size_t) n];
            b.addEvent (juce::MidiMessage::noteOn (1 + n % 3, 36 + (n * 7) % 48, 0.9f), n % 50);
            b.addEvent (juce::MidiMessage::noteOn (1, 36 + (n * 11) % 48, 0.6f), 60);
            b.addEvent (juce::MidiMessage::pitchWheel (2, (n * 997) % 16384), 120);
            b.addEvent (juce::MidiMessage::noteOff (1 + n % 3, 36 + ((n + 3) * 7) % 48), 150);
            b.addEvent (juce::MidiMessage::controllerEvent (1, 64, n % 2 == 0 ? 127 : 0), 200);
            // Every sixteenth block (n = 15 and 31) adds an all-notes-off on channel 4.
            if (n % 16 == 15)
                b.addEvent (juce::MidiMessage::allNotesOff (4), 220);
        }

        const auto run = [&] (int passes)
        {
            for (int pass = 0; pass < passes; ++pass)
                for (auto& midi : blocks)
                    player.p.processBlock (player.audio, midi);
        };

        // The warm-up pass lets anything allocated on first use be allocated before counting
        // starts; the two counted passes then process 64 blocks.
        run (1); // warm-up: first use of everything
        ScopedAllocationCount allocations;
        run (2);
        // When the counter sees only operator new, the message says so, since allocations made
        // through malloc then go unseen.
        EXPECT_EQ (allocations.count(), 0) << c.what << (AllocationCounter::seesMalloc() ? "" : " (operator new only)");
        EXPECT_TRUE (testsupport::allFinite (player.audio)) << c.what;
    }
}
