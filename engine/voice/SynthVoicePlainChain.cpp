// The oscillator chain of a span without FM, ring modulation, "Drive",
// pre-clip shaping, folds, "Magma", "squeeze", "fm_last", "SUPER PWM" or
// stacks: the common case of a plain patch. Each sounding oscillator's sample
// goes through its bands and chorus to the mix; the taps and the values other
// oscillators read are left on the span's last sample, where the next span
// finds them as the full chain would leave them.

#include "engine/voice/SynthVoice.h"
#include "engine/support/Simd.h"
#include "engine/voice/SynthVoiceSpanSteps.h"
#include "engine/oscillator/UnisonKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
        // (the settings' half of foldsThisSample first, to skip the call)
        if (! span.rampsSettled[(size_t) m] || (fm::isFoldOrEven (oscillators[(size_t) m].settings) && foldsThisSample (m))
            || f.thirdStateUse != OscillatorFmState::thirdUnused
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

        double y = renderPlainOscillatorSample (o, m, o.lfo[0].output * o.lfo[0].gain, o.lfo[1].output * o.lfo[1].gain);
        y += f.lfoOffset;
        if (settings.preamp == 1)
            y = o.waveState[OscillatorUnit::mainPass].movement.process ((float) y);

        double a = 0.0, c = 0.0;
        plainBandsAndMix (m, y, f.heard, lastSampleOfSpan, a, c);

        mid += a;
        side += c;
        contribution[(size_t) m] = a;
        sideContribution[(size_t) m] = c;
    }

    if (lastSampleOfSpan)
        leavePlainSpan (contribution, sideContribution);

    midOut = (float) mid;
    sideOut = span.stereo ? (float) side : 0.0f;
}

void SynthVoice::plainBandsAndMix (int m, double y, double heard, bool last, double& a, double& c) noexcept
{
    const auto& span = currentSpan;
    auto& o = oscillators[(size_t) m];
    auto& f = fmState.oscillators[(size_t) m];

    // The bands; without "Drive" they add no correction (the addition keeps
    // what it does to a negative zero). Silent ones pass a finite sample through.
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

    if (last)
    {
        leaveOscillatorTaps (m, y, x);
        f.secondPreTap = mix.preEqTap[(size_t) m];
        f.secondPostTap = mix.postEqTap[(size_t) m];
    }

    double sideValue = 0.0;
    applyChorus (m, x, sideValue);

    if (last)
    {
        const auto full = (float) (x + 0.0);
        mix.fullOutput[(size_t) m] = full;
        mix.differenceTerm[(size_t) m] = 0.0f;
        f.secondFullOutput = full;
    }

    const double k = o.settings.level * heard;
    a = k * x;
    c = k * sideValue;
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
}

namespace
{
// A sum as the silent global bands take it: narrowed to a float, and finite. It
// keeps to doubles (a float widened is finite where it was) so that the loops
// around it take several samples at a time.
inline double finiteNarrowed (double x) noexcept
{
    const double v = (double) (float) x;
    return std::isfinite (v) ? v : 0.0;
}

// Shares added to the sums; the first starts them (from zero, as a sum does), the last
// narrows them as the global bands take them, finite where the bands are silent. Bare
// sums hold the first share as it is: the zero that starts them is added here.
VANTREL_ALWAYS_INLINE void addShares (double* __restrict sums, const double* __restrict shares, int n, bool first,
                                      bool narrow, bool silentBands, bool bare) noexcept
{
    const auto narrowed = [] (double v) { return (double) (float) v; };
    if (bare && ! first && ! silentBands)
    {
        if (narrow)
            for (int j = 0; j < n; ++j)
                sums[j] = narrowed ((0.0 + sums[j]) + shares[j]);
        else
            for (int j = 0; j < n; ++j)
                sums[j] = (0.0 + sums[j]) + shares[j];
        return;
    }

    if (first && narrow && silentBands)
        for (int j = 0; j < n; ++j)
            sums[j] = finiteNarrowed (0.0 + shares[j]);
    else if (first && narrow)
        for (int j = 0; j < n; ++j)
            sums[j] = narrowed (0.0 + shares[j]);
    else if (first)
        for (int j = 0; j < n; ++j)
            sums[j] = 0.0 + shares[j];
    else if (narrow && silentBands)
        for (int j = 0; j < n; ++j)
            sums[j] = finiteNarrowed (sums[j] + shares[j]);
    else if (narrow)
        for (int j = 0; j < n; ++j)
            sums[j] = narrowed (sums[j] + shares[j]);
    else
        for (int j = 0; j < n; ++j)
            sums[j] += shares[j];
}

// Whether two channels' first n samples do not overlap.
inline bool apartBy (const float* a, const float* b, int n) noexcept
{
    const auto x = reinterpret_cast<uintptr_t> (a), y = reinterpret_cast<uintptr_t> (b);
    const auto bytes = (uintptr_t) n * sizeof (float);
    return x >= y ? x - y >= bytes : y - x >= bytes;
}

// A lone share's sums (see plainBandsAndMixSpan), and in the same pass the output's
// run of a mono voice, each sample as writeVoiceRun takes it. The channels' runs do
// not overlap.
VANTREL_ALWAYS_INLINE void loneShareWithOutput (const float* __restrict floats, const double* __restrict heard,
                                                double level, int n, double* __restrict sums, double gain,
                                                float* __restrict left, float* __restrict right) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const double v = finiteNarrowed (0.0 + (level * heard[j]) * (double) floats[j]);
        sums[j] = v;
        const auto share = (float) (gain * v);
        left[j] += share;
        right[j] += share;
    }
}
} // namespace

