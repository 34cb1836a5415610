// One sample of the three oscillators of a voice: each oscillator's sample, its
// equaliser, chorus, envelope and level, the stack mix and the "squeeze"
// quantiser, summed into the voice's mid and side samples. Oscillators are
// rendered in the order 1, 2, 3; a modulation source is always read from its
// previous sample, so the order does not colour the sound.

#include "SynthVoice.h"

#include "Saturation.h"

#include <algorithm>
#include <cmath>

namespace
{
// The chorus and fold paths see a detuned oscillator 1.15 times louder, to make
// up for the level its detune mix loses to phase cancellation.
constexpr float detunedTapGain = 1.15f;
constexpr float detuneTapThreshold = 0.01f;

float moveTowards (float value, float target, float step) noexcept
{
    if (std::abs (target - value) <= step)
        return target;
    return value < target ? value + step : value - step;
}

// "squeeze": the contribution at the output lands on a grid of 0.5 output units.
double quantise (double x, double gain, double inverseGain) noexcept
{
    return std::round (x * gain * 2.0) / 2.0 * inverseGain;
}
} // namespace

void SynthVoice::setDigGainsToTarget (OscillatorUnit& o) noexcept
{
    switch (o.settings.dig)
    {
        case 1: o.digRightGain = 1.0f; o.digLeftGain = 1.0f; break;
        case 2: o.digRightGain = 1.0f; o.digLeftGain = 0.0f; break;
        case 3: o.digRightGain = 0.0f; o.digLeftGain = 1.0f; break;
        default: break; // "Off" keeps the direction of the last setting
    }
}

void SynthVoice::tickOscillatorRamps (OscillatorUnit& o, int index) noexcept
{
    const auto& span = currentSpan;
    const auto& s = o.settings;
    const double target = span.fmDepthTarget[(size_t) index];

    o.fmDepth += (target - o.fmDepth) * span.coefficient5ms;
    if (std::abs (target - o.fmDepth) < 1.0e-4)
        o.fmDepth = target;

    o.detVoicesRamp = moveTowards (o.detVoicesRamp, s.detvoices ? 1.0f : 0.0f, span.rampStep);
    o.evenRamp = moveTowards (o.evenRamp, s.fmPostEqEven ? 1.0f : 0.0f, span.rampStep);

    // "SUPER PWM": directions jump while the level is down, else they glide.
    if (o.digLevel <= 0.0f)
    {
        setDigGainsToTarget (o);
    }
    else if (s.dig != 0)
    {
        const float right = s.dig == 3 ? 0.0f : 1.0f;
        const float left = s.dig == 2 ? 0.0f : 1.0f;
        o.digRightGain = moveTowards (o.digRightGain, right, span.rampStep);
        o.digLeftGain = moveTowards (o.digLeftGain, left, span.rampStep);
    }

    o.digLevel = moveTowards (o.digLevel, s.digOn ? 1.0f : 0.0f, span.rampStep);

    if (voiceStackSize >= 2)
    {
        auto& level = unisonBypassLevel[(size_t) index];
        const double target = s.uni_bypass ? 1.0 : 0.0;
        level += (target - level) * stackGainCoefficient;
        if (std::abs (target - level) < 1.0e-7)
            level = target;
    }
}

