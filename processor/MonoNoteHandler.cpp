// "Mono" and "Legato": one stack of voices (the first monoActiveVoices of the
// synthesiser) plays the last note held; the held notes are kept oldest first so
// that a release returns to the most recent note still down. The voices are
// started here directly, so the framework's note bookkeeping is not used in these
// modes. Each voice is fetched under the synthesiser's lock and used without it.

#include "PluginProcessor.h"

#include "../engine/voice/SynthVoice.h"

#include <algorithm>

namespace
{
constexpr int legatoMode = 2;
constexpr int allSoundOff = 120;
constexpr int allNotesOff = 123;

SynthVoice* synthVoiceAt (const juce::Synthesiser& synth, int index)
{
    return dynamic_cast<SynthVoice*> (synth.getVoice (index));
}
} // namespace

void QuillfenAudioProcessor::eraseHeldNote (int note) noexcept
{
    const size_t size = std::min (heldNotes.size(), heldVelocities.size());
    size_t kept = 0;

    for (size_t i = 0; i < size; ++i)
    {
        if (heldNotes[i] == note)
            continue;

        heldNotes[kept] = heldNotes[i];
        heldVelocities[kept] = heldVelocities[i];
        ++kept;
    }

    // Shrinking keeps the reserved room.
    heldNotes.resize (kept);
    heldVelocities.resize (kept);
}

void QuillfenAudioProcessor::handleMonoMidiEvent (const juce::MidiMessage& message, int mode, bool autoGlide)
{
    const int voiceCount = synth.getNumVoices();
    auto* leader = voiceCount > 0 ? synthVoiceAt (synth, 0) : nullptr;
    if (leader == nullptr)
        return;

    const auto stopStackFrom = [this, voiceCount] (int first)
    {
        const int end = std::min (voiceCount, monoActiveVoices);
        for (int i = first; i < end; ++i)
            if (auto* voice = synth.getVoice (i))
                voice->stopNote (0.0f, true);
    };

    const auto changeStackNote = [this, voiceCount] (int note, bool glide, int legatoMark)
    {
        const int end = std::min (voiceCount, monoActiveVoices);
        for (int i = 0; i < end; ++i)
            if (auto* voice = synthVoiceAt (synth, i))
                voice->queueLegatoNote (note, glide, legatoMark);
    };

    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (size < 1)
        return;

    const int status = data[0] & 0xf0;

    if (status == 0xb0 && size >= 3 && ((data[1] & 0x7f) == allNotesOff || (data[1] & 0x7f) == allSoundOff))
    {
        heldNotes.clear();
        heldVelocities.clear();
        stopStackFrom (0);
        monoNoteSounding = false;
        return;
    }

    if ((status != 0x80 && status != 0x90) || size < 3)
        return;

    // Data bytes are seven bits; stray high bits must not make a 129th held note.
    const int note = data[1] & 0x7f;
    const int velocityByte = data[2] & 0x7f;

    if (status == 0x90 && velocityByte > 0)
    {
        const float velocity = (float) velocityByte / 127.0f;
        const bool wasHeld = ! heldNotes.empty();

        eraseHeldNote (note);
        heldNotes.push_back (note);
        heldVelocities.push_back (velocity);

        // A glide needs a portamento time: without one a "Mono" note starts afresh
        // (new envelopes) instead of carrying on the sound of the note before.
        const bool glide = (autoGlide ? wasHeld : true) && leader->settings.portamento_time > 0.0;

        if (mode != legatoMode || ! wasHeld)
        {
            const int stack = monoStackSize <= 0 ? 1 : std::min ({ voiceCount, (int) maxStackSize, monoStackSize });
            stopStackFrom (stack);
            monoActiveVoices = stack;
            startMonoStack (note, velocity, glide, mode == legatoMode);
        }
        else
        {
            changeStackNote (note, glide, 1); // keeps the key-tracked equaliser on the first note
        }

        monoNoteSounding = true;
        return;
    }

    // Note-off, or a note-on with velocity 0.
    eraseHeldNote (note);

    if (heldNotes.empty())
    {
        stopStackFrom (0);
        monoNoteSounding = false;
    }
    else
    {
        // Back to the most recent note still held, gliding, without new envelopes.
        changeStackNote (heldNotes.back(), true, -1);
    }
}

void QuillfenAudioProcessor::startMonoStack (int note, float velocity, bool glide, bool legato)
{
    const int voiceCount = synth.getNumVoices();
    const int group = monoActiveVoices >= 2 ? synth.nextGroupId() : 0;
    auto* first = voiceCount > 0 ? synthVoiceAt (synth, 0) : nullptr;
    const int end = std::min (voiceCount, monoActiveVoices);

    int started = 0;
    for (int i = 0; i < end; ++i)
    {
        auto* voice = synthVoiceAt (synth, i);
        if (voice == nullptr)
            continue;

        VoiceStackInfo info;
        info.index = std::min (started, maxStackSize - 1);
        info.size = juce::jlimit (1, (int) maxStackSize, monoActiveVoices);
        info.stacked = monoStacking;
        info.groupId = group;
        info.leader = started >= 1 ? first : nullptr;
        voice->setStackInfo (info);

        voice->startNoteAt (note, velocity, true, glide, legato);
        ++started;
    }
}
