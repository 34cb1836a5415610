// Rendering one span of a voice: the per-span set-up, the voice-level steps of
// every sample (staggered start, LFOs, pitch envelope, envelopes, global
// equaliser, DC blocker, output) and the tails that keep a released voice alive
// until it frees itself. The oscillator chain of each sample is in
// SynthVoiceOscillatorChain.cpp.

#include "engine/support/SameBytes.h"
#include "engine/voice/SynthVoice.h"
#include "engine/voice/SynthVoiceRamps.h"
#include "engine/voice/SynthVoiceSpanSteps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
constexpr double keyReferenceHz = 65.40639132514966; // 440 * 2^-2.75: the key ratio is 1 here
constexpr double twoPi = 6.283185307179586;
constexpr double dcBlockerHz = 20.0;

double semitonesOf (double hz) noexcept { return 12.0 * std::log2 (hz); }

template <typename T>
bool sameBits (T a, T b) noexcept
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

// A rate the kept values were worked out at; a NaN rate matches none.
bool sameRate (double a, double b) noexcept { return a == b && sameBits (a, b); }

// The kept inputs' compare.
template <typename T>
bool sameObjectBytes (const void* a, const void* b) noexcept
{
    return SameBytes::same<sizeof (T)> (a, b);
}

// The LFO leaders as one number: std::array's compare calls the library for six bytes.
template <std::size_t n>
uint64_t leadersKey (const std::array<int8_t, n>& leaders) noexcept
{
    static_assert (n <= sizeof (uint64_t), "the leaders fit one number");
    uint64_t key = 0;
    std::memcpy (&key, leaders.data(), n);
    return key;
}
} // namespace

double SynthVoice::computeKeyRatio() const noexcept
{
    if (currentFrequency <= 0.0)
        return 1.0;

    double n = currentFrequency / keyReferenceHz * pitchBendRatio;
    if (stackDetuneSemitones != 0.0)
        n *= std::exp2 (stackDetuneSemitones / 12.0);
    return n;
}

double SynthVoice::fmDepthTarget (int oscillator) const noexcept
{
    const auto& s = oscillators[(size_t) oscillator].settings;
    if (s.fmamt <= 0.0f)
        return 0.0;

    bool sourceSounds = false;
    for (int k = 0; k < numOscillators; ++k)
        if ((s.fmsrc & (1 << k)) != 0 && ! oscillators[(size_t) k].settings.bypass)
            sourceSounds = true;

    if (! sourceSounds)
        return 0.0;

    const double divisor = s.fmPostEqEven ? 25.0 : 5.0;
    return std::clamp (s.fmamt / divisor, 0.0, 1.0) * settings.fm_mix;
}

