// One sample of the three oscillators of a voice: each oscillator's sample, its
// pre-amp, equaliser, fold and pre-clip shaping, the taps it leaves for its FM
// targets, its second passes, ring modulation, chorus, envelope and level, the
// "fm_last" delay, the stack mix, the post equaliser, the "squeeze" quantiser
// and the "SUPER PWM" mix, summed into the voice's mid and side samples.
// Oscillators are rendered in the order 1, 2, 3; a modulation source is always
// read from its previous sample, so the order does not colour the sound.

#include "engine/voice/SynthVoice.h"
#include "engine/voice/SynthVoiceRamps.h"
#include "engine/support/Simd.h"
#include "engine/oscillator/UnisonKernels.h"

#include "engine/shapers/Saturation.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
// The chorus and fold paths see a detuned oscillator 1.15 times louder, to make
// up for the level its detune mix loses to phase cancellation.
constexpr float detunedTapGain = 1.15f;
constexpr float detuneTapThreshold = 0.01f;
// The blend weight of a second pass reaches 1 at this fade level.
constexpr float secondPassFullLevel = 0.375f;

// The pre-clip shaper's followers and low passes inside an oscillator.
constexpr int shapedOutput = 0;
constexpr int shapedPostTap = 1;
constexpr int shapedPreTap = 2;
constexpr int shapedFullLevel = 3; // the output at full "VOLUME": its own low pass, the output's follower

float moveTowards (float value, float target, float step) noexcept
{
    if (std::abs (target - value) <= step)
        return target;
    return value < target ? value + step : value - step;
}

// "squeeze": the contribution at the output lands on a grid of 0.5 output units.
double quantise (double x, double gain, double inverseGain) noexcept
{
    return roundHalfAwayFromZero (x * gain * 2.0) / 2.0 * inverseGain;
}

// The oscillator form of the pre-clip shaper: a (relative to the level N) is
// shaped as heard at N times levelSquared, kept at the level of N by the
// shaper's swing, smoothed by the FM low pass and given back relative to N.
float shapeAtLevel (const PreClipShaper& shaper, const FmLowpass& lowpass, FmLowpass::State& state,
                    float a, float level, float relativePeak, float levelSquared) noexcept
{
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

    return lowpass.process (shaped * headroom, state) / headroom;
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
    const float detVoicesTarget = s.detvoices ? 1.0f : 0.0f;
    const float evenTarget = s.fmPostEqEven ? 1.0f : 0.0f;

    // Settled for the span: prepareSpan has stepped them already.
    if (! span.rampsSettled[(size_t) index])
    {
        if (oscillatorRampsAtTargets (index))
        {
            settleOscillatorRamps (o, index);
        }
        else
        {
            o.fmDepth += (target - o.fmDepth) * span.coefficient5ms;
            if (std::abs (target - o.fmDepth) < 1.0e-4)
                o.fmDepth = target;

            o.detVoicesRamp = moveTowards (o.detVoicesRamp, detVoicesTarget, span.rampStep);
            o.evenRamp = moveTowards (o.evenRamp, evenTarget, span.rampStep);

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
        }
    }

    if (voiceStackSize >= 2)
    {
        auto& level = unisonBypassLevel[(size_t) index];
        const double bypassTarget = s.uni_bypass ? 1.0 : 0.0;
        level += (bypassTarget - level) * stackGainCoefficient;
        if (std::abs (bypassTarget - level) < 1.0e-7)
            level = bypassTarget;
    }
}

UnisonSampleContext SynthVoice::oscillatorSampleContext (OscillatorUnit& o, int index, int pass, double fmOffset) noexcept
{
    // The passes after the main one in the same sample read the same LFO values:
    // they take its LFO terms instead of working them out again.
    auto& kept = o.mainPassTerms;
    if (pass != OscillatorUnit::mainPass && kept.clock == fmState.sampleClock && ! withoutShortcuts)
        return oscillatorSampleContextOf (o, index, pass, kept.lfoOffset, kept.shape, fmOffset);

    const double lfo1 = o.lfo[0].output * o.lfo[0].gain;
    const double lfo2 = o.lfo[1].output * o.lfo[1].gain;
    const double lfoOffset = (fixedPhaseOscillators & (1u << index)) != 0 && std::isfinite (lfo1) && std::isfinite (lfo2)
                                 ? fixedPhaseOffsets[(size_t) index]
                                 : phaseOffset (o.settings, lfo1, lfo2);
    const double shape = oscillatorShapeAmount (o.settings, lfo1);
    if (pass == OscillatorUnit::mainPass)
        kept = { lfoOffset, shape, fmState.sampleClock };
    return oscillatorSampleContextOf (o, index, pass, lfoOffset, shape, fmOffset);
}

// phaseOffset's first way: without LFO phase modulation (and a fixed part other
// than -0) finite LFO values leave the fixed part as it is.
void SynthVoice::findFixedPhaseOffsets() noexcept
{
    fixedPhaseOffsetsKnown = true;
    fixedPhaseOscillators = 0;
    for (int k = 0; k < numOscillators && ! withoutShortcuts; ++k)
    {
        const auto& s = oscillators[(size_t) k].settings;
        const double fixed = (s.truephase || s.phase < 0.5) ? s.phase : 0.5;
        if (s.lfophase == 0.0f && s.lfophase2 == 0.0f && (fixed != 0.0 || ! std::signbit (fixed)))
        {
            fixedPhaseOscillators |= 1u << k;
            fixedPhaseOffsets[(size_t) k] = phaseOffset (s, 0.0, 0.0);
        }
    }
}

