// "Poly" note handling through the processor: eight-voice polyphony and its stealing,
// voice stacks from the unison settings, whole-stack stealing, the pitch wheel and the
// stack group ids.

#include <gtest/gtest.h>

#include "NotePlayer.h"

#include <cstdint>
#include <limits>
#include <set>

using testsupport::NotePlayer;
using testsupport::setParameter;

namespace
{
// Drives the processor through the NotePlayer helper: it sends note and pitch-wheel events, then
// reads back which voices are active or releasing and how each one is tied to its stack through
// stackIndex, stackLeader, voiceStackSize and stackGroupId. Single notes stay on voices 0..7,
// while a stack of 1 + uni_voices voices may use any of the 128. Each case builds a fresh
// NotePlayer so no voice state carries over between cases. The local helper returns the half-open
// run first..end-1, the form activeVoices() is compared against, and returns an empty list when
// end <= first.
std::vector<int> range (int first, int end)
{
    std::vector<int> v;
    for (int i = first; i < end; ++i)
        v.push_back (i);
    return v;
}
} // namespace

// Without stacking every note is a stack of one with group id 0. The cases cover the order in
// which a voice is taken: a released voice before a held one, otherwise the oldest unprotected
// voice, and a repeated key reusing its own ringing voice.
TEST (Synthesiser, EightVoicesThenTheNinthNoteSteals)
{
    struct Case
    {
        const char* what;
        int releasedNote; // -1: every key stays down
        int ninthNote;
        int expectedVoice;
    };
    // Notes 60..67 on voices 0..7, oldest first; 60 (lowest) and 67 (highest) are protected.
    const Case cases[] = {
        { "all held: the oldest unprotected voice", -1, 72, 1 },
        { "a released voice goes first", 64, 72, 4 },
        { "a released lowest note loses its protection", 60, 72, 0 },
        { "a note struck again takes its own ringing voice", -1, 63, 3 },
    };

    for (const auto& c : cases)
    {
        NotePlayer player;
        // The long release keeps released voices active, so the ninth note has to steal a voice
        // rather than find a free one.
        player.setEnvelopes (0.0f, 2.0f); // released notes ring on
        for (int i = 0; i < 8; ++i)
            player.noteOn (60 + i);
        ASSERT_EQ (player.activeVoices(), range (0, 8)) << c.what;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (player.p.synth.getVoice (i)->getCurrentlyPlayingNote(), 60 + i);

        if (c.releasedNote >= 0)
            player.noteOff (c.releasedNote);
        // If the release freed the voice, the second and third cases would land on a free voice
        // and would no longer test which voice is stolen first.
        ASSERT_EQ (player.activeVoices(), range (0, 8)) << c.what; // released, still ringing

        player.noteOn (c.ninthNote);

        EXPECT_EQ (player.activeVoices(), range (0, 8)) << c.what << ": voices 8 and up stay unused";
        EXPECT_EQ (player.p.synth.getVoice (c.expectedVoice)->getCurrentlyPlayingNote(), c.ninthNote) << c.what;
        EXPECT_TRUE (player.p.synth.getVoice (c.expectedVoice)->isKeyDown()) << c.what;
        EXPECT_EQ (player.voice (c.expectedVoice).voiceStackSize, 1) << c.what;
        EXPECT_EQ (player.voice (c.expectedVoice).stackGroupId, 0) << c.what;
    }
}

// The stack grows to 1 + uni_voices only when unison is enabled, set to "post" and not bypassed on
// every oscillator. For example, uni_voices 3 gives a stack of 4 on voices 0..3.
TEST (Synthesiser, StackSizeFollowsTheUnisonSettings)
{
    struct Case
    {
        bool enable, post;
        int uniVoices;
        bool allBypassed;
        int stack;
    };
    const Case cases[] = {
        { false, false, 8, false, 1 },
        { true, false, 8, false, 1 }, // not "post": unison stays inside the voice
        { true, true, 8, true, 1 },   // every oscillator bypassed
        { true, true, 1, false, 2 },
        { true, true, 3, false, 4 },
        { true, true, 8, false, 9 },
    };

    for (const auto& c : cases)
    {
        const auto what = "stack of " + std::to_string (c.stack) + " (uni_voices " + std::to_string (c.uniVoices) + ")";
        NotePlayer player;
        setParameter (player.p, "uni_enable", c.enable ? 1.0f : 0.0f);
        setParameter (player.p, "uni_post", c.post ? 1.0f : 0.0f);
        setParameter (player.p, "uni_voices", (float) c.uniVoices);
        for (const auto* id : { "uni_bypass1", "uni_bypass2", "uni_bypass3" })
            setParameter (player.p, id, c.allBypassed ? 1.0f : 0.0f);
        // One block is processed between the parameter changes and the first note.
        player.run();

        player.noteOn (48);
        ASSERT_EQ (player.activeVoices(), range (0, c.stack)) << what;

        std::set<int32_t> groups;
        for (int i = 0; i < c.stack; ++i)
        {
            auto& v = player.voice (i);
            EXPECT_EQ (v.currentNote, 48) << what;
            EXPECT_EQ (v.stackIndex, i) << what;
            EXPECT_EQ (v.voiceStackSize, c.stack) << what;
            // Voice 0 leads the stack and has no leader of its own. Every other member points at
            // voice 0.
            EXPECT_EQ (v.stackLeader, i == 0 ? nullptr : &player.voice (0)) << what;
            // stackedVoice follows "post" even when bypassing leaves a stack of one, as in the
            // third case.
            EXPECT_EQ (v.stackedVoice, c.stack > 1 || c.post) << what;
            groups.insert (v.stackGroupId);
        }
        EXPECT_EQ (groups.size(), 1u) << what;
        // Only a real stack gets a non-zero group id. A single voice keeps 0.
        EXPECT_EQ (*groups.begin() != 0, c.stack > 1) << what;

        // Eight more notes: single notes keep to voices 0..7, stacks spread over the 128.
        for (int n = 1; n <= 8; ++n)
            player.noteOn (48 + n);
        // Nine notes in all. Stacks of nine fill voices 0..80 with nothing stolen, while single
        // notes wrap back inside 0..7.
        if (c.stack == 1)
            EXPECT_EQ (player.activeVoices(), range (0, 8)) << what;
        else
            EXPECT_EQ (player.activeVoices(), range (0, 9 * c.stack)) << what;
    }
}

