#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

#include "engine/voice/VoiceBlockStart.h"
#include "engine/voice/VoiceEvent.h"

class SynthVoice;

// The framework's synthesiser with two changes: in "Poly" a note may start a stack
// of up to nine voices that play it together (stealing then takes whole stacks),
// and the pitch wheel moves every voice whatever its channel. Every voice it starts
// gets its place in the stack written just before the start.
class VantrelSynthesiser : public juce::Synthesiser
{
public:
    // Stealing candidates looked at per stacked note-on; one per stack, so 64 covers
    // every stack the 128 voices can hold (at least two voices each).
    static constexpr int maxStealCandidates = 64;

    VantrelSynthesiser();
    ~VantrelSynthesiser() override;

    // The framework's addVoice; a voice of our class is given the block record.
    juce::SynthesiserVoice* addVoice (juce::SynthesiserVoice* newVoice);

    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;
    void handlePitchWheel (int midiChannel, int wheelValue) override;

    // The next stack group id; shared with the Mono/Legato stack. Never 0, which
    // means "no group"; the counter wraps in unsigned arithmetic.
    int32_t nextGroupId() noexcept;

    // The voice whose stack a stacked note-on takes next: one candidate per group,
    // the oldest first, the lowest and highest held notes protected. Voices in
    // `listed` are already taken by the note and are never chosen.
    SynthVoice* findVoiceGroupToSteal (SynthVoice* const* listed, int numListed, int midiNoteNumber) const;

    // Written by the processor between blocks.
    bool stackingEnabled = false; // "uni_post": copied into an unstacked voice's stack info
    int stackSize = 1;            // voices per note in "Poly", 1..9

    uint32_t stackGroupCounter = 0; // the last group id given out

    // The block's start values, filled by the processor; every listed voice of our
    // class copies it when the block first uses the voice. Renders count its samples.
    VoiceBlockStart blockStart;
    // Every voice takes the record at the block's start instead of when the block
    // first uses it: tests render both ways and compare.
    bool blockStartToEveryVoice = false;

    // Listed voices from `firstStackVoice` on take notes only while notes are stacked.
    // Writes them only when the switch or the list changed since the last call.
    void enableStackVoices (bool enabled, int firstStackVoice) noexcept;

    // The first maxListedVoices voices as our voice class (nullptr for others and
    // for missing ones), taken under the lock once: the processor's loops over
    // every voice use this list instead of fetching each voice under the lock.
    // A voice seen before is not cast again. The list stays valid until the next call.
    static constexpr int maxListedVoices = 128;
    using VoiceList = std::array<SynthVoice*, maxListedVoices>;
    const VoiceList& listVoices() noexcept;

protected:
    // The framework's loop over the voices, with ours (exactly our class: a derived
    // class may render differently) rendered without the virtual call.
    void renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples) override;
    using juce::Synthesiser::renderVoices;

    // The framework's stealing rule without its heap use (its list is freed and
    // rebuilt on every steal): oldest note of the same pitch, else the oldest
    // released, key-up, then unprotected voice, the lowest and highest held notes last.
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound*, int midiChannel, int midiNoteNumber) const override;

private:
    std::array<juce::SynthesiserVoice*, maxListedVoices> listedFrom {};
    int listedCount = 0;
    VoiceList listedVoices {};
    // The render loop's own list: a voice of exactly our class, else nullptr.
    std::array<juce::SynthesiserVoice*, maxListedVoices> exactFrom {};
    VoiceList exactVoices {};
    // One bit per listed voice: it rests (see renderVoices); the voice clears it when woken.
    static constexpr int restingWords = maxListedVoices / 64;
    static_assert (maxListedVoices % 64 == 0, "whole words of resting bits");
    std::array<uint64_t, restingWords> resting {};
    int64_t restClock = 0; // samples of every render so far: resting voices count from it
    int exactCount = -1;
    uint32_t listVersion = 0; // counts the changes of the list
    struct
    {
        uint32_t listVersion = 0;
        int enabled = -1, firstVoice = -1; // -1: never written
    } stackVoicesWritten;

    void startStack (juce::SynthesiserSound* sound, int midiChannel, int midiNoteNumber, float velocity, int size);
};
