#pragma once

#include "engine/oscillator/FmLowpass.h"
#include "engine/modulation/VoiceEnvelope.h"
#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "engine/support/Simd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// One oscillator of a voice as a bank of up to nine unison voices, each with six
// detuned copies: their frequencies, start phases, per-sample phase advance, the mix
// of one sample, and the gain and detune of a voice that belongs to a stack.

// The oscillator settings the bank reads, under the names the parameter transfer
// writes. The voice's full oscillator settings record derives from this one.
struct UnisonSettings
{
    // What the steps are worked out from comes first, inside the first 32 bytes, which
    // the bank compares whole (the two bools after it only fill them).
    int wave = waveShapeSaw2;
    int coarse = 0;            // semitones
    float fine = 0.0f;         // cents
    float det = 0.0f;          // 0..100: detune of the six copies in hundredths of their spread
    int uni_voices = 1;        // 1..8 extra voices
    float uni_detune = 0.0f;   // hundredths of a semitone
    float uni_pitch = 0.0f;    // semitones
    bool unisonActive = false; // uni_enable, not uni_bypass, and the voice not stacked
    bool uniStepMode = false;
    bool truephase = false;
    bool detvoices = false;    // "DETUNE VOICES" "3"

    double phase = 0.0;        // "phase" / 360, 0..1
    float pwm = 0.0f;
    float lfopwm = 0.0f;
    float noise = 0.0f;
    bool invert = false;
    bool hflip = false;
    float lfophase = 0.0f;     // degrees
    float lfophase2 = 0.0f;
    float lfo1pitch = 0.0f;    // semitones
    float lfo2pitch = 0.0f;

    bool uni_enable = false;
    bool uni_bypass = false;
    bool uni_invert = false;
    bool uni_hflip = false;
    bool uni_delay = false;
    float uni_phase = 0.0f;    // degrees
    float uni_volume = 1.0f;   // 0..1
};

constexpr int maxUnisonVoices = 9;
constexpr int numDetuneVoices = 6;

// Detune offsets of the six copies in units of "det" / 100 semitones, and the mix
// weights (copies k and k + 3 share weight k).
struct DetuneSpreadWeights
{
    std::array<double, numDetuneVoices> offsets;
    std::array<double, 3> weights;
};
extern const DetuneSpreadWeights detuneSpreadWeights;

extern const std::array<float, numDetuneVoices> detuneStartPhaseA;
extern const std::array<float, numDetuneVoices> detuneStartPhaseB;

// 1 without oscillator unison, else "uni_voices" + 1, at most 9. Inline: every sample of
// a bank asks.
inline int unisonVoiceCount (const UnisonSettings& s) noexcept
{
    return s.unisonActive ? std::clamp (s.uni_voices + 1, 1, maxUnisonVoices) : 1;
}

// Semitones of unison voice i of n detuned voices ("Step": alternating, rising by
// "uni_pitch" a voice, limited to +-96; "Stack": spread evenly over +-detune, shifted by
// "uni_pitch"). noiseWide widens the spread of "Noise" (x18 "Step", x72 "Stack").
double unisonDetuneSpread (const UnisonSettings&, int i, int n, bool noiseWide) noexcept;

// Start phase offset of unison voice i, from "uni_phase" (full with "uni_delay").
double unisonStartPhase (const UnisonSettings&, int i) noexcept;

// Start phase offset of detune copy k for the oscillator's phase amount x
// ("phase" / 360, or 0 with "truephase"); threeVoices moves the two outer copies.
double detuneStartPhase (int k, double x, bool threeVoices = false) noexcept;

// Gain of member `index` of a stack of `size` voices (oscillator 1's unison settings).
float stackGain (int index, int size, bool uniEnable, float uniVolume, bool uniInvert) noexcept;
// Detune in semitones of stack member `index` (oscillator 1's settings; only with "uni_last").
double stackDetune (const UnisonSettings& oscillator1, int index, int size, bool uniLast) noexcept;

// Direct-current gain of the detune mix: "7" (blend 0) to "3" (blend 1), linear between.
float detuneMixGain (double sevenToThree) noexcept;

// W of the unison mix: (1 + (count - 1) volume)^0.4, 1 when the base is not above 1.
double unisonNormalisation (int count, double volume) noexcept;