UnisonSampleContext SynthVoice::oscillatorSampleContext (OscillatorUnit& o, int index, int pass, double fmOffset,
                                                         double lfo1, double lfo2) noexcept
{
    return oscillatorSampleContextOf (o, index, pass, phaseOffset (o.settings, lfo1, lfo2),
                                      oscillatorShapeAmount (o.settings, lfo1), fmOffset);
}

UnisonSampleContext SynthVoice::oscillatorSampleContextOf (OscillatorUnit& o, int index, int pass, double lfoOffset,
                                                           double shape, double fmOffset) noexcept
{
    const auto& span = currentSpan;
    const auto& s = o.settings;
    auto& f = fmState.oscillators[(size_t) index];

    // The caller's FM and "SUPER PWM" offset: what the routing leaves the main
    // pass, the whole FM for a second pass, none for the FM-free copy.
    const double offset = lfoOffset + fmOffset;
    double& lastOffset = pass == OscillatorUnit::mainPass ? o.lastPhaseOffset
                                                          : f.lastExtraOffset[pass == OscillatorUnit::secondPass ? 0 : 1];

    UnisonSampleContext context;
    context.shape = shape;
    context.phaseOffset = offset;
    context.phaseOffsetChange = offset - lastOffset;
    context.staggerGains = stagger.active ? stagger.gain.data() : nullptr;
    context.detuneBlend = o.detVoicesRamp;
    context.stackIndex = stackIndex;
    // Every rendering reads the same analytic tables: they hold the shape's
    // steady response, which the phase alone picks from.
    context.analyticLowpass = span.analyticLowpass[(size_t) index];
    context.antialias = fmState.antialias[(size_t) index] && ! (f.dx.blend > 0.0f);
    context.sampleRate = span.fs;
    context.lowpassHz = s.fmlp;
    context.lowpassCoefficient = span.lowpassCoefficient[(size_t) index];
    context.clock = fmState.sampleClock;
    lastOffset = offset;
    return context;
}

float SynthVoice::finishOscillatorRendering (OscillatorUnit& o, int index, int pass, double sum,
                                             const UnisonSampleContext& context) noexcept
{
    const auto& span = currentSpan;
    auto& state = o.waveState[(size_t) pass];

    OscillatorSampleStages stages;
    stages.noiseValue = o.noise.value;
    stages.noiseGain = span.noiseGain[(size_t) index];
    stages.dcAdjustPre = settings.dcAdjustPre;
    stages.lowpassRuns = ! preClipInOscillators;
    // Only the comb reads the delay.
    stages.phaseShiftDelaySamples =
        phaseShiftCombRuns (o.settings) ? phaseShiftDelay (o.settings, o.unison.currentStep(), span.fs) : 0.0;

    return finishOscillatorSample (sum, o.unison, o.settings, context, stages, state.comb,
                                   OscillatorLowpass { o.fmLowpass, state.lowpass, state.noiseLowpass });
}

float SynthVoice::renderOscillatorSample (OscillatorUnit& o, int index, int pass, double fmOffset) noexcept
{
    auto context = oscillatorSampleContext (o, index, pass, fmOffset);
    double sum;
    if (pass != OscillatorUnit::mainPass)
    {
        sum = o.unison.unisonSum (o.settings, context);
    }
    else if (! fmState.oscillators[(size_t) index].dxActive && ! withoutShortcuts)
    {
        // fmUnisonSum's path without "DX7", here without the call.
        sum = o.unison.unisonSum (o.settings, context);
        fmState.oscillators[(size_t) index].lastUnisonSum = sum;
    }
    else
    {
        sum = fmUnisonSum (o, index, context);
    }
    return finishOscillatorRendering (o, index, pass, sum, context);
}

// A plain span has no FM: fmUnisonSum would take the unison sum as it is.
float SynthVoice::renderPlainOscillatorSample (OscillatorUnit& o, int index, double lfo1, double lfo2) noexcept
{
    const auto context = oscillatorSampleContext (o, index, OscillatorUnit::mainPass, fmPhaseOffset (index), lfo1, lfo2);
    const double sum = o.unison.unisonSum (o.settings, context);
    fmState.oscillators[(size_t) index].lastUnisonSum = sum;
    return finishOscillatorRendering (o, index, OscillatorUnit::mainPass, sum, context);
}

