#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonPhaseSteps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/support/Simd.h"

#if defined(__SSE2__) && defined(__x86_64__)
 #include <emmintrin.h>
#endif
#include "engine/oscillator/UnisonKernels.h"
#include "engine/oscillator/UnisonSamplePhase.h"

namespace
{
    constexpr double goldenFraction = 0.6180339887498949; // (sqrt 5 - 1) / 2
}

const DetuneSpreadWeights detuneSpreadWeights {
    { -0.36, -0.71, -1.0, 0.36, 0.71, 1.0 },
    { 0.9, 0.78, 0.65 }
};

const std::array<float, numDetuneVoices> detuneStartPhaseA { 0.12f, 0.55f, 0.78f, 0.33f, 0.66f, 0.91f };
const std::array<float, numDetuneVoices> detuneStartPhaseB { 0.998f, 0.111f, 0.375f, 0.183f, 0.463f, 0.445f };

double unisonDetuneSpread (const UnisonSettings& s, int i, int n, bool noiseWide) noexcept
{
    double w = (double) s.uni_detune / 100.0;

    if (noiseWide && s.wave == waveShapeNoise)
        w *= s.uniStepMode ? 18.0 : 72.0;

    if (s.uniStepMode)
    {
        const double side = (i % 2 != 0) ? 1.0 : -1.0;
        return std::clamp ((double) ((i + 1) / 2) * side * w + (double) s.uni_pitch * i, -96.0, 96.0);
    }

    const double d = n > 1 ? (double) (i - 1) / (double) (n - 1) * 2.0 - 1.0 : 1.0;
    return w * d + (double) s.uni_pitch;
}

double unisonStartPhase (const UnisonSettings& s, int i) noexcept
{
    const double degrees = s.uni_delay ? 360.0 : (double) s.uni_phase;
    const double a = std::clamp (degrees / 360.0, 0.0, 1.0);
    const double d = frac (i * goldenFraction);

    if (! (a > 0.5))
        return a * d;

    const double e = frac ((double) i * i * goldenFraction);
    return (a - 0.5) * 2.0 * (frac (e - d / 2.0 + 1.5) - 0.5) + d / 2.0;
}

double detuneStartPhase (int k, double x, bool threeVoices) noexcept
{
    k = std::clamp (k, 0, numDetuneVoices - 1);

    if (threeVoices && k == 2)
        return x * 0.027;

    if (threeVoices && k == 5)
        return x * 0.295;

    const double A = detuneStartPhaseA[(size_t) k];

    if (x <= 0.5)
        return A * x;

    const double a = A / 2.0;
    return (x - 0.5) * 2.0 * (frac ((double) detuneStartPhaseB[(size_t) k] - a + 1.5) - 0.5) + a;
}

float stackGain (int index, int size, bool uniEnable, float uniVolume, bool uniInvert) noexcept
{
    if (size <= 1)
        return 1.0f;

    if (! uniEnable)
        return index == 0 ? 1.0f : 0.0f;

    const double c = unisonNormalisation (size, uniVolume);

    if (index == 0)
        return (float) (1.0 / c);

    const double g = (double) uniVolume / c;
    return (float) (uniInvert ? -g : g);
}

double stackDetune (const UnisonSettings& oscillator1, int index, int size, bool uniLast) noexcept
{
    if (index < 1 || ! uniLast)
        return 0.0;

    return unisonDetuneSpread (oscillator1, index, size - 1, false);
}

double unisonNormalisation (int count, double volume) noexcept
{
    const double base = 1.0 + (count - 1) * volume;
    return base > 1.0 ? std::pow (base, 0.4) : 1.0;
}

double phaseShiftDelay (const UnisonSettings& s, double voice0Step, double sampleRate) noexcept
{
    // No phase (every oscillator of most patches, asked every sample): +0 whatever the
    // step, without the division.
    if (! phaseShiftDelays (s, sampleRate))
        return 0.0;

    const double x = std::clamp (s.phase, 0.0, 1.0);

    double delay = voice0Step > 1.0e-9 ? std::min (x, 0.5) / voice0Step : 0.0;

    if (x > 0.5)
    {
        // Beyond half a cycle the comb adds up to 16 ms more.
        const double beyond = (x - 0.5) * 2.0;
        delay += beyond * beyond * sampleRate * 0.016;
    }

    return std::clamp (delay, 0.0, PhaseShiftComb::maxDelay);
}