// Shape amount: "pwm" plus the first LFO's term (value * "lfopwm" * level), minus it
// for "Noise", limited to 0..1.
inline double oscillatorShapeAmount (const UnisonSettings&, double lfo1ValueTimesLevel) noexcept;

// Phase offset in cycles from the LFOs (value * level each) and the "phase" setting.
inline double phaseOffset (const UnisonSettings&, double lfo1ValueTimesLevel, double lfo2ValueTimesLevel) noexcept;

// Whether the "PHASE SHIFT" comb runs: not for a detuned or "truephase" oscillator.
inline bool phaseShiftCombRuns (const UnisonSettings& s) noexcept
{
    return s.det <= 0.0f && ! s.truephase;
}

// Delay of the "PHASE SHIFT" comb in samples, from voice 0's phase step.
double phaseShiftDelay (const UnisonSettings&, double voice0Step, double sampleRate) noexcept;

// False where phaseShiftDelay is +0 whatever the step.
inline bool phaseShiftDelays (const UnisonSettings& s, double sampleRate) noexcept
{
    const double x = std::clamp (s.phase, 0.0, 1.0);
    return sampleRate > 0.0 && ! (x == 0.0 && ! std::signbit (x));
}

// Pitch offset in semitones from the LFOs and, with "hoover_mode" not 0 and the envelope
// not idle, the hoover sweep (sweep 0..1 shaped by the hoover curve).
double pitchOffsetSemitones (const UnisonSettings&, double lfo1ValueTimesLevel, double lfo2ValueTimesLevel,
                             double hooverMode, const CurveConstants& hooverCurve,
                             bool envelopeActive, double sweep) noexcept;

// The phases at which one sample reads n voices and copies: frac(phase + offset + ahead * step),
// and frac(1 - that) where `mirrored` (may be null) marks it. `wide` takes four at a time
// where the processor can; both forms give the same bits. `stepsFinite`: every step is
// known to be finite.
void unisonSamplePhases (const double* phase, const double* step, const bool* mirrored, int n,
                         double offset, double ahead, double* out, bool wide, bool stepsFinite = false) noexcept;

// Where each running oscillator of a bank (a unison voice or one of its detuned copies)
// keeps its state: seven rows of nine, the voices themselves, then each copy of every
// voice. The voices in use lie at the start of every row, so that the same copy of
// neighbouring voices sits side by side: their detune mixes take four voices at a time
// straight from the rows, and a full bank is one contiguous run.
constexpr int unisonRowLength = maxUnisonVoices;
constexpr int numUnisonRows = 1 + numDetuneVoices;
constexpr int numUnisonSlots = unisonRowLength * numUnisonRows;
// Slots rounded up to whole groups of four: a full bank runs in one pass without a
// remainder. The spare slot never moves (step 0) and its value is never read.
constexpr int unisonSlotCapacity = (numUnisonSlots + 3) / 4 * 4;
constexpr int unisonSlot (int voice) noexcept { return voice; }
constexpr int detuneSlot (int voice, int copy) noexcept { return unisonRowLength * (1 + copy) + voice; }
// A row's voices rounded up to whole groups of four stay inside the row while a voice is
// unused, and inside the slots of the last row.
static_assert ((maxUnisonVoices - 1 + 3) / 4 * 4 <= unisonRowLength, "rounded rows of fewer voices overlap");

// The state of every running oscillator of a bank, one array a field, indexed by slot.
struct UnisonPhases
{
    alignas (32) std::array<double, unisonSlotCapacity> phase {};  // 0..1
    alignas (32) std::array<double, unisonSlotCapacity> step {};   // cycles per sample at a pitch factor of 1
    alignas (32) std::array<double, unisonSlotCapacity> currentStep {}; // step times this sample's pitch factor
    std::array<double, numUnisonSlots> noisePhase {};
    std::array<double, numUnisonSlots> noiseStep {};  // 128 times step
    std::array<uint32_t, numUnisonSlots> noiseCounter {};
    std::array<uint32_t, numUnisonSlots> noiseSeed {};

    // One sample of noise-phase advance of one slot at pitch factor f.
    void advanceNoise (int slot, double factor) noexcept;
};

