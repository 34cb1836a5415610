// The per-note initialisation of a voice: does the new note continue the sound
// the voice is still making (a glide into a sounding voice) or start afresh, and
// the frequency, glide start, phases, envelopes, LFOs and staggered start that
// follow from that. Followers of a stack copy their leader so the stack moves
// as one.

#include "engine/voice/NoteStartHash.h"
#include "engine/voice/SynthVoice.h"

#include <algorithm>
#include <cmath>

namespace
{
// A full-velocity note plays at 0.75 (-2.5 dB): room for three oscillators, their unison
// and the shapers to stack over one voice's level. The master volume's +2.1 dB make-up
// brings a lone full-velocity note back to 0.75 x 1.2735 = 0.955 (-0.4 dB) at 0 dB.
constexpr double velocityHeadroom = 0.75;
// An envelope that is not idle and above this level counts as still sounding, which decides
// whether a glide continues the old note and whether shaper and delay states are cleared.
constexpr double audibleEnvelopeLevel = 0.001;
constexpr double twoPow24 = 16777216.0;

// Equal-tempered pitch with note 93 at 440 Hz: note 81 gives 220 Hz and note 105 gives 880 Hz.
double noteFrequency (int note) noexcept
{
    return 440.0 * std::exp2 ((note - 93) / 12.0);
}
} // namespace