double pitchOffsetSemitones (const UnisonSettings& s, double lfo1ValueTimesLevel, double lfo2ValueTimesLevel,
                             double hooverMode, const CurveConstants& hooverCurve,
                             bool envelopeActive, double sweep) noexcept
{
    double offset = 0.0;

    if (s.lfo1pitch != 0.0f || s.lfo2pitch != 0.0f)
        offset = (double) s.lfo2pitch * lfo2ValueTimesLevel + (double) s.lfo1pitch * lfo1ValueTimesLevel;

    if (hooverMode != 0.0 && envelopeActive)
    {
        double h = sweep > 0.0 ? std::min (sweep, 1.0) : 0.0;

        if (hooverCurve.amount != 0.0)
            h = 1.0 - envelopeCurveValue (hooverCurve, h);

        // The pitch starts "hoover_mode" semitones away and reaches the note with the sweep.
        offset += (h - 1.0) * hooverMode;
    }

    return offset;
}

double oscillatorNoiseGain (const UnisonSettings& s, double sampleRate) noexcept
{
    return sampleRate > 0.0 ? (double) s.noise * std::sqrt (sampleRate / 44100.0) : 0.0;
}

//==============================================================================

namespace
{
    using AdvancePhases = void (*) (double*, const double*, double*, int, double);

    void advancePhasesPlain (double* phase, const double* step, double* currentStep, int n, double factor) noexcept
    {
        advancePhasesBody (phase, step, currentStep, n, factor);
    }

   #if VANTREL_X86_DISPATCH
    // The same products and sums four at a time. A phase that leaves the cycle by less
    // than a whole one (as phases do every cycle) is brought back by the wrap's first
    // subtraction, which leaves it inside. Any other (a negative zero too, which the plain
    // form keeps) sends its whole run to the one-at-a-time form, from the phases as they
    // were: nothing of a run is stored before its check.
    struct AdvanceLanes
    {
        __m256d current, next, wrapped;
    };

    __attribute__ ((target ("avx"), always_inline))
    inline AdvanceLanes advanceLanes (const double* phase, const double* step, __m256d factors) noexcept
    {
        const __m256d ones = _mm256_set1_pd (1.0);
        const __m256d current = _mm256_mul_pd (factors, _mm256_loadu_pd (step));
        const __m256d next = _mm256_add_pd (_mm256_loadu_pd (phase), current);
        // next - 1 at or above 1, next - (+0) (every bit of next, -0 too) below
        const __m256d wrapped = _mm256_sub_pd (next, _mm256_and_pd (_mm256_cmp_pd (next, ones, _CMP_GE_OQ), ones));
        return { current, next, wrapped };
    }

    // The wrap leaves a phase inside the cycle (+0..1, 1 excluded) exactly where the advanced
    // phase lies in +0..2 (2 excluded): where its sign bit and the top bit of its exponent
    // are clear. Negatives, -0, 2 and more, infinities and NaN each set one of them, and so
    // the bits of several phases or'ed together tell whether any of them is outside.
    __attribute__ ((target ("avx"), always_inline))
    inline __m256i advancedOutsideBits() noexcept
    {
        return _mm256_set1_epi64x ((long long) 0xc000000000000000ull);
    }

    __attribute__ ((target ("avx"), always_inline))
    inline bool anyAdvancedOutside (__m256d nexts, __m256i bits) noexcept
    {
        return _mm256_testz_si256 (_mm256_castpd_si256 (nexts), bits) == 0;
    }

    // Four phases: stored as advanced, or one at a time when one leaves the cycle.
    __attribute__ ((target ("avx"), always_inline))
    inline void advanceFour (double* phase, const double* step, double* currentStep, __m256d factors, double factor) noexcept
    {
        const auto a = advanceLanes (phase, step, factors);

        if (anyAdvancedOutside (a.next, advancedOutsideBits()))
        {
            advancePhasesPlain (phase, step, currentStep, 4, factor);
            return;
        }

        _mm256_storeu_pd (currentStep, a.current);
        _mm256_storeu_pd (phase, a.wrapped);
    }

