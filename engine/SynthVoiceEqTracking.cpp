// How the key-tracked equaliser follows a voice inside a span: the glide of
// the note's reference frequency, the LFO modulation of the bands, and the KICK
// and HOOVER pitch offsets, each re-designed at most once per refresh interval
// (0.5 ms) or when it moved far enough.

#include "SynthVoice.h"

#include <algorithm>
#include <cmath>

void SynthVoice::prepareEqModulation() noexcept
{
    auto& span = currentSpan;

    span.eqModulationRefresh = false;
    for (int o = 0; o < numOscillators; ++o)
        span.eqModulationRefresh = span.eqModulationRefresh || hasEqModulation (o);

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
        updateEqModulation();
        eqCountdown = 0;
    }

    span.kickOffsetActive = (settings.kt_kick || kickTrackLevel > 0.0) && settings.pitch_env_amount > 0.0;
    span.hooverOffsetActive = (settings.kt_hoover || hooverTrackLevel > 0.0) && settings.hoover_mode != 0.0;

    if (! span.kickOffsetActive && ! span.hooverOffsetActive)
    {
        kickTrackLevel = settings.kt_kick ? 1.0 : 0.0;
        hooverTrackLevel = settings.kt_hoover ? 1.0 : 0.0;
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

void SynthVoice::finishEqSpan() noexcept
{
    eqRefreshCountdown = currentSpan.eqModulationRefresh ? eqCountdown : 0;
}