void SynthVoice::prepareSpan (int numSamples)
{
    const double fs = getSampleRate();
    auto& span = currentSpan;
    auto& kept = setupInputs;
    if (setupAlwaysFresh)
        kept = {};

    // What depends on the rate alone is kept while the rate stays.
    const bool rateKept = sameRate (fs, kept.rate);
    const uint32_t keptSettings = compareOscillatorSettings();
    if (keptSettings != (1u << numOscillators) - 1)
        kept.rateFlagsKnown = false;

    for (int i = 0; i < numOscillators; ++i)
        applyEnvelopeSettings (envelopeSettings[(size_t) i], envelopes[(size_t) i]);

    // 1. A new rate: keep every time in seconds, and start the delay-based blocks afresh.
    if (voiceRate > 0.0 && fs > 0.0 && voiceRate != fs)
    {
        for (auto& e : envelopes)
            e.rescaleRate (voiceRate, fs);

        resetChorusUnits();
        if (settings.fm_last)
        {
            clearDelayLines();
            tail.fmLastTail = 0;
        }

        for (auto& o : oscillators)
            o.fmLowpass.design (o.settings.fmlp, fs);
    }

    if (! rateKept)
        for (auto& o : oscillators)
            for (auto& w : o.waveState)
                w.movement.setSampleRate (fs);

    preClipShaper.apply (settings.clipShaper);
    preClipShaper.preclipGain = settings.preclip_gain;
    if (! rateKept)
        preClipShaper.setSampleRate (fs);

    if (fs > 0.0)
    {
        voiceRate = fs;
        settings.pitchEnvStep = 1.0 / (fs * settings.pitch_env_time);
    }

    if (! rateKept)
        span.prepareCoefficients (fs);
    span.length = numSamples;
    syncEqSettings();

    // 2.
    if (! rateKept)
    {
        rateScale = fs > 0.0 ? (float) std::sqrt (fs / 44100.0) : 1.0f;
        fmMixStep = VoiceSpan::rampFor (0.02, fs);
    }

    // 3. Stack gain and detune follow the settings.
    if (voiceStackSize > 1)
    {
        const auto& osc1 = oscillators[0].settings;
        stackGainTarget = stackGain (stackIndex, voiceStackSize, osc1.uni_enable, osc1.uni_volume, osc1.uni_invert);
        stackGainCoefficient = span.coefficient5ms;

        const double detune = stackDetune (osc1, stackIndex, voiceStackSize, settings.uni_last);
        if (detune != stackDetuneSemitones)
        {
            stackDetuneSemitones = detune;
            refreshAllEqBands();
        }
    }

    // 4. Key-tracked bands follow the pitch wheel once per span.
    if (pitchBendSemitones != smoothedBendSemitones)
    {
        smoothedBendSemitones = pitchBendSemitones;
        refreshAllEqBands();
    }

    // 5. "fm_last" base delay: 20 ms, as far as the delay line allows.
    // The lines keep their rings fitted to the rate until new memory comes (prepareBuffers).
    if (! sameRate (fs, kept.delayLineRate))
    {
        for (auto& line : delayLines)
            line.setSampleRate (fs);
        kept.delayLineRate = fs;
    }

    if (const int length = delayLines[0].size(); settings.fm_last && length > 0)
    {
        long s = std::lround (0.02 * fs);
        if (s < 1)
            s = 0;
        fmLastDepth = s > 3 ? (int32_t) std::min<long> ((length - 16) / 2, s) : 4;
        fmLastLimit = (float) (fmLastDepth - 3);
    }

    // 6. Stereo and FM source flags.
    span.stereo = chorusIsStereo();

    // What follows from the oscillators' settings, the rate and a few voice settings
    // alone stays in the span from the last one while none of them changed.
    const bool constantsKept = keptSettings == (1u << numOscillators) - 1 && rateKept && kept.spanConstantsKnown
                               && sameBits (settings.fm_mix, kept.fmMix) && sameBits (settings.hoover_mode, kept.hooverMode)
                               && settings.fm_last == kept.fmLast && preClipInOscillators == kept.preClipInOscillators;
    if (! constantsKept)
    {
        span.fmSource = {};
        for (const auto& target : oscillators)
            if (target.settings.fmamt > 0.0f)
                for (int k = 0; k < numOscillators; ++k)
                    if ((target.settings.fmsrc & (1 << k)) != 0)
                        span.fmSource[(size_t) k] = true;
    }

    // 7. FM routing of the span.
    computeFmOrder (keptSettings == (1u << numOscillators) - 1);

    // 8. Glide across the span.
    const double portamentoMs = settings.portamento_time;
    span.glideRate = portamentoMs > 0.0 && fs > 0.0 ? 12.0 / (portamentoMs / 1000.0 * fs) : 0.0;
    const double glideFrom = gliding ? currentFrequency : 0.0;
    const double eqFrom = eqReferenceFrequency;

    if (gliding)
    {
        const double target = targetFrequency;
        const double from = currentFrequency;

        if (target > 0.0 && from > 0.0 && fs > 0.0)
        {
            const double distance = semitonesOf (target) - semitonesOf (from);
            const double step = numSamples * span.glideRate;

            if (portamentoMs <= 0.0 || step >= std::abs (distance))
            {
                currentFrequency = target;
                gliding = false;
            }
            else
            {
                currentFrequency = std::exp2 ((semitonesOf (from) + std::copysign (step, distance)) / 12.0);
            }

            if (! settings.keepEqReference)
                eqReferenceFrequency = currentFrequency;
        }
    }

    // 9. The oscillators move from the span's start frequency to its end frequency.
    glide.reset();
    const double glideTo = currentFrequency;
    if (glideFrom > 0.0 && glideTo > 0.0 && glideFrom != glideTo && portamentoMs > 0.0 && fs > 0.0 && numSamples >= 1)
    {
        const double r = span.glideRate;
        glide.ratio = std::exp2 ((glideTo > glideFrom ? r : -r) / 12.0);
        glide.target = glideTo / glideFrom;
        const double samples = std::ceil (std::abs (12.0 * std::log2 (glideTo / glideFrom)) / r - 1.0e-9);
        glide.counter = (int32_t) std::max (1.0, std::min ((double) numSamples, samples));
    }

    updateUnisonFrequencies (glideFrom);

    // 10.
    span.keyRatio = computeKeyRatio();
    updateChorusCoefficients (fs, span.keyRatio);

    // 11. The key-tracked equaliser follows the glide, re-designed every refresh interval.
    const double eqTo = settings.keepEqReference ? eqFrom : currentFrequency;
    span.eqGlideTracking = eqFrom > 0.0 && eqTo > 0.0 && eqFrom != eqTo;
    span.eqGlideFrom = eqFrom;
    span.eqGlideTo = eqTo;
    if (span.eqGlideTracking)
        eqReferenceFrequency = eqFrom;

    // 12.-13. Equaliser modulation and the KICK and HOOVER offsets.
    prepareEqModulation();

    // 14.
    if (! constantsKept)
        for (int i = 0; i < numOscillators; ++i)
            span.fmDepthTarget[(size_t) i] = fmDepthTarget (i);

    // 15. LFOs and the staggered-start ramp (3 ms).
    // A steady voice's LFOs (settings and inputs kept, nobody wrote them, their pairs
    // known) stand as the last span left them: both steps below would keep everything.
    const bool lfosKept = keptSettings == (1u << numOscillators) - 1 && kept.lfoWritesKnown
                          && kept.lfoWrites == lfoWrites && kept.lfoPairsKnown && sameRate (fs, kept.lfoRate)
                          && sameBits (hostTempo, kept.lfoTempo) && sameBits (span.keyRatio, kept.lfoKeyRatio);
    if (! lfosKept)
    {
        prepareLfoSpans (fs, keptSettings);
        findLfosInStep();
    }

    if (stagger.active)
        stagger.step = fs > 0.0 ? (float) (1.0 / (0.003 * fs)) : 1.0f;

    // Per oscillator sample constants.
    for (int i = 0; i < numOscillators && ! constantsKept; ++i)
    {
        const auto& s = oscillators[(size_t) i].settings;
        if (! rateKept || ! sameBits (s.noise, kept.noiseLevel[(size_t) i]))
        {
            span.noiseGain[(size_t) i] = oscillatorNoiseGain (s, fs);
            kept.noiseLevel[(size_t) i] = s.noise;
        }
        span.analyticLowpass[(size_t) i] = s.fmlp < FmLowpass::bypassFrequency && s.wave != waveShapeNoise
                                           && ! preClipInOscillators && (s.fmmode == 2 || ! settings.fm_last);
        if (! rateKept || ! sameBits (s.fmlp, kept.lowpassCutoff[(size_t) i]))
        {
            span.lowpassCoefficient[(size_t) i] = fs > 0.0 ? 1.0 - std::exp (-twoPi * s.fmlp / fs) : 1.0;
            kept.lowpassCutoff[(size_t) i] = s.fmlp;
        }
    }

    if (! constantsKept || ! kept.restCandidatesKnown || settings.magma != kept.restMagma)
    {
        kept.restCandidates = restCandidates();
        kept.restMagma = settings.magma;
        kept.restCandidatesKnown = true;
    }
    const uint32_t resting = oscillatorsThatCanRest (kept.restCandidates);
    for (int i = 0; i < numOscillators; ++i)
    {
        const auto& s = oscillators[(size_t) i].settings;
        span.oscillatorRests[(size_t) i] = (resting & (1u << i)) != 0;
        if (! constantsKept)
            span.pitchOffsets[(size_t) i] = s.lfo1pitch != 0.0f || s.lfo2pitch != 0.0f || settings.hoover_mode != 0.0;
    }

    // Ramps at their targets now stay there through the span: settle them as the
    // first sample's step would, and skip their steps. Ramps the last span settled
    // stand at the same targets while the constants are kept (a note start writes
    // the targets too): the span keeps its flags and the ramps stay as they are.
    if (! constantsKept || kept.settledRamps != (1u << numOscillators) - 1 || withoutShortcuts)
    {
        span.evenSettled = true;
        span.anyEven = false;
        kept.settledRamps = 0;
        for (int i = 0; i < numOscillators; ++i)
        {
            span.rampsSettled[(size_t) i] = oscillatorRampsAtTargets (i);
            if (span.rampsSettled[(size_t) i])
            {
                settleOscillatorRamps (oscillators[(size_t) i], i);
                kept.settledRamps |= 1u << i;
            }
            span.evenSettled = span.evenSettled && span.rampsSettled[(size_t) i];
        }
        if (span.evenSettled)
            for (const auto& o : oscillators)
                span.anyEven = span.anyEven || o.settings.fmPostEqEven || o.evenRamp > 0.0f;
    }

    // 17.
    span.tailNeeded = settings.preamp == 2 || settings.dcAdjustPost || anyEqBandPost();

    if (fs != dcBlockerRate)
    {
        dcBlockerRate = fs;
        dcBlockerCoefficient = fs > 0.0 ? std::exp (-twoPi * dcBlockerHz / fs) : 0.0;
    }

    // The bands' settings are in for the span: ramps at rest stay at rest until a
    // design inside the span starts a crossfade.
    eq.checkRampsAtRest (span.rampStep);
    span.equaliserSilent = equaliserSilentThroughSpan();
    span.plainChain = plainChainThroughSpan();
    kept.rate = fs;
    keepOscillatorSettings (keptSettings);
    if (! constantsKept)
    {
        kept.fmMix = settings.fm_mix;
        kept.hooverMode = settings.hoover_mode;
        kept.fmLast = settings.fm_last;
        kept.preClipInOscillators = preClipInOscillators;
        kept.spanConstantsKnown = true;
    }
}

