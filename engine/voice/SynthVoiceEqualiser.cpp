// The voice's equaliser bank: the bands' settings and designs, the places the
// bands run, and how the key-tracked bands follow a voice inside a span (the
// glide of the note's reference frequency, the LFO modulation, the KICK and
// HOOVER pitch offsets), each re-designed at most once per refresh interval
// (0.5 ms) or when it moved far enough.

#include "engine/support/SameBytes.h"
#include "engine/support/Simd.h"
#include "engine/voice/SynthVoice.h"
#include "engine/oscillator/UnisonKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace
{
    // An oscillator's LFO routing into its band, each setting of the first LFO beside the
    // second's: three pairs of floats, eight bytes each, as the bank keeps them too.
    struct EqLfoRouting
    {
        uint64_t freqs, qs, gains;
    };

    // Both floats of a pair but their signs: anySettingNonZero on the pair.
    constexpr uint64_t pairMagnitudes = 0x7fffffff7fffffffull;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof" // these records have no virtual bases
    static_assert (offsetof (OscillatorSettings, lfo2freq) == offsetof (OscillatorSettings, lfo1freq) + sizeof (float)
                       && offsetof (OscillatorSettings, lfo2q) == offsetof (OscillatorSettings, lfo1q) + sizeof (float)
                       && offsetof (OscillatorSettings, lfo2eqgain) == offsetof (OscillatorSettings, lfo1eqgain) + sizeof (float)
                       && offsetof (EqLfoModulation, freq2) == offsetof (EqLfoModulation, freq1) + sizeof (float)
                       && offsetof (EqLfoModulation, q2) == offsetof (EqLfoModulation, q1) + sizeof (float)
                       && offsetof (EqLfoModulation, gain2) == offsetof (EqLfoModulation, gain1) + sizeof (float),
                   "each LFO setting lies beside its second LFO's");
#pragma GCC diagnostic pop

    EqLfoRouting routingOf (const OscillatorSettings& s) noexcept
    {
        EqLfoRouting r;
        std::memcpy (&r.freqs, &s.lfo1freq, sizeof r.freqs);
        std::memcpy (&r.qs, &s.lfo1q, sizeof r.qs);
        std::memcpy (&r.gains, &s.lfo1eqgain, sizeof r.gains);
        return r;
    }

    void storeRouting (EqLfoModulation& l, const EqLfoRouting& r) noexcept
    {
        std::memcpy (&l.freq1, &r.freqs, sizeof r.freqs);
        std::memcpy (&l.q1, &r.qs, sizeof r.qs);
        std::memcpy (&l.gain1, &r.gains, sizeof r.gains);
    }

    bool movesGain (const EqLfoRouting& r) noexcept { return (r.gains & pairMagnitudes) != 0; }

    // SynthVoice::hasEqModulation on a routing read already.
    bool modulates (const EqLfoRouting& r, const EqBank& eq, int oscillator) noexcept
    {
        if (((r.freqs | r.qs) & pairMagnitudes) != 0)
            return true; // moves the band's shape

        // Moves its gain, which a pass kind applies as a plain level.
        return movesGain (r) && ! isPassKind (eq.slots[(size_t) eq.ownedSlot (oscillator)].type);
    }
}

