#pragma once

#include "engine/support/Simd.h"

#include "engine/oscillator/WaveShapes.h"

// The inner loops of one sample of a unison bank: the shape values of every running
// oscillator straight from their phases, and the detune mixes of its voices. Each keeps
// the arithmetic of the plain forms (the same operations in the same order, so the same
// bits) and takes four values at a time where the processor can.

// Detune mix divisors: sqrt of the summed squared weights, 1 + 2 (0.9^2 + 0.78^2 + 0.65^2)
// for "7" and 1 + 2 * 0.65^2 for "3", so the mix keeps its power.
extern const double sevenMixDivisor;
extern const double threeMixDivisor;

// The detune mix of a voice's own value and its copies' (copy (k) gives copy k's):
// "7" (blend 0) to "3" (blend 1), each mix worked out only where it is heard.
template <typename Copy>
VANTREL_ALWAYS_INLINE float detuneMix (double main, Copy&& copy, double blend) noexcept
{
    const double v2 = copy (2);
    const double v5 = copy (5);
    const auto three = [&] { return (main + 0.65 * v2 + 0.65 * v5) / threeMixDivisor; };

    if (blend >= 1.0)
        return (float) three();

    // The copies' weights: 0 and 3 share 0.9, 1 and 4 0.78, 2 and 5 0.65.
    const double seven = (main + (copy (0) + copy (3)) * 0.9 + (copy (1) + copy (4)) * 0.78 + (v2 + v5) * 0.65)
                         / sevenMixDivisor;

    if (! (blend > 0.0))
        return (float) seven;

    return (float) (seven + (three() - seven) * blend);
}

// value() of `shape` at one sample phase p (not negative, or NaN): the shapes with a wide
// form inline, with the operations of the four-at-a-time pass (the same bits), the others
// through value().
VANTREL_ALWAYS_INLINE float unisonShapeValue (const PreparedWaveShape& shape, double p) noexcept
{
    double threshold = 0.0;

    switch (shape.wideForm (threshold))
    {
        case PreparedWaveShape::WideForm::saw:
        {
            const double y = (p + p) - 1.0;
            const double upper = 1.0 < y ? 1.0 : y;
            return (float) (-1.0 > upper ? -1.0 : upper);
        }
        case PreparedWaveShape::WideForm::square:
            return 1.0 - p < threshold ? 1.0f : -1.0f;
        case PreparedWaveShape::WideForm::squareWide:
            return p < threshold ? 1.0f : -1.0f;
        case PreparedWaveShape::WideForm::none:
            break;
    }

    return shape.value (p);
}

// value() of `shape` at frac (phase[i] + offset + ahead * step[i]) for i < n, at
// frac (1 - that) where `mirrored` (may be null) marks the slot.
void unisonShapeValues (const PreparedWaveShape& shape, const double* phase, const double* step,
                        const bool* mirrored, int n, double offset, double ahead, float* out) noexcept;

// unisonShapeValue of `shape` at each of n phases that one oscillator reads as they are,
// or at unisonCyclePhase (1 - phase) where `mirrored`. True where every phase lies inside
// the cycle (0..1, 1 excluded, its sign bit clear); where one does not, the values are
// not all those and must be worked out another way.
bool unisonCycleValues (const PreparedWaveShape& shape, const double* phase, int n, bool mirrored,
                        float* out) noexcept;

// unisonCycleValues of one oscillator's steady chain, not mirrored: the value at x_j for
// j < n, where x_0 = phase and x_{j+1} = x_j + step, less 1 where that reaches 1; x_n back
// to `phase`, and `step` to every steps[j]. The chain runs in four lanes, lane l at
// x_{j+l}, each lane adding the step as the chain itself does: the same bits, without the
// phases going through memory. False, with the phase kept and `out` and `steps` of no
// meaning, where a factor of the n has bits unlike the first one's (the step is the
// product of that one), the processor takes one value at a time, the shape has no wide
// form, or the phase (its sign bit clear) or the step lies outside 0..1 (1 excluded).
bool unisonSteadyCycleValues (const PreparedWaveShape& shape, double& phase, const double* factors, double step,
                              int n, float* out, double* steps) noexcept;