    // fixedCount, where not 0, is n.
    template <int fixedCount>
    __attribute__ ((target ("avx"), always_inline))
    inline void advancePhasesAvxOf (double* phase, const double* step, double* currentStep, int runningCount,
                                    double factor) noexcept
    {
        const int n = fixedCount != 0 ? fixedCount : runningCount;
        const __m256d factors = _mm256_set1_pd (factor);
        __m256i outsideBits = advancedOutsideBits();
        // Opaque to the compiler, which would otherwise build the constant anew through
        // the stack in every run (AVX has no integer broadcast) rather than keep it.
        asm ("" : "+x" (outsideBits));
        int i = 0;

        // Runs of sixteen (a full bank is four of them) with one check a run.
        #pragma GCC unroll 4
        for (; i + 16 <= n; i += 16)
        {
            const auto a = advanceLanes (phase + i, step + i, factors);
            const auto b = advanceLanes (phase + i + 4, step + i + 4, factors);
            const auto c = advanceLanes (phase + i + 8, step + i + 8, factors);
            const auto d = advanceLanes (phase + i + 12, step + i + 12, factors);

            if (anyAdvancedOutside (_mm256_or_pd (_mm256_or_pd (a.next, b.next), _mm256_or_pd (c.next, d.next)),
                                    outsideBits))
            {
                advancePhasesPlain (phase + i, step + i, currentStep + i, 16, factor);
                continue;
            }

            _mm256_storeu_pd (currentStep + i, a.current);
            _mm256_storeu_pd (currentStep + i + 4, b.current);
            _mm256_storeu_pd (currentStep + i + 8, c.current);
            _mm256_storeu_pd (currentStep + i + 12, d.current);
            _mm256_storeu_pd (phase + i, a.wrapped);
            _mm256_storeu_pd (phase + i + 4, b.wrapped);
            _mm256_storeu_pd (phase + i + 8, c.wrapped);
            _mm256_storeu_pd (phase + i + 12, d.wrapped);
        }

        for (; i + 4 <= n; i += 4)
            advanceFour (phase + i, step + i, currentStep + i, factors, factor);

        if (i < n)
            advancePhasesPlain (phase + i, step + i, currentStep + i, n - i, factor);
    }

    __attribute__ ((target ("avx")))
    void advancePhasesAvx (double* phase, const double* step, double* currentStep, int n, double factor) noexcept
    {
        advancePhasesAvxOf<0> (phase, step, currentStep, n, factor);
    }

    // A full bank, the spare slot included: the runs laid out whole.
    __attribute__ ((target ("avx")))
    void advanceBankAvx (double* phase, const double* step, double* currentStep, double factor) noexcept
    {
        advancePhasesAvxOf<unisonSlotCapacity> (phase, step, currentStep, unisonSlotCapacity, factor);
    }

    // The first `rowLength` slots of each of `rows` rows, the last group of a row under a
    // mask: the slots past the voices in use keep their phases.
    __attribute__ ((target ("avx")))
    void advanceRowsAvx (double* phase, const double* step, double* currentStep, int rowLength, int rows,
                         double factor) noexcept
    {
        const __m256d factors = _mm256_set1_pd (factor);
        const int whole = rowLength / 4 * 4;
        const int tail = rowLength - whole;
        const __m256i tailMask = _mm256_set_epi64x (tail > 3 ? -1 : 0, tail > 2 ? -1 : 0, tail > 1 ? -1 : 0, tail > 0 ? -1 : 0);
        const __m256i tailOutsideBits = _mm256_castpd_si256 (_mm256_and_pd (_mm256_castsi256_pd (tailMask),
                                                                            _mm256_castsi256_pd (advancedOutsideBits())));

        for (int r = 0; r < rows; ++r)
        {
            const int start = r * unisonRowLength;

            for (int i = start; i < start + whole; i += 4)
                advanceFour (phase + i, step + i, currentStep + i, factors, factor);

            if (tail == 0)
                continue;

            // The lanes past the row's voices read slots of the bank and are neither
            // checked nor stored; a group that would read past the bank's last slot (nine
            // voices in the last row) goes one at a time.
            const int i = start + whole;

            if (i + 4 > unisonSlotCapacity)
            {
                advancePhasesPlain (phase + i, step + i, currentStep + i, tail, factor);
                continue;
            }

            const auto a = advanceLanes (phase + i, step + i, factors);

            if (anyAdvancedOutside (a.next, tailOutsideBits))
            {
                advancePhasesPlain (phase + i, step + i, currentStep + i, tail, factor);
                continue;
            }

            _mm256_maskstore_pd (currentStep + i, tailMask, a.current);
            _mm256_maskstore_pd (phase + i, tailMask, a.wrapped);
        }
    }
   #endif