void SynthVoice::prepareEqModulation() noexcept
{
    auto& span = currentSpan;

    // hasEqModulation of each oscillator, its settings read in pairs.
    bool modulation = false;
    bool anyGain = false;
    for (int o = 0; o < numOscillators; ++o)
    {
        const auto routing = routingOf (oscillators[(size_t) o].settings);
        modulation = modulation || modulates (routing, eq, o);
        anyGain = anyGain || movesGain (routing);
    }
    span.eqModulationRefresh = modulation;

    if (span.eqModulationRefresh)
    {
        // A countdown left from the previous span carries on, so that block sizes
        // do not change how often a band is re-designed.
        if (eqRefreshCountdown > 0 && ! eq.dirty)
        {
            eqCountdown = eqRefreshCountdown;
        }
        else
        {
            updateEqModulation();
            eqCountdown = span.refreshInterval;
        }
    }
    else
    {
        // No oscillator modulates its band: the bank's update would only bring back
        // bands still modulated or marked dirty. The LFO routing goes in all the same.
        if (eq.dirty || eq.modulated[0] || eq.modulated[1] || eq.modulated[2] || setupAlwaysFresh)
        {
            updateEqModulation();
        }
        else
        {
            // syncEqLfos. Without a gain routing nothing reads the bank's LFO values before
            // the next sync (the shape's readers all sync first): they may stay as they are.
            for (int o = 0; o < numOscillators; ++o)
                storeRouting (eq.lfo[(size_t) o], routingOf (oscillators[(size_t) o].settings));
            if (anyGain)
                syncEqLfoValues();
        }
        eqCountdown = 0;
    }

    span.kickOffsetActive = (settings.kt_kick || kickTrackLevel > 0.0) && settings.pitch_env_amount > 0.0;
    span.hooverOffsetActive = (settings.kt_hoover || hooverTrackLevel > 0.0) && settings.hoover_mode != 0.0;

    if (! span.kickOffsetActive && ! span.hooverOffsetActive)
    {
        kickTrackLevel = settings.kt_kick ? 1.0 : 0.0;
        hooverTrackLevel = settings.kt_hoover ? 1.0 : 0.0;
        // Cleared offsets stay cleared until the tracking moves them again.
        if (! pitchOffsetsClear || setupAlwaysFresh)
            refreshPitchOffsetBands (false);
    }
}

double SynthVoice::eqGlideReference (int sampleInSpan) const noexcept
{
    const auto& span = currentSpan;
    const double from = span.eqGlideFrom;
    const double to = span.eqGlideTo;

    if (settings.portamento_time <= 0.0 || span.fs <= 0.0 || span.glideRate <= 0.0)
        return to;

    const int k = std::min (sampleInSpan + span.refreshInterval, span.length);
    const double moved = k * span.glideRate;
    const double distance = 12.0 * std::log2 (to) - 12.0 * std::log2 (from);

    if (moved >= std::abs (distance))
        return to;

    return std::exp2 ((12.0 * std::log2 (from) + std::copysign (moved, distance)) / 12.0);
}

void SynthVoice::tickEqTracking (int sampleInSpan) noexcept
{
    const auto& span = currentSpan;

    // The usual sample, with no tracking and no glide: only the LFO refresh counts down.
    if (span.kickOffsetActive || span.hooverOffsetActive || span.eqGlideTracking || setupAlwaysFresh)
        return trackEqBands (sampleInSpan);

    if (span.eqModulationRefresh && --eqCountdown <= 0)
    {
        eqCountdown = span.refreshInterval;
        updateEqModulation();
    }
}

// Out of line: the usual sample returns above without the registers this needs.
VANTREL_NOINLINE void SynthVoice::trackEqBands (int sampleInSpan) noexcept
{
    const auto& span = currentSpan;

    if (span.kickOffsetActive || span.hooverOffsetActive)
    {
        const double step = span.rampStep;
        kickTrackLevel += std::clamp ((settings.kt_kick ? 1.0 : 0.0) - kickTrackLevel, -step, step);
        hooverTrackLevel += std::clamp ((settings.kt_hoover ? 1.0 : 0.0) - hooverTrackLevel, -step, step);
    }

    bool redesigned = false;

    if (span.eqGlideTracking && sampleInSpan % span.refreshInterval == 0)
    {
        const double reference = eqGlideReference (sampleInSpan);
        if (reference != eqReferenceFrequency)
        {
            eqReferenceFrequency = reference;
            redesignAllEqBands();
            updateEqModulation();
            redesigned = true;
        }
    }

    if (span.eqModulationRefresh && --eqCountdown <= 0)
    {
        eqCountdown = span.refreshInterval;
        if (! redesigned)
            updateEqModulation();
    }

    if (span.kickOffsetActive || span.hooverOffsetActive)
        if (! redesigned)
            refreshPitchOffsetBands (true);
}

