#pragma once

// The voice-level steps of each sample of a span, shared by the sample-by-sample
// loop and the staged plain chain; inline, since they run every sample.

#include "engine/voice/SynthVoice.h"

#include <algorithm>
#include <cmath>

// Each oscillator's two LFOs, then their rate factors; one sine serves the LFOs
// whose arguments agree. An LFO in step with an earlier one takes the values its
// readers see; the rest of its state catches up at the end of the span. Neither
// is rate-modulated, so the rate factors may follow all the ticks.
inline void SynthVoice::tickSpanLfos (const SpanSteps& steps, int sampleInSpan, VoiceLfo::LfoSineMemo& sineMemo) noexcept
{
    // The count read once: the LFOs' stores could alias it as far as the compiler knows.
    const double fs = currentSpan.fs;
    const int numTicked = steps.numTicked;
    for (int n = 0; n < numTicked; ++n)
        VoiceLfo::tickValue (*steps.ticked[(size_t) n].state, *steps.ticked[(size_t) n].parameters,
                             *steps.ticked[(size_t) n].span, fs, sineMemo);

    finishSpanLfoStep (steps, sampleInSpan);
}

inline void SynthVoice::finishSpanLfoStep (const SpanSteps& steps, int sampleInSpan) noexcept
{
    copyLeadersToReaders (steps);

    if (steps.anyRateModulated || sampleInSpan == 0)
        for (int m = 0; m < numOscillators; ++m)
            if (steps.rateModulated[(size_t) m] || sampleInSpan == 0)
            {
                auto& o = oscillators[(size_t) m];
                VoiceLfo::updateRateFactors (o.lfo[0], o.lfo[1], o.settings);
            }

    stepFmMix();
}

inline void SynthVoice::stepFmMix() noexcept
{
    if (smoothedFmMix != settings.fm_mix)
        smoothedFmMix = smoothedFmMix < settings.fm_mix ? std::min (settings.fm_mix, smoothedFmMix + fmMixStep)
                                                        : std::max (settings.fm_mix, smoothedFmMix - fmMixStep);
}

inline void SynthVoice::copyLeadersToReaders (const SpanSteps& steps) noexcept
{
    const int numRead = steps.numRead;
    for (int n = 0; n < numRead; ++n)
    {
        steps.read[(size_t) n].state->output = steps.read[(size_t) n].leader->output;
        steps.read[(size_t) n].state->gain = steps.read[(size_t) n].leader->gain;
    }
}

inline void SynthVoice::tickSpanEnvelopes (const SpanSteps& steps, int sampleInSpan) noexcept
{
    if (sampleInSpan == 0)
        tickEnvelopesFirst();
    else
        tickEnvelopesAfterFirst (steps);
}

// Apart from the samples after it: the first sample of a span with every envelope
// holding needs none of the registers their lists take.
inline void SynthVoice::tickEnvelopesFirst() noexcept
{
    // The holding ones as planned: nothing has touched them since.
    const auto fsFloat = (float) currentSpan.fs;
    for (int i = 0; i < numOscillators; ++i)
        if ((envelopesHolding & (1u << i)) != 0)
            envelopes[(size_t) i].tickHolding (holdingSweepSteps[(size_t) i], fsFloat);
        else
            envelopes[(size_t) i].tick (fsFloat);
}

inline void SynthVoice::tickEnvelopesAfterFirst (const SpanSteps& steps) noexcept
{
    // A moving envelope that ticks steady (it reached its sustain or ended) holds
    // from then on: only its sweep falls, as for the envelopes held all span.
    const auto fsFloat = (float) currentSpan.fs;
    const int numMoving = steps.numMovingEnvelopes, numSweeping = steps.numSweepingEnvelopes;
    const int numSettled = numSettledSweeps;
    for (int n = 0; n < numSettled; ++n)
        settledSweeping[(size_t) n]->deferHeldSweep (settledSweepSteps[(size_t) n], 1);
    // Once all of them hold, the rest of the span only lets sweeps fall.
    for (uint32_t moving = ((1u << numMoving) - 1) & ~settledMoving; moving != 0; moving &= moving - 1)
    {
        const int n = __builtin_ctz (moving);
        auto& e = *steps.movingEnvelopes[(size_t) n];
        const bool holds = e.holdsAfterTick (fsFloat) && ! withoutShortcuts;
        e.tick (fsFloat);
        if (holds)
        {
            settledMoving |= 1u << n;
            if (const double step = e.heldSweepStep (fsFloat); step != 0.0)
            {
                settledSweepSteps[(size_t) numSettledSweeps] = step;
                settledSweeping[(size_t) numSettledSweeps++] = &e;
            }
        }
    }
    for (int n = 0; n < numSweeping; ++n)
        steps.sweepingEnvelopes[(size_t) n]->deferHeldSweep (steps.sweepSteps[(size_t) n], 1);
}

