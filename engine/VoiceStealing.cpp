// Which sounding voice a new note takes when none is free. Both rules keep their
// candidates in fixed arrays on the stack: stealing happens on the audio thread.

#include "engine/voice/SynthVoice.h"
#include "engine/VantrelSynthesiser.h"

#include <array>

namespace
{
// The framework's order of preference over candidates listed in voice order:
// the oldest voice already playing the note, else the oldest released, key-up,
// then unprotected voice; the lowest and highest held notes only when unavoidable,
// the highest first.
template <typename Voice, size_t capacity>
Voice* chooseVictim (std::array<Voice*, capacity>& candidates, int count, int midiNoteNumber)
{
    if (count <= 0)
        return nullptr;

    Voice* low = nullptr; // lowest held note
    Voice* top = nullptr; // highest held note

    for (int i = 0; i < count; ++i)
    {
        auto* voice = candidates[(size_t) i];
        if (voice->isPlayingButReleased())
            continue;

        const int note = voice->getCurrentlyPlayingNote();
        if (low == nullptr || note < low->getCurrentlyPlayingNote())
            low = voice;
        if (top == nullptr || note > top->getCurrentlyPlayingNote())
            top = voice;
    }

    if (top == low)
        top = nullptr;

    // Oldest first. An insertion sort: stable, and std::stable_sort may take a buffer from the heap.
    for (int i = 1; i < count; ++i)
    {
        auto* voice = candidates[(size_t) i];
        int j = i;
        for (; j > 0 && voice->wasStartedBefore (*candidates[(size_t) j - 1]); --j)
            candidates[(size_t) j] = candidates[(size_t) j - 1];
        candidates[(size_t) j] = voice;
    }

    const auto first = [&] (auto&& accept) -> Voice*
    {
        for (int i = 0; i < count; ++i)
            if (accept (candidates[(size_t) i]))
                return candidates[(size_t) i];
        return nullptr;
    };

    const auto unprotected = [&] (const Voice* v) { return v != low && v != top; };

    if (auto* v = first ([&] (const Voice* c) { return c->getCurrentlyPlayingNote() == midiNoteNumber; }))
        return v;
    if (auto* v = first ([&] (const Voice* c) { return unprotected (c) && c->isPlayingButReleased(); }))
        return v;
    if (auto* v = first ([&] (const Voice* c) { return unprotected (c) && ! c->isKeyDown(); }))
        return v;
    if (auto* v = first ([&] (const Voice* c) { return unprotected (c); }))
        return v;

    return top != nullptr ? top : low;
}
} // namespace

juce::SynthesiserVoice* VantrelSynthesiser::findVoiceToSteal (juce::SynthesiserSound* sound, int, int midiNoteNumber) const
{
    constexpr size_t maxCandidates = 128;
    std::array<juce::SynthesiserVoice*, maxCandidates> candidates {};
    int count = 0;

    for (auto* voice : voices)
        if (count < (int) maxCandidates && voice->canPlaySound (sound))
            candidates[(size_t) count++] = voice;

    return chooseVictim (candidates, count, midiNoteNumber);
}

SynthVoice* VantrelSynthesiser::findVoiceGroupToSteal (SynthVoice* const* listed, int numListed, int midiNoteNumber) const
{
    std::array<SynthVoice*, maxStealCandidates> candidates {};
    std::array<int32_t, maxStealCandidates> groups {};
    int count = 0;

    const auto isListed = [&] (const SynthVoice* voice)
    {
        for (int i = 0; i < numListed; ++i)
            if (listed[i] == voice)
                return true;
        return false;
    };

    for (auto* v : voices)
    {
        if (count >= maxStealCandidates)
            break;

        auto* voice = dynamic_cast<SynthVoice*> (v);
        if (voice == nullptr || ! voice->isVoiceActive() || isListed (voice))
            continue;

        // One candidate per stack: stealing it takes the whole stack.
        const auto group = voice->effectiveGroupId();
        bool groupTaken = false;
        for (int i = 0; i < count && group != 0 && ! groupTaken; ++i)
            groupTaken = groups[(size_t) i] == group;
        if (groupTaken)
            continue;

        groups[(size_t) count] = group;
        candidates[(size_t) count++] = voice;
    }

    return chooseVictim (candidates, count, midiNoteNumber);
}