// Inlined into both builds of the stages, so that the wide one takes its loops four at a time.
VANTREL_ALWAYS_INLINE bool SynthVoice::plainBandsAndMixSpan (int m, const double* y, const float* yFloats,
                                                            const double* heard, int n, bool last, bool first,
                                                            bool narrowSums, PlainSpanWork& w, double* mid,
                                                            double* side, double& lastShare,
                                                            double& lastSideShare) noexcept
{
    const auto& span = currentSpan;
    auto& o = oscillators[(size_t) m];
    const auto& s = o.settings;
    auto& f = fmState.oscillators[(size_t) m];
    double* const x = w.x;
    // With bands, the first of several shares goes into the sums as it is, and the
    // next adds the zero that starts them: the sums take one pass less.
    const bool bare = first && ! narrowSums && ! span.equaliserSilent;
    double* const a = bare ? mid : w.a;
    double* const c = bare ? side : w.c;
    auto& unit = chorus[mixChorus][(size_t) m];
    const bool chorusRuns = unit.enabled && unit.hasBuffer();

    if (span.equaliserSilent && ! chorusRuns)
    {
        // No bands and no chorus: every step below in one pass, straight into the sums.
        const double level = s.level;
        const bool stereo = span.stereo;
        double* __restrict mids = mid;
        double* __restrict sides = side;
        const auto shareOf = [level] (double yj, double hj) noexcept
        {
            const double aj = (level * hj) * ((std::isfinite (yj) ? yj : 0.0) + 0.0);
            return std::isfinite (aj) ? aj : 0.0;
        };
        // The last share narrows the sums on its way, in the same pass. A lone share
        // needs no finite tests of its own: a non-finite sample or product comes out
        // of the narrowing as the zero they would have given, and the 0.0 + makes
        // every zero's sign positive.
        // The floats' + 0.0 changes only a zero's sign, which the 0.0 + settles.
        if (first && narrowSums && yFloats != nullptr && w.outputLeft != nullptr)
        {
            loneShareWithOutput (yFloats, heard, level, n, mids, w.outputGain, w.outputLeft, w.outputRight);
        }
        else if (first && narrowSums && yFloats != nullptr)
            for (int j = 0; j < n; ++j)
                mids[j] = finiteNarrowed (0.0 + (level * heard[j]) * (double) yFloats[j]);
        else if (first && narrowSums)
            for (int j = 0; j < n; ++j)
                mids[j] = finiteNarrowed (0.0 + (level * heard[j]) * y[j]);
        else if (first)
            for (int j = 0; j < n; ++j)
                mids[j] = 0.0 + shareOf (y[j], heard[j]);
        else if (narrowSums)
            for (int j = 0; j < n; ++j)
                mids[j] = finiteNarrowed (mids[j] + shareOf (y[j], heard[j]));
        else
            for (int j = 0; j < n; ++j)
                mids[j] += shareOf (y[j], heard[j]);

        // A mono voice's sides are never read.
        if (stereo)
            for (int j = 0; j < n; ++j)
            {
                const double cj = (level * heard[j]) * 0.0;
                const double sj = (first ? 0.0 : sides[j]) + (std::isfinite (cj) ? cj : 0.0);
                sides[j] = narrowSums ? finiteNarrowed (sj) : sj;
            }

        // The last sample's values, as the pass gave them.
        const double xLast = (std::isfinite (y[n - 1]) ? y[n - 1] : 0.0) + 0.0;
        const double cLast = (level * heard[n - 1]) * 0.0;
        if (last)
        {
            leaveOscillatorTaps (m, y[n - 1], xLast);
            f.secondPreTap = mix.preEqTap[(size_t) m];
            f.secondPostTap = mix.postEqTap[(size_t) m];
            const auto full = (float) (xLast + 0.0);
            mix.fullOutput[(size_t) m] = full;
            mix.differenceTerm[(size_t) m] = 0.0f;
            f.secondFullOutput = full;
        }
        lastShare = shareOf (y[n - 1], heard[n - 1]);
        lastSideShare = stereo && ! std::isfinite (cLast) ? 0.0 : cLast;
        return narrowSums;
    }

    // The bands, as plainBandsAndMix; the chorus's input in the same pass.
    if (span.equaliserSilent)
    {
        for (int j = 0; j < n; ++j)
            x[j] = (std::isfinite (y[j]) ? y[j] : 0.0) + 0.0;
        if (chorusRuns)
            for (int j = 0; j < n; ++j)
                w.dry[j] = (float) x[j];
    }
    else
    {
        eq.processOscEqSpan (m, y, x, w.gain, n, o.waveState[OscillatorUnit::mainPass].eqStates);
        if (chorusRuns)
            for (int j = 0; j < n; ++j)
            {
                x[j] = (x[j] + 0.0) * w.gain[j];
                w.dry[j] = (float) x[j];
            }
        else
            for (int j = 0; j < n; ++j)
                x[j] = (x[j] + 0.0) * w.gain[j];
    }

    if (last)
    {
        leaveOscillatorTaps (m, y[n - 1], x[n - 1]);
        f.secondPreTap = mix.preEqTap[(size_t) m];
        f.secondPostTap = mix.postEqTap[(size_t) m];
    }

    // The chorus, then the level and envelope.
    if (chorusRuns)
    {
        unit.processSpan (w.dry, w.left, w.right, n);
        // Of the samples with the chorus added only the last is read again.
        for (int j = 0; j < n; ++j)
        {
            const double k = s.level * heard[j];
            a[j] = k * (x[j] + (w.left[j] + w.right[j]) * 0.5);
            c[j] = k * ((w.left[j] - w.right[j]) * 0.5);
        }
        x[n - 1] += (w.left[n - 1] + w.right[n - 1]) * 0.5;
    }
    else
    {
        for (int j = 0; j < n; ++j)
        {
            const double k = s.level * heard[j];
            a[j] = k * x[j];
            c[j] = k * 0.0;
        }
    }

    if (last)
    {
        const auto full = (float) (x[n - 1] + 0.0);
        mix.fullOutput[(size_t) m] = full;
        mix.differenceTerm[(size_t) m] = 0.0f;
        f.secondFullOutput = full;
    }

    // The post bands, and the sums.
    if (span.equaliserSilent)
    {
        for (int j = 0; j < n; ++j)
        {
            a[j] = std::isfinite (a[j]) ? a[j] : 0.0;
            if (span.stereo && ! std::isfinite (c[j]))
                c[j] = 0.0;
        }
    }
    else if (span.stereo)
    {
        eq.processPostEqPairSpan (m, a, c, n);
    }
    else
    {
        eq.processPostEqSpan (m, a, n, EqBandSlot::postChannel0);
    }

    if (! bare)
    {
        addShares (mid, a, n, first, narrowSums, span.equaliserSilent, w.sumsBare);
        // A mono voice's sides are never read.
        if (span.stereo)
            addShares (side, c, n, first, narrowSums, span.equaliserSilent, w.sumsBare);
    }
    w.sumsBare = bare;
    lastShare = a[n - 1];
    lastSideShare = c[n - 1];
    return narrowSums;
}