// Whether unisonShapeValues takes `shape` four at a time: then a run rounded up to whole
// groups of four costs no more than the run itself.
bool unisonShapeValuesWide (const PreparedWaveShape& shape) noexcept;

// The detune mix of each voice 0..count-1 (at most 9) from the values of a bank's slots
// (a row of voices, then a row of each copy).
void unisonDetuneMixes (const float* values, int count, double blend, float* out) noexcept;
// The same mixes, each the value of its float in a double.
void unisonDetuneMixes (const float* values, int count, double blend, double* out) noexcept;

// One sample's plain pass over a bank: the phases of its slots (UnisonPhases' arrays),
// the flags of the mirrored ones (may be null), and what the sample reads them with.
struct UnisonVoicePass
{
    const double* phase = nullptr;
    const double* step = nullptr;
    const bool* mirrored = nullptr;
    int count = 1;          // voices 0..count-1
    bool detuned = false;   // with their six copies each
    double offset = 0.0;
    double ahead = 0.0;
    double blend = 0.0;     // the detune mix's "DETUNE VOICES" blend
    bool stepsFinite = false; // every step the pass reads is known to be finite
};

// Each voice's value with its detune mix (its own value without detune) in one call: the
// values unisonShapeValues gives every slot the voices read, mixed as unisonDetuneMixes
// mixes them (each the value of its float, in a double). False, with nothing written,
// where the shape has no wide form or the processor takes one value at a time.
bool unisonVoiceValues (const PreparedWaveShape& shape, const UnisonVoicePass& pass, double* voices) noexcept;

// n samples of a bank's plain pass without offset, steps ahead or mirrored slots, the
// bank advancing after each: each sample's voice values as unisonVoiceValues gives them,
// then the advance at that sample's factor as unisonAdvancePhases (a full bank, the spare
// slot too) or unisonAdvanceRows (the voices in use of every row) makes it. Each group of
// four slots keeps its phases in registers through the samples.
struct UnisonChunkPass
{
    double* phase = nullptr;
    const double* step = nullptr;
    double* currentStep = nullptr;
    int count = 1;          // voices 0..count-1
    bool detuned = false;   // with their six copies each
    double blend = 0.0;     // the detune mix's "DETUNE VOICES" blend
    const double* factor = nullptr; // the advance after each sample
    int n = 0;
    int voiceStride = 0;    // voice v of sample j goes to voices[v voiceStride + j]
    double largestStep = 0.0; // no step of the bank is larger in magnitude (or this is NaN)
};

// Where "Square"'s 1 - p < threshold is p >= first for every phase p: then first.
bool squareFirstPhase (double threshold, double& first) noexcept;

// False, with nothing written or moved, where the shape has no wide form, the processor
// takes one value at a time, a factor (the last one too) times largestStep is not finite
// (a current step might not be), or a phase the first sample reads lies outside the cycle
// or its current step is not finite.
bool unisonChunkVoiceValues (const PreparedWaveShape& shape, const UnisonChunkPass& pass, float* voices) noexcept;

// The saws' steady chunks, and their values at phases read in the cycle sample by sample
// (unisonCycleValues, unisonVoiceValues), take 2p - 1 in one fused multiply-add (the same
// bits), set where the processor has FMA: tests render both ways and compare.
extern bool unisonChunkFusedSaws;

// The squares' chunks compare each phase with squareFirstPhase's first phase (the same
// bits) where it finds one; tests render both ways and compare.
extern bool unisonChunkSquaresFrom;

// The chunks' detune mixes take a last voice past whole groups of four (five or nine
// voices) four samples at a time (the same bits), set; tests render both ways and compare.
extern bool unisonChunkLastVoiceInLanes;

// The unison mix of n samples without staggered gains, as OscillatorUnison's mix gives
// it: voice 0 plus the others (in order) at `volume`, negated with `invert`, over
// `normalisation` (unread for one voice). Voice v of sample j is voices[v voiceStride + j].
void unisonVoiceMixes (const float* voices, int voiceStride, int count, int n, double volume, bool invert,
                       double normalisation, float* sums) noexcept;