// One sample of phase advance of n oscillators at pitch factor f: currentStep = f step,
// phase moved by it and wrapped into 0..1. `wide` takes four at a time where the
// processor can; both forms give the same bits.
void unisonAdvancePhases (double* phase, const double* step, double* currentStep, int n, double factor,
                          bool wide) noexcept;

// unisonAdvancePhases of the first rowLength slots of each of `rows` rows of a bank's
// arrays (unisonSlotCapacity long); the slots past them keep their phases and steps.
void unisonAdvanceRows (double* phase, const double* step, double* currentStep, int rowLength, int rows,
                        double factor, bool wide) noexcept;

// What one sample of the unison sum needs beside the bank and its settings.
struct UnisonSampleContext
{
    double shape = 0.0;              // oscillatorShapeAmount
    double phaseOffset = 0.0;        // phaseOffset() plus any frequency-modulation offset, cycles
    double phaseOffsetChange = 0.0;  // change of phaseOffset since the previous sample
    double stepsAhead = 0.0;         // evaluate each voice this many of its current steps ahead
    const float* staggerGains = nullptr; // gains of voices 0..8 while staggered starts run
    double detuneBlend = 0.0;        // smoothed "DETUNE VOICES": 0 "7", 1 "3"
    int stackIndex = 0;
    bool antialias = false;
    bool analyticLowpass = false;    // the segment path
    double sampleRate = 0.0;
    double lowpassHz = 40000.0;      // "fmlp"
    double lowpassCoefficient = 1.0; // 1 - exp(-2 pi "fmlp" / fs)
    int64_t clock = 0;               // the voice's running sample clock
};

// The oscillator's noise source ("noise" adds it): a 32-bit LCG and its last value.
struct OscillatorNoise
{
    uint32_t state = 0x2545F491u;
    float value = 0.0f;

    void step() noexcept;
};

// The "PHASE SHIFT" comb: the sample averaged with itself delayed.
struct PhaseShiftComb
{
    static constexpr int size = 8192;
    static constexpr int mask = size - 1;
    static constexpr double maxDelay = size - 2;

    std::array<float, size> ring {};
    int writeIndex = 0;
    // Slots written since the last clear (writing starts at slot 0), at most size.
    // Slots at or past it still hold an earlier note and read as zero, so a clear
    // at every note start need not touch the 32 KB ring.
    int written = 0;

    // Writes x; with a delay above 1e-4 samples returns (delayed + x) / 2, else x.
    float process (float x, double delaySamples) noexcept;
    // Keeps n samples without a delayed tap. A chunk short of the ring's end (the usual
    // case) takes one copy from here, not two from an out-of-line call.
    void write (const float* v, int n) noexcept
    {
        const int w = writeIndex;
        if (n > size - w)
            return writeWrapping (v, n);

        std::memcpy (ring.data() + w, v, (size_t) n * sizeof (float));
        writeIndex = (w + n) & mask;
        written = std::min (written + n, size);
    }

    void clear() noexcept
    {
        writeIndex = 0;
        written = 0;
    }

private:
    void writeWrapping (const float* v, int n) noexcept;
    float at (int index) const noexcept { return index < written ? ring[(size_t) index] : 0.0f; }
};

struct OscillatorUnison
{
    UnisonPhases phases;
    // Analytic low-pass state of each voice (index 0) and its detuned copies (1..6).
    // Outside this record the filters may only be reset().
    std::array<std::array<WaveSegmentFilter, 1 + numDetuneVoices>, maxUnisonVoices> segmentFilters {};

    // The voice's own inputs to the steps, side by side for one compare of their bytes.
    struct FrequencyKey
    {
        double baseHz = 0.0, sampleRate = 0.0;
        int32_t stackIndex = 0, stackSize = 0;
        int64_t live = 1; // 0 in a kept record that stands for no steps
    };

    // Steps of every voice and copy for a note at baseHz (per block, and at note start).
    // Nearly every span hands in the very bytes of the last call: that check is inline,
    // the rest is not.
    void updateFrequencies (const UnisonSettings& s, const FrequencyKey& key) noexcept
    {
        // The current steps follow the new steps at the next advance.
        currentFactor = std::numeric_limits<double>::quiet_NaN();
        if (! keptFrequencyRecord.holds (s, key))
            updateFrequenciesAnew (s, key);
    }
    void updateFrequencies (const UnisonSettings& s, double baseHz, double sampleRate, int stackIndex,
                            int stackSize) noexcept
    {
        updateFrequencies (s, FrequencyKey { baseHz, sampleRate, stackIndex, stackSize });
    }