// Four notes with a stack of 4 use voices 0..15. After stacking is switched off, twelve single
// notes still stay within 0..7 even though the upper voices are free.
TEST (Synthesiser, UpperVoicesTakeNotesOnlyWhileStacking)
{
    NotePlayer player;
    player.setEnvelopes (0.0f, 0.0f);
    player.setStacking (true, 3);
    for (int n = 0; n < 4; ++n)
        player.noteOn (60 + n);
    EXPECT_EQ (player.activeVoices(), range (0, 16));

    for (int n = 0; n < 4; ++n)
        player.noteOff (60 + n);
    player.setStacking (false);
    // With release 0, half a second of processing lets every voice finish, so the upper voices
    // really are free.
    player.runSeconds (0.5);
    ASSERT_TRUE (player.activeVoices().empty());

    // Voices 8 and up are free, but single notes may not take them.
    for (int n = 0; n < 12; ++n)
        player.noteOn (40 + n);
    EXPECT_EQ (player.activeVoices(), range (0, 8));
}

// Each note takes three voices: 60 on 0..2 and 67 on 3..5. The note-off releases only the stack of
// 60.
TEST (Synthesiser, NoteOffReleasesTheWholeStack)
{
    NotePlayer player;
    player.setEnvelopes (0.0f, 1.0f);
    player.setStacking (true, 2);
    player.noteOn (60);
    player.noteOn (67);
    player.noteOff (60);

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (player.releasing (i)) << i;
    for (int i = 3; i < 6; ++i)
        EXPECT_FALSE (player.releasing (i)) << i;
}

// Note 40 is the lowest held note and is protected, so with all keys down the victim is note 41's
// stack at voice 9. Once 40 is released, its stack at voice 0 goes first.
TEST (Synthesiser, StealingTakesWholeStacks)
{
    // Nine voices a note: fourteen notes fill voices 0..125, two voices stay free.
    struct Case
    {
        const char* what;
        bool releaseOldest;
        int victimFirstVoice; // first voice of the stack that is taken
    };
    const Case cases[] = {
        { "the oldest stack, already released", true, 0 },
        { "all held: the oldest unprotected stack", false, 9 },
    };

    for (const auto& c : cases)
    {
        NotePlayer player;
        player.setEnvelopes (0.0f, 2.0f);
        player.setStacking (true, 8);
        for (int n = 0; n < 14; ++n)
            player.noteOn (40 + n);
        ASSERT_EQ (player.activeVoices(), range (0, 126)) << c.what;

        if (c.releaseOldest)
            player.noteOff (40);

        const int oldGroup = player.voice (c.victimFirstVoice).stackGroupId;
        const int oldNote = player.voice (c.victimFirstVoice).currentNote;
        player.noteOn (80);

        // The free voices first, then the victim's stack in voice order.
        std::vector<int> stack { 126, 127 };
        for (int i = 0; i < 7; ++i)
            stack.push_back (c.victimFirstVoice + i);

        const int newGroup = player.voice (126).stackGroupId;
        EXPECT_NE (newGroup, 0) << c.what;
        EXPECT_NE (newGroup, oldGroup) << c.what;
        for (size_t j = 0; j < stack.size(); ++j)
        {
            auto& v = player.voice (stack[j]);
            EXPECT_EQ (v.currentNote, 80) << c.what << ", voice " << stack[j];
            EXPECT_EQ (v.stackIndex, (int) j) << c.what;
            EXPECT_EQ (v.voiceStackSize, 9) << c.what;
            EXPECT_EQ (v.stackGroupId, newGroup) << c.what;
            EXPECT_EQ (v.stackLeader, j == 0 ? nullptr : &player.voice (126)) << c.what;
            EXPECT_FALSE (player.releasing (stack[j])) << c.what;
        }

        // The victim's last two voices are not needed: released (held ones now), left to ring out.
        for (const int i : { c.victimFirstVoice + 7, c.victimFirstVoice + 8 })
        {
            auto& v = player.voice (i);
            EXPECT_EQ (v.currentNote, oldNote) << c.what << ", voice " << i;
            EXPECT_EQ (v.stackGroupId, oldGroup) << c.what;
            EXPECT_TRUE (v.isVoiceActive()) << c.what;
            EXPECT_FALSE (v.isKeyDown()) << c.what;
            EXPECT_TRUE (player.releasing (i)) << c.what << ", voice " << i;
        }

        // Every other stack plays on untouched.
        const int untouched = c.victimFirstVoice == 0 ? 9 : 18;
        EXPECT_EQ (player.voice (untouched).currentNote, c.victimFirstVoice == 0 ? 41 : 42) << c.what;
        EXPECT_FALSE (player.releasing (untouched)) << c.what;
    }
}