float SynthVoice::renderOscillatorSample (OscillatorUnit& o, int index, int pass, double fmOffset) noexcept
{
    const auto& span = currentSpan;
    const auto& s = o.settings;
    auto& state = o.waveState[(size_t) pass];

    const double lfo1 = o.lfo[0].output * o.lfo[0].gain;
    const double lfo2 = o.lfo[1].output * o.lfo[1].gain;
    // The caller's FM and "SUPER PWM" offset: what the routing leaves the main
    // pass, the whole FM for a second pass, none for the FM-free copy.
    const double offset = phaseOffset (s, lfo1, lfo2) + fmOffset;

    UnisonSampleContext context;
    context.shape = oscillatorShapeAmount (s, lfo1);
    context.phaseOffset = offset;
    context.phaseOffsetChange = offset - o.lastPhaseOffset;
    context.staggerGains = stagger.active ? stagger.gain.data() : nullptr;
    context.detuneBlend = o.detVoicesRamp;
    context.stackIndex = stackIndex;
    // Extra renderings share the bank's analytic low-pass states with the main
    // one, so they take the plain shapes and the oscillator's own low pass.
    context.analyticLowpass = span.analyticLowpass[(size_t) index] && pass == OscillatorUnit::mainPass;
    context.sampleRate = span.fs;
    context.lowpassHz = s.fmlp;
    context.lowpassCoefficient = span.lowpassCoefficient[(size_t) index];
    context.clock = events.clock;
    if (pass == OscillatorUnit::mainPass)
        o.lastPhaseOffset = offset;

    const double sum = pass == OscillatorUnit::mainPass ? fmUnisonSum (o, index, context)
                                                         : (double) o.unison.unisonSum (s, context);

    OscillatorSampleStages stages;
    stages.noiseValue = o.noise.value;
    stages.noiseGain = span.noiseGain[(size_t) index];
    stages.dcAdjustPre = settings.dcAdjustPre;
    stages.lowpassRuns = ! preClipInOscillators;
    stages.phaseShiftDelaySamples = phaseShiftDelay (s, o.unison.currentStep(), span.fs);

    const auto& lowpass = o.fmLowpass;
    return finishOscillatorSample (
        sum, o.unison, s, context, stages, state.comb,
        [&lowpass, &state] (float x) { return lowpass.process (x, state.lowpass); },
        [&lowpass, &state] (float x) { return lowpass.process (x, state.noiseLowpass); });
}

// The clipper of "PreClip" and "909" inside an oscillator: the signal (relative
// to the level it is heard at) is shaped as heard, smoothed by the oscillator's
// FM low pass and given back relative again. Below full "VOLUME" the output is
// driven as quietly as it will sound and its level kept by the shaper's swing.
double SynthVoice::shapeInOscillator (OscillatorUnit& o, WaveStateBlock& state, int signal,
                                      double x, float level, float levelSquared) noexcept
{
    auto& shaper = preClipShaper;
    const bool capByLevel = shaper.biasPerLevel != 0.0f;
    const auto a = (float) x;
    const float relativePeak = state.preClipFollowers[(size_t) signal].track (a * level, level, (float) currentSpan.decay150ms, capByLevel);
    const float headroom = std::max (level, 1.0f);

    float shaped;
    if (levelSquared < 1.0f)
    {
        const float driveLevel = shaper.smoothedGain * shaper.drive * relativePeak * level;
        shaped = shaper.shapeAtLevel (a, level * levelSquared, relativePeak) * shaper.volumeCompensation (driveLevel, levelSquared);
    }
    else
    {
        shaped = shaper.shapeAtLevel (a, level, relativePeak);
    }

    return o.fmLowpass.process (shaped * headroom, state.preClipLowpass[(size_t) signal]) / headroom;
}

// An oscillator at "VOLUME" 0 adds exactly nothing to the mix, unless another
// oscillator reads it (FM, ring), the "fm_last" delay or the "Magma" stage
// still carry what it played, "SUPER PWM" moves it, or its post bands ring on.
// Such an oscillator need not be computed; its phases still run.
bool SynthVoice::oscillatorCanRest (int index) const noexcept
{
    const auto& s = oscillators[(size_t) index].settings;
    if (s.level != 0.0f || currentSpan.fmSource[(size_t) index] || settings.fm_last || settings.magma)
        return false;

    for (int k = 0; k < numOscillators; ++k)
    {
        const auto& other = oscillators[(size_t) k];
        if (other.settings.digOn || other.digLevel > 0.0f)
            return false;

        const bool rings = k != index && other.settings.ring != 0 && other.settings.ringamt > 0.0f;
        if (rings && (other.settings.ring == 3 || (k + (other.settings.ring == 1 ? 1 : 2)) % numOscillators == index))
            return false;
    }

    for (int b = 0; b < EqBank::bandsPerGroup; ++b)
    {
        const auto& band = eq.slots[(size_t) (index * EqBank::bandsPerGroup + b)];
        if (band.post || band.postMix > 0.0f)
            return false;
    }

    return true;
}

// An oscillator that comes back from rest starts its signal path from silence.
void SynthVoice::wakeOscillator (OscillatorUnit& o, int index) noexcept
{
    o.resting = false;
    o.waveState[OscillatorUnit::mainPass].clear();
    o.waveState[OscillatorUnit::mainPass].clearEqStates();

    for (auto& set : chorus)
        set[(size_t) index].clearSignal();

    for (int b = 0; b < EqBank::bandsPerGroup; ++b)
    {
        auto& band = eq.slots[(size_t) (index * EqBank::bandsPerGroup + b)];
        band.states[EqBandSlot::postChannel0].clear();
        band.states[EqBandSlot::postChannel1].clear();
    }
}