// This and the finishing steps are inlined into both builds of a chunk, so that the
// one for AVX takes their loops four samples at a time.
VANTREL_ALWAYS_INLINE bool SynthVoice::lfoTermsVanish (const UnisonSettings& s, const PlainOscillatorInputs& in,
                                                       int n) noexcept
{
    if (s.lfophase != 0.0f || s.lfophase2 != 0.0f || s.lfopwm != 0.0f)
        return false;
    if (in.lfosFinite)
        return true;

    // A non-finite value makes its product with zero a NaN, which no sum of zeros
    // undoes in any order: four sums side by side keep the adds out of one chain.
    double z[4] = {};
    int j = 0;
    for (; j + 4 <= n; j += 4)
        for (int k = 0; k < 4; ++k)
            z[k] += in.lfo1[j + k] * 0.0 + in.lfo2[j + k] * 0.0;
    for (; j < n; ++j)
        z[0] += in.lfo1[j] * 0.0 + in.lfo2[j] * 0.0;
    return (z[0] + z[1]) + (z[2] + z[3]) == 0.0;
}

VANTREL_ALWAYS_INLINE void SynthVoice::finishPlainStagewise (OscillatorUnit& o, int index, float* v,
                                                             const double* steps, const double* offset, int n,
                                                             double delayStep, double delay, double* out,
                                                             bool floatsLeft) noexcept
{
    const auto& s = o.settings;
    auto& state = o.waveState[OscillatorUnit::mainPass];
    fmState.oscillators[(size_t) index].lastUnisonSum = (double) v[n - 1];

    // The low-pass passes every sample (the caller has seen to it).
    if (! preClipInOscillators)
        state.lowpass.analyticRan = false;

    if (s.invert)
        for (int j = 0; j < n; ++j)
            v[j] = -v[j];

    if (phaseShiftCombRuns (s))
    {
        auto& comb = state.comb;
        bool held = delay <= 1.0e-4;
        if (held && phaseShiftDelays (s, currentSpan.fs))
        {
            int moved = 0; // no early exit: the compares run four at a time
            for (int j = 0; j < n; ++j)
                moved |= steps[j] != delayStep;
            held = moved == 0;
        }

        if (held)
        {
            // No delayed tap through the chunk: the comb only keeps the samples.
            comb.write (v, n);
        }
        else
        {
            for (int j = 0; j < n; ++j)
            {
                if (steps[j] != delayStep)
                {
                    delayStep = steps[j];
                    delay = phaseShiftDelay (s, delayStep, currentSpan.fs);
                }
                v[j] = comb.process (v[j], delay);
            }
        }
    }

    if (floatsLeft)
        out[n - 1] = (double) v[n - 1] + offset[n - 1];
    else
        for (int j = 0; j < n; ++j)
            out[j] = (double) v[j] + offset[j];

    if (settings.preamp == 1)
        for (int j = 0; j < n; ++j)
            out[j] = state.movement.process ((float) out[j]);

    o.currentPhaseStep = o.unison.currentStep();
}