// oscillatorsThatCanRest's settings half: oscillators unheard ("level" 0) that no
// "SUPER PWM" shares and no FM source or ring modulator reads.
uint32_t SynthVoice::restCandidates() const noexcept
{
    if (settings.fm_last || settings.magma)
        return 0;

    uint32_t read = 0;
    for (int k = 0; k < numOscillators; ++k)
    {
        const auto& other = oscillators[(size_t) k].settings;
        if (other.digOn)
            return 0;

        if (other.ring != 0 && other.ringamt > 0.0f)
            read |= other.ring == 3 ? 7u & ~(1u << k) : 1u << ((k + (other.ring == 1 ? 1 : 2)) % numOscillators);
    }

    uint32_t candidates = 0;
    for (int index = 0; index < numOscillators; ++index)
        if (oscillators[(size_t) index].settings.level == 0.0f && ! currentSpan.fmSource[(size_t) index]
            && (read & (1u << index)) == 0)
            candidates |= 1u << index;
    return candidates;
}

uint32_t SynthVoice::compareOscillatorSettings() noexcept
{
    static_assert (std::is_trivially_copyable_v<OscillatorSettings> && std::is_trivially_copyable_v<LfoParameters>
                       && std::is_trivially_copyable_v<LfoSpan>,
                   "kept and compared byte for byte");
    const auto& kept = setupInputs;
    uint32_t same = 0;
    if (kept.oscillatorSettingsKnown)
        for (int m = 0; m < numOscillators; ++m)
            if (sameObjectBytes<OscillatorSettings> (&oscillators[(size_t) m].settings, &kept.oscillatorSettings[(size_t) m]))
                same |= 1u << m;
    return same;
}