void SynthVoice::beginNote (int note, float velocity)
{
    const double fs = getSampleRate();

    currentNote = note;
    velocityGain = velocity * velocityHeadroom;

    // Stack info is read once: a fresh copy is taken and the flag cleared, so a later note without
    // new stack info starts from a default VoiceStackInfo.
    VoiceStackInfo info;
    if (stackInfo.fresh)
        info = stackInfo;
    stackInfo.fresh = false;

    // Index is kept in 0..maxStackSize-1 and size in 1..maxStackSize; only followers (index 1 and
    // up) keep a leader pointer.
    stackIndex = std::clamp (info.index, 0, maxStackSize - 1);
    voiceStackSize = std::clamp (info.size, 1, maxStackSize);
    stackedVoice = info.stacked;
    stackGroupId = info.groupId;
    stackLeader = stackIndex >= 1 ? info.leader : nullptr;

    // A stacked voice never runs oscillator unison: the stack is the unison.
    for (auto& o : oscillators)
        o.settings.unisonActive = o.settings.uni_enable && ! stackedVoice && ! o.settings.uni_bypass;

    const auto& osc1 = oscillators[0].settings;
    stackGainTarget = stackGain (stackIndex, voiceStackSize, osc1.uni_enable, osc1.uni_volume, osc1.uni_invert);
    // The smoothed gain jumps to its target so the note starts at its stack level without a ramp.
    stackGainSmoothed = stackGainTarget;
    for (int i = 0; i < numOscillators; ++i)
        unisonBypassLevel[(size_t) i] = oscillators[(size_t) i].settings.uni_bypass ? 1.0 : 0.0;

    stackDetuneSemitones = stackDetune (osc1, stackIndex, voiceStackSize, settings.uni_last);
    voiceRate = fs;
    eqRefreshCountdown = 0;

    targetFrequency = noteFrequency (note);

    // Survey what the voice is still doing.
    bool sounding = false;
    // Held means some envelope is active and neither in release nor about to enter it.
    bool held = false;
    for (const auto& e : envelopes)
    {
        if (! e.isIdle() && e.output > audibleEnvelopeLevel)
            sounding = true;
        if (! e.isIdle() && e.state != VoiceEnvelope::release && ! e.releasePending && ! e.releaseAfterDecay)
            held = true;
    }

    // Read before the tail counters are cleared below.
    const bool outputTailRunning = tail.outputTail > 0;
    tail.silentSamples = 0;
    tail.fadeSamplesLeft = 0;

    // Glide start: the leader's, else (poly) the previous note's, else (mono) where this voice is.
    const auto snapshot = events.leaderSnapshot;
    // A leader's snapshot wins; in poly mode without a shared last frequency the start is 0, which
    // rules out a glide.
    double start = currentFrequency;
    if (snapshot.valid)
        start = snapshot.startFrequency;
    else if (settings.polyMode)
        start = sharedLastNoteFrequency != nullptr ? *sharedLastNoteFrequency : 0.0;

    glideStartFrequency = start;
    bool continuing = false;

    // Only a glide can continue the sound, and only when some envelope is still audible.
    if (settings.glideEnabled && start > 0.0)
    {
        currentFrequency = start;
        gliding = true;
        continuing = sounding;
    }
    else
    {
        currentFrequency = targetFrequency;
        gliding = false;
    }

    if (snapshot.valid)
        continuing = continuing && snapshot.continuing;

    continuingNote = continuing;

    // Poly notes always reset the chorus; equaliser states survive while the output tail still
    // runs.
    if (! continuing || settings.polyMode)
    {
        resetChorusUnits();
        if (! outputTailRunning)
            clearEqStates();
        joinSharedChorusLfo();
    }

    // Only the first voice of a stack records the note, so followers do not overwrite it.
    if (sharedLastNoteFrequency != nullptr && stackIndex == 0)
        *sharedLastNoteFrequency = targetFrequency;
    if (! settings.keepEqReference)
        eqReferenceFrequency = currentFrequency;

    // Envelopes restart unless the note continues a held sound; a leader that restarted forces its
    // followers to restart as well.
    bool restart = ! (continuing && held);
    if (snapshot.valid && snapshot.envelopesRestarted)
        restart = true;
    envelopesRestarted = restart;

    // A continuing note keeps its random phase; a follower takes its leader's so the stack shares
    // one starting phase.
    if (! continuing)
    {
        if (snapshot.valid)
        {
            randomPhase = snapshot.randomPhase;
        }
        else
        {
            phaseSeed = lcgNext (phaseSeed);
            randomPhase = (double) (phaseSeed >> 8) / twoPow24;
        }
    }

    if (restart)
    {
        for (int i = 0; i < numOscillators; ++i)
        {
            // Settings are applied before start so each envelope begins with the current times and
            // levels.
            applyEnvelopeSettings (envelopeSettings[(size_t) i], envelopes[(size_t) i]);
            envelopes[(size_t) i].start ((float) fs);
        }

        pitchEnvelope.start();
        hooverTrackLevel = settings.kt_hoover ? 1.0 : 0.0;
        kickTrackLevel = settings.kt_kick ? 1.0 : 0.0;

        // Worked out once and shared by the LFO set-up of all oscillators.
        const double keyRatio = computeKeyRatio();
        for (int i = 0; i < numOscillators; ++i)
        {
            auto& o = oscillators[(size_t) i];
            o.prepareLfos (i, fs, hostTempo, keyRatio);
            for (int k = 0; k < 2; ++k)
                VoiceLfo::restart (o.lfo[(size_t) k], o.lfoParameters[(size_t) k], o.lfoSpan[(size_t) k], settings.lforetrig);
            VoiceLfo::updateRateFactors (o.lfo[0], o.lfo[1], o.settings);
        }
    }

    // Followers started together with their leader modulate exactly alike.
    if (snapshot.leaderVoice != nullptr && snapshot.leaderVoice != this)
        for (int i = 0; i < numOscillators; ++i)
            oscillators[(size_t) i].lfo = snapshot.leaderVoice->oscillators[(size_t) i].lfo;
    // Counted after any copy from the leader, so the copied LFO values are seen too.
    ++lfoWrites; // the next span checks its LFOs afresh

    if (restart)
        setupStaggeredStart (sounding);

    // On a fresh note every ramp jumps to its target instead of gliding from the last note's
    // value.
    if (! continuing)
    {
        mix.clear();
        fmState.clearForNote();
        smoothedFmMix = settings.fm_mix;

        for (int i = 0; i < numOscillators; ++i)
        {
            auto& o = oscillators[(size_t) i];
            o.fmDepth = fmDepthTarget (i);
            o.detVoicesRamp = o.settings.detvoices ? 1.0f : 0.0f;
            o.digLevel = o.settings.digOn ? 1.0f : 0.0f;
            setDigGainsToTarget (o);
            o.evenRamp = o.settings.fmPostEqEven ? 1.0f : 0.0f;
        }
    }

    // Shaper states and the pre-clip level reset only when nothing is audible and no tail runs, so
    // a sounding voice does not click.
    if (! sounding && ! outputTailRunning)
    {
        for (auto& o : oscillators)
        {
            o.waveState[OscillatorUnit::mainPass].clearShaperStates();
            o.waveState[OscillatorUnit::secondPass].clearShaperStates();
        }

        settings.preClipGainCurrent = settings.preclip_gain;
        settings.magmaPostDcLevel = settings.magma && settings.magma_postdc ? 1.0f : 0.0f;
    }

    smoothedBendSemitones = pitchBendSemitones;

    startEqBands (! sounding && ! outputTailRunning);

    startOscillators (note, continuing);

    // The delay lines clear only when the voice is silent and the "fm_last" tail has run out.
    if (settings.fm_last && ! sounding && ! outputTailRunning && tail.fmLastTail < 1)
    {
        clearDelayLines();
        tail.fmLastTail = 0;
    }
}