    AdvancePhases chooseAdvancePhases() noexcept
    {
       #if VANTREL_X86_DISPATCH
        if (processorHasAvx())
            return advancePhasesAvx;
       #endif
        return advancePhasesPlain;
    }

    const AdvancePhases advancePhases = chooseAdvancePhases();

    using AdvanceBank = void (*) (double*, const double*, double*, double);

    void advanceBankPlain (double* phase, const double* step, double* currentStep, double factor) noexcept
    {
        advancePhasesBody (phase, step, currentStep, unisonSlotCapacity, factor);
    }

    AdvanceBank chooseAdvanceBank() noexcept
    {
       #if VANTREL_X86_DISPATCH
        if (processorHasAvx())
            return advanceBankAvx;
       #endif
        return advanceBankPlain;
    }

    // unisonAdvancePhases of a full bank's unisonSlotCapacity slots.
    const AdvanceBank advanceFullBank = chooseAdvanceBank();

    using AdvanceRows = void (*) (double*, const double*, double*, int, int, double);

    void advanceRowsPlain (double* phase, const double* step, double* currentStep, int rowLength, int rows,
                           double factor) noexcept
    {
        for (int r = 0; r < rows; ++r)
        {
            const int start = r * unisonRowLength;
            advancePhasesBody (phase + start, step + start, currentStep + start, rowLength, factor);
        }
    }

    AdvanceRows chooseAdvanceRows() noexcept
    {
       #if VANTREL_X86_DISPATCH
        if (processorHasAvx())
            return advanceRowsAvx;
       #endif
        return advanceRowsPlain;
    }

    const AdvanceRows advanceRows = chooseAdvanceRows();

}

void unisonAdvancePhases (double* phase, const double* step, double* currentStep, int n, double factor,
                          bool wide) noexcept
{
    if (wide && n == unisonSlotCapacity)
        advanceFullBank (phase, step, currentStep, factor);
    else
        (wide ? advancePhases : advancePhasesPlain) (phase, step, currentStep, n, factor);
}

void unisonAdvanceRows (double* phase, const double* step, double* currentStep, int rowLength, int rows,
                        double factor, bool wide) noexcept
{
    (wide ? advanceRows : advanceRowsPlain) (phase, step, currentStep, rowLength, rows, factor);
}

void UnisonPhases::advanceNoise (int slot, double factor) noexcept
{
    double& p = noisePhase[(size_t) slot];
    p += factor * noiseStep[(size_t) slot];

    if (p >= 1.0)
    {
        const double wraps = std::floor (p);
        p -= wraps;
        // The counter is a step index that wraps modulo 2^32.
        noiseCounter[(size_t) slot] += (uint32_t) std::fmod (wraps, 4294967296.0);
    }

    if (! (p >= 0.0 && p < 1.0))
        p = frac (std::isfinite (p) ? p : 0.0);
}

void OscillatorNoise::step() noexcept
{
    state = state * 1664525u + 1013904223u;
    value = (float) ((double) (state >> 8) / 8388607.5 - 1.0);
}

float PhaseShiftComb::process (float x, double delaySamples) noexcept
{
    ring[(size_t) writeIndex] = x;
    written = std::min (written + 1, size);
    float out = x;

    if (delaySamples > 1.0e-4)
    {
        const double delay = std::min (delaySamples, maxDelay);
        const double position = (double) writeIndex - delay;
        const double base = std::floor (position);
        const float t = (float) (position - base);
        const int i0 = (int) base & mask;
        const int i1 = (i0 + 1) & mask;
        const float r0 = at (i0);
        const float delayed = r0 + (at (i1) - r0) * t;
        out = (delayed + x) * 0.5f;
    }

    writeIndex = (writeIndex + 1) & mask;
    return out;
}

void PhaseShiftComb::writeWrapping (const float* v, int n) noexcept
{
    const int w = writeIndex;
    const int first = std::min (n, size - w);
    std::copy (v, v + first, ring.begin() + w);
    std::copy (v + first, v + n, ring.begin());
    writeIndex = (w + n) & mask;
    written = std::min (written + n, size);
}