void SynthVoice::keepOscillatorSettings (uint32_t keptSettings) noexcept
{
    auto& kept = setupInputs;
    for (int m = 0; m < numOscillators; ++m)
        if ((keptSettings & (1u << m)) == 0)
            std::memcpy (&kept.oscillatorSettings[(size_t) m], &oscillators[(size_t) m].settings,
                         sizeof (OscillatorSettings));
    kept.oscillatorSettingsKnown = true;
}

// OscillatorUnit::prepareLfos, with a span prepared only when what it is prepared
// from changed (or someone else prepared it since, as a note start does).
void SynthVoice::prepareLfoSpans (double fs, uint32_t keptSettings) noexcept
{
    auto& kept = setupInputs;
    const double keyRatio = currentSpan.keyRatio;
    const bool inputsKept = sameRate (fs, kept.lfoRate) && sameBits (hostTempo, kept.lfoTempo)
                            && sameBits (keyRatio, kept.lfoKeyRatio);
    // Nobody wrote the LFOs since the last set-up: what it kept is what they hold.
    const bool untouched = kept.lfoWritesKnown && kept.lfoWrites == lfoWrites;
    if (inputsKept && untouched && keptSettings == (1u << numOscillators) - 1)
        return;

    static_assert (sizeof (SpanSetupInputs::KeptLfos) == sizeof (OscillatorUnit::lfoParameters) + sizeof (OscillatorUnit::lfoSpan)
                       && sizeof (OscillatorUnit::lfoParameters) % alignof (decltype (OscillatorUnit::lfoSpan)) == 0,
                   "an oscillator holds its LFO parameters and spans packed, as kept");
    for (int m = 0; m < numOscillators; ++m)
    {
        // The same settings, rate, tempo and key ratio give the same parameters and
        // spans: an oscillator whose two LFOs hold, byte for byte, what this set-up
        // left them (a note start prepares them too) keeps them. The oscillator holds
        // its parameters and spans one after the other, as kept: one comparison.
        if (inputsKept && (keptSettings & (1u << m)) != 0
            && (untouched
                || sameObjectBytes<SpanSetupInputs::KeptLfos> (oscillators[(size_t) m].lfoParameters.data(),
                                                                &kept.lfos[(size_t) m])))
            continue;

        prepareOscillatorLfos (m, fs, inputsKept);
    }

    kept.lfoRate = fs;
    kept.lfoTempo = hostTempo;
    kept.lfoKeyRatio = keyRatio;
}

