#include "VantrelSynthesiser.h"

#include <algorithm>
#include <array>

juce::SynthesiserVoice* VantrelSynthesiser::findVoiceToSteal (juce::SynthesiserSound* sound, int, int midiNoteNumber) const
{
    constexpr int maxCandidates = 128;
    std::array<juce::SynthesiserVoice*, maxCandidates> candidates {};
    int count = 0;

    juce::SynthesiserVoice* low = nullptr; // lowest held note: stolen only when unavoidable
    juce::SynthesiserVoice* top = nullptr; // highest held note

    for (auto* voice : voices)
    {
        if (count >= maxCandidates || ! voice->canPlaySound (sound))
            continue;

        candidates[(size_t) count++] = voice;

        if (! voice->isPlayingButReleased())
        {
            const int note = voice->getCurrentlyPlayingNote();
            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice;
            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice;
        }
    }

    if (count == 0)
        return nullptr;

    std::sort (candidates.begin(), candidates.begin() + count,
               [] (const juce::SynthesiserVoice* a, const juce::SynthesiserVoice* b) { return a->wasStartedBefore (*b); });

    if (top == low)
        top = nullptr;

    const auto first = [&] (auto&& accept) -> juce::SynthesiserVoice*
    {
        for (int i = 0; i < count; ++i)
            if (accept (candidates[(size_t) i]))
                return candidates[(size_t) i];
        return nullptr;
    };

    const auto unprotected = [&] (const juce::SynthesiserVoice* v) { return v != low && v != top; };

    if (auto* v = first ([&] (auto* c) { return c->getCurrentlyPlayingNote() == midiNoteNumber; }))
        return v;
    if (auto* v = first ([&] (auto* c) { return unprotected (c) && c->isPlayingButReleased(); }))
        return v;
    if (auto* v = first ([&] (auto* c) { return unprotected (c) && ! c->isKeyDown(); }))
        return v;
    if (auto* v = first ([&] (auto* c) { return unprotected (c); }))
        return v;

    return top != nullptr ? top : low;
}