template <bool wide>
VANTREL_ALWAYS_INLINE bool SynthVoice::renderPlainOscillatorChunkOf (OscillatorUnit& o, int index,
                                                                      const PlainOscillatorInputs& given, int n,
                                                                      int64_t firstClock, double* out) noexcept
{
    // The LFO values of every sample, where the caller left only the ends: only the
    // samples rendered one by one, or not spanned, read the rest.
    auto in = given;
    double wholeLfo1[plainChunk], wholeLfo2[plainChunk];
    const auto takeWholeLfoValues = [&]
    {
        if (in.lfoSources == nullptr)
            return;
        const double* const out1 = in.lfoSources[0];
        const double* const gain1 = in.lfoSources[1];
        const double* const out2 = in.lfoSources[2];
        const double* const gain2 = in.lfoSources[3];
        for (int j = 0; j < n; ++j)
        {
            wholeLfo1[j] = out1[j] * gain1[j];
            wholeLfo2[j] = out2[j] * gain2[j];
        }
        in.lfo1 = wholeLfo1;
        in.lfo2 = wholeLfo2;
        in.lfoSources = nullptr;
    };

    const auto& span = currentSpan;
    const auto& s = o.settings;
    auto& f = fmState.oscillators[(size_t) index];
    auto& state = o.waveState[OscillatorUnit::mainPass];

    // What oscillatorSampleContext and finishOscillatorRendering set up each
    // sample, less what stays put through the chunk.
    const double fmOffset = fmPhaseOffset (index);
    // A chunk the bank takes in one pass reads only the context's shape, offset and
    // what picks the bank's path: the rest waits for a chunk rendered sample by sample.
    const double firstOffset = phaseOffset (s, in.lfo1[0], in.lfo2[0]) + fmOffset;
    const double offsetBefore = o.lastPhaseOffset;
    UnisonSampleContext context;
    context.shape = oscillatorShapeAmount (s, in.lfo1[0]);
    context.phaseOffset = firstOffset;
    context.staggerGains = stagger.active ? stagger.gain.data() : nullptr;
    context.detuneBlend = o.detVoicesRamp;
    context.stackIndex = stackIndex;
    context.analyticLowpass = span.analyticLowpass[(size_t) index];
    context.antialias = fmState.antialias[(size_t) index] && ! (f.dx.blend > 0.0f);
    o.lastPhaseOffset = firstOffset;
    OscillatorSampleStages stages;
    stages.noiseGain = span.noiseGain[(size_t) index];
    stages.dcAdjustPre = settings.dcAdjustPre;
    stages.lowpassRuns = ! preClipInOscillators;
    const OscillatorLowpass lowpass { o.fmLowpass, state.lowpass, state.noiseLowpass };
    // The comb's delay follows voice 0's step, which moves only with the phase factor.
    double delayStep = o.unison.currentStep();
    double delay = phaseShiftDelay (s, delayStep, span.fs);

    // Where the bank can take the chunk in one pass and no sample has a phase offset or
    // moves the shape, it gives the chunk's sums, advancing through it, and the step the
    // comb reads of each sample.
    static_assert (plainChunk <= OscillatorUnison::spanCapacity, "a chunk fits the bank's span");
    double offsets[plainChunk], shapes[plainChunk];
    float chunkSums[plainChunk];
    double steps[plainChunk];
    // Without the pre-amp a caller that takes floats reads the sums where they are
    // finished (its offsets are +0).
    const bool floatsLeft = in.floats != nullptr && settings.preamp != 1;
    float* const sums = floatsLeft ? in.floats : chunkSums;
    bool spanned = false;
    // Without noise, the DC adjustment or a low-pass a sample's finishing steps read
    // nothing of the context: a spanned chunk can run them stage by stage.
    const bool stagewise = ! (s.noise > 0.0f) && ! stages.dcAdjustPre
                           && (preClipInOscillators || (o.fmLowpass.bypassed && ! context.analyticLowpass));

    if (! stagewise)
        takeWholeLfoValues();

    if (n <= plainChunk && o.unison.takesPlainSpan (s, context))
    {
        // With no LFO phase or shape modulation and finite LFO values, every sample's
        // offset is a zero as sample 0's is, and its shape is sample 0's.
        const bool uniform = stagewise && lfoTermsVanish (s, in, n);
        bool steady = true;
        for (int j = 1; j < n && ! uniform; ++j)
        {
            offsets[j] = phaseOffset (s, in.lfo1[j], in.lfo2[j]) + fmOffset;
            shapes[j] = oscillatorShapeAmount (s, in.lfo1[j]);
            steady = steady && offsets[j] == 0.0 && shapes[j] == context.shape;
        }

        spanned = steady && o.unison.plainSpanSums (s, context, in.factor, n, sums, steps);

        if (spanned && stagewise)
        {
            // The zero's sign is what the last sample leaves for the next offset change.
            if (n > 1)
                o.lastPhaseOffset = uniform ? phaseOffset (s, in.lfo1[n - 1], in.lfo2[n - 1]) + fmOffset
                                            : offsets[n - 1];
            finishPlainStagewise (o, index, sums, steps, in.offset, n, delayStep, delay, out, floatsLeft);
            return floatsLeft;
        }
    }

    takeWholeLfoValues();

    // oscillatorSampleContextOf's remaining fields (the clock each sample sets).
    context.phaseOffsetChange = firstOffset - offsetBefore;
    context.sampleRate = span.fs;
    context.lowpassHz = s.fmlp;
    context.lowpassCoefficient = span.lowpassCoefficient[(size_t) index];

    const auto render = [&] (auto fromSpan)
    {
        for (int j = 0; j < n; ++j)
        {
            if (j > 0)
            {
                double offset;
                if constexpr (fromSpan)
                {
                    offset = offsets[j];
                    context.shape = shapes[j];
                }
                else
                {
                    offset = phaseOffset (s, in.lfo1[j], in.lfo2[j]) + fmOffset;
                    context.shape = oscillatorShapeAmount (s, in.lfo1[j]);
                }
                context.phaseOffset = offset;
                context.phaseOffsetChange = offset - o.lastPhaseOffset;
                o.lastPhaseOffset = offset;
            }
            context.clock = firstClock + j;

            double sum, step;
            if constexpr (fromSpan)
            {
                sum = sums[j];
                step = steps[j];
            }
            else
            {
                sum = o.unison.unisonSum (s, context);
                step = o.unison.currentStep();
            }
            f.lastUnisonSum = sum;

            if (step != delayStep)
            {
                delayStep = step;
                delay = phaseShiftDelay (s, step, span.fs);
            }
            stages.noiseValue = o.noise.value;
            stages.phaseShiftDelaySamples = delay;

            double y = finishOscillatorSample (sum, o.unison, s, context, stages, state.comb, lowpass);
            y += in.offset[j];
            if (settings.preamp == 1)
                y = state.movement.process ((float) y);
            out[j] = y;

            if (s.noise > 0.0f)
                o.noise.step();
            if constexpr (! fromSpan)
                o.unison.advance (s, in.factor[j]);
        }
    };

    if (spanned)
        render (std::true_type {});
    else
        render (std::false_type {});

    o.currentPhaseStep = o.unison.currentStep();
    return false;
}

bool SynthVoice::renderPlainOscillatorChunk (OscillatorUnit& o, int index, const PlainOscillatorInputs& in, int n,
                                             int64_t firstClock, double* out) noexcept
{
   #if VANTREL_X86_DISPATCH
    if (plainStagesWide)
        return renderPlainOscillatorChunkWide (o, index, in, n, firstClock, out);
   #endif
    return renderPlainOscillatorChunkOf<false> (o, index, in, n, firstClock, out);
}