inline void SynthVoice::advanceSpanLfos (const SpanSteps& steps) noexcept
{
    const double fs = currentSpan.fs;
    const int numTicked = steps.numTicked;
    for (int n = 0; n < numTicked; ++n)
        VoiceLfo::advancePhase (*steps.ticked[(size_t) n].state, *steps.ticked[(size_t) n].span, fs);
}

inline void SynthVoice::equaliseVoiceSample (float mid, float side, double& m, double& sd) noexcept
{
    const auto& span = currentSpan;

    // The global bands, both channels of a stereo span in one pass.
    m = mid;
    sd = 0.0;
    if (span.equaliserSilent)
    {
        m = std::isfinite (mid) ? (double) mid : 0.0;
        sd = span.stereo && std::isfinite (side) ? (double) side : 0.0;
    }
    else if (span.stereo)
    {
        sd = side;
        eq.processGlobalEqPair (m, sd, settings.magma);
    }
    else
    {
        m = processGlobalEq (mid, 0);
    }
}

inline void SynthVoice::writeVoiceSample (double m, double sd, float* const* out, int numChannels, int index,
                                          float& outMid, float& outSide) noexcept
{
    const auto& span = currentSpan;

    if (settings.dcAdjustPost)
    {
        m = dcBlockers[0].process (m, dcBlockerCoefficient);
        if (span.stereo)
            sd = dcBlockers[1].process (sd, dcBlockerCoefficient);
    }

    double gain = velocityGain;
    if (voiceStackSize >= 2)
    {
        stackGainSmoothed += (stackGainTarget - stackGainSmoothed) * stackGainCoefficient;
        if (std::abs (stackGainTarget - stackGainSmoothed) < 1.0e-7)
            stackGainSmoothed = stackGainTarget;
        gain *= stackGainSmoothed;
    }

    if (tail.fadeSamplesLeft >= 1)
    {
        const double fade = tail.fadeGain();
        m *= fade;
        sd *= fade;
    }

    outMid = (float) (gain * m);
    outSide = (float) (gain * sd);

    if (span.stereo && numChannels >= 2)
    {
        out[0][index] += outMid + outSide;
        out[1][index] += outMid - outSide;
        for (int c = 2; c < numChannels; ++c)
            out[c][index] += outMid;
    }
    else
    {
        for (int c = 0; c < numChannels; ++c)
            out[c][index] += outMid;
    }
}

inline void SynthVoice::writeVoiceRun (const double* mid, const double* side, float* const* out, int numChannels,
                                       int start, int count) noexcept
{
    const auto& span = currentSpan;
    const double gain = velocityGain;

    if (span.stereo && numChannels >= 2)
    {
        float* const left = out[0] + start;
        float* const right = out[1] + start;
        for (int j = 0; j < count; ++j)
        {
            const auto m = (float) (gain * mid[j]);
            const auto sd = (float) (gain * side[j]);
            left[j] += m + sd;
            right[j] += m - sd;
        }
        for (int c = 2; c < numChannels; ++c)
            for (int j = 0; j < count; ++j)
                out[c][start + j] += (float) (gain * mid[j]);
    }
    else if (numChannels == 2)
    {
        // Each sample's value once, for both channels.
        float* const left = out[0] + start;
        float* const right = out[1] + start;
        for (int j = 0; j < count; ++j)
        {
            const auto m = (float) (gain * mid[j]);
            left[j] += m;
            right[j] += m;
        }
    }
    else
    {
        for (int c = 0; c < numChannels; ++c)
            for (int j = 0; j < count; ++j)
                out[c][start + j] += (float) (gain * mid[j]);
    }
}

inline void SynthVoice::writeActiveRun (const double* mid, const double* side, float* const* out, int numChannels,
                                        int start, int count) noexcept
{
    // As writeVoiceSample and the tail's end of sample, sample by sample: with every
    // envelope running the tail only keeps the latest sample after the first one.
    const auto& span = currentSpan;
    writeVoiceRun (mid, side, out, numChannels, start, count);

    const double gain = velocityGain;
    const int32_t depth = settings.fm_last ? fmLastDepth : -1;
    for (const int j : { 0, count - 1 })
        tail.endOfSample (true, span.tailNeeded, depth, (float) (gain * mid[j]),
                          span.stereo ? (float) (gain * side[j]) : 0.0f, span.tailTiming);
}

inline double SynthVoice::phaseFactor (int index, double common) const noexcept
{
    // Without LFO pitch amounts or "hoover_mode" the offset is 0.
    if (! currentSpan.pitchOffsets[(size_t) index])
        return common;

    const auto& o = oscillators[(size_t) index];
    const auto& env = envelopes[(size_t) index];
    const double offset = pitchOffsetSemitones (o.settings, o.lfo[0].output * o.lfo[0].gain, o.lfo[1].output * o.lfo[1].gain,
                                                settings.hoover_mode, settings.hooverCurve, ! env.isIdle(), env.sweepValue());
    return offset != 0.0 ? common * std::exp2 (offset / 12.0) : common;
}