    // One sample of phase advance at pitch factor f.
    void advance (const UnisonSettings&, double factor) noexcept;
    // n samples of advance, at factors[0] .. factors[n - 1]: the same phases and steps.
    void advanceSpan (const UnisonSettings&, const double* factors, int n) noexcept;
    // advanceSpan of two single oscillators at one steady factor, side by side so that
    // their phase chains overlap. False, with nothing changed, where either would
    // take another path.
    static bool advanceSteadyPair (OscillatorUnison& a, const UnisonSettings& sa, OscillatorUnison& b,
                                   const UnisonSettings& sb, const double* factors, int n) noexcept;
    // Whether advanceSteadyPair and a single oscillator's plainSpanSums take their builds
    // for AVX (set where the processor has it): tests render both builds and compare.
    static bool spanPassesWide;
    // Whether a single oscillator's plainSpanSums chains a steady pitch's phases eight at
    // a time (set; the same bits): tests render both ways and compare.
    static bool singleChainSteady;
    // Whether that steady chain runs in four lanes where the shape has a wide form, the
    // values straight from them (set; the same bits): tests render both ways and compare.
    static bool singleChainInLanes;

    // A free voice: every step 0.
    void clearSteps() noexcept;

    // Voice 0's current phase step (the oscillator's phase rate).
    double currentStep() const noexcept { return phases.currentStep[0]; }

    // The unison sum of one sample: voice 0 plus the others at "uni_volume" (negated with
    // "uni_invert", times their staggered gains), over unisonNormalisation.
    float unisonSum (const UnisonSettings&, const UnisonSampleContext&) noexcept;

    // Samples plainSpanSums takes at a time.
    static constexpr int spanCapacity = 128;

    // n samples (at most spanCapacity) of unisonSum, each followed by advance at
    // factors[j], in one pass: where the context is that of every sample (its shape among
    // them) and takes the plain path without phase offset or steps ahead, no slot is
    // mirrored and the wave has a wide form. Each sum to sums[j], and to steps[j] voice 0's
    // current step as that sum leaves it (what currentStep() gives between the sum and
    // the advance). False, with nothing written or moved, where any of that fails.
    bool plainSpanSums (const UnisonSettings&, const UnisonSampleContext&, const double* factors, int n, float* sums,
                        double* steps) noexcept;
    // Whether plainSpanSums can take samples of this context at all (the chunk's samples
    // may still fail it). A single oscillator takes its own loop, with any shape.
    bool takesPlainSpan (const UnisonSettings& s, const UnisonSampleContext& c) const noexcept
    {
        return (s.det > 0.0f || s.unisonActive) ? takesPlainSpanBank (s, c) : takesPlainSpanSingle (s, c);
    }
    static bool takesPlainSpanSingle (const UnisonSettings& s, const UnisonSampleContext& c) noexcept
    {
        return s.wave != waveShapeNoise && ! c.antialias && ! c.analyticLowpass && c.phaseOffset == 0.0
               && c.stepsAhead == 0.0;
    }

    // One voice's value with its detune mix.
    float voiceValue (const UnisonSettings&, const UnisonSampleContext&, int voiceIndex) noexcept;

    // The direct-current part of unisonSum for the current shape and mix, to subtract
    // with "dcadjust" "Pre" or "Pre+Post". 0 for "Noise".
    double dcOffset (const UnisonSettings&, const UnisonSampleContext&) noexcept;