#if VANTREL_X86_DISPATCH
__attribute__ ((target ("avx"))) bool SynthVoice::renderPlainOscillatorChunkWide (OscillatorUnit& o, int index,
                                                                                  const PlainOscillatorInputs& in,
                                                                                  int n, int64_t firstClock,
                                                                                  double* out) noexcept
{
    return renderPlainOscillatorChunkOf<true> (o, index, in, n, firstClock, out);
}
#else
bool SynthVoice::renderPlainOscillatorChunkWide (OscillatorUnit& o, int index, const PlainOscillatorInputs& in, int n,
                                                 int64_t firstClock, double* out) noexcept
{
    return renderPlainOscillatorChunkOf<false> (o, index, in, n, firstClock, out);
}
#endif

OscillatorRendering SynthVoice::renderOscillatorPass (int index, const OscillatorRenderRequest& request) noexcept
{
    const auto& span = currentSpan;
    auto& o = oscillators[(size_t) index];
    const auto& s = o.settings;
    auto& f = fmState.oscillators[(size_t) index];
    auto& state = o.waveState[(size_t) request.pass];
    const bool driven = settings.preamp == 2;

    OscillatorRendering r;
    double y = renderOscillatorSample (o, index, request.pass, request.phaseOffset);
    double correction = 0.0;

    if (driven)
    {
        // The pre-amp drives the sample as it is heard; its level is applied already.
        // stepEvenSource and evenFoldInOscillator do nothing without an "Even"
        // source: that is known here, without the calls.
        const bool evenSources = request.main && fmState.evenSet != 0;
        if (evenSources && (fmState.evenSet & (1u << index)) != 0)
            stepEvenSource (index, (y + f.lfoOffset) * f.heard);

        const auto out = state.drive.process (y * f.heard, f.lfoOffset * f.heard, settings.magmaPostDcLevel,
                                              s.levelSquared, span.decay150ms);
        y = evenSources ? evenFoldInOscillator (index, out.sample) : out.sample;
        correction = out.correction;
    }
    else
    {
        if (! preClipInOscillators)
            y += f.lfoOffset;
        if (settings.preamp == 1)
            y = state.movement.process ((float) y);
    }

    r.raw = y;
    r.preTap = y;

    // "Drive" adds its correction through the same bands on their second
    // states (both run side by side); without it those states start from rest.
    if (driven && ! span.equaliserSilent)
    {
        EqBank::PreResult equalised, corrected;
        eq.processOscEqPair (index, y, correction, state.eqStates, state.correctionEqStates, equalised, corrected);
        r.equalised = equalised.signal;
        r.gain = equalised.gain;
        r.correction = corrected.signal;
    }
    else if (span.equaliserSilent)
    {
        r.equalised = std::isfinite (y) ? y : 0.0;
        r.gain = 1.0;
    }
    else
    {
        const auto equalised = eq.processOscEq (index, y, state.eqStates);
        r.equalised = equalised.signal;
        r.gain = equalised.gain;
    }

    if (driven)
    {
        if (span.equaliserSilent)
            r.correction = eq.processOscEq (index, correction, state.correctionEqStates).signal;
        f.correctionRunning[(size_t) request.pass] = true;
    }
    else if (f.correctionRunning[(size_t) request.pass])
    {
        for (auto& st : state.correctionEqStates)
            st.clear();
        f.correctionRunning[(size_t) request.pass] = false;
    }

    r.output = (r.equalised + r.correction) * r.gain;
    r.difference = 0.0;

    if (fm::isFoldOrEven (s) && o.fmDepth > 0.0 && foldsThisSample (index))
        foldRendering (index, r, request.foldDepth, request.evenState != nullptr ? *request.evenState : f.evenState,
                       request.main);

    r.postTap = r.output;

    if (preClipInOscillators)
        shapeRendering (o, index, request.pass, r);

    return r;
}

// The clipper of "PreClip" and "909" inside an oscillator: each signal
// (relative to the level it is heard at) is shaped as heard, smoothed by the
// oscillator's FM low pass and given back relative again. Below full "VOLUME"
// the output is driven as quietly as it will sound and its level kept by the
// shaper's swing; the ring partners hear it at full level (the difference).
void SynthVoice::shapeRendering (OscillatorUnit& o, int index, int pass, OscillatorRendering& r) noexcept
{
    auto& state = o.waveState[(size_t) pass];
    const auto& f = fmState.oscillators[(size_t) index];
    const auto& s = o.settings;
    const bool driven = settings.preamp == 2;
    // The envelope and LFO gain follow in the mix; "Drive" has applied them.
    const double offset = driven ? 0.0 : f.lfoOffset;
    const auto level = (float) (driven ? 1.0 : f.heard);

    const double plain = (r.equalised + r.correction) * r.gain;
    const double full = r.output + r.difference;
    const bool partnersHearMore = s.levelSquared < 1.0f || r.difference != 0.0;

    r.preTap = shapeInOscillator (o, state, shapedPreTap, r.raw + offset, level);
    r.postTap = shapeInOscillator (o, state, shapedPostTap, plain + offset, level);

    auto& shaper = preClipShaper;
    const auto a = (float) (r.output + offset);
    const float relativePeak = state.preClipFollowers[shapedOutput].track (a * level, level, (float) currentSpan.decay150ms,
                                                                          shaper.biasPerLevel != 0.0f);
    const float output = shapeAtLevel (shaper, o.fmLowpass, state.preClipLowpass[shapedOutput], a, level, relativePeak,
                                       s.levelSquared);
    r.output = output;
    r.difference = 0.0;

    if (partnersHearMore)
    {
        const float heardFull = shapeAtLevel (shaper, o.fmLowpass, state.preClipLowpass[shapedFullLevel],
                                              (float) (full + offset), level, relativePeak, 1.0f);
        r.difference = (double) heardFull - output;
    }
}