// One oscillator's two LFOs for prepareLfoSpans, a span prepared where its parameters
// or span changed or the inputs did; apart, so that the usual span's loop stays small.
void SynthVoice::prepareOscillatorLfos (int m, double fs, bool inputsKept) noexcept
{
    auto& kept = setupInputs;
    auto& o = oscillators[(size_t) m];
    auto& keptLfos = kept.lfos[(size_t) m];
    const double keyRatio = currentSpan.keyRatio;

    // Each of the two, the choice between their settings made at compile time.
    const auto prepare = [&] (auto which)
    {
        constexpr int j = decltype (which)::value;
        const auto p = LfoParameters::of (o.settings, j, m);
        o.lfoParameters[j] = p;
        if (inputsKept && VoiceLfo::sameParameters (p, keptLfos.parameters[j])
            && VoiceLfo::sameSpan (o.lfoSpan[j], keptLfos.spans[j]))
            return;

        o.lfoSpan[j] = LfoSpan::prepare (p, fs, hostTempo, keyRatio);
        kept.lfoPairsKnown = false;
    };

    prepare (std::integral_constant<int, 0> {});
    prepare (std::integral_constant<int, 1> {});
    keptLfos.parameters = o.lfoParameters;
    keptLfos.spans = o.lfoSpan;
}

