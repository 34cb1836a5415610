// Where the voice runs its equaliser bands, chorus units, delay lines and
// shapers. Until those blocks are in, each place passes the signal through
// unchanged and keeps only the bookkeeping the rest of the voice relies on.

#include "SynthVoice.h"

#include "Saturation.h"

#include <algorithm>
#include <cmath>

bool SynthVoice::prepareBuffers (double hostSampleRate)
{
    // Units are listed set-major: unit (set, o) sits at set * numOscillators + o.
    std::array<ChorusUnit*, numChorusSets * numOscillators> units {};
    for (int set = 0; set < numChorusSets; ++set)
        for (int o = 0; o < numOscillators; ++o)
            units[(size_t) (set * numOscillators + o)] = &chorus[(size_t) set][(size_t) o];

    std::array<ModDelayLine*, numDelayLines> lines {};
    for (int i = 0; i < numDelayLines; ++i)
        lines[(size_t) i] = &delayLines[(size_t) i];

    // delayMemory hands each unit and line its buffers for this host rate, and its result is
    // returned as is.
    const bool ok = delayMemory.prepare (hostSampleRate, units.data(), (int) units.size(), lines.data(), (int) lines.size());
    tail.fmLastTail = 0;
    return ok;
}

void SynthVoice::syncPreClipState() noexcept
{
    // The pre-clip runs in the oscillators' shapers, or in the Magma shaper when magma is on. At
    // most one of the two flags is set.
    const bool inOscillators = settings.preClipActive && ! settings.magma;
    const bool inMagma = settings.preClipActive && settings.magma;

    // Only on entry into a mode are the shaper states of both passes cleared. The gain then jumps
    // straight to preclip_gain instead of ramping from a stale value.
    if (inOscillators && ! lastPreClipInOscillators)
    {
        for (auto& o : oscillators)
        {
            o.waveState[OscillatorUnit::mainPass].clearShaperStates();
            o.waveState[OscillatorUnit::secondPass].clearShaperStates();
        }
        settings.preClipGainCurrent = settings.preclip_gain;
    }

    if (inMagma && ! lastPreClipInMagma)
    {
        preClipShaper.clearTrackers();
        settings.preClipGainCurrent = settings.preclip_gain;
    }

    // The last* flags remember this call's modes, so the clears above fire only on the next
    // change.
    preClipInOscillators = lastPreClipInOscillators = inOscillators;
    preClipInMagma = lastPreClipInMagma = inMagma;
}

void SynthVoice::clearOscillatorSteps() noexcept
{
    for (auto& o : oscillators)
    {
        o.unison.clearSteps();
        o.currentPhaseStep = 0.0;
    }
}

void SynthVoice::updateFmLowpass (int oscillator) noexcept
{
    if (oscillator < 0 || oscillator >= numOscillators)
        return;

    auto& o = oscillators[(size_t) oscillator];
    // design bypasses the filter at a cutoff of 39999 Hz or more. Without a rate, it keeps its old
    // coefficients.
    o.fmLowpass.design (o.settings.fmlp, getSampleRate());
    // The filter states of every pass are cleared, so memory built under the old coefficients does
    // not feed the new ones. The noise lowpass is cleared as well.
    for (auto& w : o.waveState)
    {
        w.lowpass.clear();
        w.noiseLowpass.clear();
    }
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
    // Each oscillator's LFO value reaches the bank already scaled by that LFO's gain.
    for (int o = 0; o < numOscillators; ++o)
    {
        const auto& osc = oscillators[(size_t) o];
        const auto& s = osc.settings;
        auto& l = eq.lfo[(size_t) o];
        l.freq1 = s.lfo1freq;
        l.freq2 = s.lfo2freq;
        l.q1 = s.lfo1q;
        l.q2 = s.lfo2q;
        l.gain1 = s.lfo1eqgain;
        l.gain2 = s.lfo2eqgain;
        l.lfo1 = osc.lfo[0].output * osc.lfo[0].gain;
        l.lfo2 = osc.lfo[1].output * osc.lfo[1].gain;
    }
}

// The transfer's band settings into the bank; true when the band needs a new design.
bool SynthVoice::syncEqBandSettings (int band) noexcept
{
    auto& b = eqBands[(size_t) band];
    // setSettings reports whether the band changed. The bank's linear gain is copied back so the
    // transfer's band reads what the bank uses.
    const bool changed = eq.slots[(size_t) band].setSettings (b.offset, b.gain, b.q, b.bp, b.slope,
                                                              b.bypass, b.post, getSampleRate());
    b.linearGain = eq.slots[(size_t) band].linearGain;
    return changed;
}

void SynthVoice::registerEqStates() noexcept
{
    for (int o = 0; o < numOscillators; ++o)
        for (auto& w : oscillators[(size_t) o].waveState)
        {
            // Both the main and the correction states of every pass register under the same
            // oscillator index.
            eq.registerOscillatorStates (o, &w.eqStates);
            eq.registerOscillatorStates (o, &w.correctionEqStates);
        }
}