float SynthVoice::shapeInOscillator (OscillatorUnit& o, WaveStateBlock& state, int signal, double x, float level) noexcept
{
    auto& shaper = preClipShaper;
    const auto a = (float) x;
    const float relativePeak = state.preClipFollowers[(size_t) signal].track (a * level, level, (float) currentSpan.decay150ms,
                                                                             shaper.biasPerLevel != 0.0f);
    return shapeAtLevel (shaper, o.fmLowpass, state.preClipLowpass[(size_t) signal], a, level, relativePeak, 1.0f);
}

// An oscillator at "VOLUME" 0 adds exactly nothing to the mix, unless another
// oscillator reads it (FM, ring), the "fm_last" delay or the "Magma" stage
// still carry what it played, "SUPER PWM" moves it, or its post bands ring on.
// Such an oscillator need not be computed; its phases still run.
uint32_t SynthVoice::oscillatorsThatCanRest() const noexcept
{
    return oscillatorsThatCanRest (restCandidates());
}

// The state's half: of those, the ones without a post band, while no "SUPER PWM" fades.
uint32_t SynthVoice::oscillatorsThatCanRest (uint32_t candidates) const noexcept
{
    if (candidates == 0)
        return 0;

    for (const auto& o : oscillators)
        if (o.digLevel > 0.0f)
            return 0;

    uint32_t rest = 0;
    for (int index = 0; index < numOscillators; ++index)
    {
        if ((candidates & (1u << index)) == 0)
            continue;

        bool post = false;
        for (int b = 0; b < EqBank::bandsPerGroup; ++b)
        {
            const auto& band = eq.slots[(size_t) (index * EqBank::bandsPerGroup + b)];
            post = post || band.post || band.postMix > 0.0f;
        }
        if (! post)
            rest |= 1u << index;
    }
    return rest;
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

    // Its extra renderings start again from the woken main state.
    auto& f = fmState.oscillators[(size_t) index];
    f.passKind = fm::FmPassMarks::none;
    f.thirdStateUse = OscillatorFmState::thirdUnused;
    o.secondPassFade = 0.0f;
}

// The limited pre- and post-equaliser values through their own chorus units.
void SynthVoice::leaveOscillatorTaps (int index, double preTap, double postTap) noexcept
{
    const auto& s = oscillators[(size_t) index].settings;
    const bool read = currentSpan.fmSource[(size_t) index];
    const float tapGain = s.det > detuneTapThreshold ? detunedTapGain : 1.0f;
    ChorusUnit::mixWetPair (chorus[preEqTapChorus][(size_t) index], tapLimiter ((float) (preTap * tapGain)),
                            mix.preEqTap[(size_t) index], chorus[postEqTapChorus][(size_t) index],
                            tapLimiter ((float) (postTap * tapGain)), mix.postEqTap[(size_t) index], read);
}