const SynthVoice::SpanSteps& SynthVoice::planSpanSteps() noexcept
{
    auto& steps = spanSteps;
    const auto& span = currentSpan;
    const auto fsFloat = (float) span.fs;

    // The LFO lists point into the voice and follow from the leaders alone.
    if (! lfoStepsPlanned || leadersKey (plannedLeaders) != leadersKey (lfoLeader) || setupAlwaysFresh)
    {
        steps.numTicked = steps.numFollowing = steps.numRead = 0;
        plannedReaders = ~0u;
        for (int k = 0; k < numLfos; ++k)
        {
            auto& o = oscillators[(size_t) (k / 2)];
            const auto j = (size_t) (k % 2);
            if (const int leader = lfoLeader[(size_t) k]; leader >= 0)
            {
                steps.following[(size_t) steps.numFollowing++] = { &o.lfo[j], &oscillators[(size_t) (leader / 2)].lfo[(size_t) (leader % 2)], k / 2 };
                steps.tickedSlot[(size_t) k] = steps.tickedSlot[(size_t) leader];
            }
            else
            {
                steps.tickedSlot[(size_t) k] = steps.numTicked;
                steps.ticked[(size_t) steps.numTicked++] = { &o.lfo[j], &o.lfoParameters[j], &o.lfoSpan[j] };
            }
        }
        plannedLeaders = lfoLeader;
        lfoStepsPlanned = true;
    }
    steps.numMovingEnvelopes = steps.numSweepingEnvelopes = 0;
    settledMoving = 0;
    numSettledSweeps = 0;
    envelopesHolding = 0;

    // Envelopes that hold their values tick fully on the span's first sample
    // only (settings and note events change between spans); then only falling
    // sweeps move.
    for (int i = 0; i < numOscillators; ++i)
    {
        auto& e = envelopes[(size_t) i];
        if (! e.holdsAfterTick (fsFloat) || withoutShortcuts)
        {
            steps.movingEnvelopes[(size_t) steps.numMovingEnvelopes++] = &e;
            continue;
        }

        const double step = e.heldSweepStep (fsFloat);
        envelopesHolding |= 1u << i;
        holdingSweepSteps[(size_t) i] = step;
        if (step != 0.0)
        {
            steps.sweepSteps[(size_t) steps.numSweepingEnvelopes] = step;
            steps.sweepingEnvelopes[(size_t) steps.numSweepingEnvelopes++] = &e;
        }
    }

    // Per-sample steps that provably leave their state alone through the span
    // after the first sample are skipped: band tracking with nothing to track,
    // ramps at rest (only a design by the tracking moves them), rate factors
    // without rate modulation, the FM mix at its target.
    steps.eqTracks = span.kickOffsetActive || span.hooverOffsetActive || span.eqGlideTracking || span.eqModulationRefresh;
    steps.eqRampsMove = steps.eqTracks || ! eq.rampsAtRest() || withoutShortcuts
                        || settings.magmaPostDcLevel != magmaPostDcTarget();
    // The rate flags follow from the oscillators' settings alone: kept while those
    // are the bytes the last span read (prepareSpan).
    auto& kept = setupInputs;
    if (! kept.rateFlagsKnown || kept.rateFlagsWithoutShortcuts != withoutShortcuts)
    {
        steps.anyRateModulated = false;
        for (int m = 0; m < numOscillators; ++m)
        {
            const auto& s = oscillators[(size_t) m].settings;
            steps.rateModulated[(size_t) m] = s.lfo1ratemod != 0.0f || s.lfo2ratemod != 0.0f || withoutShortcuts;
            steps.anyRateModulated = steps.anyRateModulated || steps.rateModulated[(size_t) m];
        }
        kept.rateFlagsKnown = true;
        kept.rateFlagsWithoutShortcuts = withoutShortcuts;
    }

    // In a plain span a follower's values are read only by its sounding
    // oscillator, its pitch and the band tracking; the others catch up at the end.
    // The list of those read stands while the same oscillators read.
    if (steps.numFollowing > 0)
    {
        const bool readAll = ! span.plainChain || ! fmState.quietWithoutEven || steps.eqTracks || withoutShortcuts;
        uint32_t readers = 0;
        for (int m = 0; m < numOscillators; ++m)
        {
            const bool sounding = ! span.oscillatorRests[(size_t) m] && ! oscillators[(size_t) m].settings.bypass;
            if (readAll || sounding || span.pitchOffsets[(size_t) m])
                readers |= 1u << m;
        }

        if (readers != plannedReaders)
        {
            steps.numRead = 0;
            for (int n = 0; n < steps.numFollowing; ++n)
                if ((readers & (1u << steps.following[(size_t) n].oscillator)) != 0)
                    steps.read[(size_t) steps.numRead++] = steps.following[(size_t) n];
            plannedReaders = readers;
        }
    }

    return steps;
}

void SynthVoice::endAfterTail() noexcept
{
    if (! hasPendingNoteOn())
    {
        clearCurrentNote();
        events.clear();
    }

    resetAfterTail();
}