//==============================================================================
static_assert (sizeof (OscillatorUnison::FrequencyKey) == 32 && sizeof (UnisonSettings) >= 32
                   && offsetof (UnisonSettings, wave) + sizeof (int) <= 32
                   && offsetof (UnisonSettings, coarse) + sizeof (int) <= 32
                   && offsetof (UnisonSettings, fine) + sizeof (float) <= 32
                   && offsetof (UnisonSettings, det) + sizeof (float) <= 32
                   && offsetof (UnisonSettings, uni_voices) + sizeof (int) <= 32
                   && offsetof (UnisonSettings, uni_detune) + sizeof (float) <= 32
                   && offsetof (UnisonSettings, uni_pitch) + sizeof (float) <= 32
                   && offsetof (UnisonSettings, unisonActive) < 32 && offsetof (UnisonSettings, uniStepMode) < 32,
               "the kept record compares the settings' first 32 bytes for everything the steps follow");

void OscillatorUnison::updateFrequenciesAnew (const UnisonSettings& s, const FrequencyKey& key) noexcept
{
    // Kept inputs were valid ones (a rate and a frequency above 0, the frequency finite).
    if (frequencyInputsKept (s, key)
        || workOutFrequencies (s, key.baseHz, key.sampleRate, key.stackIndex, key.stackSize))
        keptFrequencyRecord.keep (s, key);
}

bool OscillatorUnison::frequencyInputsKept (const UnisonSettings& s, const FrequencyKey& key) const noexcept
{
    const auto& kept = frequencyInputs;
    const auto same = [] (auto a, auto b) { return std::memcmp (&a, &b, sizeof (a)) == 0; };
    return kept.valid && same (key.baseHz, kept.baseHz) && same (key.sampleRate, kept.sampleRate)
           && key.stackIndex == kept.stackIndex && key.stackSize == kept.stackSize && s.coarse == kept.coarse
           && s.uni_voices == kept.voices && same (s.fine, kept.fine) && same (s.det, kept.det)
           && same (s.uni_detune, kept.detune) && same (s.uni_pitch, kept.pitch)
           && (s.wave == waveShapeNoise) == kept.noise && s.unisonActive == kept.unisonActive
           && s.uniStepMode == kept.stepMode;
}

bool OscillatorUnison::workOutFrequencies (const UnisonSettings& s, double baseHz, double sampleRate,
                                           int stackIndex, int stackSize) noexcept
{
    if (! (sampleRate > 0.0) || ! (baseHz > 0.0) || ! std::isfinite (baseHz))
        return false;

    frequencyInputs = FrequencyInputs::of (s, baseHz, sampleRate, stackIndex, stackSize);

    const double stackSpread = stackIndex > 0 ? unisonDetuneSpread (s, stackIndex, stackSize - 1, true) : 0.0;
    const double transpose = (double) s.fine / 100.0 + (double) s.coarse + stackSpread;
    const double perSample = baseHz / sampleRate;

    // Step ratios of the six copies: 2^(offset * det / 100 / 12).
    std::array<double, numDetuneVoices> copyRatio {};
    for (int k = 0; k < numDetuneVoices; ++k)
        copyRatio[(size_t) k] = std::exp2 (detuneSpreadWeights.offsets[(size_t) k] * (double) s.det / 1200.0);

    auto& p = phases;

    // A copy's step is its voice's times a positive ratio: the largest ratio gives the
    // largest product, rounded alike. A NaN anywhere makes the largest NaN.
    const auto largerOrNaN = [] (double a, double b) { return b > a || std::isnan (b) ? b : a; };
    double largestRatio = 0.0;
    for (const double r : copyRatio)
        largestRatio = largerOrNaN (largestRatio, r);
    largestStep = 0.0;

    for (int j = 0; j < maxUnisonVoices; ++j)
    {
        const double spread = (j >= 1 && s.unisonActive) ? unisonDetuneSpread (s, j, s.uni_voices, true) : 0.0;
        const double step = std::exp2 ((transpose + spread) / 12.0) * perSample;
        largestStep = largerOrNaN (largerOrNaN (largestStep, std::abs (step)), std::abs (step) * largestRatio);
        p.step[(size_t) unisonSlot (j)] = step;
        p.noiseStep[(size_t) unisonSlot (j)] = 128.0 * step;

        for (int k = 0; k < numDetuneVoices; ++k)
        {
            const auto at = (size_t) detuneSlot (j, k);
            p.step[at] = step * copyRatio[(size_t) k];
            p.noiseStep[at] = 128.0 * p.step[at];
        }
    }
    return true;
}

