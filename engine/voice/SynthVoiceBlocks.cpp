// Where the voice runs its chorus units, delay lines and shapers, and the
// buffer sizing and pre-clip placement the processor and the transfer call.

#include "engine/voice/SynthVoice.h"

#include "engine/support/Simd.h"
#include "engine/shapers/Saturation.h"
#include "engine/oscillator/UnisonKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Runs the voice's chorus units and FM-last delay lines, and keeps the pre-clip stage and the FM
// lowpass in step with the settings. prepareBuffers hands every chorus unit and delay line to
// delayMemory for the host rate. updateChorusCoefficients returns early when its memo of the last
// passing inputs still matches. Otherwise updateChorusDesigns runs one check over all units, then
// checks each unit and updates only the changed ones. keepChorusDesignInputs refreshes that memo,
// and on its first call it hooks each unit's change counter to chorusDesignChanges. The apply
// methods then run the mix-chorus units and delay lines sample by sample.
bool SynthVoice::prepareBuffers (double hostSampleRate)
{
    // Flat order is set * numOscillators + o; if numOscillators were 3, set 1, oscillator 2 would
    // sit at index 5.
    std::array<ChorusUnit*, numChorusSets * numOscillators> units {};
    for (int set = 0; set < numChorusSets; ++set)
        for (int o = 0; o < numOscillators; ++o)
            units[(size_t) (set * numOscillators + o)] = &chorus[(size_t) set][(size_t) o];

    std::array<ModDelayLine*, numDelayLines> lines {};
    for (int i = 0; i < numDelayLines; ++i)
        lines[(size_t) i] = &delayLines[(size_t) i];

    const bool ok = delayMemory.prepare (hostSampleRate, units.data(), (int) units.size(), lines.data(), (int) lines.size());
    tail.fmLastTail = 0;
    // NaN compares unequal to every rate, including itself, so the next comparison of
    // delayLineRate cannot match.
    setupInputs.delayLineRate = std::numeric_limits<double>::quiet_NaN(); // new rings: fit them at the next span
    return ok;
}

void SynthVoice::syncPreClipState() noexcept
{
    // Pre-clip runs in at most one place: in the oscillators unless magma is set, otherwise in
    // magma.
    const bool inOscillators = settings.preClipActive && ! settings.magma;
    const bool inMagma = settings.preClipActive && settings.magma;

    // Acts only when a location turns on. Its shapers start from cleared state, and the current
    // gain jumps to preclip_gain instead of keeping a value left from before.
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

    // The last* flags keep this call's result so the next call can spot a switch-on.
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
    // An out-of-range oscillator index is ignored.
    if (oscillator < 0 || oscillator >= numOscillators)
        return;

    auto& o = oscillators[(size_t) oscillator];
    o.fmLowpass.design (o.settings.fmlp, getSampleRate());
    // Both passes' lowpass and noise-lowpass states restart from zero under the new design.
    for (auto& w : o.waveState)
    {
        w.lowpass.clear();
        w.noiseLowpass.clear();
    }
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
        // Without samples in the block or a positive rate, the phase is copied as it is rather
        // than advanced.
        const bool advance = samplesThisBlock > 0 && fs > 0.0;
        // An oscillator is skipped only when there is no advance and it has neither chorus key
        // tracking nor a positive keytrack rate.
        if (! advance && ! oscillators[(size_t) o].settings.choruskt && chorusKeytrackRate[(size_t) o] <= 0.0f)
            continue;

        for (auto& set : chorus)
        {
            auto& unit = set[(size_t) o];
            double phase = chorusLfoPhase[(size_t) o];
            if (advance)
                phase += unit.lfoRate / fs * (double) samplesThisBlock;
            unit.lfoPhase = phase - std::floor (phase);
        }
    }
}

namespace
{
   #if VANTREL_X86_DISPATCH
    __attribute__ ((target ("avx"))) bool nothingToUpdateWide (
        const std::array<std::array<ChorusUnit, SynthVoice::numOscillators>, SynthVoice::numChorusSets>& units,
        const std::array<ChorusUnit::CoefficientInputs, SynthVoice::numOscillators>& inputs, double fs) noexcept
    {
        return ChorusUnit::nothingToUpdateWide (units, inputs, fs);
    }

    // Evaluated once at static initialisation, so every later call takes the same branch.
    const bool wideDesignCheck = processorHasAvx();
   #endif

    bool chorusNothingToUpdate (const std::array<std::array<ChorusUnit, SynthVoice::numOscillators>, SynthVoice::numChorusSets>& units,
                                const std::array<ChorusUnit::CoefficientInputs, SynthVoice::numOscillators>& inputs, double fs) noexcept
    {
       #if VANTREL_X86_DISPATCH
        if (wideDesignCheck)
            return nothingToUpdateWide (units, inputs, fs);
       #endif
        return ChorusUnit::nothingToUpdate (units, inputs, fs);
    }
}

void SynthVoice::updateChorusCoefficients (double fs, double keyRatio) noexcept
{
    if (fs <= 0.0)
        return;

    // A steady voice: nothing the check reads has changed since it last passed.
    const auto& kept = chorusDesignMemo;
    // memcmp compares the keyed rates bit by bit, so any changed bit breaks the steady state even
    // where a float comparison would call the values equal.
    bool steady = fs == kept.fs && keyRatio == kept.keyRatio && kept.changes == chorusDesignChanges && ! setupAlwaysFresh
                  && std::memcmp (chorusKeytrackRate.data(), kept.keyedRate.data(), sizeof (kept.keyedRate)) == 0;
    for (int o = 0; steady && o < numOscillators; ++o)
        steady = oscillators[(size_t) o].settings.choruskt == kept.keyTracked[(size_t) o];
    // Even with unchanged inputs, the units' LFO rates must still match their designs before the
    // redesign is skipped.
    if (steady && ChorusUnit::lfoRatesAsDesigned (chorus))
        return;

    updateChorusDesigns (fs, keyRatio);
}