// Every band a 0 dB bell at rest with zero states, and nothing in the span can
// design one (no LFO refresh, glide tracking, KICK or HOOVER offset, crossfade):
// each equaliser call of the span would pass its sample through. Only the plain
// paths qualify ("Drive" and "Magma" run further state sets, FM extra renderings).
bool SynthVoice::equaliserSilentThroughSpan() const noexcept
{
    const auto& span = currentSpan;
    if (span.eqGlideTracking || span.eqModulationRefresh || span.kickOffsetActive || span.hooverOffsetActive
        || ! eq.rampsAtRest() || settings.preamp == 2 || settings.magma || ! fmState.quiet)
        return false;

    std::array<const OscEqStates*, numOscillators> pre;
    for (int o = 0; o < numOscillators; ++o)
        pre[(size_t) o] = &oscillators[(size_t) o].waveState[OscillatorUnit::mainPass].eqStates;

    return eq.silentWithZeroStates (pre);
}

void SynthVoice::finishEqSpan() noexcept
{
    eqRefreshCountdown = currentSpan.eqModulationRefresh ? eqCountdown : 0;
}

//==============================================================================
// Equaliser bank

EqPitchContext SynthVoice::eqPitch() const noexcept
{
    EqPitchContext p;
    p.referenceHz = eqReferenceFrequency;
    p.currentHz = currentFrequency;
    p.stackDetune = stackDetuneSemitones;
    p.bendSemitones = smoothedBendSemitones;
    p.sampleRate = getSampleRate();
    return p;
}

// The bank reads the oscillators' LFO routing and their LFOs as they are now.
void SynthVoice::syncEqLfos() noexcept
{
    for (int o = 0; o < numOscillators; ++o)
        storeRouting (eq.lfo[(size_t) o], routingOf (oscillators[(size_t) o].settings));
    syncEqLfoValues();
}

void SynthVoice::syncEqLfoValues() noexcept
{
    for (int o = 0; o < numOscillators; ++o)
    {
        const auto& osc = oscillators[(size_t) o];
        auto& l = eq.lfo[(size_t) o];
        l.lfo1 = eqLfoValues != nullptr ? (*eqLfoValues)[(size_t) (2 * o)] : osc.lfo[0].output * osc.lfo[0].gain;
        l.lfo2 = eqLfoValues != nullptr ? (*eqLfoValues)[(size_t) (2 * o + 1)] : osc.lfo[1].output * osc.lfo[1].gain;
    }
}

// The transfer's band settings into the bank; true when the band needs a new design.
bool SynthVoice::syncEqBandSettings (int band) noexcept
{
    auto& b = eqBands[(size_t) band];
    const bool changed = eq.slots[(size_t) band].setSettings (b.offset, b.gain, b.q, b.bp, b.slope,
                                                              b.bypass, b.post, getSampleRate());
    b.linearGain = eq.slots[(size_t) band].linearGain;
    return changed;
}

void SynthVoice::registerEqStates() noexcept
{
    for (int o = 0; o < numOscillators; ++o)
    {
        for (auto& w : oscillators[(size_t) o].waveState)
        {
            eq.registerOscillatorStates (o, &w.eqStates);
            eq.registerOscillatorStates (o, &w.correctionEqStates);
        }
        eq.registerOscillatorStates (o, &fmState.oscillators[(size_t) o].evenSourceEq);
    }
}

void SynthVoice::designEqBand (int band, float offset, float gainDb, float q) noexcept
{
    if (band < 0 || band >= numEqBands)
        return;

    syncEqBandSettings (band);
    eq.design (band, offset, gainDb, q, eqPitch());
    eqBands[(size_t) band].designRate = eq.slots[(size_t) band].designRate;
}