    // unisonNormalisation, kept until the count or volume changes.
    double normalisation (int count, float volume) noexcept;

private:
    bool takesPlainSpanBank (const UnisonSettings&, const UnisonSampleContext&) const noexcept;
    // plainSpanSums of a single oscillator: unisonSum's own path for it, then its advance.
    void plainSingleSpanSums (const UnisonSettings&, const UnisonSampleContext&, const double* factors, int n,
                              float* sums, double* steps) noexcept;
    // plainSingleSpanSums at a steady pitch with its chain in lanes (unisonSteadyCycleValues,
    // where singleChainInLanes): false, with the bank as it was, where that does not take it.
    bool singleSpanInLanes (const UnisonSettings&, const UnisonSampleContext&, const double* factors, int n,
                            float* sums, double* steps) noexcept;
    // The bodies of that and advanceSteadyPair, built for any x86-64 and again for AVX
    // (wide), whose three-operand forms spare the copies between registers.
    template <bool wide>
    void plainSingleSpanSumsOf (const UnisonSettings&, const UnisonSampleContext&, const double* factors, int n,
                                float* sums, double* steps) noexcept;
    void plainSingleSpanSumsWide (const UnisonSettings&, const UnisonSampleContext&, const double* factors, int n,
                                  float* sums, double* steps) noexcept;
    template <bool wide>
    static bool advanceSteadyPairOf (OscillatorUnison& a, const UnisonSettings& sa, OscillatorUnison& b,
                                     const UnisonSettings& sb, const double* factors, int n) noexcept;
    static bool advanceSteadyPairWide (OscillatorUnison& a, const UnisonSettings& sa, OscillatorUnison& b,
                                       const UnisonSettings& sb, const double* factors, int n) noexcept;
    // unisonSum of every wave but "Noise": every phase of the sample in one pass, then the
    // values the mix reads (the plain shapes, and the anti-aliased ones where the shape
    // takes several phases at a time, in one pass too), then the same mix.
    float passUnisonSum (const UnisonSettings&, const UnisonSampleContext&) noexcept;
    // passUnisonSum on the plain path of a bank: in one call where the shape has a wide
    // form, else through passUnisonSum.
    float plainWideSum (const UnisonSettings&, const UnisonSampleContext&) noexcept;
    // passUnisonSum on the anti-aliased path (without the analytic low-pass): in one pass
    // where the shape anti-aliases several phases at a time, else through passUnisonSum.
    float antialiasedWideSum (const UnisonSettings&, const UnisonSampleContext&) noexcept;
    void advanceBank (const UnisonSettings&, double factor) noexcept;
    // unisonSum of "Noise": voice by voice.
    float noiseUnisonSum (const UnisonSettings&, const UnisonSampleContext&) noexcept;
    float mixVoiceValues (const UnisonSettings&, const UnisonSampleContext&, int count, const float* values) noexcept;
    template <typename VoiceValue>
    float mixVoices (const UnisonSettings&, const UnisonSampleContext&, int count, VoiceValue&& valueOf) noexcept;
    float phaseValue (int slot, WaveSegmentFilter&, const UnisonSettings&, const UnisonSampleContext&, bool mirrored) noexcept;
    const PreparedWaveShape& preparedShape (int wave, double shape) noexcept;

    // The resting state of every slot's filter, slot by slot, while a full bank takes them
    // all together; cleared before the filters are moved any other way.
    WaveSegmentBank lowpassBank;
    bool lowpassBankHolds = false;
    // Each slot's filter in slot order, for the record at slotFiltersOf; the spare slots
    // past the last row hold a filter at rest that the bank only reads, so that it takes
    // its last group of lanes whole.
    std::array<WaveSegmentFilter*, unisonSlotCapacity> slotFilters {};
    const OscillatorUnison* slotFiltersOf = nullptr;

    void releaseLowpassBank() noexcept
    {
        if (lowpassBankHolds)
        {
            lowpassBank.clear();
            lowpassBankHolds = false;
        }
    }

    PreparedWaveShape prepared;
    int preparedWave = -1;
    double preparedAmount = -1.0;

    // Counts the moves of the bank's phases and steps made here (advances, spans, cleared
    // steps). Only a hint: the arrays are open to the voice, which may move them too.
    uint32_t moves = 0;

    // The last anti-aliased sum of a bank and everything it was read from: a pass that
    // reads the bank again before it moves (the FM paths do, at the same offset) takes it
    // as it is. Its phases and steps are compared whole, so that a bank moved any way is
    // never mistaken for the one it was; `movesAt` only spares the comparison where the
    // bank has surely moved, and the copy for all but the first sum after a move.
    struct RepeatedSum
    {
        uint32_t movesAt = 0;
        alignas (32) std::array<double, unisonSlotCapacity> phase {};
        alignas (32) std::array<double, unisonSlotCapacity> currentStep {};
        std::array<double, 5> context {}; // shape, offset, offset change, steps ahead, blend
        int wave = -1, count = 0;
        float volume = 0.0f;
        bool detuned = false, flipFirst = false, flipOthers = false, invert = false;
        bool valid = false;
        float sum = 0.0f;