void SynthVoice::renderSpan (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (numSamples <= 0)
        return;

    if (! anyEnvelopeActive() && ! tail.running())
        return;

    prepareSpan (numSamples);
    const int numChannels = buffer.getNumChannels();
    float* const* const out = buffer.getArrayOfWritePointers();
    VoiceLfo::LfoSineMemo sineMemo;

    const auto& steps = planSpanSteps();

    int first = 0;
    bool finished = false;
    if (plainStagesThroughSpan (steps.eqRampsMove) || plainStagesWithMovingBands())
        first = renderPlainStages (steps, out, numChannels, startSample, numSamples, sineMemo, finished);

    if (first < numSamples && ! finished)
        renderSpanSamples (steps, out, numChannels, startSample, numSamples, first, sineMemo);

    for (int n = 0; n < steps.numFollowing; ++n)
        *steps.following[(size_t) n].state = *steps.following[(size_t) n].leader;

    finishEqSpan();
}

// The samples of a span from `first` on, one by one (what the plain stages left).
void SynthVoice::renderSpanSamples (const SpanSteps& steps, float* const* out, int numChannels, int startSample,
                                    int numSamples, int first, VoiceLfo::LfoSineMemo& sineMemo)
{
    const auto& span = currentSpan;
    bool finished = false;

    // Without rate modulation each ticked LFO runs through a chunk of samples on its
    // own; each sample then finds its values in the arrays. Only the outputs and gains
    // are read in the samples.
    constexpr int chunk = plainChunk;
    const bool lfosAlone = ! steps.anyRateModulated;
    const int numTicked = steps.numTicked;
    std::array<LfoState, numLfos> lfoStart;
    std::array<std::array<double, chunk>, numLfos> lfoOutputs, lfoGains;
    int chunkStart = first;

    for (int i = first; i < numSamples && ! finished; ++i)
    {
        if (stagger.active)
            tickStaggeredStart();

        if (steps.eqRampsMove || i == 0)
            tickEqRamps();

        if (lfosAlone)
        {
            if (i == first || i - chunkStart == chunk)
            {
                chunkStart = i;
                const int count = std::min (chunk, numSamples - i);
                for (int k = 0; k < numTicked; ++k)
                {
                    const auto& t = steps.ticked[(size_t) k];
                    lfoStart[(size_t) k] = *t.state;
                    VoiceLfo::tickSpan (*t.state, *t.parameters, *t.span, span.fs, count, lfoOutputs[(size_t) k].data(),
                                        lfoGains[(size_t) k].data());
                }
            }

            for (int k = 0; k < numTicked; ++k)
            {
                steps.ticked[(size_t) k].state->output = lfoOutputs[(size_t) k][(size_t) (i - chunkStart)];
                steps.ticked[(size_t) k].state->gain = lfoGains[(size_t) k][(size_t) (i - chunkStart)];
            }
            finishSpanLfoStep (steps, i);
        }
        else
        {
            tickSpanLfos (steps, i, sineMemo);
        }

        if (steps.eqTracks)
            tickEqTracking (i);

        float mid = 0.0f;
        float side = 0.0f;
        firstSampleOfSpan = i == 0;
        lastSampleOfSpan = i == numSamples - 1;
        if (span.plainChain)
            renderPlainChain (mid, side);
        else
            renderOscillatorChain (mid, side);

        tickSpanEnvelopes (steps, i);

        double m = 0.0, sd = 0.0;
        equaliseVoiceSample (mid, side, m, sd);
        float outMid = 0.0f, outSide = 0.0f;
        writeVoiceSample (m, sd, out, numChannels, startSample + i, outMid, outSide);

        pitchEnvelope.tick (settings.pitch_env_amount, settings.pitchEnvStep, settings.pitchEnvCurve);

        advancePhases();
        if (! lfosAlone)
            advanceSpanLfos (steps);

        const bool active = anyEnvelopeActive();
        if (tail.endOfSample (active, span.tailNeeded, settings.fm_last ? fmLastDepth : -1,
                              outMid, span.stereo ? outSide : 0.0f, span.tailTiming))
        {
            // The LFOs stop where this sample left them: run them again to here.
            if (lfosAlone)
                for (int k = 0; k < numTicked; ++k)
                {
                    const auto& t = steps.ticked[(size_t) k];
                    *t.state = lfoStart[(size_t) k];
                    VoiceLfo::tickSpan (*t.state, *t.parameters, *t.span, span.fs, i + 1 - chunkStart,
                                        lfoOutputs[(size_t) k].data(), lfoGains[(size_t) k].data());
                }

            endAfterTail();
            finished = true;
        }
    }
}

