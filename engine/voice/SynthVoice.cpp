// The life of a note inside a voice: start (at once or after the unison start
// delay), legato pitch changes, release, freeing, pitch wheel and rate changes.

#include "engine/voice/SynthVoice.h"
#include "engine/SynthSound.h"

#include <cmath>

namespace
{
// Note 93 sounds at 440 Hz: the tuning sits two octaves below the usual one.
constexpr int referenceNote = 93;
constexpr double referenceHz = 440.0;

double noteFrequency (int note) noexcept
{
    // Note 105 gives 880 Hz and note 81 gives 220 Hz.
    return referenceHz * std::exp2 ((note - referenceNote) / 12.0);
}
} // namespace

SynthVoice::SynthVoice()
{
    // Gives the voice a positive rate before the host sets one. With no earlier rate, the event
    // rescaling in setCurrentPlaybackSampleRate is skipped.
    setCurrentPlaybackSampleRate (44100.0);

    // Like the INIT program: only oscillator 1 is heard.
    oscillators[1].settings.level = oscillators[2].settings.level = 0.0f;
    oscillators[1].settings.levelSquared = oscillators[2].settings.levelSquared = 0.0f;

    for (int i = 0; i < numOscillators; ++i)
    {
        applyEnvelopeSettings (envelopeSettings[(size_t) i], envelopes[(size_t) i]);
        // Each wave state of an oscillator is seeded with that oscillator's index.
        for (auto& w : oscillators[(size_t) i].waveState)
            w.seed (i);
    }

    // Shared tables are built here, off the audio thread.
    waveMeanTable();
    settings.clipShaper.dcTable = &DcCompensationTable::get();
    preClipShaper.apply (settings.clipShaper);
    registerEqStates();
}

SynthVoice::~SynthVoice() = default;

bool SynthVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return voiceEnabled && sound != nullptr;
}

void SynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int)
{
    startNoteAt (midiNoteNumber, velocity, false, false, false);
}

void SynthVoice::startNoteAt (int note, float velocity, bool retrigger, bool glideFlag, bool legato)
{
    // Called first, as in each host-facing entry point below that reads or changes the queue.
    catchUpWithBlock();
    note = juce::jlimit (0, 127, note);
    velocity = std::isfinite (velocity) ? juce::jlimit (0.0f, 1.0f, velocity) : 0.0f;

    VoiceStackInfo info;
    int64_t delay = 0;

    // A fresh stack record is used once. It is marked used both in the copy and in the voice, so a
    // second start without a new record gets a default VoiceStackInfo and no delay.
    if (stackInfo.fresh)
    {
        info = stackInfo;
        info.fresh = false;
        info.index = juce::jlimit (0, maxStackSize - 1, info.index);
        info.size = juce::jlimit (1, maxStackSize, info.size);
        stackInfo.fresh = false;

        const double fs = getSampleRate();
        const auto& osc1 = oscillators[0].settings;

        // Only stacked voices from index 1 wait. With 10 ms at 48 kHz, voice 2 waits llround (10 *
        // 2 * 0.001 * 48000) = 960 samples.
        if (info.stacked && info.index >= 1 && osc1.uni_delay && settings.uni_delaytime > 0.0f && fs > 0.0)
            delay = std::llround (settings.uni_delaytime * info.index * 0.001 * fs);
    }

    VoiceEvent event;
    event.type = VoiceEvent::noteOn;
    event.note = note;
    event.velocity = velocity;
    event.stackInfo = info;
    event.retrigger = retrigger;
    event.glide = glideFlag;
    event.legato = legato;
    event.legatoMark = -1;

    // A follower copies the leader's start state into the event, so a delayed start still sees the
    // leader's values as they are now. The leader pointer itself is passed only for an immediate
    // start.
    if (info.index >= 1 && info.leader != nullptr)
    {
        const auto& leader = *info.leader;
        auto& snapshot = event.leaderSnapshot;
        snapshot.valid = true;
        snapshot.startFrequency = leader.glideStartFrequency;
        snapshot.continuing = leader.continuingNote;
        snapshot.envelopesRestarted = leader.envelopesRestarted;
        snapshot.randomPhase = leader.randomPhase;
        snapshot.leaderVoice = delay < 1 ? info.leader : nullptr;
    }

    // While this is set, releaseNote does not free the voice, so a note-on being applied or queued
    // cannot be lost to a release it triggers.
    events.startingNote = true;

    // A delayed start keeps its delay in pendingStartDelay, so a later legato change or release is
    // delayed by the same amount.
    if (delay >= 1)
    {
        event.time = events.clock + delay;
        events.pullForwardTo (event.time);
        events.pendingStartDelay = delay;
        queueEvent (event);
    }
    else
    {
        // Every queued event is applied first, in order, so nothing older lands after this note.
        while (! events.empty())
            applyEvent (events.popFront());

        events.pendingStartDelay = 0;
        applyEvent (event);
    }

    events.startingNote = false;
}

void SynthVoice::queueEvent (const VoiceEvent& event)
{
    // Nothing is dropped: a full ring applies its oldest event early.
    if (events.full())
        applyEvent (events.popFront());

    events.append (event);
}