        bool repeats (const UnisonPhases&, const UnisonSettings&, const UnisonSampleContext&) const noexcept;
        void keep (const UnisonPhases&, const UnisonSettings&, const UnisonSampleContext&, float) noexcept;
    };
    RepeatedSum repeatedSum;

    // The largest step of every slot (0 after clearSteps; steps are written by
    // updateFrequencies and clearSteps alone) and the factor of the last advance (NaN
    // while the steps have changed since). Every current step is then at most their
    // product: when that is finite, so is every current step, and a sample without
    // offset or steps ahead reads a phase inside the cycle as it is.
    double largestStep = 0.0;
    double currentFactor = std::numeric_limits<double>::quiet_NaN();

    bool currentStepsFinite() const noexcept { return std::isfinite (currentFactor * largestStep); }

    // What the steps were last worked out from: the same again leaves them standing.
    struct FrequencyInputs
    {
        double baseHz = 0.0, sampleRate = 0.0;
        int stackIndex = 0, stackSize = 0, coarse = 0, voices = 0;
        float fine = 0.0f, det = 0.0f, detune = 0.0f, pitch = 0.0f;
        bool noise = false, unisonActive = false, stepMode = false;
        bool valid = false;

        static FrequencyInputs of (const UnisonSettings&, double baseHz, double sampleRate, int stackIndex,
                                   int stackSize) noexcept;
        bool sameAs (const FrequencyInputs& other) const noexcept;
    };
    FrequencyInputs frequencyInputs;
    // FrequencyInputs::of (...).sameAs (frequencyInputs), compared where the inputs are.
    bool frequencyInputsKept (const UnisonSettings&, const FrequencyKey&) const noexcept;
    // The steps from inputs given by value; false, with nothing changed, where they give none.
    bool workOutFrequencies (const UnisonSettings&, double baseHz, double sampleRate, int stackIndex,
                             int stackSize) noexcept;
    // updateFrequencies past the byte compare: the field by field one, then the steps.
    void updateFrequenciesAnew (const UnisonSettings&, const FrequencyKey&) noexcept;

    // The bytes of the last call whose inputs the steps stand for (frequencyInputs
    // read from them): the key and the settings' first 32 bytes, where every setting
    // the steps follow lies. The same bytes again are surely the same inputs; bytes
    // that differ only where frequencyInputs does not look take the field compare.
    struct KeptFrequencyRecord
    {
        alignas (16) std::array<unsigned char, 32> settings {};
        FrequencyKey key { 0.0, 0.0, 0, 0, 0 };

        bool holds (const UnisonSettings& s, const FrequencyKey& k) const noexcept
        {
#if VANTREL_SSE2
            const auto bytes = [] (const void* p, int at)
            { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (static_cast<const unsigned char*> (p) + at)); };
            const __m128i d = _mm_or_si128 (_mm_or_si128 (_mm_xor_si128 (bytes (&k, 0), bytes (&key, 0)),
                                                          _mm_xor_si128 (bytes (&k, 16), bytes (&key, 16))),
                                            _mm_or_si128 (_mm_xor_si128 (bytes (&s, 0), bytes (settings.data(), 0)),
                                                          _mm_xor_si128 (bytes (&s, 16), bytes (settings.data(), 16))));
            return _mm_movemask_epi8 (_mm_cmpeq_epi8 (d, _mm_setzero_si128())) == 0xffff;
#else
            return std::memcmp (&k, &key, sizeof (key)) == 0 && std::memcmp (&s, settings.data(), settings.size()) == 0;
#endif
        }
        void keep (const UnisonSettings& s, const FrequencyKey& k) noexcept
        {
            std::memcpy (settings.data(), &s, settings.size());
            key = k;
        }
    };
    KeptFrequencyRecord keptFrequencyRecord;

    int normalisationCount = 1;
    float normalisationVolume = 0.0f;
    double normalisationValue = 1.0;

    // dcOffset without staggered gains, kept until what it is worked out from changes.
    struct KeptDcOffset
    {
        std::array<double, 2> shapeAndBlend {};
        int wave = -1, count = 0;
        float volume = 0.0f;
        bool detuned = false, invert = false, valid = false;
        double value = 0.0;
    };
    KeptDcOffset keptDcOffset;
};