TEST (Synthesiser, StrikingARingingNoteAgainReleasesItAndStealsItFirst)
{
    NotePlayer player;
    player.setEnvelopes (0.0f, 2.0f);
    player.setStacking (true, 3);

    // With room to spare: the ringing stack is released, the new one takes free voices.
    player.noteOn (50);
    player.noteOn (50);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (player.releasing (i)) << i;
    for (int i = 4; i < 8; ++i)
    {
        EXPECT_EQ (player.voice (i).currentNote, 50) << i;
        EXPECT_FALSE (player.releasing (i)) << i;
    }

    // With every voice busy, the voices of that note are taken before any older stack.
    NotePlayer full;
    full.setEnvelopes (0.0f, 2.0f);
    full.setStacking (true, 3);
    // Thirty-two notes of four voices each fill all 128 voices. Note 40 + n sits on voices
    // 4n..4n+3, so note 50 is on 40..43.
    for (int n = 0; n < 32; ++n)
        full.noteOn (40 + n);
    ASSERT_EQ (full.activeVoices(), range (0, 128));
    const int oldGroup = full.voice (40).stackGroupId;

    full.noteOn (50); // voices 40..43
    const int newGroup = full.voice (40).stackGroupId;
    EXPECT_NE (newGroup, oldGroup);
    for (int i = 40; i < 44; ++i)
    {
        EXPECT_EQ (full.voice (i).currentNote, 50) << i;
        EXPECT_EQ (full.voice (i).stackGroupId, newGroup) << i;
        EXPECT_FALSE (full.releasing (i)) << i;
    }
    // Voice i still plays note 40 + i / 4; for example, voice 124 plays 71. Older stacks were
    // passed over in favour of the repeated note.
    for (const int i : { 0, 4, 124 })
    {
        EXPECT_EQ (full.voice (i).currentNote, 40 + i / 4) << i;
        EXPECT_FALSE (full.releasing (i)) << i;
    }
}

// The notes are on channels 1 and 3 and the wheel is on channel 5. Idle voice 127 is checked too,
// so the bend reaches every voice, not only the ones sounding.
TEST (Synthesiser, PitchWheelOnAnyChannelMovesEveryVoice)
{
    NotePlayer player;
    player.noteOn (60, 1);
    player.noteOn (64, 3);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::pitchWheel (5, 0), 10); // full down: -12 semitones
    player.run (midi);

    for (const int i : { 0, 1, 2, 127 })
    {
        EXPECT_DOUBLE_EQ (player.voice (i).pitchBendSemitones, -12.0) << i;
        // A ratio of 0.5 is 2 to the power of -12 / 12: one octave down.
        EXPECT_DOUBLE_EQ (player.voice (i).pitchBendRatio, 0.5) << i;
    }
}

// The counter is incremented before use, and the new value is both the id and the stored counter.
// Only a wrap to 0 is skipped to 1, so a stack always gets a non-zero id.
TEST (Synthesiser, GroupIdsSkipZeroWhenTheCounterWraps)
{
    struct Case
    {
        uint32_t counter;
        int32_t expected;
    };
    const Case cases[] = {
        { 0u, 1 },
        { 41u, 42 },
        { 0x7fffffffu, std::numeric_limits<int32_t>::min() }, // past the largest signed value: still distinct, not 0
        { 0xfffffffeu, -1 },
        { 0xffffffffu, 1 }, // would be 0
    };

    for (const auto& c : cases)
    {
        NotePlayer player;
        player.setStacking (true, 1);
        // One unison voice gives a stack of 2, so voices 0 and 1 must share the one id.
        player.p.synth.stackGroupCounter = c.counter;
        player.noteOn (60);

        EXPECT_EQ (player.voice (0).stackGroupId, c.expected) << c.counter;
        EXPECT_EQ (player.voice (1).stackGroupId, c.expected) << c.counter;
        EXPECT_EQ (player.p.synth.stackGroupCounter, (uint32_t) c.expected) << c.counter;
    }
}
