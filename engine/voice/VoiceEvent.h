#pragma once

#include <array>
#include <cstdint>

class SynthVoice;

// The most voices one note plays on: its own and one for each further step of
// "uni_voices" (0..8) while the unison is stacked over voices.
constexpr int maxStackSize = 9;

// Where a voice stands in the stack of voices that play one note together.
// The synthesiser (or the held-note handler) writes it right before a start;
// `fresh` tells the voice that it has not been consumed yet. Inside a queued
// note-on the same record travels without the `fresh` flag.
struct VoiceStackInfo
{
    int32_t index = 0;            // 0..8
    int32_t size = 1;             // 1..9
    bool stacked = false;
    int32_t groupId = 0;          // 0 = none
    SynthVoice* leader = nullptr; // first voice of the stack; null for the first voice itself
    bool fresh = false;
};

// The leader's note-start state that a follower copies so that a stack moves as one.
struct LeaderSnapshot
{
    bool valid = false;
    double startFrequency = 0.0;
    bool continuing = false;
    bool envelopesRestarted = true;
    double randomPhase = 0.0;
    SynthVoice* leaderVoice = nullptr; // only for a note-on that is applied without delay
};

struct VoiceEvent
{
    enum Type : int32_t
    {
        noteOn = 0,
        release = 1,
        legatoChange = 2
    };

    int64_t time = 0; // voice clock sample at which the event applies
    int32_t type = noteOn;
    int32_t note = 0;
    float velocity = 0.0f;
    VoiceStackInfo stackInfo;
    LeaderSnapshot leaderSnapshot;
    bool retrigger = false;
    bool glide = false;
    bool legato = false;
    int32_t legatoMark = -1; // -1 none, 1 held legato note, 0 other
};

// A fixed ring of timed events in the voice's own sample clock. The voice owns
// the policy (what a full queue does, what applying means); this only keeps order.
struct VoiceEventQueue
{
    static constexpr int capacity = 64;
    static_assert ((capacity & (capacity - 1)) == 0, "the ring wraps by mask");

    std::array<VoiceEvent, capacity> events {};
    int32_t head = 0;
    int32_t count = 0;
    int64_t clock = 0;             // samples the voice has run through
    int64_t pendingStartDelay = 0; // start delay of the last note-on, in samples
    bool startingNote = false;     // a start is being processed
    LeaderSnapshot leaderSnapshot; // of the note-on being applied

    bool empty() const noexcept { return count <= 0; }
    bool full() const noexcept { return count >= capacity; }

    // i = 0 is the oldest queued event.
    VoiceEvent& at (int i) noexcept { return events[(size_t) ((head + i) & (capacity - 1))]; }
    const VoiceEvent& at (int i) const noexcept { return events[(size_t) ((head + i) & (capacity - 1))]; }

    VoiceEvent& front() noexcept { return at (0); }
    VoiceEvent& back() noexcept { return at (count - 1); }

    // Appends at the end; the caller makes room first. Times never decrease along the queue.
    void append (VoiceEvent event) noexcept
    {
        if (count > 0 && event.time < back().time)
            event.time = back().time;

        events[(size_t) ((head + count) & (capacity - 1))] = event;
        ++count;
    }

    VoiceEvent popFront() noexcept
    {
        auto event = front();
        head = (head + 1) & (capacity - 1);
        --count;
        return event;
    }

    void clear() noexcept
    {
        head = 0;
        count = 0;
    }

    bool hasNoteOn() const noexcept
    {
        for (int i = 0; i < count; ++i)
            if (at (i).type == VoiceEvent::noteOn)
                return true;

        return false;
    }

    // Events queued for later than `time` move to it (a new note-on never overtakes them).
    void pullForwardTo (int64_t time) noexcept
    {
        for (int i = 0; i < count; ++i)
            if (at (i).time > time)
                at (i).time = time;
    }
};