// The voice's six LFOs often run alike (same rate, wave and start, no rate
// modulation): an LFO in step with an earlier one takes its values each sample.
void SynthVoice::findLfosInStep() noexcept
{
    const auto rateModulated = [this] (int k)
    {
        const auto& s = oscillators[(size_t) (k / 2)].settings;
        return s.lfo1ratemod != 0.0f || s.lfo2ratemod != 0.0f;
    };

    // Which pairs may run in step follows from the parameters and spans alone (the
    // rate modulation is among the parameters): worked out again when one changed.
    auto& kept = setupInputs;
    // The last span's followers took their leaders' states at its end: with the same
    // pairs and no write since, the leaders stand. (LFOs that came into step on their
    // own stay apart until the next full check: each ticks the same values.)
    const bool untouched = kept.lfoWritesKnown && kept.lfoWrites == lfoWrites;
    kept.lfoWritesKnown = true;
    kept.lfoWrites = lfoWrites;
    if (kept.lfoPairsKnown && untouched)
        return;

    if (! kept.lfoPairsKnown)
    {
        for (int k = 0; k < numLfos; ++k)
        {
            kept.lfoPairs[(size_t) k] = 0;
            if (rateModulated (k))
                continue;

            const auto& o = oscillators[(size_t) (k / 2)];
            const auto j = (size_t) (k % 2);
            for (int leader = 0; leader < k; ++leader)
            {
                const auto& l = oscillators[(size_t) (leader / 2)];
                const auto lj = (size_t) (leader % 2);
                if (! rateModulated (leader)
                    && VoiceLfo::spansInStep (l.lfoParameters[lj], l.lfoSpan[lj], o.lfoParameters[j], o.lfoSpan[j]))
                    kept.lfoPairs[(size_t) k] |= (uint8_t) (1u << leader);
            }
        }
        kept.lfoPairsKnown = true;
    }

    std::array<const LfoState*, numLfos> states;
    for (int m = 0; m < numOscillators; ++m)
    {
        states[(size_t) (2 * m)] = &oscillators[(size_t) m].lfo[0];
        states[(size_t) (2 * m + 1)] = &oscillators[(size_t) m].lfo[1];
    }

    lfoLeader.fill (-1);
    for (int k = 1; k < numLfos; ++k)
        for (uint32_t pairs = kept.lfoPairs[(size_t) k]; pairs != 0; pairs &= pairs - 1)
        {
            const int leader = __builtin_ctz (pairs);
            if (lfoLeader[(size_t) leader] < 0 && VoiceLfo::statesInStep (*states[(size_t) leader], *states[(size_t) k]))
            {
                lfoLeader[(size_t) k] = (int8_t) leader;
                break;
            }
        }
}

void SynthVoice::advancePhases() noexcept
{
    const double common = pitchEnvelope.ratio * pitchBendRatio * glide.factor;
    for (int i = 0; i < numOscillators; ++i)
    {
        auto& o = oscillators[(size_t) i];
        const auto& s = o.settings;

        if (s.noise > 0.0f)
            o.noise.step();

        o.unison.advance (s, phaseFactor (i, common));
        o.currentPhaseStep = o.unison.currentStep();
    }

    glide.advance();
}

void SynthVoice::updateUnisonFrequencies (double baseHz) noexcept
{
    const double fs = getSampleRate();
    if (currentNote < 0 || fs <= 0.0)
        return;

    const OscillatorUnison::FrequencyKey key { baseHz > 0.0 ? baseHz : currentFrequency, fs, stackIndex, voiceStackSize };
    for (auto& o : oscillators)
        o.unison.updateFrequencies (o.settings, key);
}
