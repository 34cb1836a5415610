#include "engine/VantrelSynthesiser.h"
#include "engine/voice/SynthVoice.h"

#include <algorithm>
#include <array>
#include <typeinfo>

VantrelSynthesiser::VantrelSynthesiser()
{
    // Every MIDI event splits the render at its own sample: a note or a bend lands
    // where the host put it, not up to 31 samples early as the framework's default allows.
    setMinimumRenderingSubdivisionSize (1, true);
}

VantrelSynthesiser::~VantrelSynthesiser() = default;

juce::SynthesiserVoice* VantrelSynthesiser::addVoice (juce::SynthesiserVoice* newVoice)
{
    if (auto* ours = dynamic_cast<SynthVoice*> (newVoice))
        ours->setBlockStartRecord (&blockStart);

    // The new voice may take a removed one's place at its very address, where the render
    // loop's check of the pointers would let it inherit that voice's rest: look again.
    const juce::ScopedLock sl (lock);
    exactCount = -1;
    return juce::Synthesiser::addVoice (newVoice);
}

void VantrelSynthesiser::renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (numSamples <= 0)
    {
        // Nothing renders or counts; a derived voice still sees the call.
        for (auto* voice : voices)
            voice->renderNextBlock (buffer, startSample, numSamples);
        return;
    }

    // Which voices are exactly ours, looked up again only when the voices changed:
    // nearly always one comparison of the pointers.
    const int count = voices.size();
    const int cached = std::min (count, maxListedVoices);
    if (cached != exactCount || ! std::equal (voices.begin(), voices.begin() + cached, exactFrom.begin()))
    {
        // A voice's place may have changed: every voice is looked at afresh. Voices
        // that left were deleted; only the ones still listed hold a mark of ours, and
        // they count what they rested through before the loop asks them again.
        resting.fill (0);
        exactCount = cached;
        for (int i = 0; i < maxListedVoices; ++i)
        {
            auto* voice = i < cached ? voices.getUnchecked (i) : nullptr;
            exactFrom[(size_t) i] = voice;
            exactVoices[(size_t) i] = voice != nullptr && typeid (*voice) == typeid (SynthVoice)
                                          ? static_cast<SynthVoice*> (voice)
                                          : nullptr;
            if (auto* ours = exactVoices[(size_t) i])
                ours->wake();
        }
    }
    restClock += numSamples;

    // Most of the 128 voices are free nearly always. One of ours found free with
    // nothing queued rests until its next use wakes it; till then it only counts, as
    // its render would, and does so from restClock when it is read. The others render
    // in their order (resting voices add nothing to the buffer, and a render touches
    // no other voice).
    for (int w = 0; w < restingWords; ++w)
    {
        const int first = 64 * w;
        if (first >= cached)
            break;
        const uint64_t listed = cached - first >= 64 ? ~uint64_t { 0 } : (uint64_t { 1 } << (cached - first)) - 1;
        for (uint64_t awake = listed & ~resting[(size_t) w]; awake != 0; awake &= awake - 1)
        {
            const int i = first + __builtin_ctzll (awake);
            if (auto* ours = exactVoices[(size_t) i])
            {
                if (ours->renderOrCount (buffer, startSample, numSamples))
                    ours->markResting (&resting[(size_t) w], awake & (~awake + 1), &restClock);
            }
            else
            {
                voices.getUnchecked (i)->renderNextBlock (buffer, startSample, numSamples);
            }
        }
    }
    for (int i = cached; i < count; ++i)
    {
        auto* voice = voices.getUnchecked (i);
        if (typeid (*voice) == typeid (SynthVoice))
            static_cast<SynthVoice*> (voice)->renderOrCount (buffer, startSample, numSamples);
        else
            voice->renderNextBlock (buffer, startSample, numSamples);
    }

    // After the voices: a note started between two renders joins at the samples before it.
    blockStart.samplesRendered += numSamples;
}

int32_t VantrelSynthesiser::nextGroupId() noexcept
{
    ++stackGroupCounter;
    if (stackGroupCounter == 0)
        stackGroupCounter = 1;

    // Two's-complement view of the unsigned counter: ids only need to be distinct and non-zero.
    return static_cast<int32_t> (stackGroupCounter);
}