void SynthVoice::startOscillators (int note, bool continuing) noexcept
{
    const double fs = getSampleRate();
    const auto& osc1 = oscillators[0].settings;
    // Followers get a start phase by their stack index; the first voice gets 0.
    const double stackStartPhase = stackIndex >= 1 ? unisonStartPhase (osc1, stackIndex) : 0.0;

    for (int o = 0; o < numOscillators; ++o)
    {
        auto& unit = oscillators[(size_t) o];
        const auto& s = unit.settings;
        // Oscillators with keepPhase skip the noise reseed and start from the note's random phase;
        // others restart at phase 0 plus offsets.
        const bool retrig = ! s.keepPhase;
        const auto oscIndex = (uint32_t) o;

        if (! continuing)
        {
            unit.waveState[OscillatorUnit::mainPass].clear();
            unit.waveState[OscillatorUnit::secondPass].clear();
            for (auto& filters : unit.unison.segmentFilters)
                for (auto& f : filters)
                    f.reset();

            if (retrig)
            {
                // The seed mixes stack index, oscillator and note, so the same note on the same
                // voice slot always gives the same noise.
                const uint32_t seed = lcgNext (driftHash ((uint32_t) stackIndex, oscIndex, (uint32_t) note));
                unit.noise.state = seed;
                unit.noise.value = lcgValue (seed);
            }
        }

        // Redesigned and cleared on every note, continuing or not, to follow the current cutoff
        // and sample rate.
        unit.fmLowpass.design (s.fmlp, fs);
        for (auto& w : unit.waveState)
        {
            w.lowpass.clear();
            w.noiseLowpass.clear();
        }

        unit.unison.updateFrequencies (s, targetFrequency, fs, stackIndex, voiceStackSize);

        // Phases are set only on a fresh note; a continuing glide keeps them running.
        if (! continuing)
        {
            const double r = retrig ? 0.0 : randomPhase;
            const double tune = s.fine / 100.0 + s.coarse;
            // The stack offset scales with the oscillator's pitch ratio: coarse 12 with fine 0
            // gives 2 times stackStartPhase.
            const double stackOffset = stackStartPhase != 0.0 ? std::exp2 (tune / 12.0) * stackStartPhase : 0.0;
            const double phaseAmount = s.truephase ? 0.0 : std::clamp (s.phase, 0.0, 1.0);

            auto& ph = unit.unison.phases;

            for (int j = 0; j < maxUnisonVoices; ++j)
            {
                const auto at = (size_t) unisonSlot (j);
                const double a = j >= 1 && s.unisonActive ? unisonStartPhase (s, j) : 0.0;
                // Slot 0 hashes with the stack index so the voices of a stack get different noise
                // seeds.
                const auto u = (uint32_t) (j >= 1 ? j : stackIndex);

                // frac wraps the sum into 0..1, for example 0.7 plus 0.5 gives 0.2.
                ph.phase[at] = frac (r + stackOffset + a);
                ph.noisePhase[at] = ph.phase[at];
                ph.noiseCounter[at] = 0;
                if (retrig)
                    ph.noiseSeed[at] = lcgNext (hashInt ((uint32_t) note, oscIndex, u, 0));

                for (int k = 0; k < numDetuneVoices; ++k)
                {
                    const auto c = (size_t) detuneSlot (j, k);
                    const double d = detuneSpreadWeights.offsets[(size_t) k] * s.det / 100.0;
                    // Each detune copy's offset uses its own detune added to the tune, so copies
                    // keep their phase relation to the main voice.
                    const double copyOffset = stackStartPhase != 0.0 ? std::exp2 ((d + tune) / 12.0) * stackStartPhase : 0.0;
                    const double copyPhase = detuneStartPhase (k, phaseAmount, s.detvoices);

                    ph.phase[c] = frac (r + copyOffset + a + copyPhase);
                    ph.noisePhase[c] = ph.phase[c];
                    ph.noiseCounter[c] = 0;
                    if (retrig)
                        ph.noiseSeed[c] = lcgNext (hashInt ((uint32_t) note, oscIndex, u, (uint32_t) k + 1u));
                }
            }
        }

        // The step starts at pitch-bend-adjusted voice 0's step, and currentPhaseStep mirrors it
        // for the chain's comb delay.
        unit.unison.phases.currentStep[0] = pitchBendRatio * unit.unison.phases.step[0];
        unit.currentPhaseStep = unit.unison.phases.currentStep[0];
    }
}