void SynthVoice::leavePlainSpan (const std::array<double, numOscillators>& contribution,
                                 const std::array<double, numOscillators>& sideContribution) noexcept
{
    fmState.mixContribution = contribution;
    fmState.mixSideContribution = sideContribution;
    mix.endSample();
    endFmSample();
}

bool SynthVoice::advanceSilentPair (OscillatorUnit& a, OscillatorUnit& b, const double* factor, int n) noexcept
{
    if (a.settings.noise > 0.0f || b.settings.noise > 0.0f
        || ! OscillatorUnison::advanceSteadyPair (a.unison, a.settings, b.unison, b.settings, factor, n))
        return false;

    a.currentPhaseStep = a.unison.currentStep();
    b.currentPhaseStep = b.unison.currentStep();
    return true;
}

void SynthVoice::advanceSilentOscillator (OscillatorUnit& o, const double* factor, int n) noexcept
{
    const auto& s = o.settings;
    if (s.noise > 0.0f)
        for (int j = 0; j < n; ++j)
            o.noise.step();
    o.unison.advanceSpan (s, factor, n);
    o.currentPhaseStep = o.unison.currentStep();
}

bool SynthVoice::plainStagesThroughSpan (bool eqRampsMove) const noexcept
{
    const auto& span = currentSpan;
    // "AX FM" measures its taps against the phases before each advance; the
    // stages advance each oscillator right after its sample.
    return span.plainChain && ! withoutShortcuts && ! eqRampsMove && ! stagger.active
           && fmState.quietWithoutEven && ! fmState.axInUse;
}

bool SynthVoice::plainStagesWithMovingBands() const noexcept
{
    const auto& span = currentSpan;
    if (! span.plainChain || withoutShortcuts || stagger.active || ! fmState.quietWithoutEven || fmState.axInUse
        || span.kickOffsetActive || span.hooverOffsetActive)
        return false;

    // A band designed on the span's first sample would start its crossfade from
    // states that a waking oscillator clears only after it.
    for (int m = 0; m < numOscillators; ++m)
        if (oscillators[(size_t) m].resting && ! span.oscillatorRests[(size_t) m] && ! oscillators[(size_t) m].settings.bypass)
            return false;

    return true;
}

