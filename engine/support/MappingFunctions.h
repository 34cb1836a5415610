#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// Small pure functions that turn control values into engine quantities. The engine,
// the parameter transfer and the editor's texts all call these, so that what the
// editor shows is what the engine plays.

// -100..100 % to a curve amount of -16..16 by a sign-keeping square law; amounts
// below 0.001 in size snap to 0 (a straight line).
double curveFromPercent (double percent) noexcept;

struct SyncDivision
{
    const char* name;
    double beats; // length in quarter notes
};

constexpr int numSyncDivisions = 33;

// Tempo-sync note lengths, longest first; "." dotted (x 1.5), " T" triplet (x 2/3).
extern const std::array<SyncDivision, numSyncDivisions> syncDivisions;

// The 0..1 position of a rate control to an index into syncDivisions.
int syncDivisionIndex (float position) noexcept;

// Hz of the tempo-synced division at that position, limited to 0.01..5000 Hz.
float tempoSyncRate (float position, double beatsPerMinute) noexcept;

// The fixed LFO-rate scale: 0.01..5000 Hz, interval 0.01, skew 0.35.
const juce::NormalisableRange<float>& lfoRateRange();

// An LFO rate in Hz to its 0..1 position on lfoRateRange (snapped to the interval first).
float normaliseLfoRate (float hz) noexcept;

// Equaliser band types, in the order of the band-type choice.
enum EqBandType : unsigned int
{
    eqBell = 0,
    eqBandPass = 1,
    eqLowShelf = 2,
    eqHighShelf = 3,
    eqHighPass = 4,
    eqLowPass = 5
};

// A band's frequency from a note frequency and an offset in semitones; an offset of 2
// gives the note frequency itself. Limited by band type and sample rate.
double eqFrequencyFromOffset (double noteHz, double offsetSemitones, unsigned int bandType, double sampleRate) noexcept;

// The chorus-rate knob (0..127) to 0.1..20 Hz, exponential.
float chorusRateFromKnob (float knob) noexcept;
