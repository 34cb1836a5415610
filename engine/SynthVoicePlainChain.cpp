// The oscillator chain of a span without FM, ring modulation, "Drive",
// pre-clip shaping, folds, "Magma", "squeeze", "fm_last", "SUPER PWM" or
// stacks: the common case of a plain patch. Each sounding oscillator's sample
// goes through its bands and chorus to the mix; the taps and the values other
// oscillators read are left on the span's last sample, where the next span
// finds them as the full chain would leave them.

#include "SynthVoice.h"

#include <cmath>

bool SynthVoice::plainChainThroughSpan() const noexcept
{
    const auto& span = currentSpan;
    if (withoutShortcuts || ! fmState.quiet || ! span.evenSettled || span.anyEven
        || settings.preamp == 2 || preClipInOscillators || settings.magma || settings.squeeze || settings.fm_last
        || voiceStackSize >= 2 || fmState.superPwmMix.separateAmountRunning)
        return false;

    for (int m = 0; m < numOscillators; ++m)
    {
        const auto& f = fmState.oscillators[(size_t) m];
        if (! span.rampsSettled[(size_t) m] || foldsThisSample (m) || f.thirdStateUse != OscillatorFmState::thirdUnused
            || f.correctionRunning[OscillatorUnit::mainPass])
            return false;
    }

    return true;
}

void SynthVoice::renderPlainChain (float& midOut, float& sideOut) noexcept
{
    const auto& span = currentSpan;
    preClipShaper.smoothedGain = settings.preClipGainCurrent;
    // beginFmSample of a quiet span, which leaves nothing to do once settled without "Even"
    ++fmState.sampleClock;
    if (! fmState.quietSettled || ! fmState.quietWithoutEven)
        beginQuietFmSample();

    double mid = 0.0, side = 0.0;
    std::array<double, numOscillators> contribution {}, sideContribution {};

    for (int m = 0; m < numOscillators; ++m)
    {
        auto& o = oscillators[(size_t) m];
        const auto& s = o.settings;
        auto& f = fmState.oscillators[(size_t) m];

        if (span.oscillatorRests[(size_t) m] || s.bypass)
        {
            // nothing writes what it leaves until the span's end
            if (firstSampleOfSpan)
                silenceOscillator (o, m);
            continue;
        }

        if (o.resting)
            wakeOscillator (o, m);

        f.lfoOffset = s.lfo2dc * o.lfo[1].output * o.lfo[1].gain + o.lfo[0].gain * s.dcoffset;
        f.heard = envelopes[(size_t) m].output * o.lfoVolumeGain();

        double y = renderPlainOscillatorSample (o, m);
        y += f.lfoOffset;
        if (settings.preamp == 1)
            y = o.waveState[OscillatorUnit::mainPass].movement.process ((float) y);

        // The bands; without "Drive" they add no correction (the addition
        // keeps what it does to a negative zero). Silent ones pass a finite
        // sample through.
        double x;
        if (span.equaliserSilent)
        {
            x = (std::isfinite (y) ? y : 0.0) + 0.0;
        }
        else
        {
            const auto equalised = eq.processOscEq (m, y, o.waveState[OscillatorUnit::mainPass].eqStates);
            x = (equalised.signal + 0.0) * equalised.gain;
        }

        if (lastSampleOfSpan)
        {
            leaveOscillatorTaps (m, y, x);
            f.secondPreTap = mix.preEqTap[(size_t) m];
            f.secondPostTap = mix.postEqTap[(size_t) m];
        }

        double sideValue = 0.0;
        applyChorus (m, x, sideValue);

        if (lastSampleOfSpan)
        {
            const auto full = (float) (x + 0.0);
            mix.fullOutput[(size_t) m] = full;
            mix.differenceTerm[(size_t) m] = 0.0f;
            f.secondFullOutput = full;
        }

        const double k = s.level * f.heard;
        double a = k * x;
        double c = k * sideValue;
        if (span.equaliserSilent)
        {
            a = std::isfinite (a) ? a : 0.0;
            if (span.stereo && ! std::isfinite (c))
                c = 0.0;
        }
        else if (span.stereo)
        {
            eq.processPostEqPair (m, a, c);
        }
        else
        {
            a = processPostEq (m, a, 0);
        }

        mid += a;
        side += c;
        contribution[(size_t) m] = a;
        sideContribution[(size_t) m] = c;
    }

    if (lastSampleOfSpan)
    {
        fmState.mixContribution = contribution;
        fmState.mixSideContribution = sideContribution;
        mix.endSample();
        endFmSample();
    }

    midOut = (float) mid;
    sideOut = span.stereo ? (float) side : 0.0f;
}