void OscillatorUnison::advance (const UnisonSettings& s, double factor) noexcept
{
    ++moves;
    currentFactor = factor;

    if (s.wave != waveShapeNoise)
    {
        const bool detuned = s.det > 0.0f;
        const int count = unisonVoiceCount (s);

        if (! detuned && count == 1)
        {
            // One oscillator (every one of the default patch): no call through the kernel's pointer.
            advancePhasesBody (phases.phase.data(), phases.step.data(), phases.currentStep.data(), 1, factor);
            return;
        }

        if (detuned && count == maxUnisonVoices)
        {
            // Every voice and copy: one run, the spare slot included.
            advanceFullBank (phases.phase.data(), phases.step.data(), phases.currentStep.data(), factor);
            return;
        }
    }

    advanceBank (s, factor);
}

namespace
{
// One oscillator's phase alone moves: advanceSpan keeps it in a register through the span.
bool advancesAsSingle (const UnisonSettings& s) noexcept
{
    return s.wave != waveShapeNoise && ! (s.det > 0.0f) && unisonVoiceCount (s) == 1;
}
} // namespace

void OscillatorUnison::advanceSpan (const UnisonSettings& s, const double* factors, int n) noexcept
{
    ++moves;
    if (n <= 0)
        return;

    if (advancesAsSingle (s))
    {
        // One oscillator: its phase stays in a register through the span, and only the
        // last current step is kept.
        double phase = phases.phase[0];
        const double step = phases.step[0];

        // A steady pitch (every factor with the first one's bits) moves the phase by the
        // same current step every sample: where that step lies in 0..1 (1 excluded) and
        // the phase inside the cycle, each advance ends below 2 and its wrap is the
        // subtraction of 1 alone. Whether the factors were steady shows only afterwards.
        const double steadyStep = factors[0] * step;
        if (steadyStep >= 0.0 && steadyStep < 1.0 && ! std::signbit (phase) && phase < 1.0)
        {
            uint64_t first, unlike = 0;
            std::memcpy (&first, factors, sizeof first);
            double moved = phase;
            int j = 0;

           #if defined(__SSE2__) && defined(__x86_64__)
            // The factors' bits two at a time.
            const __m128i firstTwo = _mm_set1_epi64x ((long long) first);
            __m128i unlikeTwo = _mm_setzero_si128();
           #endif

            for (; j + 4 <= n; j += 4)
            {
               #if defined(__SSE2__) && defined(__x86_64__)
                const auto* const four = reinterpret_cast<const __m128i*> (factors + j);
                unlikeTwo = _mm_or_si128 (unlikeTwo, _mm_xor_si128 (_mm_loadu_si128 (four), firstTwo));
                unlikeTwo = _mm_or_si128 (unlikeTwo, _mm_xor_si128 (_mm_loadu_si128 (four + 1), firstTwo));
               #endif

                for (int k = 0; k < 4; ++k)
                {
                   #if ! (defined(__SSE2__) && defined(__x86_64__))
                    uint64_t bits;
                    std::memcpy (&bits, factors + j + k, sizeof bits);
                    unlike |= bits ^ first;
                   #endif
                    const double next = moved + steadyStep;
                    moved = next >= 1.0 ? next - 1.0 : next;
                }
            }

           #if defined(__SSE2__) && defined(__x86_64__)
            unlikeTwo = _mm_or_si128 (unlikeTwo, _mm_unpackhi_epi64 (unlikeTwo, unlikeTwo));
            unlike = (uint64_t) _mm_cvtsi128_si64 (unlikeTwo);
           #endif

            for (; j < n; ++j)
            {
                uint64_t bits;
                std::memcpy (&bits, factors + j, sizeof bits);
                unlike |= bits ^ first;
                const double next = moved + steadyStep;
                moved = next >= 1.0 ? next - 1.0 : next;
            }

            if (unlike == 0)
            {
                phases.phase[0] = moved;
                phases.currentStep[0] = steadyStep;
                currentFactor = factors[n - 1];
                return;
            }
        }

        int j = 0;
        for (; j + 4 <= n; j += 4)
            for (int k = 0; k < 4; ++k)
                phase = advancedPhase (phase, factors[j + k] * step);
        for (; j < n; ++j)
            phase = advancedPhase (phase, factors[j] * step);
        phases.phase[0] = phase;
        phases.currentStep[0] = factors[n - 1] * step;
        currentFactor = factors[n - 1];
        return;
    }

    for (int j = 0; j < n; ++j)
        advance (s, factors[j]);
}