// What the chain leaves of an oscillator that rests or is bypassed.
void SynthVoice::silenceOscillator (OscillatorUnit& o, int index) noexcept
{
    o.resting = o.resting || currentSpan.oscillatorRests[(size_t) index];
    mix.preEqTap[(size_t) index] = 0.0f;
    mix.postEqTap[(size_t) index] = 0.0f;
    mix.fullOutput[(size_t) index] = 0.0f;
    mix.differenceTerm[(size_t) index] = 0.0f;
    mix.delayModulation[(size_t) index] = 0.0f;
    fmState.oscillators[(size_t) index].clearTaps();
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

    for (int m = 0; m < numOscillators; ++m)
        if (! span.rampsSettled[(size_t) m] || voiceStackSize >= 2)
            tickOscillatorRamps (oscillators[(size_t) m], m);

    // The post taps' statistics run while an "Even" target may read them; with
    // every ramp settled that is known for the whole span.
    bool anyEven = span.anyEven;
    if (! span.evenSettled)
        for (const auto& other : oscillators)
            anyEven = anyEven || other.settings.fmPostEqEven || other.evenRamp > 0.0f;

    // FM inputs, offsets and "SUPER PWM" of every oscillator, from the previous sample.
    // A quiet span's way, without the call: once settled without "Even" it leaves nothing to do.
    if (fmState.quiet && ! withoutShortcuts)
    {
        ++fmState.sampleClock;
        if (! fmState.quietSettled || ! fmState.quietWithoutEven)
            beginQuietFmSample();
    }
    else
    {
        beginFmSample();
    }
    if (! fixedPhaseOffsetsKnown)
        findFixedPhaseOffsets();
    const auto& superPwm = fmState.superPwm;
    auto& pwmMix = fmState.superPwmMix;

    // With "fm_last" the mix has passed the oscillators' delay lines, their
    // taps have not: the taps shrink by the same terms taken before the delay
    // (through a third post group, as the mix terms passed the post bands).
    const bool separateAmount = superPwm.active && settings.fm_last && ! settings.magma;
    if (! separateAmount && pwmMix.separateAmountRunning)
    {
        for (int b = 0; b < numOscillators * EqBank::bandsPerGroup; ++b)
            eq.slots[(size_t) b].states[EqBandSlot::magmaChannel0].clear();
        pwmMix.separateAmountRunning = false;
    }
    pwmMix.separateAmountRunning = pwmMix.separateAmountRunning || separateAmount;

    double mid = 0.0, side = 0.0;
    double secondMid = 0.0, secondSide = 0.0;          // the shares the shrink leaves alone
    double amount = 0.0, spread = 0.0, tapAmount = 0.0; // what the pulsing oscillators shrink by
    double widthSum = 0.0, widthLimitedSum = 0.0;
    auto& stored = fmState.mixContribution;
    auto& storedSide = fmState.mixSideContribution;
    stored = {};
    storedSide = {};

    for (int m = 0; m < numOscillators; ++m)
    {
        auto& o = oscillators[(size_t) m];
        const auto& s = o.settings;
        const auto& env = envelopes[(size_t) m];
        auto& f = fmState.oscillators[(size_t) m];

        if (span.oscillatorRests[(size_t) m] || s.bypass)
        {
            silenceOscillator (o, m);
            continue;
        }

        if (o.resting)
            wakeOscillator (o, m);

        // "DC OFFSET" and "LFO2 TO DC"
        f.lfoOffset = s.lfo2dc * o.lfo[1].output * o.lfo[1].gain + o.lfo[0].gain * s.dcoffset;
        f.heard = env.output * o.lfoVolumeGain();

        // A quiet span, or one that only pulses, has no extra renderings: no FM-free
        // copy, second pass or ring partner pass, and no ring modulation.
        const bool onePass = fmState.onePass;
        if (! onePass || f.thirdStateUse != OscillatorFmState::thirdUnused)
            claimThirdState (m);

        // The early outs of fmPhaseOffset, foldDepthFor, fmFreeCopy, ringModulate and
        // runRingPartnerPass are taken here, without the calls.
        const bool folds = fm::isFoldOrEven (s) && o.fmDepth > 0.0;
        OscillatorRenderRequest request;
        request.pass = OscillatorUnit::mainPass;
        request.phaseOffset = f.oscillatorOffset + f.superPwmTerm;
        request.foldDepth = folds ? foldDepthFor (m, f.input) : 0.0;
        request.evenState = &f.evenState;
        request.main = true;
        const auto rendering = renderOscillatorPass (m, request);

        double difference = rendering.difference;
        double x = onePass || f.thirdStateUse != OscillatorFmState::thirdFmFree ? rendering.output
                                                                              : fmFreeCopy (m, rendering.output, difference);

        // The taps its FM targets read: the limited pre- and post-equaliser values
        // through their own chorus units. In a span where nothing reads them and
        // without an "Even" target only the last sample's taps are read (by the next span).
        if (! fmState.onlyLastTaps || anyEven || lastSampleOfSpan)
            leaveOscillatorTaps (m, rendering.preTap, preClipInOscillators ? rendering.postTap : x);

        if (anyEven)
            f.postTracker.step (mix.postEqTap[(size_t) m], f.heardGain, span.coefficient2Hz, span.decay150ms);

        double partnerValue = 0.0;
        bool secondPass = false;
        if (onePass)
        {
            f.secondPreTap = mix.preEqTap[(size_t) m];
            f.secondPostTap = mix.postEqTap[(size_t) m];
        }
        else
        {
            secondPass = runSecondPass (m, rendering, partnerValue);
        }

        // Ring modulation and the oscillator's chorus.
        double sideValue = 0.0;
        if (! onePass && fmState.ringPartners[(size_t) m].count != 0)
            x = ringModulate (m, x);
        if (secondPass)
            applyChorusWithSecondPass (m, x, sideValue, partnerValue);
        else
            applyChorus (m, x, sideValue);

        double full = x + difference;
        if (secondPass)
            full += (partnerValue - full) * (double) std::min (o.secondPassFade / secondPassFullLevel, 1.0f);
        mix.fullOutput[(size_t) m] = (float) full;
        mix.differenceTerm[(size_t) m] = (float) difference;
        f.secondFullOutput = (float) full;

        if (! onePass && f.thirdStateUse == OscillatorFmState::thirdRingPartner)
            runRingPartnerPass (m);

        // Envelope and level, then the "fm_last" delay.
        const double k = driven ? s.level : s.level * f.heard;
        double a = k * x;
        double c = k * sideValue;
        double undelayed = a;

        // Its early out, without the call (with "Magma" the stage runs the delay).
        if ((settings.fm_last && ! settings.magma) || withoutShortcuts)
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
                const double l = roundHalfAwayFromZero ((a + c) * squeezeGain * 2.0) / 2.0;
                const double r = roundHalfAwayFromZero ((a - c) * squeezeGain * 2.0) / 2.0;
                a = (l + r) / 2.0 * squeezeInverse;
                c = (l - r) / 2.0 * squeezeInverse;
            }
            else
            {
                a = quantise (a, squeezeGain, squeezeInverse);
            }
            // Only the separate amount reads the undelayed value.
            if (separateAmount)
                undelayed = quantise (undelayed, squeezeGain, squeezeInverse);
        }

        // The post bands: on the mix without "Magma"; with it the "Magma" stage
        // runs them, and what they would change goes to the "SUPER PWM" bus.
        double busMid = 0.0, busSide = 0.0;
        if (span.equaliserSilent)
        {
            a = std::isfinite (a) ? a : 0.0;
            if (span.stereo && ! std::isfinite (c))
                c = 0.0;
        }
        else if (! settings.magma)
        {
            if (span.stereo)
                eq.processPostEqPair (m, a, c);
            else
                a = processPostEq (m, a, 0);
        }
        else if (! settings.squeeze)
        {
            const double postDc = s.level * settings.magmaPostDcLevel * f.lfoOffset * f.heard;
            if (span.stereo)
            {
                double postMid = a + postDc, postSide = c;
                eq.processPostEqPair (m, postMid, postSide);
                busMid = postMid - (a + postDc);
                busSide = postSide - c;
            }
            else
            {
                busMid = processPostEq (m, a + postDc, 0) - (a + postDc);
            }
        }

        // "SUPER PWM": a pulsing oscillator keeps its share by the weight the
        // others point at it with; the rest of its level becomes the amount the
        // mix is shrunk by.
        const double d = superPwm.active ? (double) o.digLevel : 0.0;
        const double keep = superPwm.keep[(size_t) m];
        const double own = v * (1.0 - d);
        mid += own * a * keep;
        side += own * c * keep;
        stored[(size_t) m] = own * a;
        storedSide[(size_t) m] = own * c;

        if (superPwm.active)
        {
            const double x2 = superPwm.source[(size_t) m];
            secondMid += own * a * (1.0 - keep);
            secondSide += own * c * (1.0 - keep);

            if (d > 0.0)
            {
                amount += (a + busMid) * d * x2;
                spread += (c + busSide) * d * x2;
            }

            if (separateAmount)
                tapAmount += eq.processPostEq (m, undelayed * d * x2, EqBandSlot::magmaChannel0);

            if (voiceStackSize >= 2)
            {
                const double h = std::abs (s.level * env.output * o.lfoVolumeGain()) * (1.0 - d) * keep;
                widthSum += h * v;
                widthLimitedSum += h * std::min (v, 1.0);
            }
        }
    }

    if (superPwm.active)
        shrinkOscillatorTaps (superPwm.keep, separateAmount ? tapAmount : amount);

    // A span whose taps go unread reads none of the last sample's values (no FM,
    // ring or fold) and marks no "AX FM" tap: its last sample leaves them for the
    // next span, as the plain chain does.
    if (! fmState.onlyLastTaps || lastSampleOfSpan || fmState.axMarkedTaps != 0)
    {
        mix.endSample();
        endFmSample();
    }

    if (superPwm.active)
    {
        // A stack's unison-bypassed oscillators sound louder in one voice:
        // the shrink scales with them.
        const double r = widthLimitedSum > 1.0e-12 ? widthSum / widthLimitedSum : 1.0;
        const double c30 = span.coefficient30ms;
        const double level = span.stereo ? std::max (std::abs (mid), std::abs (side)) : std::abs (mid);
        const double shrink = span.stereo ? std::max (std::abs (r * amount), std::abs (r * spread)) : std::abs (r * amount);
        pwmMix.mixFollower += (level - pwmMix.mixFollower) * c30;
        pwmMix.amountFollower += (shrink - pwmMix.amountFollower) * c30;

        auto shrunkMid = (float) mid;
        auto shrunkSide = (float) side;
        const auto ratios = shrinkMix (shrunkMid, shrunkSide, (float) (r * amount), (float) (r * spread), span.stereo);
        mid = (double) shrunkMid + secondMid;
        side = span.stereo ? (double) shrunkSide + secondSide : 0.0;

        // "Magma" reads each oscillator's share of the mix: it shrinks with the
        // mix as far as the oscillator's share was in the shrunk part.
        if (settings.magma)
            for (int m = 0; m < numOscillators; ++m)
            {
                const auto weight = (float) superPwm.keep[(size_t) m];
                if (span.stereo)
                {
                    const auto l = applyShrinkRatio ((float) (stored[(size_t) m] + storedSide[(size_t) m]), ratios.left, weight);
                    const auto rr = applyShrinkRatio ((float) (stored[(size_t) m] - storedSide[(size_t) m]), ratios.right, weight);
                    stored[(size_t) m] = (l + rr) / 2.0;
                    storedSide[(size_t) m] = (l - rr) / 2.0;
                }
                else
                {
                    stored[(size_t) m] = applyShrinkRatio ((float) stored[(size_t) m], ratios.mono, weight);
                }
            }
    }

    // "Magma": the stage on the finished mix.
    if (settings.magma)
        processMagmaStage (mid, side);

    midOut = (float) mid;
    sideOut = span.stereo ? (float) side : 0.0f;
}