void SynthVoice::refreshEqBand (int band) noexcept
{
    if (band < 0 || band >= numEqBands)
        return;

    syncEqBandSettings (band);
    syncEqLfos();
    eq.refresh (band, eqPitch());
    eqBands[(size_t) band].designRate = eq.slots[(size_t) band].designRate;
}

void SynthVoice::refreshAllEqBands() noexcept
{
    // As refreshEqBand for each band; the LFOs and the pitch are the same for all.
    syncEqLfos();
    const auto pitch = eqPitch();
    for (int i = 0; i < numEqBands; ++i)
    {
        syncEqBandSettings (i);
        eq.refresh (i, pitch);
        eqBands[(size_t) i].designRate = eq.slots[(size_t) i].designRate;
    }
}

void SynthVoice::redesignAllEqBands() noexcept
{
    const auto pitch = eqPitch();
    for (int i = 0; i < numEqBands; ++i)
    {
        syncEqBandSettings (i);
        eq.redesign (i, pitch);
        eqBands[(size_t) i].designRate = eq.slots[(size_t) i].designRate;
        if (eq.lfoOwner (i) >= 0)
            eq.dirty = true;
    }
}

void SynthVoice::setEqSwap (bool swap) noexcept
{
    syncEqLfos();
    eq.setSwap (swap, eqPitch());
    settings.eqswap = swap;
}

void SynthVoice::clearEqStates() noexcept { eq.clearSecondChannelStates(); }

namespace
{
    // The five design settings of a band (offset, gain, q, type, slope) and its two
    // switches (bypass, post) lie in the same order in the transfer's settings and in
    // the slot: one comparison of their bits says what the slot's own float-by-float,
    // int-by-int and switch-by-switch comparisons would.
    constexpr size_t handedOverBytes = 3 * sizeof (float) + 2 * sizeof (int32_t) + 2 * sizeof (bool);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof" // the slot has members of mixed access, no virtual bases
    #define VANTREL_FIELD_AT(Type, field) (offsetof (Type, field) - offsetof (Type, offset))
    static_assert (VANTREL_FIELD_AT (EqBandSettings, gain) == 4 && VANTREL_FIELD_AT (EqBandSettings, q) == 8
                       && VANTREL_FIELD_AT (EqBandSettings, bp) == 12 && VANTREL_FIELD_AT (EqBandSettings, slope) == 16
                       && VANTREL_FIELD_AT (EqBandSettings, bypass) == 20 && VANTREL_FIELD_AT (EqBandSettings, post) == 21,
                   "the transfer's band settings lie packed: offset, gain, q, kind, slope, bypass, post");
    static_assert (VANTREL_FIELD_AT (EqBandSlot, gainDb) == 4 && VANTREL_FIELD_AT (EqBandSlot, q) == 8
                       && VANTREL_FIELD_AT (EqBandSlot, type) == 12 && VANTREL_FIELD_AT (EqBandSlot, slope) == 16
                       && VANTREL_FIELD_AT (EqBandSlot, bypass) == 20 && VANTREL_FIELD_AT (EqBandSlot, post) == 21,
                   "the slot's settings lie packed in the same order");
    static_assert (handedOverBytes == 22, "the settings end with the post switch");
    #undef VANTREL_FIELD_AT
#pragma GCC diagnostic pop

    bool holdsHandedOver (const EqBandSlot& s, const EqBandSettings& b) noexcept
    {
        return std::memcmp (&s.offset, &b.offset, handedOverBytes) == 0;
    }

    // The bands' handed-over settings and levels as kept: the bytes of offset .. post and
    // of linearGain in each band, never its padding (nobody sets it) or design rate (the
    // hand-over neither reads nor writes it).
    static_assert (offsetof (EqBandSettings, offset) == 0 && offsetof (EqBandSettings, linearGain) == 24
                       && sizeof (EqBandSettings) >= 32,
                   "each band's settings in its first 22 bytes, its level at 24");

