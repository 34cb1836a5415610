#pragma once

// What one transfer writes into every voice: the snapshot's raw values
// converted into the voices' settings records and limited to the ranges the
// voices accept. Computed once per transfer; the per-voice part (what depends
// on a voice's own state, and the side effects of changes) is in
// ParameterTransfer.cpp.

#include "../engine/voice/VoiceSettings.h"
#include "ParameterSnapshot.h"

#include <array>
#include <cstdint>

struct TransferTargets
{
    static constexpr int numOscillators = ParameterSnapshot::numOscillators;
    static constexpr int numEqSlots = ParameterSnapshot::numEqSlots;

    // Voice-wide values. Not meant for a voice as a whole: pitchEnvStep,
    // keepEqReference, magmaPostDcLevel and preClipGainCurrent belong to each
    // voice, and the curves carry their constants even where a voice keeps its own.
    VoiceSettings voice;
    int32_t noteMode = 0; // "portamento_mode": 0 "Poly", 1 "Mono", 2 "Legato"

    // unisonActive is left to each voice (it depends on whether the voice is stacked).
    std::array<OscillatorSettings, numOscillators> oscillators {};
    std::array<EqBandSettings, numEqSlots> eqBands {};
    std::array<EnvelopeSettings, numOscillators> envelopes {};

    std::array<bool, numOscillators> chorusOn {};
    std::array<float, numOscillators> chorusRate {}; // Hz, into all six units of the oscillator
};

TransferTargets makeTransferTargets (const ParameterSnapshot& snapshot) noexcept;

// Stores a band's new settings in a voice. True when the band must be designed
// again: its offset, gain, q, type or slope changed, or it was designed at
// another rate (a band not designed yet waits for its note). A design costs a
// few transcendental functions, so a transfer that changed nothing about a band
// leaves it alone.
bool storeEqBandSettings (EqBandSettings& band, const EqBandSettings& target, double voiceRate) noexcept;

// The output shaper's settings for a kind: 1 "PreClip", anything else "909".
ClipShaperSettings clipShaperSettingsFor (int32_t kind) noexcept;

// Limits used by the conversion. NaN gives the lower limit, so that a value
// that slipped past the snapshot can still not leave the range; values are
// limited before they are truncated, so no conversion overflows.
namespace transferlimits
{
float limit (float value, float lo, float hi) noexcept;
double limit (double value, double lo, double hi) noexcept;
float atLeast (float value, float lo) noexcept;
double atLeast (double value, double lo) noexcept;
// Truncation toward zero of a value limited to lo..hi.
int32_t truncated (float value, int32_t lo, int32_t hi) noexcept;
bool flag (float value) noexcept; // 0.5 or more
} // namespace transferlimits