const VantrelSynthesiser::VoiceList& VantrelSynthesiser::listVoices() noexcept
{
    const juce::ScopedLock sl (lock);
    const int count = std::min (voices.size(), maxListedVoices);

    // Nearly always the voices of the last call: one comparison of the pointers.
    if (count == listedCount && std::equal (voices.begin(), voices.begin() + count, listedFrom.begin()))
        return listedVoices;

    listedCount = count;
    ++listVersion;
    for (int i = 0; i < maxListedVoices; ++i)
    {
        auto* voice = i < count ? voices.getUnchecked (i) : nullptr;
        if (voice != listedFrom[(size_t) i])
        {
            listedFrom[(size_t) i] = voice;
            listedVoices[(size_t) i] = dynamic_cast<SynthVoice*> (voice);
            if (auto* ours = listedVoices[(size_t) i])
                ours->setBlockStartRecord (&blockStart);
        }
    }
    return listedVoices;
}

void VantrelSynthesiser::enableStackVoices (bool enabled, int firstStackVoice) noexcept
{
    auto& last = stackVoicesWritten;
    if (last.enabled == (int) enabled && last.firstVoice == firstStackVoice && last.listVersion == listVersion)
        return;

    last = { listVersion, (int) enabled, firstStackVoice };
    for (int i = std::max (firstStackVoice, 0); i < maxListedVoices; ++i)
        if (auto* voice = listedVoices[(size_t) i])
            voice->voiceEnabled = enabled;
}

void VantrelSynthesiser::handlePitchWheel (int, int wheelValue)
{
    const juce::ScopedLock sl (lock);

    for (auto* voice : voices)
        voice->pitchWheelMoved (wheelValue);
}

void VantrelSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const juce::ScopedLock sl (lock);

    for (auto* sound : sounds)
    {
        if (! sound->appliesToNote (midiNoteNumber) || ! sound->appliesToChannel (midiChannel))
            continue;

        // A note still ringing (pedal or tail) is released before it is struck again.
        for (auto* voice : voices)
            if (voice->getCurrentlyPlayingNote() == midiNoteNumber && voice->isPlayingChannel (midiChannel))
                stopVoice (voice, 1.0f, true);

        const int size = stackSize;

        if (size <= 1)
        {
            auto* voice = findFreeVoice (sound, midiChannel, midiNoteNumber, isNoteStealingEnabled());

            if (auto* synthVoice = dynamic_cast<SynthVoice*> (voice))
            {
                VoiceStackInfo info;
                info.stacked = stackingEnabled;
                synthVoice->setStackInfo (info);
            }

            startVoice (voice, sound, midiChannel, midiNoteNumber, velocity);
        }
        else
        {
            startStack (sound, midiChannel, midiNoteNumber, velocity, std::min (size, maxStackSize));
        }
    }
}

void VantrelSynthesiser::startStack (juce::SynthesiserSound* sound, int midiChannel, int midiNoteNumber, float velocity, int size)
{
    std::array<SynthVoice*, maxStackSize> listed {};
    int count = 0;

    // Free voices first, in voice order. Voices 8 and up are enabled exactly while notes stack.
    for (auto* v : voices)
    {
        if (count >= size)
            break;

        if (auto* voice = dynamic_cast<SynthVoice*> (v); voice != nullptr && ! voice->isVoiceActive())
            listed[(size_t) count++] = voice;
    }

    // Then whole stacks: the victim's group joins the note; members beyond the stack size are released.
    while (count < size)
    {
        auto* victim = findVoiceGroupToSteal (listed.data(), count, midiNoteNumber);
        if (victim == nullptr)
            break;

        const auto group = victim->effectiveGroupId();

        for (auto* v : voices)
        {
            auto* voice = dynamic_cast<SynthVoice*> (v);
            if (voice == nullptr || ! voice->isVoiceActive())
                continue;
            if (std::find (listed.begin(), listed.begin() + count, voice) != listed.begin() + count)
                continue;
            if (voice != victim && (group == 0 || voice->effectiveGroupId() != group))
                continue;

            if (count < size)
            {
                listed[(size_t) count++] = voice;
            }
            else if (! voice->isPlayingButReleased())
            {
                voice->setKeyDown (false);
                voice->setSustainPedalDown (false);
                voice->setSostenutoPedalDown (false);
                voice->stopNote (0.0f, true);
            }
        }
    }

    if (count == 0)
        return; // nothing could be taken: the note is dropped

    const auto group = nextGroupId();

    // The leader starts (and sets up its note) before each follower copies it.
    for (int j = 0; j < count; ++j)
    {
        VoiceStackInfo info;
        info.index = std::min (j, maxStackSize - 1);
        info.size = std::min (count, maxStackSize);
        info.stacked = true;
        info.groupId = group;
        info.leader = j >= 1 ? listed[0] : nullptr;
        listed[(size_t) j]->setStackInfo (info);

        startVoice (listed[(size_t) j], sound, midiChannel, midiNoteNumber, velocity);
    }
}
