#pragma once

// Whether an oscillator's smoothed ramps (FM depth, "detvoices", "Even", "SUPER PWM")
// stand at their targets, and settling them there: asked of every oscillator in every
// span's set-up and, until they settle, in every sample; inline at both.

#include "engine/voice/SynthVoice.h"

// Every ramp at its target, "SUPER PWM" off or fully on with its directions
// at the setting's: the steps of tickOscillatorRamps leave them there, for the
// rest of the span (targets change between spans). Directions that are off
// target glide only while the level is up; at level 0 they jump, and stay.
inline bool SynthVoice::oscillatorRampsAtTargets (int index) const noexcept
{
    const auto& o = oscillators[(size_t) index];
    const auto& s = o.settings;
    const bool directionsKept = o.digLevel <= 0.0f || s.dig == 0
                                || (o.digRightGain == (s.dig == 3 ? 0.0f : 1.0f) && o.digLeftGain == (s.dig == 2 ? 0.0f : 1.0f));
    return o.fmDepth == currentSpan.fmDepthTarget[(size_t) index] && o.detVoicesRamp == (s.detvoices ? 1.0f : 0.0f)
           && o.evenRamp == (s.fmPostEqEven ? 1.0f : 0.0f) && o.digLevel == (s.digOn ? 1.0f : 0.0f) && directionsKept
           && currentSpan.rampStep >= 0.0f && ! withoutShortcuts;
}

// What a step of tickOscillatorRamps does to ramps at their targets ("SUPER PWM"
// "Off" keeps its directions).
inline void SynthVoice::settleOscillatorRamps (OscillatorUnit& o, int index) noexcept
{
    const auto& s = o.settings;
    o.fmDepth = currentSpan.fmDepthTarget[(size_t) index];
    o.detVoicesRamp = s.detvoices ? 1.0f : 0.0f;
    o.evenRamp = s.fmPostEqEven ? 1.0f : 0.0f;
    if (o.digLevel <= 0.0f && s.dig != 0)
        setDigGainsToTarget (o);
}