void SynthVoice::queueLegatoNote (int note, bool glideFlag, int legatoMark)
{
    VoiceEvent event;
    event.type = VoiceEvent::legatoChange;
    event.note = juce::jlimit (0, 127, note);
    event.glide = glideFlag;
    event.legatoMark = legatoMark;

    catchUpWithBlock();
    // With nothing waiting and no start delay, the change applies at once. Otherwise it joins the
    // queue behind the delayed start.
    if (events.empty() && events.pendingStartDelay <= 0)
    {
        applyEvent (event);
        return;
    }

    // A staggered voice changes pitch with its own delay.
    event.time = events.clock + events.pendingStartDelay;
    queueEvent (event);
}

void SynthVoice::stopNote (float, bool)
{
    catchUpWithBlock(); // a full queue may start a note here
    // Every release has a tail, whatever the framework asks for.
    const bool silent = ! anyEnvelopeActive() && ! tail.running();

    // The release is immediate when the queue is empty and the voice either has no start delay or
    // is already silent. Otherwise it is queued pendingStartDelay samples ahead.
    if (events.empty() && (events.pendingStartDelay <= 0 || silent))
    {
        releaseNote();
        return;
    }

    // A staggered voice is released as late as it started.
    VoiceEvent event;
    event.type = VoiceEvent::release;
    event.time = events.clock + events.pendingStartDelay;
    queueEvent (event);
}

void SynthVoice::applyEvent (const VoiceEvent& event)
{
    switch (event.type)
    {
        case VoiceEvent::release:
            releaseNote();
            break;

        case VoiceEvent::legatoChange:
        {
            settings.glideEnabled = event.glide;
            // A negative mark leaves keepEqReference as it was, 1 sets it, and any other value
            // clears it.
            if (event.legatoMark >= 0)
                settings.keepEqReference = event.legatoMark == 1;

            currentNote = event.note;
            targetFrequency = noteFrequency (event.note);

            // A glide needs a sounding pitch to start from. After resetAfterTail currentFrequency
            // is 0, so the note jumps to its target.
            if (event.glide && currentFrequency > 0.0)
            {
                gliding = true;
            }
            else
            {
                currentFrequency = targetFrequency;
                gliding = false;
            }

            if (! settings.keepEqReference)
                eqReferenceFrequency = currentFrequency;

            // Only the first voice of a stack records the last note frequency.
            if (sharedLastNoteFrequency != nullptr && stackIndex == 0)
                *sharedLastNoteFrequency = targetFrequency;
            break;
        }

        case VoiceEvent::noteOn:
        default:
        {
            // The record is stored with fresh set again, so a later startNoteAt without a new
            // record reads this one.
            stackInfo = event.stackInfo;
            stackInfo.fresh = true;
            events.leaderSnapshot = event.leaderSnapshot;

            if (event.retrigger)
            {
                settings.glideEnabled = event.glide;
                settings.keepEqReference = false;
                beginNote (event.note, event.velocity);

                if (event.legato)
                {
                    // "Legato" keeps the key-tracked equaliser on the note that started the phrase.
                    settings.keepEqReference = true;

                    // The reference is redesigned only when it actually changes, and only to a
                    // positive frequency.
                    if (targetFrequency > 0.0 && targetFrequency != eqReferenceFrequency)
                    {
                        eqReferenceFrequency = targetFrequency;
                        redesignAllEqBands();
                    }
                }
            }
            else
            {
                beginNote (event.note, event.velocity);
            }

            // The snapshot serves this start only.
            events.leaderSnapshot = LeaderSnapshot {};
            break;
        }
    }
}

void SynthVoice::releaseNote()
{
    const auto fs = (float) getSampleRate();
    for (auto& e : envelopes)
        e.requestRelease (fs);

    // The voice is freed only when it is silent, has no tail, is not in the middle of a start and
    // has no note-on waiting.
    if (! anyEnvelopeActive() && ! tail.running() && ! events.startingNote && ! hasPendingNoteOn())
        freeVoice();
}

int32_t SynthVoice::effectiveGroupId() const noexcept
{
    // The newest queued note-on decides the group, since it will replace the current note. With
    // none queued, the current group applies.
    for (int i = events.count - 1; i >= 0; --i)
        if (events.at (i).type == VoiceEvent::noteOn)
            return events.at (i).stackInfo.groupId;

    return stackGroupId;
}

void SynthVoice::freeVoice() noexcept
{
    clearCurrentNote();
    events.clear();
    resetAfterTail();
}

// A voice whose sound has ended: silent, no note, no pitch, no stagger. The queue
// is left alone, since a delayed note-on may still be waiting in it.
void SynthVoice::resetAfterTail() noexcept
{
    velocityGain = 0.0;
    currentNote = -1;
    currentFrequency = 0.0;
    clearOscillatorSteps();
    stagger.reset();
}