// Defined before the two builds that inline it.
template <bool wide>
VANTREL_ALWAYS_INLINE int SynthVoice::renderPlainStagesOf (const SpanSteps& steps, float* const* out, int numChannels,
                                                          int startSample, int numSamples,
                                                          VoiceLfo::LfoSineMemo& sineMemo, bool& finished) noexcept
{
    // Chunks small enough for the stages' values to stay on the stack and in cache.
    constexpr int chunk = plainChunk;
    const auto& span = currentSpan;
    preClipShaper.smoothedGain = settings.preClipGainCurrent;

    // What the chain does on the span's first sample before any oscillator renders.
    std::array<int, numOscillators> sounding {};
    int numSounding = 0;
    for (int m = 0; m < numOscillators; ++m)
    {
        auto& o = oscillators[(size_t) m];
        if (span.oscillatorRests[(size_t) m] || o.settings.bypass)
        {
            silenceOscillator (o, m);
            continue;
        }

        if (o.resting)
            wakeOscillator (o, m);
        sounding[(size_t) numSounding++] = m;
    }

    struct OscillatorInputs
    {
        double lfo1[chunk], lfo2[chunk], offset[chunk], heard[chunk];
        // With only the ends of lfo1 and lfo2 filled, what they come from (see PlainOscillatorInputs).
        const double* lfoSources[4];
        bool lfoEndsOnly = false;
    };
    std::array<OscillatorInputs, numOscillators> inputs;
    // Each oscillator's envelope and LFO gain: its own array, or its envelope's
    // outputs where the LFOs leave them as they are.
    std::array<const double*, numOscillators> heardOf;
    for (int m = 0; m < numOscillators; ++m)
        heardOf[(size_t) m] = inputs[(size_t) m].heard;
    // Its offsets: its own array, or the zeros where they are all +0.
    static constexpr double noOffsets[chunk] {};
    std::array<const double*, numOscillators> offsetOf;
    for (int m = 0; m < numOscillators; ++m)
        offsetOf[(size_t) m] = inputs[(size_t) m].offset;
    // The phase factors: the voice's own, and an oscillator's with its pitch offsets.
    auto& commonFactorValues = plainCommonFactor;
    double* const commonFactor = commonFactorValues.data();
    std::array<std::array<double, chunk>, numOscillators> factors;
    double mid[chunk], side[chunk];
    float loneFloats[chunk];
    PlainSpanWork spanWork;
    bool bandsQuiet = false;
    bool active[chunk];
    // Each sounding oscillator's samples; with moving bands and LFOs that tick with
    // the rate modulated, every oscillator's LFO values for the band tracking (the
    // LFOs alone keep theirs in arrays, read where the tracking reads them).
    const bool bandsMove = steps.eqRampsMove;
    std::array<std::array<double, 2 * numOscillators>, chunk> lfoValues;
    std::array<std::array<double, chunk>, numOscillators> raws;
    std::array<double, numOscillators> contribution {}, sideContribution {};
    const int64_t clock = fmState.sampleClock;

    const bool lfosAlone = ! steps.anyRateModulated;
    const int numTicked = steps.numTicked;
    // Written before it is read: left without the states' initial values.
    union LfoStarts
    {
        LfoStarts() noexcept {}
        std::array<LfoState, numLfos> states;
    } lfoStarts;
    auto& lfoStart = lfoStarts.states;
    // Each ticked LFO's values through the chunk: in the instance's record where it holds
    // them, else in the voice's own arrays.
    std::array<std::array<double, chunk>, numLfos> lfoOutputArrays, lfoGainArrays;
    std::array<const double*, numLfos> lfoOutputs, lfoGains;
    // Their values' bits or-ed together, kept by the record with each tick it holds.
    std::array<LfoSpanMemo::ValueBits*, numLfos> lfoBits;
    // Voices that started together tick alike: the chunks, placed by their start in
    // the block, go through the instance's record. What it hands out holds until the
    // next tick at the same place, which no other voice makes while this one renders.
    static_assert (LfoSpanMemo::chunkLength == chunk && LfoSpanMemo::numSlots == numLfos,
                   "the record's places are the voice's chunks and LFOs");
    const bool recorded = lfoSpanMemo != nullptr && LfoSpanMemo::placed (startSample);
    int done = 0;
    const auto tickLfosThroughChunk = [&] (int count) VANTREL_FORCE_INLINE
    {
        for (int k = 0; k < numTicked; ++k)
        {
            const auto& t = steps.ticked[(size_t) k];
            double* const outputs = lfoOutputArrays[(size_t) k].data();
            double* const gains = lfoGainArrays[(size_t) k].data();
            if (recorded)
            {
                lfoBits[(size_t) k] = lfoSpanMemo->readSpan ((startSample + done) / chunk, k, *t.state, *t.parameters,
                                                             *t.span, span.fs, count, outputs, gains,
                                                             lfoOutputs[(size_t) k], lfoGains[(size_t) k]);
            }
            else
            {
                VoiceLfo::tickSpan (*t.state, *t.parameters, *t.span, span.fs, count, outputs, gains);
                lfoOutputs[(size_t) k] = outputs;
                lfoGains[(size_t) k] = gains;
                lfoBits[(size_t) k] = nullptr;
            }
        }
    };

    // Each sounding oscillator's envelope output of each sample, before its tick.
    auto& envelopeOutputs = plainEnvelopeOutputs;
    // Whether each sounding oscillator's LFO values through the chunk are all finite.
    std::array<bool, numOscillators> lfosFinite {};
    bool anyPitchOffset = false;
    for (int m = 0; m < numOscillators; ++m)
        anyPitchOffset = anyPitchOffset || span.pitchOffsets[(size_t) m];

    const auto outputOf = [&] (int lfo) { return lfoOutputs[(size_t) steps.tickedSlot[(size_t) lfo]]; };
    const auto gainOf = [&] (int lfo) { return lfoGains[(size_t) steps.tickedSlot[(size_t) lfo]]; };
    const auto bitsOf = [&] (int lfo) { return lfoBits[(size_t) steps.tickedSlot[(size_t) lfo]]; };

    // The oscillators' inputs of the chunk's samples from the ticked LFOs' arrays,
    // each as the per-sample steps work it out.
    const auto fillLfoInputs = [&] (int count) VANTREL_FORCE_INLINE
    {
        for (int k = 0; k < numSounding; ++k)
        {
            const int m = sounding[(size_t) k];
            const auto& s = oscillators[(size_t) m].settings;
            const double* const out1 = outputOf (2 * m);
            const double* const gain1 = gainOf (2 * m);
            const double* const out2 = outputOf (2 * m + 1);
            const double* const gain2 = gainOf (2 * m + 1);
            const double* const envelope = envelopeOutputs[(size_t) m].data();
            auto& in = inputs[(size_t) m];

            double* __restrict lfo1 = in.lfo1;
            double* __restrict lfo2 = in.lfo2;
            double* __restrict offset = in.offset;
            const double lfo2dc = s.lfo2dc, dcoffset = s.dcoffset;
            // Without DC offsets (the second LFO's of either sign, the fixed one +0) every
            // offset is a +0 where the values are finite and the first LFO's gains carry no
            // sign: (0 * out2) * gain2 is a zero, gain1 * +0 a +0, and their sum a +0.
            uint64_t dcBits;
            std::memcpy (&dcBits, &dcoffset, sizeof dcBits);
            const bool offsetsMayVanish = lfo2dc == 0.0 && dcBits == 0;
            // In the same pass, whether the values are finite (see lfoTermsVanish): a
            // product with zero is a zero, or a NaN, whose exponent bits are all set. The
            // pair's sum is finite only where both are; one past the range only leaves
            // the chunk its own test.
            uint64_t zeroProducts = 0, gainBits = 0;
            const auto zeroProductBits = [] (double v1, double v2)
            {
                const double z = (v1 + v2) * 0.0;
                uint64_t bits;
                std::memcpy (&bits, &z, sizeof bits);
                return bits;
            };
            // Without LFO phase or shape terms a spanned chunk reads only the first and last
            // values where they are finite: the chunk works out the rest where it needs them.
            const bool endsMayDo = s.lfophase == 0.0f && s.lfophase2 == 0.0f && s.lfopwm == 0.0f;
            in.lfoEndsOnly = false;
            if (offsetsMayVanish && endsMayDo)
            {
                // Values all below 2 in size (their top exponent bit clear, which NaNs and
                // infinities set) give finite products and sums: their bits tell it alone.
                const auto valueBits = [] (const double* v, int j)
                {
                    uint64_t bits;
                    std::memcpy (&bits, v + j, sizeof bits);
                    return bits;
                };
                uint64_t anyBits = 0;
                auto* const bits1 = bitsOf (2 * m);
                auto* const bits2 = bitsOf (2 * m + 1);
                if (bits1 != nullptr && bits2 != nullptr)
                {
                    // Both LFOs' values lie in the record, which or-ed their bits once.
                    const auto& b1 = bits1->of (out1, gain1, count);
                    const auto& b2 = bits2->of (out2, gain2, count);
                    anyBits = b1.outputs() | b2.outputs() | b2.gains();
                    gainBits = b1.gains();
                }
                else
                {
                    #pragma GCC unroll 2
                    for (int j = 0; j < count; ++j)
                    {
                        anyBits |= valueBits (out1, j) | valueBits (out2, j) | valueBits (gain2, j);
                        gainBits |= valueBits (gain1, j);
                    }
                }
                if (((anyBits | gainBits) & (uint64_t { 1 } << 62)) != 0)
                    for (int j = 0; j < count; ++j)
                        zeroProducts |= zeroProductBits (out1[j] * gain1[j], out2[j] * gain2[j]);
                in.lfoEndsOnly = (zeroProducts & 0x7ff0000000000000ull) == 0;
                for (const int j : { 0, count - 1 })
                {
                    lfo1[j] = out1[j] * gain1[j];
                    lfo2[j] = out2[j] * gain2[j];
                }
                if (! in.lfoEndsOnly)
                    for (int j = 1; j < count - 1; ++j)
                    {
                        lfo1[j] = out1[j] * gain1[j];
                        lfo2[j] = out2[j] * gain2[j];
                    }
                in.lfoSources[0] = out1;
                in.lfoSources[1] = gain1;
                in.lfoSources[2] = out2;
                in.lfoSources[3] = gain2;
            }
            else if (offsetsMayVanish)
            {
                for (int j = 0; j < count; ++j)
                {
                    const double v1 = out1[j] * gain1[j], v2 = out2[j] * gain2[j];
                    lfo1[j] = v1;
                    lfo2[j] = v2;
                    zeroProducts |= zeroProductBits (v1, v2);
                    uint64_t bits;
                    std::memcpy (&bits, gain1 + j, sizeof bits);
                    gainBits |= bits;
                }
            }
            else
            {
                for (int j = 0; j < count; ++j)
                {
                    const double v1 = out1[j] * gain1[j], v2 = out2[j] * gain2[j];
                    lfo1[j] = v1;
                    lfo2[j] = v2;
                    offset[j] = lfo2dc * out2[j] * gain2[j] + gain1[j] * dcoffset;
                    zeroProducts |= zeroProductBits (v1, v2);
                }
            }
            lfosFinite[(size_t) m] = (zeroProducts & 0x7ff0000000000000ull) == 0;

            const bool offsetsVanish = offsetsMayVanish && lfosFinite[(size_t) m] && (gainBits >> 63) == 0;
            if (offsetsMayVanish && ! offsetsVanish)
                for (int j = 0; j < count; ++j)
                    offset[j] = lfo2dc * out2[j] * gain2[j] + gain1[j] * dcoffset;
            offsetOf[(size_t) m] = offsetsVanish ? noOffsets : in.offset;

            if (s.lfo1gain == 0.0f && s.lfo2gain == 0.0f)
            {
                heardOf[(size_t) m] = envelope; // times 1
            }
            else
            {
                heardOf[(size_t) m] = in.heard;
                for (int j = 0; j < count; ++j)
                    in.heard[j] = envelope[j] * OscillatorUnit::lfoVolumeGainOf (s, out1[j], gain1[j], out2[j], gain2[j]);
            }
        }
    };

    // With the LFOs alone, every envelope holding and no pitch offset, a sample past
    // the span's first only moves the FM mix, the pitch envelope, the glide and the
    // falling sweeps, which nothing reads before the chunk ends: those run on their own.
    const bool heldThroughChunk = lfosAlone && steps.numMovingEnvelopes == 0 && ! anyPitchOffset;
    // The span's first sample sets entry 0 on its own, which leaves the held run from
    // entry 1 on: a later chunk's entry 0 is set apart, so that the run, and the fill
    // it spares, last from span to span.
    const auto fillHeld = [] (HeldValueArray<chunk>& values, int from, int to, double v)
    {
        values.fill (std::max (from, 1), to, v);
        if (from == 0)
            values.set (0, v);
    };
    const auto runHeldSamples = [&] (int from, int to) VANTREL_FORCE_INLINE
    {
        // Without an amount the pitch envelope's ratio is 1 wherever it is on its curve.
        const bool pitchHolds = pitchEnvelope.level <= 0.0 || ! (settings.pitch_env_amount > 0.0);
        if (pitchHolds && glide.counter <= 0 && smoothedFmMix == settings.fm_mix)
        {
            // The pitch ratio, the glide and the FM mix at rest: one factor for all. A
            // running envelope still moves along its curve; one that has ended stays put.
            pitchEnvelope.tick (settings.pitch_env_amount, settings.pitchEnvStep, settings.pitchEnvCurve, to - from);
            fillHeld (commonFactorValues, from, to, pitchEnvelope.ratio * pitchBendRatio * glide.factor);
        }
        else
        {
            for (int j = from; j < to; ++j)
            {
                stepFmMix();
                pitchEnvelope.tick (settings.pitch_env_amount, settings.pitchEnvStep, settings.pitchEnvCurve);
                commonFactorValues.set (j, pitchEnvelope.ratio * pitchBendRatio * glide.factor);
                glide.advance();
            }
        }
        std::fill (active + from, active + to, true);

        for (int k = 0; k < numSounding; ++k)
        {
            const int m = sounding[(size_t) k];
            fillHeld (envelopeOutputs[(size_t) m], from, to, envelopes[(size_t) m].output);
        }

        VoiceEnvelope::deferHeldSweeps (steps.sweepingEnvelopes.data(), steps.sweepSteps.data(),
                                        steps.numSweepingEnvelopes, to - from);
    };

    while (done < numSamples)
    {
        // 1. The voice-level steps of each sample: everything the oscillators
        // read of the sample, then what runs after them (envelopes, pitch, the
        // phase factors, the LFO phases). The chunk ends where the envelopes end.
        const int wanted = std::min (chunk, numSamples - done);
        int n = wanted;

        // Without rate modulation each ticked LFO runs through the chunk on its
        // own; each sample then finds its values back in the LFO's state.
        if (lfosAlone)
        {
            for (int k = 0; k < numTicked; ++k)
                lfoStart[(size_t) k] = *steps.ticked[(size_t) k].state;
            tickLfosThroughChunk (wanted);
        }

        for (int j = 0; j < wanted; ++j)
        {
            const int i = done + j;
            if (i > 0 && heldThroughChunk && fmState.quietSettled && anyEnvelopeActive())
            {
                runHeldSamples (j, wanted);
                break;
            }

            if (i == 0 && ! bandsMove)
                tickEqRamps();

            if (lfosAlone)
            {
                // The LFOs' states hold each sample's values only where something
                // reads them there: the span's first sample, the quiet FM set-up and
                // the pitch offsets. The oscillators' inputs come from the arrays.
                if (i == 0 || ! fmState.quietSettled || anyPitchOffset)
                {
                    for (int k = 0; k < numTicked; ++k)
                    {
                        steps.ticked[(size_t) k].state->output = lfoOutputs[(size_t) k][j];
                        steps.ticked[(size_t) k].state->gain = lfoGains[(size_t) k][j];
                    }
                    finishSpanLfoStep (steps, i);
                }
                else
                {
                    stepFmMix();
                }
            }
            else
            {
                tickSpanLfos (steps, i, sineMemo);
            }

            // the quiet FM sample's set-up, on the span's first sample
            if (! fmState.quietSettled)
                beginQuietFmSample();

            if (lfosAlone)
            {
                for (int k = 0; k < numSounding; ++k)
                {
                    const int m = sounding[(size_t) k];
                    envelopeOutputs[(size_t) m].set (j, envelopes[(size_t) m].output);
                }
            }
            else
            {
                for (int k = 0; k < numSounding; ++k)
                {
                    const int m = sounding[(size_t) k];
                    const auto& o = oscillators[(size_t) m];
                    const auto& s = o.settings;
                    auto& in = inputs[(size_t) m];
                    in.lfo1[j] = o.lfo[0].output * o.lfo[0].gain;
                    in.lfo2[j] = o.lfo[1].output * o.lfo[1].gain;
                    in.offset[j] = s.lfo2dc * o.lfo[1].output * o.lfo[1].gain + o.lfo[0].gain * s.dcoffset;
                    in.heard[j] = envelopes[(size_t) m].output * o.lfoVolumeGain();
                }

                if (bandsMove)
                    for (int m = 0; m < numOscillators; ++m)
                    {
                        const auto& o = oscillators[(size_t) m];
                        lfoValues[(size_t) j][(size_t) (2 * m)] = o.lfo[0].output * o.lfo[0].gain;
                        lfoValues[(size_t) j][(size_t) (2 * m + 1)] = o.lfo[1].output * o.lfo[1].gain;
                    }
            }

            tickSpanEnvelopes (steps, i);
            pitchEnvelope.tick (settings.pitch_env_amount, settings.pitchEnvStep, settings.pitchEnvCurve);

            const double common = pitchEnvelope.ratio * pitchBendRatio * glide.factor;
            commonFactorValues.set (j, common);
            for (int m = 0; m < numOscillators; ++m)
                if (span.pitchOffsets[(size_t) m])
                    factors[(size_t) m][(size_t) j] = phaseFactor (m, common);
            glide.advance();

            if (! lfosAlone)
                advanceSpanLfos (steps);

            active[j] = anyEnvelopeActive();
            if (! active[j])
            {
                n = j + 1;
                break;
            }
        }

        if (lfosAlone)
        {
            // The envelopes ended inside the chunk: the LFOs run again to its new end.
            if (n < wanted)
            {
                for (int k = 0; k < numTicked; ++k)
                    *steps.ticked[(size_t) k].state = lfoStart[(size_t) k];
                tickLfosThroughChunk (n);
            }

            // The states as the chunk's last sample leaves them.
            for (int k = 0; k < numTicked; ++k)
            {
                steps.ticked[(size_t) k].state->output = lfoOutputs[(size_t) k][n - 1];
                steps.ticked[(size_t) k].state->gain = lfoGains[(size_t) k][n - 1];
            }
            copyLeadersToReaders (steps);
            fillLfoInputs (n);
        }

        const bool reachesEnd = done + n == numSamples;

        // 2. Each oscillator's samples through the chunk; nothing after them
        // reads its phases.
        const auto factorOf = [&] (int m)
        { return span.pitchOffsets[(size_t) m] ? factors[(size_t) m].data() : commonFactor; };
        const auto silent = [&] (int m)
        { return span.oscillatorRests[(size_t) m] || oscillators[(size_t) m].settings.bypass; };
        bool floatsLeft = false;
        for (int m = 0; m < numOscillators; ++m)
        {
            auto& o = oscillators[(size_t) m];
            const double* const factor = factorOf (m);
            if (silent (m))
            {
                // Two silent oscillators in a row at one pitch advance side by side.
                if (m + 1 < numOscillators && silent (m + 1) && factorOf (m + 1) == factor)
                {
                    auto& next = oscillators[(size_t) m + 1];
                    if (advanceSilentPair (o, next, factor, n))
                    {
                        ++m;
                        continue;
                    }
                }
                advanceSilentOscillator (o, factor, n);
                continue;
            }

            const auto& in = inputs[(size_t) m];
            const double* const offset = offsetOf[(size_t) m];
            // A lone share without bands or chorus reads its samples straight from the chunk's sums.
            const auto& unit = chorus[mixChorus][(size_t) m];
            const bool floatsTaken = numSounding == 1 && ! bandsMove && span.equaliserSilent && offset == noOffsets
                                     && ! (unit.enabled && unit.hasBuffer());
            const PlainOscillatorInputs chunkInputs {
                in.lfo1, in.lfo2, offset, factor, lfosAlone && lfosFinite[(size_t) m], floatsTaken ? loneFloats : nullptr,
                lfosAlone && in.lfoEndsOnly ? in.lfoSources : nullptr
            };
            // The wide stages take the wide chunk without asking again.
            if constexpr (wide)
                floatsLeft = renderPlainOscillatorChunkWide (o, m, chunkInputs, n, clock + done + 1, raws[(size_t) m].data());
            else
                floatsLeft = renderPlainOscillatorChunk (o, m, chunkInputs, n, clock + done + 1, raws[(size_t) m].data());
            auto& f = fmState.oscillators[(size_t) m];
            f.lfoOffset = offset[n - 1];
            f.heard = heardOf[(size_t) m][n - 1];
        }
        fmState.sampleClock = clock + done + n;

        // 3. The bands and what follows them, in runs of samples: a run through
        // which no band moves takes each stage over the run; where the bands
        // move, a run is one sample.
        for (int j0 = 0; j0 < n;)
        {
            int j1 = n;
            if (bandsMove)
            {
                // The first sample's steps of the bands: their ramps, the tracking.
                const int i = done + j0;
                tickEqRamps();
                bool refreshed = false;
                if (steps.eqTracks)
                {
                    const int countdown = eqCountdown;
                    // The tracking reads the first sample of a run only: the LFOs alone
                    // give their values of it here.
                    std::array<double, 2 * numOscillators> runLfoValues;
                    if (lfosAlone)
                        for (int lfo = 0; lfo < 2 * numOscillators; ++lfo)
                            runLfoValues[(size_t) lfo] = outputOf (lfo)[j0] * gainOf (lfo)[j0];
                    eqLfoValues = lfosAlone ? &runLfoValues : &lfoValues[(size_t) j0];
                    tickEqTracking (i);
                    eqLfoValues = nullptr;
                    refreshed = span.eqModulationRefresh && countdown <= 1;
                }

                // After a refresh that started no crossfade, nothing moves a band
                // until the next refresh (glide tracking redesigns more often).
                if (i == 0 || refreshed)
                {
                    eq.checkRampsAtRest (span.rampStep);
                    bandsQuiet = ! span.eqGlideTracking && eq.rampsAtRest()
                                 && settings.magmaPostDcLevel == magmaPostDcTarget();
                }

                j1 = ! bandsQuiet ? j0 + 1 : span.eqModulationRefresh ? std::min (n, j0 + eqCountdown) : n;
                if (bandsQuiet && span.eqModulationRefresh)
                    eqCountdown -= j1 - j0 - 1; // the tracking's steps of the run's other samples
            }

            const int length = j1 - j0;
            const bool last = reachesEnd && j1 == n;

            bool runWritten = false;
            if (! bandsMove || bandsQuiet)
            {
                // The first sounding oscillator starts the sums.
                if (numSounding == 0)
                {
                    std::fill (mid + j0, mid + j1, 0.0);
                    std::fill (side + j0, side + j1, 0.0);
                }
                // A lone share's mono run, with every envelope running through it, goes to
                // the output in the share's own pass: writeActiveRun below, less its writes.
                const bool twoChannels = numChannels == 2;
                float* const left = twoChannels ? out[0] + startSample + done + j0 : nullptr;
                float* const right = twoChannels ? out[1] + startSample + done + j0 : nullptr;
                runWritten = floatsLeft && ! span.stereo && twoChannels && active[j1 - 1] && length >= 2
                             && ! settings.dcAdjustPost && voiceStackSize < 2 && tail.fadeSamplesLeft < 1
                             && apartBy (left, right, length);
                spanWork.outputLeft = runWritten ? left : nullptr;
                spanWork.outputRight = runWritten ? right : nullptr;
                spanWork.outputGain = velocityGain;
                bool sumsNarrowed = false;
                for (int k = 0; k < numSounding; ++k)
                {
                    const int m = sounding[(size_t) k];
                    sumsNarrowed = plainBandsAndMixSpan (m, raws[(size_t) m].data() + j0, floatsLeft ? loneFloats + j0 : nullptr,
                                                         heardOf[(size_t) m] + j0, length, last, k == 0,
                                                         k == numSounding - 1, spanWork, mid + j0, side + j0,
                                                         contribution[(size_t) m], sideContribution[(size_t) m]);
                }

                if (last)
                    leavePlainSpan (contribution, sideContribution);

                // The global bands take the sums as floats; silent ones pass a finite
                // sample through.
                const auto narrowed = [] (double x) { return (double) (float) x; };
                if (sumsNarrowed)
                {
                    // the last share did it
                }
                else if (span.equaliserSilent)
                {
                    for (int j = j0; j < j1; ++j)
                        mid[j] = finiteNarrowed (mid[j]);
                    if (span.stereo)
                        for (int j = j0; j < j1; ++j)
                            side[j] = finiteNarrowed (side[j]);
                }
                else
                {
                    for (int j = j0; j < j1; ++j)
                        mid[j] = narrowed (mid[j]);
                    if (span.stereo)
                        for (int j = j0; j < j1; ++j)
                            side[j] = narrowed (side[j]);
                }

                if (! span.equaliserSilent)
                {
                    if (span.stereo)
                        eq.processGlobalEqPairSpan (mid + j0, side + j0, length, settings.magma);
                    else
                        eq.processGlobalEqSpan (mid + j0, length, 0, settings.magma);
                }
            }
            else
            {
                double sampleMid = 0.0, sampleSide = 0.0;
                for (int k = 0; k < numSounding; ++k)
                {
                    const int m = sounding[(size_t) k];
                    double share = 0.0, sideShare = 0.0;
                    plainBandsAndMix (m, raws[(size_t) m][(size_t) j0], heardOf[(size_t) m][j0], last, share, sideShare);
                    sampleMid += share;
                    sampleSide += sideShare;
                    contribution[(size_t) m] = share;
                    sideContribution[(size_t) m] = sideShare;
                }

                if (last)
                    leavePlainSpan (contribution, sideContribution);

                equaliseVoiceSample ((float) sampleMid, span.stereo ? (float) sampleSide : 0.0f, mid[j0], side[j0]);
            }

            // The output and the tail. Samples with an envelope still running, and
            // no DC blocker, stack gain or fade, are written as a run.
            int j = j0;
            if (runWritten)
            {
                // writeActiveRun's tail steps.
                const double gain = velocityGain;
                const int32_t depth = settings.fm_last ? fmLastDepth : -1;
                for (const int e : { j0, j1 - 1 })
                    tail.endOfSample (true, span.tailNeeded, depth, (float) (gain * mid[e]), 0.0f, span.tailTiming);
                j = j1;
            }
            else if (const int runEnd = active[j1 - 1] ? j1 : j1 - 1;
                     runEnd - j0 >= 2 && ! settings.dcAdjustPost && voiceStackSize < 2 && tail.fadeSamplesLeft < 1)
            {
                writeActiveRun (mid + j0, side + j0, out, numChannels, startSample + done + j0, runEnd - j0);
                j = runEnd;
            }

            for (; j < j1; ++j)
            {
                float outMid = 0.0f, outSide = 0.0f;
                // A mono voice's sides are never read: its run leaves them as they are.
                writeVoiceSample (mid[j], span.stereo ? side[j] : 0.0, out, numChannels, startSample + done + j, outMid,
                                  outSide);

                if (tail.endOfSample (active[j], span.tailNeeded, settings.fm_last ? fmLastDepth : -1,
                                      outMid, span.stereo ? outSide : 0.0f, span.tailTiming))
                {
                    endAfterTail();
                    finished = true;
                    return done + j + 1;
                }
            }

            j0 = j1;
        }

        done += n;
        if (n < wanted)
            break;
    }

    return done;
}