template <bool wide>
VANTREL_ALWAYS_INLINE bool OscillatorUnison::advanceSteadyPairOf (OscillatorUnison& a, const UnisonSettings& sa,
                                                                  OscillatorUnison& b, const UnisonSettings& sb,
                                                                  const double* factors, int n) noexcept
{
    ++a.moves;
    ++b.moves;
   #if defined(__SSE2__) && defined(__x86_64__)
    if (n <= 0 || ! advancesAsSingle (sa) || ! advancesAsSingle (sb))
        return false;

    // As advanceSpan's steady pitch: each advance ends below 2, its wrap the subtraction
    // of 1 alone.
    const double stepA = factors[0] * a.phases.step[0], stepB = factors[0] * b.phases.step[0];
    const auto insideCycle = [] (double step, double phase)
    { return step >= 0.0 && step < 1.0 && ! std::signbit (phase) && phase < 1.0; };
    if (! insideCycle (stepA, a.phases.phase[0]) || ! insideCycle (stepB, b.phases.phase[0]))
        return false;

    uint64_t first;
    std::memcpy (&first, factors, sizeof first);
    const __m128i firstTwo = _mm_set1_epi64x ((long long) first);
    __m128i unlikeTwo = _mm_setzero_si128();
    // The runs of eight check their factors four at a time, in vectors the compiler lays
    // out for the build it lands in.
    typedef uint64_t Bits4 __attribute__ ((vector_size (32)));
    const Bits4 firstFour { first, first, first, first };
    Bits4 unlikeFour {};
    const __m128d steps = _mm_set_pd (stepB, stepA), one = _mm_set1_pd (1.0);
    __m128d moved = _mm_set_pd (b.phases.phase[0], a.phases.phase[0]);
    const auto advanceBoth = [&]
    {
        // Wraps are rare: behind a branch, the chain from one sample to the next is
        // the addition alone.
        const __m128d next = _mm_add_pd (moved, steps);
        const __m128d wraps = _mm_cmpge_pd (next, one);
        if (_mm_movemask_pd (wraps) == 0)
            moved = next;
        else
            moved = _mm_or_pd (_mm_and_pd (wraps, _mm_sub_pd (next, one)), _mm_andnot_pd (wraps, next));
    };

    int j = 0;
    for (; j + 8 <= n; j += 8)
    {
        Bits4 low, high;
        std::memcpy (&low, factors + j, sizeof low);
        std::memcpy (&high, factors + j + 4, sizeof high);
        unlikeFour |= (low ^ firstFour) | (high ^ firstFour);
        // Adding a step of 0 or more never lowers a phase: where eight additions stay
        // below 1, none of them wrapped. Else the eight again, each with its wrap.
        __m128d ahead = moved;
        for (int k = 0; k < 8; ++k)
            ahead = _mm_add_pd (ahead, steps);
        if (_mm_movemask_pd (_mm_cmpge_pd (ahead, one)) == 0)
        {
            moved = ahead;
            continue;
        }
        for (int k = 0; k < 8; ++k)
            advanceBoth();
    }
    for (; j + 4 <= n; j += 4)
    {
        const auto* const four = reinterpret_cast<const __m128i*> (factors + j);
        unlikeTwo = _mm_or_si128 (unlikeTwo, _mm_xor_si128 (_mm_loadu_si128 (four), firstTwo));
        unlikeTwo = _mm_or_si128 (unlikeTwo, _mm_xor_si128 (_mm_loadu_si128 (four + 1), firstTwo));
        advanceBoth();
        advanceBoth();
        advanceBoth();
        advanceBoth();
    }
    unlikeTwo = _mm_or_si128 (unlikeTwo, _mm_unpackhi_epi64 (unlikeTwo, unlikeTwo));
    auto unlike = (uint64_t) _mm_cvtsi128_si64 (unlikeTwo) | (unlikeFour[0] | unlikeFour[1]) | (unlikeFour[2] | unlikeFour[3]);
    for (; j < n; ++j)
    {
        uint64_t bits;
        std::memcpy (&bits, factors + j, sizeof bits);
        unlike |= bits ^ first;
        advanceBoth();
    }

    if (unlike != 0)
        return false;

    a.phases.phase[0] = _mm_cvtsd_f64 (moved);
    b.phases.phase[0] = _mm_cvtsd_f64 (_mm_unpackhi_pd (moved, moved));
    a.phases.currentStep[0] = stepA;
    b.phases.currentStep[0] = stepB;
    a.currentFactor = factors[n - 1];
    b.currentFactor = factors[n - 1];
    return true;
   #else
    (void) a, (void) sa, (void) b, (void) sb, (void) factors, (void) n;
    return false;
   #endif
}