void SynthVoice::designEqBand (int band, float offset, float gainDb, float q) noexcept
{
    if (band < 0 || band >= numEqBands)
        return;

    // Settings are synced first, so the design uses the band as the transfer holds it now. The
    // design rate is copied back after.
    syncEqBandSettings (band);
    eq.design (band, offset, gainDb, q, eqPitch());
    eqBands[(size_t) band].designRate = eq.slots[(size_t) band].designRate;
}

void SynthVoice::refreshEqBand (int band) noexcept
{
    if (band < 0 || band >= numEqBands)
        return;

    syncEqBandSettings (band);
    // The LFOs are synced before refresh, so refresh sees their current values.
    syncEqLfos();
    eq.refresh (band, eqPitch());
    eqBands[(size_t) band].designRate = eq.slots[(size_t) band].designRate;
}

void SynthVoice::refreshAllEqBands() noexcept
{
    for (int i = 0; i < numEqBands; ++i)
        refreshEqBand (i);
}

void SynthVoice::redesignAllEqBands() noexcept
{
    // The pitch context is built once, because it is the same for every band.
    const auto pitch = eqPitch();
    for (int i = 0; i < numEqBands; ++i)
    {
        syncEqBandSettings (i);
        eq.redesign (i, pitch);
        eqBands[(size_t) i].designRate = eq.slots[(size_t) i].designRate;
        // A band owned by an oscillator's LFO also marks the bank dirty after its redesign.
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

// Every band's settings as the transfer left them; a changed band is designed again.
void SynthVoice::syncEqSettings() noexcept
{
    // The swap is applied before any band, so the refreshes below run under the right swap.
    if (eq.swap != settings.eqswap)
        setEqSwap (settings.eqswap);

    for (int i = 0; i < numEqBands; ++i)
        if (syncEqBandSettings (i))
            refreshEqBand (i);
}

void SynthVoice::startEqBands (bool fromSilence) noexcept
{
    for (int i = 0; i < numEqBands; ++i)
        syncEqBandSettings (i);

    // Only a start from silence clears the EQ states of every pass of every oscillator. Otherwise
    // the filters carry on from the sound before.
    if (fromSilence)
        for (auto& o : oscillators)
            for (auto& w : o.waveState)
                w.clearEqStates();

    eq.startNote (fromSilence, eqPitch());

    // startNote may redesign bands, so every band's rate is read back after it.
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
    const auto& s = oscillators[(size_t) oscillator].settings;
    const int slot = eq.ownedSlot (oscillator);
    // Any LFO routed to frequency or Q counts. Routing to gain counts only when the owned slot is
    // not a pass type.
    const bool movesShape = s.lfo1freq != 0.0f || s.lfo2freq != 0.0f || s.lfo1q != 0.0f || s.lfo2q != 0.0f;
    const bool movesGain = (s.lfo1eqgain != 0.0f || s.lfo2eqgain != 0.0f) && ! isPassKind (eq.slots[(size_t) slot].type);
    return movesShape || movesGain;
}

void SynthVoice::refreshPitchOffsetBands (bool tracking) noexcept
{
    const auto& span = currentSpan;
    // moved is a bit mask of bands to refresh. For example, 0b101 refreshes bands 0 and 2.
    uint32_t moved = 0;

    if (tracking)
    {
        EqPitchTracking t;
        // Kick and hoover tracking contribute only while the current span has their offsets
        // active.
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
            // An oscillator counts as sounding while its envelope is not idle.
            osc.sounding = ! env.isIdle();
            osc.bypassed = oscillators[(size_t) o].settings.bypass;
            osc.level = oscillators[(size_t) o].settings.level;
            osc.sweep = hooverSweep (env);
        }

        moved = eq.trackPitchOffsets (t);
    }
    else
    {
        // Without tracking, the offsets are cleared, and only the bands this moves are refreshed.
        moved = eq.clearPitchOffsets();
    }

    // If no band moved, the LFO sync and the pitch context are skipped.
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
    // The sweep is clamped to 0..1. With a curve amount of 0 it is used as is, so a sweep of 1.3
    // gives 1. Otherwise the result is 1 minus the curve's value.
    const double h = std::clamp (env.sweepValue(), 0.0, 1.0);
    return settings.hooverCurve.amount != 0.0 ? 1.0 - envelopeCurveValue (settings.hooverCurve, h) : h;
}

bool SynthVoice::anyEqBandPost() const noexcept
{
    // A band counts when it is post, or has any post mix.
    for (const auto& s : eq.slots)
        if (s.post || s.postMix > 0.0f)
            return true;
    return false;
}

void SynthVoice::tickEqRamps() noexcept
{
    const auto& span = currentSpan;
    eq.advanceRamps (span.rampStep);

    const float target = settings.magma && settings.magma_postdc ? 1.0f : 0.0f;
    auto& level = settings.magmaPostDcLevel;
    // The level moves toward its target by at most rampStep and snaps when within one step. For
    // example, level 0.995, step 0.01 and target 1 give 1.
    if (std::abs (target - level) <= span.rampStep)
        level = target;
    else
        level += level < target ? span.rampStep : -span.rampStep;
}

double SynthVoice::processOscEq (int oscillator, double x, double& gainProduct) noexcept
{
    // This uses only the main pass's states. The gain product is returned through gainProduct.
    auto& states = oscillators[(size_t) oscillator].waveState[OscillatorUnit::mainPass].eqStates;
    const auto r = eq.processOscEq (oscillator, x, states);
    gainProduct = r.gain;
    return r.signal;
}

double SynthVoice::processOscEqCorrection (int oscillator, double x) noexcept
{
    // The correction path has its own states, so filtering it never disturbs the main signal's
    // filter memory.
    auto& states = oscillators[(size_t) oscillator].waveState[OscillatorUnit::mainPass].correctionEqStates;
    return eq.processOscEq (oscillator, x, states).signal;
}

double SynthVoice::processPostEq (int oscillator, double x, int channel) noexcept
{
    // Any nonzero channel uses the second post state.
    return eq.processPostEq (oscillator, x, channel != 0 ? EqBandSlot::postChannel1 : EqBandSlot::postChannel0);
}

double SynthVoice::processGlobalEq (double x, int channel) noexcept
{
    return eq.processGlobalEq (x, channel, settings.magma);
}

//==============================================================================
// Chorus and delay lines

void SynthVoice::resetChorusUnits() noexcept
{
    for (auto& set : chorus)
        for (auto& unit : set)
            unit.clearSignal();
}

// A note that starts inside a block joins the processor's shared chorus LFO
// where it stands at that sample.
void SynthVoice::joinSharedChorusLfo() noexcept
{
    const double fs = getSampleRate();

    for (int o = 0; o < numOscillators; ++o)
    {
        // The phase advances only when there are samples this block and a positive rate. Without
        // that, oscillators without chorus keytracking or a keytrack rate are left alone.
        const bool advance = samplesThisBlock > 0 && fs > 0.0;
        if (! advance && ! oscillators[(size_t) o].settings.choruskt && chorusKeytrackRate[(size_t) o] <= 0.0f)
            continue;

        for (auto& set : chorus)
        {
            auto& unit = set[(size_t) o];
            // Each set starts from the shared phase, advanced by rate / fs times the samples
            // already run, then wrapped to 0..1. For example, 0.9 + 2 / 48000 * 12000 = 1.4 gives
            // 0.4.
            double phase = chorusLfoPhase[(size_t) o];
            if (advance)
                phase += unit.lfoRate / fs * (double) samplesThisBlock;
            unit.lfoPhase = phase - std::floor (phase);
        }
    }
}

void SynthVoice::updateChorusCoefficients (double fs, double keyRatio) noexcept
{
    // Without a rate, neither the chorus units nor the delay lines are touched.
    if (fs <= 0.0)
        return;

    for (int o = 0; o < numOscillators; ++o)
    {
        const bool tracked = oscillators[(size_t) o].settings.choruskt;
        for (auto& set : chorus)
            set[(size_t) o].updateCoefficients (fs, keyRatio, tracked, chorusKeytrackRate[(size_t) o]);
    }

    for (auto& line : delayLines)
        line.setSampleRate (fs);
}

bool SynthVoice::chorusIsStereo() const noexcept
{
    // Only the mix set decides: any enabled unit with a buffer makes the output stereo.
    for (const auto& unit : chorus[mixChorus])
        if (unit.enabled && unit.hasBuffer())
            return true;
    return false;
}

void SynthVoice::applyChorus (int oscillator, double& x, double& sideValue) noexcept
{
    auto& unit = chorus[mixChorus][(size_t) oscillator];
    sideValue = 0.0;

    if (! unit.enabled || ! unit.hasBuffer())
        return;

    // The chorus adds the mean of its outputs to x, and half their difference becomes side. For
    // example, left 0.4 and right 0.2 give x += 0.3 and side 0.1.
    float left = 0.0f, right = 0.0f;
    unit.process ((float) x, left, right);
    x += (left + right) * 0.5;
    sideValue = (left - right) * 0.5;
}

void SynthVoice::clearDelayLines() noexcept
{
    for (auto& line : delayLines)
        line.clear();
    // The stored modulation values are cleared as well, so a new note does not start from an old
    // delay offset.
    mix.delayModulation = {};
}

void SynthVoice::applyFmLastDelay (int oscillator, double& mid, double& side) noexcept
{
    // This runs only with fm_last on and Magma off.
    if (! settings.fm_last || settings.magma)
        return;

    auto l = (float) mid;
    auto r = (float) side;
    // The oscillator's stored modulation moves the delay, fmLastDepth is the base delay in
    // samples, and smoothedFmMix is the wet amount.
    delayLines[(size_t) oscillator].process (mix.delayModulation[(size_t) oscillator], l, r,
                                             currentSpan.stereo, fmLastDepth, smoothedFmMix);
    mid = l;
    // In mono the side is dropped, as the line returns 0 for the right channel.
    side = currentSpan.stereo ? r : 0.0;
}

//==============================================================================
// Shapers

double SynthVoice::oscillatorTap (double x) const noexcept { return softLimitAbove2 ((float) x); }