// Out of line: the steady voice's check above keeps no stack of its own.
VANTREL_NOINLINE void SynthVoice::updateChorusDesigns (double fs, double keyRatio) noexcept
{
    // Worked out once for each oscillator's six units.
    std::array<ChorusUnit::CoefficientInputs, numOscillators> inputs;
    for (int o = 0; o < numOscillators; ++o)
        inputs[(size_t) o] = ChorusUnit::coefficientInputs (keyRatio, oscillators[(size_t) o].settings.choruskt,
                                                            chorusKeytrackRate[(size_t) o]);

    // Most spans change nothing: one check of every unit at once, then, where one would
    // change, each unit's check and the updates of those that need one.
    if (! setupAlwaysFresh && chorusNothingToUpdate (chorus, inputs, fs))
    {
        // The memo is refreshed only on this path, so the steady check in updateChorusCoefficients
        // can pass only after a combined check has found nothing to update.
        keepChorusDesignInputs (fs, keyRatio);
        return;
    }

    // One bit for each unit, at the same set * numOscillators + o index as in prepareBuffers.
    static_assert (numChorusSets * numOscillators <= 32, "a bit for each unit");
    uint32_t stale = 0;
    for (int set = 0; set < numChorusSets; ++set)
        for (int o = 0; o < numOscillators; ++o)
            if (! chorus[(size_t) set][(size_t) o].updateChangesNothing (fs, inputs[(size_t) o]))
                stale |= 1u << (set * numOscillators + o);

    // setupAlwaysFresh marks every unit stale, whatever the per-unit checks said.
    if (setupAlwaysFresh)
        stale = ~0u;

    // The combined check can fail while no single unit changes; the memo is still not kept, so the
    // next call checks again.
    if (stale == 0)
        return;

    for (int o = 0; o < numOscillators; ++o)
        for (int set = 0; set < numChorusSets; ++set)
            if ((stale >> (set * numOscillators + o)) & 1u)
                chorus[(size_t) set][(size_t) o].updateCoefficients (fs, keyRatio, oscillators[(size_t) o].settings.choruskt,
                                                                     chorusKeytrackRate[(size_t) o]);
}

void SynthVoice::keepChorusDesignInputs (double fs, double keyRatio) noexcept
{
    // Hooking the counters happens once; after that, a unit's design change bumps
    // chorusDesignChanges, which the memo compares.
    if (! chorusDesignsCounted)
    {
        for (auto& set : chorus)
            for (auto& unit : set)
                unit.countDesignChangesIn (&chorusDesignChanges);
        chorusDesignsCounted = true;
    }

    auto& kept = chorusDesignMemo;
    kept.fs = fs;
    kept.keyRatio = keyRatio;
    kept.keyedRate = chorusKeytrackRate;
    for (int o = 0; o < numOscillators; ++o)
        kept.keyTracked[(size_t) o] = oscillators[(size_t) o].settings.choruskt;
    kept.changes = chorusDesignChanges;
}

bool SynthVoice::chorusIsStereo() const noexcept
{
    // Only the mix-chorus set decides; one enabled unit with a buffer makes the voice stereo.
    for (const auto& unit : chorus[mixChorus])
        if (unit.enabled && unit.hasBuffer())
            return true;
    return false;
}

void SynthVoice::applyChorus (int oscillator, double& x, double& sideValue) noexcept
{
    auto& unit = chorus[mixChorus][(size_t) oscillator];
    // A bypassed unit leaves x untouched and adds no side signal.
    sideValue = 0.0;

    if (! unit.enabled || ! unit.hasBuffer())
        return;

    unit.processMidSide (x, sideValue);
}

void SynthVoice::applyChorusWithSecondPass (int oscillator, double& x, double& sideValue, double& partnerValue) noexcept
{
    auto& unit = chorus[mixChorus][(size_t) oscillator];
    auto& second = chorus[secondMixChorus][(size_t) oscillator];
    sideValue = 0.0;

    if (! unit.enabled || ! unit.hasBuffer())
    {
        // Even with the first unit off, the second unit still mixes the partner value.
        partnerValue = second.mixWet ((float) partnerValue, true);
        return;
    }

    // The two units in one pass: the same samples as applyChorus and then the second mixWet.
    ChorusUnit::processMidSideAndMixWet (unit, x, sideValue, second, partnerValue, true);
}

void SynthVoice::clearDelayLines() noexcept
{
    for (auto& line : delayLines)
        line.clear();
    // The per-oscillator delay modulation restarts along with the cleared lines.
    mix.delayModulation = {};
}

void SynthVoice::applyFmLastDelay (int oscillator, double& mid, double& side) noexcept
{
    // The delay runs only with fm_last on and magma off.
    if (! settings.fm_last || settings.magma)
        return;

    runFmLastDelay (oscillator, mid, side);
}

VANTREL_NOINLINE void SynthVoice::runFmLastDelay (int oscillator, double& mid, double& side) noexcept
{
    // Each oscillator uses its own line and its own modulation entry, with the span's stereo flag,
    // the FM-last depth and the smoothed mix.
    delayLines[(size_t) oscillator].processMidSide (mix.delayModulation[(size_t) oscillator], mid, side,
                                                    currentSpan.stereo, fmLastDepth, smoothedFmMix);
}

//==============================================================================
// Shapers

double SynthVoice::oscillatorTap (double x) const noexcept { return tapLimiter ((float) x); }