// "noise" times sqrt(fs / 44100): the noise keeps its loudness per hertz at any rate.
double oscillatorNoiseGain (const UnisonSettings&, double sampleRate) noexcept;

// Steps of one oscillator sample after the unison sum.
struct OscillatorSampleStages
{
    float noiseValue = 0.0f;      // the oscillator's OscillatorNoise value
    double noiseGain = 0.0;       // oscillatorNoiseGain, once per span
    bool dcAdjustPre = false;
    bool lowpassRuns = true;      // false while the pre-clip shaping runs inside the oscillator
    double phaseShiftDelaySamples = 0.0;
};

// The oscillator's FM low-pass with the states of one rendering: the main state and the
// noise's own state for the analytic path.
struct OscillatorLowpass
{
    const FmLowpass& filter;
    FmLowpass::State& state;
    FmLowpass::State& noiseState;
};

// The steps after the unison sum y: noise, direct-current correction, the FM low-pass,
// "Invert" and the "PHASE SHIFT" comb. While the analytic path stands in for the FM
// low-pass its output is handed to the low-pass's state, so that the low-pass continues
// from it when the path turns off.
inline float finishOscillatorSample (double y, OscillatorUnison& bank, const UnisonSettings& settings,
                              const UnisonSampleContext& context, const OscillatorSampleStages& stages,
                              PhaseShiftComb& comb, const OscillatorLowpass& lowpass) noexcept;

// One sample of the plain path: the unison sum and the steps after it.
inline float oscillatorSample (OscillatorUnison& bank, const UnisonSettings& settings,
                               const UnisonSampleContext& context, const OscillatorSampleStages& stages,
                               PhaseShiftComb& comb, const OscillatorLowpass& lowpass) noexcept
{
    return finishOscillatorSample (bank.unisonSum (settings, context), bank, settings, context, stages, comb,
                                   lowpass);
}

inline float finishOscillatorSample (double y, OscillatorUnison& bank, const UnisonSettings& settings,
                                     const UnisonSampleContext& context, const OscillatorSampleStages& stages,
                                     PhaseShiftComb& comb, const OscillatorLowpass& lowpass) noexcept
{
    if (settings.noise > 0.0f)
    {
        const float n = (float) (stages.noiseValue * stages.noiseGain);
        y += context.analyticLowpass ? (double) lowpass.filter.process (n, lowpass.noiseState) : (double) n;
    }

    if (stages.dcAdjustPre)
        y -= bank.dcOffset (settings, context);

    float out = (float) y;

    if (stages.lowpassRuns)
    {
        if (context.analyticLowpass)
            FmLowpass::standIn (out, lowpass.state);
        else
            out = lowpass.filter.process (out, lowpass.state);
    }

    if (settings.invert)
        out = -out;

    if (phaseShiftCombRuns (settings))
        out = comb.process (out, stages.phaseShiftDelaySamples);

    return out;
}

// Worked out every sample for every oscillator: inline where they are called.
inline double oscillatorShapeAmount (const UnisonSettings& s, double lfo1ValueTimesLevel) noexcept
{
    const double term = lfo1ValueTimesLevel * (double) s.lfopwm;
    const double amount = s.wave == waveShapeNoise ? (double) s.pwm - term : (double) s.pwm + term;
    return amount > 0.0 ? std::min (amount, 1.0) : 0.0;
}

inline double phaseOffset (const UnisonSettings& s, double lfo1ValueTimesLevel, double lfo2ValueTimesLevel) noexcept
{
    const double x = s.phase;
    // Without "truephase" at most half a cycle goes into the phase; the comb does the rest.
    const double fixed = (s.truephase || x < 0.5) ? x : 0.5;

    // Without LFO phase modulation the LFO terms are zeros that leave `fixed` as it is
    // (a -0 excepted): no divisions.
    if (s.lfophase == 0.0f && s.lfophase2 == 0.0f && std::isfinite (lfo1ValueTimesLevel)
        && std::isfinite (lfo2ValueTimesLevel) && (fixed != 0.0 || ! std::signbit (fixed)))
        return fixed;

    return (double) s.lfophase2 / 360.0 * lfo2ValueTimesLevel + (double) s.lfophase / 360.0 * lfo1ValueTimesLevel + fixed;
}