    template <size_t numBands>
    bool sameBandsScalar (const EqBandSettings* a, const EqBandSettings* b) noexcept
    {
        for (size_t i = 0; i < numBands; ++i)
            if (std::memcmp (&a[i], &b[i], handedOverBytes) != 0
                || std::memcmp (&a[i].linearGain, &b[i].linearGain, sizeof (float)) != 0)
                return false;
        return true;
    }

   #if VANTREL_X86_DISPATCH
    // The same in the build for AVX: each band's first 32 bytes, the padding masked off.
    template <size_t numBands>
    __attribute__ ((target ("avx"))) bool sameBandsWide (const EqBandSettings* a, const EqBandSettings* b) noexcept
    {
        const __m256 fields = _mm256_castsi256_ps (_mm256_setr_epi32 (-1, -1, -1, -1, -1, 0x0000ffff, -1, 0));
        __m256 differences = _mm256_setzero_ps();
        for (size_t i = 0; i < numBands; ++i)
        {
            const auto x = _mm256_xor_ps (_mm256_loadu_ps (reinterpret_cast<const float*> (&a[i])),
                                          _mm256_loadu_ps (reinterpret_cast<const float*> (&b[i])));
            differences = _mm256_or_ps (differences, _mm256_and_ps (x, fields));
        }
        const __m256i bits = _mm256_castps_si256 (differences);
        return _mm256_testz_si256 (bits, bits) != 0;
    }
   #endif

    template <size_t numBands>
    bool sameBands (const std::array<EqBandSettings, numBands>& a, const std::array<EqBandSettings, numBands>& b) noexcept
    {
       #if VANTREL_X86_DISPATCH
        if (SameBytes::wideAvailable)
            return sameBandsWide<numBands> (a.data(), b.data());
       #endif
        return sameBandsScalar<numBands> (a.data(), b.data());
    }
}

namespace
{
    // Each slot's count against the one kept, slot by slot: one load and compare each. (A
    // loop or-ing the differences is packed into vectors a lane at a time, at twice the cost.)
    template <typename Slots, typename Counts, size_t... i>
    bool sameSlotChanges (const Slots& slots, const Counts& kept, std::index_sequence<i...>) noexcept
    {
        return ((slots[i].handOverChanges == kept[i]) && ...);
    }
}

// Every band's settings as the transfer left them; a changed band is designed again.
void SynthVoice::syncEqSettings() noexcept
{
    if (eq.swap != settings.eqswap)
        setEqSwap (settings.eqswap);

    const double rate = getSampleRate();
    if (! setupAlwaysFresh && eqBandsAsKept (rate))
        return;

    handOverEqBands (rate);
}

// Out of line: the usual span returns above without the registers this loop needs.
VANTREL_NOINLINE void SynthVoice::handOverEqBands (double rate) noexcept
{
    const bool mayKeep = ! setupAlwaysFresh;
    auto& kept = setupInputs;
    bool allHeld = mayKeep;
    for (int i = 0; i < numEqBands; ++i)
    {
        auto& b = eqBands[(size_t) i];
        auto& s = eq.slots[(size_t) i];

        // The usual span: the slot holds these settings at this rate already, so that
        // syncEqBandSettings would only hand back the level.
        if (mayKeep && holdsHandedOver (s, b) && s.designRate == rate)
        {
            b.linearGain = s.linearGain;
            continue;
        }

        allHeld = false;
        if (syncEqBandSettings (i))
            refreshEqBand (i);
    }

    kept.eqBandsKnown = allHeld;
    if (allHeld)
    {
        kept.eqRate = rate;
        kept.eqBands = eqBands;
        for (int i = 0; i < numEqBands; ++i)
            kept.eqSlotChanges[(size_t) i] = eq.slots[(size_t) i].handOverChanges;
    }
}

// Every slot held its band's settings at this rate in the last hand-over, and since then
// neither the bands nor the slots changed: each band would take its slot's level again,
// which it holds already.
bool SynthVoice::eqBandsAsKept (double rate) const noexcept
{
    const auto& kept = setupInputs;
    if (! kept.eqBandsKnown || ! (rate == kept.eqRate))
        return false;

    return sameSlotChanges (eq.slots, kept.eqSlotChanges, std::make_index_sequence<numEqBands> {})
           && sameBands (eqBands, kept.eqBands);
}