#if VANTREL_X86_DISPATCH
bool OscillatorUnison::spanPassesWide = processorHasAvx();

__attribute__ ((target ("avx"))) bool OscillatorUnison::advanceSteadyPairWide (OscillatorUnison& a,
                                                                               const UnisonSettings& sa,
                                                                               OscillatorUnison& b,
                                                                               const UnisonSettings& sb,
                                                                               const double* factors, int n) noexcept
{
    return advanceSteadyPairOf<true> (a, sa, b, sb, factors, n);
}
#else
bool OscillatorUnison::spanPassesWide = false;

bool OscillatorUnison::advanceSteadyPairWide (OscillatorUnison& a, const UnisonSettings& sa, OscillatorUnison& b,
                                              const UnisonSettings& sb, const double* factors, int n) noexcept
{
    return advanceSteadyPairOf<false> (a, sa, b, sb, factors, n);
}
#endif

bool OscillatorUnison::advanceSteadyPair (OscillatorUnison& a, const UnisonSettings& sa, OscillatorUnison& b,
                                          const UnisonSettings& sb, const double* factors, int n) noexcept
{
    return spanPassesWide ? advanceSteadyPairWide (a, sa, b, sb, factors, n)
                          : advanceSteadyPairOf<false> (a, sa, b, sb, factors, n);
}

void OscillatorUnison::advanceBank (const UnisonSettings& s, double factor) noexcept
{
    const int count = unisonVoiceCount (s);
    const int rows = s.det > 0.0f ? numUnisonRows : 1;
    auto& p = phases;

    if (rows == numUnisonRows && count == maxUnisonVoices)
    {
        // Every voice and copy: one run, the spare slot included.
        advanceFullBank (p.phase.data(), p.step.data(), p.currentStep.data(), factor);
    }
    else
    {
        advanceRows (p.phase.data(), p.step.data(), p.currentStep.data(), count, rows, factor);
    }

    if (s.wave == waveShapeNoise)
        for (int r = 0; r < rows; ++r)
            for (int j = 0; j < count; ++j)
                p.advanceNoise (r * unisonRowLength + j, factor);
}

OscillatorUnison::FrequencyInputs OscillatorUnison::FrequencyInputs::of (const UnisonSettings& s, double baseHz,
                                                                         double sampleRate, int stackIndex,
                                                                         int stackSize) noexcept
{
    FrequencyInputs in;
    in.baseHz = baseHz;
    in.sampleRate = sampleRate;
    in.stackIndex = stackIndex;
    in.stackSize = stackSize;
    in.coarse = s.coarse;
    in.voices = s.uni_voices;
    in.fine = s.fine;
    in.det = s.det;
    in.detune = s.uni_detune;
    in.pitch = s.uni_pitch;
    in.noise = s.wave == waveShapeNoise;
    in.unisonActive = s.unisonActive;
    in.stepMode = s.uniStepMode;
    in.valid = true;
    return in;
}

bool OscillatorUnison::FrequencyInputs::sameAs (const FrequencyInputs& other) const noexcept
{
    // Bit for bit, so that a sign of zero or a NaN counts as a change.
    const auto same = [] (auto a, auto b) { return std::memcmp (&a, &b, sizeof (a)) == 0; };
    return valid && other.valid && same (baseHz, other.baseHz) && same (sampleRate, other.sampleRate)
           && stackIndex == other.stackIndex && stackSize == other.stackSize && coarse == other.coarse
           && voices == other.voices && same (fine, other.fine) && same (det, other.det)
           && same (detune, other.detune) && same (pitch, other.pitch) && noise == other.noise
           && unisonActive == other.unisonActive && stepMode == other.stepMode;
}

void OscillatorUnison::clearSteps() noexcept
{
    ++moves;
    frequencyInputs.valid = false;
    keptFrequencyRecord.key.live = 0;
    phases.step.fill (0.0);
    phases.currentStep.fill (0.0);
    phases.noiseStep.fill (0.0);
    largestStep = 0.0;
    currentFactor = 0.0;
}