#if VANTREL_X86_DISPATCH
bool SynthVoice::plainStagesWide = processorHasAvx();
#else
bool SynthVoice::plainStagesWide = false;
#endif

int SynthVoice::renderPlainStages (const SpanSteps& steps, float* const* out, int numChannels, int startSample,
                                   int numSamples, VoiceLfo::LfoSineMemo& sineMemo, bool& finished) noexcept
{
   #if VANTREL_X86_DISPATCH
    if (plainStagesWide)
        return renderPlainStagesWide (steps, out, numChannels, startSample, numSamples, sineMemo, finished);
   #endif
    return renderPlainStagesOf<false> (steps, out, numChannels, startSample, numSamples, sineMemo, finished);
}

#if VANTREL_X86_DISPATCH
__attribute__ ((target ("avx"))) int SynthVoice::renderPlainStagesWide (const SpanSteps& steps, float* const* out,
                                                                        int numChannels, int startSample, int numSamples,
                                                                        VoiceLfo::LfoSineMemo& sineMemo,
                                                                        bool& finished) noexcept
{
    return renderPlainStagesOf<true> (steps, out, numChannels, startSample, numSamples, sineMemo, finished);
}
#else
int SynthVoice::renderPlainStagesWide (const SpanSteps& steps, float* const* out, int numChannels, int startSample,
                                       int numSamples, VoiceLfo::LfoSineMemo& sineMemo, bool& finished) noexcept
{
    return renderPlainStagesOf<false> (steps, out, numChannels, startSample, numSamples, sineMemo, finished);
}
#endif