void SynthVoice::startEqBands (bool fromSilence) noexcept
{
    for (int i = 0; i < numEqBands; ++i)
        syncEqBandSettings (i);

    if (fromSilence)
        for (auto& o : oscillators)
            for (auto& w : o.waveState)
                w.clearEqStates();

    eq.startNote (fromSilence, eqPitch());

    for (int i = 0; i < numEqBands; ++i)
        eqBands[(size_t) i].designRate = eq.slots[(size_t) i].designRate;
}

void SynthVoice::updateEqModulation() noexcept
{
    syncEqLfos();
    eq.updateModulation (eqPitch());
}

bool SynthVoice::hasEqModulation (int oscillator) const noexcept
{
    return modulates (routingOf (oscillators[(size_t) oscillator].settings), eq, oscillator);
}

void SynthVoice::refreshPitchOffsetBands (bool tracking) noexcept
{
    const auto& span = currentSpan;
    uint32_t moved = 0;

    if (tracking)
    {
        EqPitchTracking t;
        t.kick = span.kickOffsetActive ? kickTrackLevel : 0.0;
        t.hoover = span.hooverOffsetActive ? hooverTrackLevel : 0.0;
        t.pitchEnvelopeValue = pitchEnvelope.level;
        t.pitchEnvAmount = settings.pitch_env_amount;
        t.hooverMode = settings.hoover_mode;
        t.hooverTrackAmount = settings.kt_hoover_amt;

        for (int o = 0; o < numOscillators; ++o)
        {
            const auto& env = envelopes[(size_t) o];
            auto& osc = t.oscillators[(size_t) o];
            osc.sounding = ! env.isIdle();
            osc.bypassed = oscillators[(size_t) o].settings.bypass;
            osc.level = oscillators[(size_t) o].settings.level;
            osc.sweep = hooverSweep (env);
        }

        moved = eq.trackPitchOffsets (t);
        pitchOffsetsClear = false;
    }
    else
    {
        moved = eq.clearPitchOffsets();
        pitchOffsetsClear = true;
    }

    if (moved == 0)
        return;

    syncEqLfos();
    const auto pitch = eqPitch();
    for (int i = 0; i < numEqBands; ++i)
        if ((moved & (1u << i)) != 0)
            eq.refresh (i, pitch);
}

// An envelope's sweep through the hoover curve, 0..1.
double SynthVoice::hooverSweep (const VoiceEnvelope& env) const noexcept
{
    const double h = std::clamp (env.sweepValue(), 0.0, 1.0);
    return settings.hooverCurve.amount != 0.0 ? 1.0 - envelopeCurveValue (settings.hooverCurve, h) : h;
}

bool SynthVoice::anyEqBandPost() const noexcept
{
    bool any = false;
    for (const auto& s : eq.slots)
        any |= s.postInUse;
    return any;
}

void SynthVoice::tickEqRamps() noexcept
{
    const auto& span = currentSpan;
    const float target = magmaPostDcTarget();
    auto& level = settings.magmaPostDcLevel;
    if (std::abs (target - level) <= span.rampStep)
        level = target;
    else
        level += level < target ? span.rampStep : -span.rampStep;

    // The bands' ramps last (the two ramps are apart): a call that moves them is the
    // function's last step, and the usual call saves no registers around it.
    eq.advanceRamps (span.rampStep);
}

double SynthVoice::processPostEq (int oscillator, double x, int channel) noexcept
{
    return eq.processPostEq (oscillator, x, channel != 0 ? EqBandSlot::postChannel1 : EqBandSlot::postChannel0);
}

double SynthVoice::processGlobalEq (double x, int channel) noexcept
{
    return eq.processGlobalEq (x, channel, settings.magma);
}