void SynthVoice::pitchWheelMoved (int newPitchWheelValue)
{
    catchUpWithBlock();
    // The bend is a fraction of pitchWheelCentre scaled to pitchBendRange semitones. A bend of 12
    // semitones gives a ratio of 2, and the centre gives 0 and a ratio of 1.
    pitchBendSemitones = (double) (newPitchWheelValue - pitchWheelCentre) / (double) pitchWheelCentre * pitchBendRange;
    pitchBendRatio = std::exp2 (pitchBendSemitones / 12.0);
}

void SynthVoice::controllerMoved (int, int) {}

void SynthVoice::takeBlockStart (const VoiceBlockStart& r) noexcept
{
    settleRest(); // the count restarts from the record's
    blockTaken = r.block;
    // When the record says every voice was already given the bend, the voice keeps its own bend
    // values.
    if (! r.bendGivenToEveryVoice)
    {
        pitchBendRange = r.pitchBendRange;
        pitchBendRatio = r.pitchBendRatio;
        pitchBendSemitones = r.pitchBendSemitones;
    }
    hostTempo = r.hostTempo;
    chorusKeytrackRate = r.chorusKeytrackRate;
    chorusLfoPhase = r.chorusLfoPhase;
    samplesThisBlock = r.samplesRendered;

    for (size_t k = 0; k < (size_t) numOscillators; ++k)
    {
        // A key-tracked chorus keeps the phase its own notes gave it.
        const auto& first = chorus[mixChorus][k];
        const bool ownPhase = first.enabled && (r.chorusKeytrackRate[k] > 0.0f || oscillators[k].settings.choruskt);
        const double phase = ownPhase ? first.lfoPhase : r.chorusLfoPhase[k];
        for (auto& set : chorus)
            set[k].lfoPhase = phase;
    }
}

void SynthVoice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (numSamples <= 0)
        return;

    catchUpWithBlock();

    // With nothing queued, the block is one span. The clock still advances, so times queued later
    // stay relative to it.
    if (events.empty())
    {
        samplesThisBlock += numSamples;
        events.clock += numSamples;
        // Most voices are free: their span would end before it starts.
        if (anyEnvelopeActive() || tail.running())
            renderSpan (buffer, startSample, numSamples);
        return;
    }

    int position = startSample;
    int remaining = numSamples;

    while (remaining > 0)
    {
        // Events due at or before the clock are applied, then the block is cut at the next event's
        // time. A note-on queued 100 samples ahead in a 256-sample block gives spans of 100 and
        // 156.
        while (! events.empty() && events.front().time <= events.clock)
            applyEvent (events.popFront());

        int piece = remaining;
        if (! events.empty())
            piece = (int) std::min<int64_t> (remaining, events.front().time - events.clock);

        samplesThisBlock += piece;
        events.clock += piece;
        renderSpan (buffer, position, piece);

        position += piece;
        remaining -= piece;
    }
}

void SynthVoice::setCurrentPlaybackSampleRate (double newRate)
{
    // NaN, infinite and negative rates are stored as 0.
    if (! std::isfinite (newRate) || newRate < 0.0)
        newRate = 0.0;

    const double oldRate = getSampleRate();
    juce::SynthesiserVoice::setCurrentPlaybackSampleRate (newRate);

    // Nothing is rescaled when either rate is 0 or the rate is unchanged.
    if (! (oldRate > 0.0 && newRate > 0.0) || oldRate == newRate)
        return;

    // Timed events keep their distance in seconds.
    const double r = newRate / oldRate;

    for (int i = 0; i < events.count; ++i)
    {
        auto& e = events.at (i);
        // Times are rescaled around the current clock: 480 samples ahead at 48 kHz become 960 at
        // 96 kHz.
        e.time = events.clock + std::llround ((double) (e.time - events.clock) * r);
    }

    events.pendingStartDelay = std::llround ((double) events.pendingStartDelay * r);
    stagger.rescale (r);
}

void SynthVoice::setupStaggeredStart (bool sounding) noexcept
{
    const double fs = getSampleRate();
    bool unisonAnywhere = false;
    for (const auto& o : oscillators)
        unisonAnywhere = unisonAnywhere || o.settings.unisonActive;

    // Staggering needs the first oscillator's delay switch and unison on some oscillator. 5 ms at
    // 48 kHz gives a gap of 240 samples between gates.
    const double gap = oscillators[0].settings.uni_delay && unisonAnywhere && fs > 0.0
                           ? settings.uni_delaytime * 0.001 * fs
                           : 0.0;
    stagger.setup (gap, sounding);
}

void SynthVoice::panic() noexcept
{
    // Stops everything at once with no release: the queue, the start delay, the stagger, the
    // envelopes and the tail are cleared before the voice is reset.
    events.clear();
    events.pendingStartDelay = 0;
    stagger.reset();

    for (auto& e : envelopes)
    {
        e.state = VoiceEnvelope::idle;
        e.output = 0.0f;
        e.level = 0.0;
        e.releasePending = false;
        e.releaseAfterDecay = false;
        e.sweepFalling = false;
        e.sweepLevel = 1.0;
    }

    if (settings.fm_last)
        clearDelayLines();

    tail.clear();
    clearCurrentNote();
    resetAfterTail();
}