void SynthVoice::renderOscillatorChain (float& midOut, float& sideOut) noexcept
{
    const auto& span = currentSpan;

    // Pre-clip gain and the "squeeze" grid that follows the output level.
    if (preClipInOscillators || settings.magma || settings.squeeze)
        settings.preClipGainCurrent += (float) ((settings.preclip_gain - settings.preClipGainCurrent) * span.coefficient10ms);

    preClipShaper.smoothedGain = settings.preClipGainCurrent;
    const double squeezeGain = velocityGain * settings.preClipGainCurrent;
    const double squeezeInverse = squeezeGain > 1.0e-6 ? 1.0 / squeezeGain : 0.0;
    const bool driven = settings.preamp == 2;

    double mid = 0.0;
    double side = 0.0;

    for (int m = 0; m < numOscillators; ++m)
        tickOscillatorRamps (oscillators[(size_t) m], m);

    // FM inputs, offsets and "SUPER PWM" of every oscillator, from the previous sample.
    beginFmSample();
    const auto& superPwm = fmState.superPwm;
    double secondMid = 0.0, secondSide = 0.0, pwmAmount = 0.0, pwmSpread = 0.0;
    double widthSum = 0.0, widthLimitedSum = 0.0;
    auto& magmaParts = fmState.mixContribution;
    auto& magmaSideParts = fmState.mixSideContribution;
    magmaParts = {};
    magmaSideParts = {};

    for (int m = 0; m < numOscillators; ++m)
    {
        auto& o = oscillators[(size_t) m];
        const auto& s = o.settings;
        const auto& env = envelopes[(size_t) m];

        if (span.oscillatorRests[(size_t) m])
        {
            o.resting = true;
            mix.preEqTap[(size_t) m] = 0.0f;
            mix.postEqTap[(size_t) m] = 0.0f;
            mix.fullOutput[(size_t) m] = 0.0f;
            mix.differenceTerm[(size_t) m] = 0.0f;
            mix.delayModulation[(size_t) m] = 0.0f;
            fmState.oscillators[(size_t) m].clearTaps();
            continue;
        }

        if (o.resting)
            wakeOscillator (o, m);

        if (s.bypass)
        {
            mix.preEqTap[(size_t) m] = 0.0f;
            mix.postEqTap[(size_t) m] = 0.0f;
            mix.fullOutput[(size_t) m] = 0.0f;
            mix.differenceTerm[(size_t) m] = 0.0f;
            mix.delayModulation[(size_t) m] = 0.0f;
            fmState.oscillators[(size_t) m].clearTaps();
            continue;
        }

        // "DC OFFSET" and "LFO2 TO DC"
        const double lfoOffset = s.lfo2dc * o.lfo[1].output * o.lfo[1].gain + o.lfo[0].gain * s.dcoffset;
        fmState.oscillators[(size_t) m].lfoOffset = lfoOffset;
        mix.differenceTerm[(size_t) m] = 0.0f;
        const double heard = env.output * o.lfoVolumeGain();
        auto& state = o.waveState[OscillatorUnit::mainPass];

        double y = renderOscillatorSample (o, m, OscillatorUnit::mainPass, fmPhaseOffset (m));
        double driveCorrection = 0.0;

        if (driven)
        {
            // The pre-amp drives the sample as it is heard; its level is applied already.
            const auto out = state.drive.process (y * heard, lfoOffset * heard, settings.magmaPostDcLevel,
                                                  s.levelSquared, span.decay150ms);
            y = evenFoldInOscillator (m, out.sample);
            driveCorrection = out.correction;
        }
        else
        {
            if (! preClipInOscillators)
                y += lfoOffset;
            if (settings.preamp == 1)
                y = state.movement.process ((float) y);
        }

        double equalisedGain = 1.0;
        double equalised = processOscEq (m, y, equalisedGain);
        if (driven)
            equalised += processOscEqCorrection (m, driveCorrection);
        double x = foldAfterEq (m, equalised, lfoOffset, equalisedGain);
        x = fmFreeCopy (m, x, lfoOffset, heard);

        double preTap = y;
        double postTap = x;

        if (preClipInOscillators)
        {
            // The clipper shapes each signal at the level it is heard at (the
            // envelope and LFO gain follow in the mix; "Drive" has applied them).
            const double offset = driven ? 0.0 : lfoOffset;
            const float level = driven ? 1.0f : (float) heard;
            preTap = shapeInOscillator (o, state, 2, y + offset, level, 1.0f);
            postTap = shapeInOscillator (o, state, 1, x + offset, level, 1.0f);
            x = shapeInOscillator (o, state, 0, x + offset, level, s.levelSquared);
        }

        const float tapGain = s.det > detuneTapThreshold ? detunedTapGain : 1.0f;
        auto& preTapChorus = chorus[preEqTapChorus][(size_t) m];
        mix.preEqTap[(size_t) m] = preTapChorus.mixWet ((float) oscillatorTap (preTap * tapGain), span.fmSource[(size_t) m]);
        auto& postTapChorus = chorus[postEqTapChorus][(size_t) m];
        mix.postEqTap[(size_t) m] = postTapChorus.mixWet ((float) oscillatorTap (postTap * tapGain), span.fmSource[(size_t) m]);

        secondPassTaps (m, preTap, postTap, lfoOffset, heard);

        

        double sideValue = 0.0;
        x = ringModulate (m, x);
        applyChorus (m, x, sideValue);
        mix.fullOutput[(size_t) m] = (float) (x + mix.differenceTerm[(size_t) m]);

        const double k = driven ? s.level : s.level * heard;
        double a = k * x;
        double c = k * sideValue;

        applyFmLastDelay (m, a, c);

        double v = 1.0;
        if (voiceStackSize >= 2)
        {
            // A unison-bypassed oscillator sounds once per stack, from its first voice.
            const double level = unisonBypassLevel[(size_t) m];
            const double firstVoiceGain = stackIndex == 0 && stackGainSmoothed > 1.0e-6 ? 1.0 / stackGainSmoothed : 0.0;
            v = level * firstVoiceGain + (1.0 - level);
        }

        if (settings.squeeze)
        {
            if (span.stereo)
            {
                const double l = std::round ((a + c) * squeezeGain * 2.0) / 2.0;
                const double r = std::round ((a - c) * squeezeGain * 2.0) / 2.0;
                a = (l + r) / 2.0 * squeezeInverse;
                c = (l - r) / 2.0 * squeezeInverse;
            }
            else
            {
                a = quantise (a, squeezeGain, squeezeInverse);
            }
        }

        if (! settings.magma)
        {
            a = processPostEq (m, a, 0);
            if (span.stereo)
                c = processPostEq (m, c, 1);
        }

        // "SUPER PWM": a pulsing oscillator keeps its share by the weight the
        // others point at it with; the rest of its level becomes the amount the
        // mix is shrunk by.
        double keep = 1.0;
        if (superPwm.active)
        {
            const double d = o.digLevel;
            const double pointedAt = superPwm.keep[(size_t) m];
            keep = (1.0 - d) * pointedAt;
            secondMid += v * a * (1.0 - d) * (1.0 - pointedAt);
            secondSide += v * c * (1.0 - d) * (1.0 - pointedAt);
            pwmAmount += a * d * superPwm.source[(size_t) m];
            pwmSpread += c * d * superPwm.source[(size_t) m];

            if (voiceStackSize >= 2)
            {
                const double h = std::abs (s.level * heard) * (1.0 - d) * pointedAt;
                widthSum += h * v;
                widthLimitedSum += h * std::min (v, 1.0);
            }
        }

        mid += v * a * keep;
        side += v * c * keep;
        magmaParts[(size_t) m] = v * a * keep;
        magmaSideParts[(size_t) m] = v * c * keep;
    }

    mix.endSample();
    endFmSample();

    if (superPwm.active)
    {
        const double r = widthLimitedSum > 1.0e-12 ? widthSum / widthLimitedSum : 1.0;
        auto shrunkMid = (float) mid;
        auto shrunkSide = (float) side;
        shrinkMix (shrunkMid, shrunkSide, (float) (r * pwmAmount), (float) (r * pwmSpread), span.stereo);
        mid = (double) shrunkMid + secondMid;
        side = span.stereo ? (double) shrunkSide + secondSide : 0.0;
    }

    // "Magma": the stage on the finished mix.
    processMagmaStage (mid, side);

    midOut = (float) mid;
    sideOut = span.stereo ? (float) side : 0.0f;
}
