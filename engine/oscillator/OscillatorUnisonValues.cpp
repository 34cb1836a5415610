#include "engine/oscillator/UnisonPhaseSteps.h"

// The unison bank's values: the phases each sample reads, the shapes at them and the
// detune and voice mixes, sample by sample and over spans.

#include "engine/oscillator/UnisonKernels.h"
#include "engine/oscillator/UnisonSamplePhase.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <type_traits>

#if defined(__SSE2__) && defined(__x86_64__)
 #include <emmintrin.h>
#endif

namespace
{
    // A bank's phases and current steps against a kept copy, bit for bit, and the copy.
    constexpr size_t slotBytes = sizeof (double) * unisonSlotCapacity;
    using SlotsMatch = bool (*) (const double*, const double*, const double*, const double*);
    using SlotsKeep = void (*) (const double*, const double*, double*, double*);

    bool slotsMatchPlain (const double* phase, const double* step, const double* keptPhase,
                          const double* keptStep) noexcept
    {
        return std::memcmp (phase, keptPhase, slotBytes) == 0 && std::memcmp (step, keptStep, slotBytes) == 0;
    }

    void slotsKeepPlain (const double* phase, const double* step, double* keptPhase, double* keptStep) noexcept
    {
        std::memcpy (keptPhase, phase, slotBytes);
        std::memcpy (keptStep, step, slotBytes);
    }

   #if VANTREL_X86_DISPATCH
    static_assert (unisonSlotCapacity % 4 == 0, "whole groups of four");

    __attribute__ ((target ("avx")))
    bool slotsMatchAvx (const double* phase, const double* step, const double* keptPhase, const double* keptStep) noexcept
    {
        __m256d unlike = _mm256_setzero_pd();

        for (int i = 0; i < unisonSlotCapacity; i += 4)
        {
            unlike = _mm256_or_pd (unlike, _mm256_xor_pd (_mm256_loadu_pd (phase + i), _mm256_loadu_pd (keptPhase + i)));
            unlike = _mm256_or_pd (unlike, _mm256_xor_pd (_mm256_loadu_pd (step + i), _mm256_loadu_pd (keptStep + i)));
        }

        return _mm256_testz_si256 (_mm256_castpd_si256 (unlike), _mm256_castpd_si256 (unlike)) != 0;
    }

    __attribute__ ((target ("avx")))
    void slotsKeepAvx (const double* phase, const double* step, double* keptPhase, double* keptStep) noexcept
    {
        for (int i = 0; i < unisonSlotCapacity; i += 4)
        {
            _mm256_storeu_pd (keptPhase + i, _mm256_loadu_pd (phase + i));
            _mm256_storeu_pd (keptStep + i, _mm256_loadu_pd (step + i));
        }
    }
   #endif

    SlotsMatch chooseSlotsMatch() noexcept
    {
       #if VANTREL_X86_DISPATCH
        if (processorHasAvx())
            return slotsMatchAvx;
       #endif
        return slotsMatchPlain;
    }

    SlotsKeep chooseSlotsKeep() noexcept
    {
       #if VANTREL_X86_DISPATCH
        if (processorHasAvx())
            return slotsKeepAvx;
       #endif
        return slotsKeepPlain;
    }

    const SlotsMatch slotsMatch = chooseSlotsMatch();
    const SlotsKeep slotsKeep = chooseSlotsKeep();
}

float detuneMixGain (double sevenToThree) noexcept
{
    // Direct-current gain of each mix: the summed weights 1 + 2 (0.9 + 0.78 + 0.65) = 5.66
    // and 1 + 2 * 0.65 = 2.3 over the mix divisors.
    static const float seven = 5.66f / std::sqrt (4.6818f);
    static const float three = 2.3f / std::sqrt (1.845f);

    if (! (sevenToThree > 0.0))
        return seven;

    if (sevenToThree >= 1.0)
        return three;

    return seven + (three - seven) * (float) sevenToThree;
}

double OscillatorUnison::normalisation (int count, float volume) noexcept
{
    if (count != normalisationCount || volume != normalisationVolume)
    {
        normalisationCount = count;
        normalisationVolume = volume;
        normalisationValue = unisonNormalisation (count, volume);
    }

    return normalisationValue;
}

float OscillatorUnison::phaseValue (int slot, WaveSegmentFilter& filter, const UnisonSettings& s,
                                    const UnisonSampleContext& c, bool mirrored) noexcept
{
    const auto at = (size_t) slot;
    const double currentStep = phases.currentStep[at];
    const double p = frac (phases.phase[at] + c.phaseOffset + c.stepsAhead * currentStep);

    if (s.wave == waveShapeNoise)
        return noiseShapeValue (phases.noiseCounter[at], p, phases.noiseSeed[at], c.shape, mirrored);

    const double d = currentStep + c.phaseOffsetChange;

    if (c.analyticLowpass)
    {
        releaseLowpassBank();
        const double rate = waveSegmentRate (currentStep, c.sampleRate, c.lowpassHz);
        return filter.process (s.wave, p, d, c.shape, mirrored, rate, c.lowpassCoefficient, c.antialias, c.clock);
    }

    const auto& shape = preparedShape (s.wave, c.shape);

    if (c.antialias)
        return mirrored ? shape.antialiased (frac (1.0 - p), -d) : shape.antialiased (p, d);

    return shape.value (mirrored ? frac (1.0 - p) : p);
}

const PreparedWaveShape& OscillatorUnison::preparedShape (int wave, double shape) noexcept
{
    // Every voice and copy of a sample shares one preparation.
    if (wave != preparedWave || shape != preparedAmount)
    {
        prepared.prepare (wave, shape);
        preparedWave = wave;
        preparedAmount = shape;
    }

    return prepared;
}

float OscillatorUnison::voiceValue (const UnisonSettings& s, const UnisonSampleContext& c, int j) noexcept
{
    j = std::clamp (j, 0, maxUnisonVoices - 1);
    auto& filters = segmentFilters[(size_t) j];
    const bool mirrored = s.hflip != ((j > 0 && s.uni_hflip) != (c.stackIndex > 0 && s.uni_hflip));
    const double main = phaseValue (unisonSlot (j), filters[0], s, c, mirrored);

    if (! (s.det > 0.0f))
        return (float) main;

    const auto copy = [&] (int k)
    {
        return (double) phaseValue (detuneSlot (j, k), filters[(size_t) k + 1], s, c, mirrored);
    };

    return detuneMix (main, copy, c.detuneBlend);
}

namespace
{
    // The phases at which one sample reads every voice and copy; `mirrored` (may be null)
    // flips those it marks. A plain loop the compiler can run several phases at a time.
    void samplePhasesMirror (const bool* mirrored, int n, double* out) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            if (mirrored[i])
            {
                double x = 1.0 - out[i];
                x -= std::floor (x);
                out[i] = x >= 1.0 ? 0.0 : x;
            }
        }
    }

    VANTREL_ALWAYS_INLINE void samplePhasesBody (const double* __restrict phase, const double* __restrict step,
                                                 const bool* __restrict mirrored, int n,
                                                 double offset, double ahead, double* __restrict out) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            double x = phase[i] + offset + ahead * step[i];
            x -= std::floor (x);
            out[i] = x >= 1.0 ? 0.0 : x;
        }

        if (mirrored != nullptr)
            samplePhasesMirror (mirrored, n, out);
    }

    // `stepsFinite`: every step is known to be finite (see unisonReadsAhead).
    using SamplePhases = void (*) (const double*, const double*, const bool*, int, double, double, bool, double*);

    void samplePhasesPlain (const double* phase, const double* step, const bool* mirrored, int n,
                            double offset, double ahead, bool, double* out) noexcept
    {
        samplePhasesBody (phase, step, mirrored, n, offset, ahead, out);
    }

   #if VANTREL_X86_DISPATCH
    // The whole groups of four of samplePhasesAvx, unmirrored.
    template <bool ahead>
    __attribute__ ((target ("avx"), always_inline))
    inline void samplePhaseGroupsAvx (const double* phase, const double* step, int groups, double offset,
                                      double steps, double* out) noexcept
    {
        const __m256d offsets = _mm256_set1_pd (offset);
        const __m256d aheads = _mm256_set1_pd (steps);

        for (int i = 0; i < 4 * groups; i += 4)
            _mm256_storeu_pd (out + i, unisonSamplePhases4<ahead> (phase + i, step + i, nullptr, offsets, aheads));
    }

    // The same operations four at a time, with the rounding instruction as the floor:
    // the same results, bit for bit.
    __attribute__ ((target ("avx")))
    void samplePhasesAvx (const double* phase, const double* step, const bool* mirrored, int n,
                          double offset, double ahead, bool stepsFinite, double* out) noexcept
    {
        const int i = n / 4 * 4;

        if (unisonReadsAhead (ahead, stepsFinite))
            samplePhaseGroupsAvx<true> (phase, step, n / 4, offset, ahead, out);
        else
            samplePhaseGroupsAvx<false> (phase, step, n / 4, offset, ahead, out);

        // The rest, and the mirrored ones, one at a time.
        samplePhasesBody (phase + i, step + i, nullptr, n - i, offset, ahead, out + i);

        if (mirrored != nullptr)
            samplePhasesMirror (mirrored, n, out);
    }
   #endif

    SamplePhases chooseSamplePhases() noexcept
    {
       #if VANTREL_X86_DISPATCH
        if (processorHasAvx())
            return samplePhasesAvx;
       #endif
        return samplePhasesPlain;
    }

    const SamplePhases samplePhases = chooseSamplePhases();
}

void unisonSamplePhases (const double* phase, const double* step, const bool* mirrored, int n,
                         double offset, double ahead, double* out, bool wide, bool stepsFinite) noexcept
{
    (wide ? samplePhases : samplePhasesPlain) (phase, step, mirrored, n, offset, ahead, stepsFinite, out);
}

// The first voice at full level, the others (those the stagger lets sound) at the unison
// volume, over the normalisation; voices are read in order, first to last.
template <typename VoiceValue>
float OscillatorUnison::mixVoices (const UnisonSettings& s, const UnisonSampleContext& c, int count, VoiceValue&& valueOf) noexcept
{
    const double first = valueOf (0);

    if (count <= 1)
        return (float) first;

    double others = 0.0;

    if (c.staggerGains == nullptr)
    {
        // Every gain 1, and 1 * v is v. A full bank's count known, the adds run straight.
        if (count == maxUnisonVoices)
            for (int j = 1; j < maxUnisonVoices; ++j)
                others += (double) valueOf (j);
        else
            for (int j = 1; j < count; ++j)
                others += (double) valueOf (j);
    }
    else
    {
        for (int j = 1; j < count; ++j)
        {
            const double gain = c.staggerGains[j];

            if (gain != 0.0)
                others += gain * (double) valueOf (j);
        }
    }

    if (s.uni_invert)
        others = -others;

    return (float) ((first + (double) s.uni_volume * others) / normalisation (count, s.uni_volume));
}

// mixVoices of the voices' detune mixes, from the values of every slot up to the last
// voice's last copy.
float OscillatorUnison::mixVoiceValues (const UnisonSettings& s, const UnisonSampleContext& c, int count,
                                        const float* values) noexcept
{
    if (! (s.det > 0.0f))
        return mixVoices (s, c, count, [values] (int j) { return values[unisonSlot (j)]; });

    // As doubles: the mix adds them in double without converting each.
    std::array<double, maxUnisonVoices> sums;
    unisonDetuneMixes (values, count, c.detuneBlend, sums.data());
    return mixVoices (s, c, count, [&sums] (int j) { return sums[(size_t) j]; });
}

namespace
{
    // The slots a sample of `count` voices reads, in runs: a full bank in one (the spare
    // slot too), else the voices in use of every row in use. `wholeGroups` rounds each run
    // up to groups of four, for passes that give every slot its own value: the slots it
    // adds (of voices not in use, or of the next row when nothing reads it) get values
    // left unread.
    template <typename Run>
    void forEachSlotRun (int count, bool detuned, bool wholeGroups, Run&& run)
    {
        if (detuned && count == maxUnisonVoices)
        {
            run (0, unisonSlotCapacity);
            return;
        }

        const int length = wholeGroups ? (count + 3) / 4 * 4 : count;
        for (int r = 0; r < (detuned ? numUnisonRows : 1); ++r)
            run (r * unisonRowLength, length);
    }

    // Of a run forEachSlotRun gives with whole groups, the slots from its start that a mix
    // reads: a row's voices in use, or every slot but the spare of a full bank.
    constexpr int slotsRead (int start, int length, int count) noexcept
    {
        return start == 0 && length == unisonSlotCapacity ? numUnisonSlots : std::min (length, count);
    }

    // What the spare slots of a full bank show the segment bank, which reads it and never
    // writes it (lanes past its run are never taken): one for every bank.
    WaveSegmentFilter spareSlotFilter;

    // Voice 0 and its copies flip with the first voice, every other slot with the others.
    void markMirrored (std::array<bool, unisonSlotCapacity>& mirrored, bool flipFirst, bool flipOthers) noexcept
    {
        mirrored.fill (flipOthers);
        mirrored[(size_t) unisonSlot (0)] = flipFirst;
        for (int k = 0; k < numDetuneVoices; ++k)
            mirrored[(size_t) detuneSlot (0, k)] = flipFirst;
    }
}

float OscillatorUnison::plainWideSum (const UnisonSettings& s, const UnisonSampleContext& c) noexcept
{
    const int count = unisonVoiceCount (s);
    const bool flipFirst = s.hflip != (c.stackIndex > 0 && s.uni_hflip);
    const bool flipOthers = s.hflip != (s.uni_hflip != (c.stackIndex > 0 && s.uni_hflip));
    std::array<bool, unisonSlotCapacity> mirrored;

    UnisonVoicePass pass;
    pass.phase = phases.phase.data();
    pass.step = phases.currentStep.data();
    pass.count = count;
    pass.detuned = s.det > 0.0f;
    pass.offset = c.phaseOffset;
    pass.ahead = c.stepsAhead;
    pass.blend = c.detuneBlend;
    pass.stepsFinite = currentStepsFinite();

    if (flipFirst || (count > 1 && flipOthers))
    {
        markMirrored (mirrored, flipFirst, flipOthers);
        pass.mirrored = mirrored.data();
    }

    // Each the value of a float, as doubles: the mix adds them in double.
    std::array<double, maxUnisonVoices> voices;
    if (! unisonVoiceValues (preparedShape (s.wave, c.shape), pass, voices.data()))
        return passUnisonSum (s, c);

    return mixVoices (s, c, count, [&voices] (int j) { return voices[(size_t) j]; });
}

bool OscillatorUnison::singleChainSteady = true;
bool OscillatorUnison::singleChainInLanes = true;

namespace
{
    // Whether factors[0..count-1] (count a multiple of four) all have the bits of the
    // first, steps[1..count] becoming `steady` either way: four at a time, in vectors the
    // compiler lays out for the build it lands in.
    VANTREL_ALWAYS_INLINE bool steadyFactorsFilling (const double* factors, int count, double steady,
                                                     double* steps) noexcept
    {
        typedef uint64_t Bits4 __attribute__ ((vector_size (32)));
        uint64_t first, steadyBits;
        std::memcpy (&first, factors, sizeof first);
        std::memcpy (&steadyBits, &steady, sizeof steadyBits);
        const Bits4 firsts { first, first, first, first };
        const Bits4 steadies { steadyBits, steadyBits, steadyBits, steadyBits };
        Bits4 unlike {};

        #pragma GCC unroll 2
        for (int j = 0; j < count; j += 4)
        {
            Bits4 four;
            std::memcpy (&four, factors + j, sizeof four);
            unlike |= four ^ firsts;
            std::memcpy (steps + j + 1, &steadies, sizeof steadies);
        }

        return ((unlike[0] | unlike[1]) | (unlike[2] | unlike[3])) == 0;
    }
}

template <bool wide>
VANTREL_ALWAYS_INLINE void OscillatorUnison::plainSingleSpanSumsOf (const UnisonSettings& s,
                                                                    const UnisonSampleContext& c,
                                                                    const double* factors, int n, float* sums,
                                                                    double* steps) noexcept
{
    const auto& shape = preparedShape (s.wave, c.shape);
    const bool flip = s.hflip != (c.stackIndex > 0 && s.uni_hflip);
    auto& p = phases;

    // unisonSum's single-oscillator sample without offset or steps ahead: the phase as it
    // is where the current step is known to be finite, else through frac.
    const auto samplePhase = [&]
    {
        const double phase = p.phase[0];
        return phase >= 0.0 && phase < 1.0 && currentStepsFinite()
                   ? phase + 0.0
                   : frac (phase + c.phaseOffset + c.stepsAhead * p.currentStep[0]);
    };

    // The first sample as each sample goes. Every later one reads the phase the advance
    // before it left: inside the cycle with a finite current step, that phase as it is,
    // since frac of it plus zeros is the phase again (+0 for a zero). Each advance is
    // taken to leave the phase below 2 and not negative, so that its wrap is the
    // subtraction of 1 alone; the phases read and the last one show whether it did (one
    // that left the cycle otherwise, or by a step that is not finite, ends outside it).
    const double step = p.step[0];
    // A steady pitch (every factor with the first one's bits, the step not negative):
    // every current step is the same product, and adding it never lowers a phase, so
    // where the last of a run of additions ends below 1 none of them wrapped (a NaN
    // step or phase wraps nowhere either way).
    const double steadyStep = factors[0] * step;
    const int runSamples = (n - 1) / 4 * 4; // samples 1..runSamples in runs, the rest below

    std::array<double, spanCapacity + 1> read;
    read[0] = samplePhase();
    steps[0] = p.currentStep[0];

    double phase = p.phase[0];
    int j = 1;
    if (singleChainSteady && runSamples > 0 && ! (steadyStep < 0.0)
        && steadyFactorsFilling (factors, runSamples, steadyStep, steps))
    {
        const auto run = [&] (auto length)
        {
            constexpr int m = decltype (length)::value;
            double ahead = phase;
            for (int k = 0; k < m; ++k)
            {
                ahead += steadyStep;
                read[(size_t) (j + k)] = ahead;
            }

            if (! (ahead >= 1.0))
            {
                phase = ahead;
            }
            else
            {
                for (int k = 0; k < m; ++k)
                {
                    const double next = phase + steadyStep;
                    phase = next >= 1.0 ? next - 1.0 : next;
                    read[(size_t) (j + k)] = phase;
                }
            }

            j += m;
        };

        while (j + 8 <= runSamples + 1)
            run (std::integral_constant<int, 8>());
        if (j + 4 <= runSamples + 1)
            run (std::integral_constant<int, 4>());
    }

    const auto advanceTo = [&] (int i)
    {
        const double current = factors[i - 1] * step;
        steps[i] = current;
        const double next = phase + current;
        phase = next >= 1.0 ? next - 1.0 : next;
        read[(size_t) i] = phase;
    };

    for (; j + 4 <= n; j += 4)
        for (int k = 0; k < 4; ++k)
            advanceTo (j + k);
    for (; j < n; ++j)
        advanceTo (j);

    const double last = factors[n - 1] * step;
    const double next = phase + last;
    phase = next >= 1.0 ? next - 1.0 : next;

    sums[0] = unisonShapeValue (shape, flip ? frac (1.0 - read[0]) : read[0]);

    if (unisonCycleValues (shape, read.data() + 1, n - 1, flip, sums + 1) && ! std::signbit (phase) && phase < 1.0)
    {
        p.phase[0] = phase;
        p.currentStep[0] = last;
        currentFactor = factors[n - 1];
        return;
    }

    // A phase left the cycle otherwise: sample by sample.
    for (j = 0; j < n; ++j)
    {
        const double at = samplePhase();
        sums[j] = unisonShapeValue (shape, flip ? frac (1.0 - at) : at);
        steps[j] = p.currentStep[0];

        // advance's
        currentFactor = factors[j];
        advancePhasesBody (p.phase.data(), p.step.data(), p.currentStep.data(), 1, factors[j]);
    }
}

#if VANTREL_X86_DISPATCH
__attribute__ ((target ("avx"))) void OscillatorUnison::plainSingleSpanSumsWide (const UnisonSettings& s,
                                                                                  const UnisonSampleContext& c,
                                                                                  const double* factors, int n,
                                                                                  float* sums, double* steps) noexcept
{
    plainSingleSpanSumsOf<true> (s, c, factors, n, sums, steps);
}
#else
void OscillatorUnison::plainSingleSpanSumsWide (const UnisonSettings& s, const UnisonSampleContext& c,
                                                const double* factors, int n, float* sums, double* steps) noexcept
{
    plainSingleSpanSumsOf<false> (s, c, factors, n, sums, steps);
}
#endif

bool OscillatorUnison::singleSpanInLanes (const UnisonSettings& s, const UnisonSampleContext& c,
                                          const double* factors, int n, float* sums, double* steps) noexcept
{
    // Where the phase is its own sample phase (inside the cycle, which the lanes check, and
    // its current step finite: frac of the phase plus zeros is the phase).
    auto& p = phases;
    const double currentBefore = p.currentStep[0];
    if (! singleChainInLanes || s.hflip != (c.stackIndex > 0 && s.uni_hflip) || ! std::isfinite (currentBefore))
        return false;

    const double steadyStep = factors[0] * p.step[0];
    double moved = p.phase[0];
    if (! unisonSteadyCycleValues (preparedShape (s.wave, c.shape), moved, factors, steadyStep, n, sums, steps))
        return false;

    steps[0] = currentBefore;
    p.phase[0] = moved;
    p.currentStep[0] = steadyStep;
    currentFactor = factors[n - 1];
    return true;
}

void OscillatorUnison::plainSingleSpanSums (const UnisonSettings& s, const UnisonSampleContext& c,
                                            const double* factors, int n, float* sums, double* steps) noexcept
{
    // The steady chain in lanes first: its small call spares the full path's frame.
    if (singleSpanInLanes (s, c, factors, n, sums, steps))
        return;

    if (spanPassesWide)
        plainSingleSpanSumsWide (s, c, factors, n, sums, steps);
    else
        plainSingleSpanSumsOf<false> (s, c, factors, n, sums, steps);
}

bool OscillatorUnison::takesPlainSpanBank (const UnisonSettings& s, const UnisonSampleContext& c) const noexcept
{
    const int count = unisonVoiceCount (s);
    const bool flipFirst = s.hflip != (c.stackIndex > 0 && s.uni_hflip);
    const bool flipOthers = s.hflip != (s.uni_hflip != (c.stackIndex > 0 && s.uni_hflip));

    // What sends unisonSum to plainWideSum, and what makes its pass read each phase as it
    // is. A single oscillator keeps its own path.
    return s.wave != waveShapeNoise && ! c.antialias && ! c.analyticLowpass && (s.det > 0.0f || count > 1)
           && ! flipFirst && ! (count > 1 && flipOthers) && c.phaseOffset == 0.0 && c.stepsAhead == 0.0;
}

bool OscillatorUnison::plainSpanSums (const UnisonSettings& s, const UnisonSampleContext& c, const double* factors,
                                      int n, float* sums, double* steps) noexcept
{
    ++moves;
    if (n <= 0 || n > spanCapacity || ! takesPlainSpan (s, c))
        return false;

    if (! (s.det > 0.0f || s.unisonActive))
    {
        plainSingleSpanSums (s, c, factors, n, sums, steps);
        return true;
    }

    const int count = unisonVoiceCount (s);
    const bool detuned = s.det > 0.0f;

    const double firstStep = phases.currentStep[0];
    std::array<float, maxUnisonVoices * spanCapacity> voices;
    UnisonChunkPass pass;
    pass.phase = phases.phase.data();
    pass.step = phases.step.data();
    pass.currentStep = phases.currentStep.data();
    pass.count = count;
    pass.detuned = detuned;
    pass.blend = c.detuneBlend;
    pass.factor = factors;
    pass.n = n;
    pass.voiceStride = spanCapacity;
    // Every current step after the first sample is a factor times a step, at most the
    // factor times the largest step; the kernel checks those and the first sample's (the
    // last advance's too).
    pass.largestStep = largestStep;

    if (! unisonChunkVoiceValues (preparedShape (s.wave, c.shape), pass, voices.data()))
        return false;

    currentFactor = factors[n - 1];
    // The advance before sample j left voice 0 the product the kernels form.
    steps[0] = firstStep;
    for (int j = 1; j < n; ++j)
        steps[j] = factors[j - 1] * phases.step[0];

    if (c.staggerGains == nullptr)
    {
        // mixVoices without the gains, several samples at a time.
        unisonVoiceMixes (voices.data(), spanCapacity, count, n, (double) s.uni_volume, s.uni_invert,
                          count > 1 ? normalisation (count, s.uni_volume) : 1.0, sums);
    }
    else
    {
        for (int j = 0; j < n; ++j)
        {
            const float* const v = voices.data() + j;
            sums[j] = mixVoices (s, c, count, [v] (int i) { return v[i * spanCapacity]; });
        }
    }

    return true;
}

float OscillatorUnison::antialiasedWideSum (const UnisonSettings& s, const UnisonSampleContext& c) noexcept
{
    const auto& shape = preparedShape (s.wave, c.shape);

    if (! shape.antialiasesWide())
        return passUnisonSum (s, c);

    const int count = unisonVoiceCount (s);
    const bool flipFirst = s.hflip != (c.stackIndex > 0 && s.uni_hflip);
    const bool flipOthers = s.hflip != (s.uni_hflip != (c.stackIndex > 0 && s.uni_hflip));
    std::array<bool, unisonSlotCapacity> mirrored;
    const bool* flags = nullptr;

    if (flipFirst || (count > 1 && flipOthers))
    {
        markMirrored (mirrored, flipFirst, flipOthers);
        flags = mirrored.data();
    }

    std::array<float, unisonSlotCapacity> values;
    const bool stepsFinite = currentStepsFinite();
    forEachSlotRun (count, s.det > 0.0f, true, [&] (int start, int length)
    {
        shape.antialiasedValuesAt (phases.phase.data() + start, phases.currentStep.data() + start,
                                   flags != nullptr ? flags + start : nullptr, c.phaseOffset, c.stepsAhead,
                                   c.phaseOffsetChange, values.data() + start, length, slotsRead (start, length, count),
                                   stepsFinite);
    });

    return mixVoiceValues (s, c, count, values.data());
}

float OscillatorUnison::passUnisonSum (const UnisonSettings& s, const UnisonSampleContext& c) noexcept
{
    const int count = unisonVoiceCount (s);
    const bool detuned = s.det > 0.0f;
    const bool plain = ! c.analyticLowpass && ! c.antialias;
    const bool fullBank = detuned && count == maxUnisonVoices;
    const auto forEachRun = [count, detuned] (bool wholeGroups, auto&& run)
    {
        forEachSlotRun (count, detuned, wholeGroups, run);
    };

    const bool flipFirst = s.hflip != (c.stackIndex > 0 && s.uni_hflip);
    const bool flipOthers = s.hflip != (s.uni_hflip != (c.stackIndex > 0 && s.uni_hflip));
    // The analytic low-pass takes the unmirrored phase and the direction.
    const bool mirrorPhases = ! c.analyticLowpass && (flipFirst || (count > 1 && flipOthers));

    std::array<double, unisonSlotCapacity> samplePhase;
    std::array<float, unisonSlotCapacity> values;
    std::array<bool, unisonSlotCapacity> mirrored;

    if (mirrorPhases)
        markMirrored (mirrored, flipFirst, flipOthers);

    const double blend = c.detuneBlend;

    const bool* flags = mirrorPhases ? mirrored.data() : nullptr;
    const auto flagsAt = [flags] (int start) { return flags != nullptr ? flags + start : nullptr; };

    if (plain)
    {
        const auto& shape = preparedShape (s.wave, c.shape);
        forEachRun (unisonShapeValuesWide (shape), [&] (int start, int length)
        {
            unisonShapeValues (shape, phases.phase.data() + start, phases.currentStep.data() + start, flagsAt (start),
                               length, c.phaseOffset, c.stepsAhead, values.data() + start);
        });
        return mixVoiceValues (s, c, count, values.data());
    }

    const bool stepsFinite = currentStepsFinite();

    if (! c.analyticLowpass && preparedShape (s.wave, c.shape).antialiasesWide())
    {
        const auto& shape = preparedShape (s.wave, c.shape);
        forEachRun (true, [&] (int start, int length)
        {
            shape.antialiasedValuesAt (phases.phase.data() + start, phases.currentStep.data() + start, flagsAt (start),
                                       c.phaseOffset, c.stepsAhead, c.phaseOffsetChange, values.data() + start, length,
                                       slotsRead (start, length, count), stepsFinite);
        });
        return mixVoiceValues (s, c, count, values.data());
    }

    forEachRun (true, [&] (int start, int length)
    {
        samplePhases (phases.phase.data() + start, phases.currentStep.data() + start, flagsAt (start), length,
                      c.phaseOffset, c.stepsAhead, stepsFinite, samplePhase.data() + start);
    });

    bool everySlot = false;

    {
        // Only the slots the mix reads: the analytic low-pass keeps a state per slot that
        // moves only when its value is taken.
        const PreparedWaveShape* shape = c.analyticLowpass ? nullptr : &preparedShape (s.wave, c.shape);

        std::array<WaveSegmentFilter*, unisonSlotCapacity> lowpassFilters;
        std::array<double, unisonSlotCapacity> lowpassPhases, lowpassSteps;
        std::array<bool, unisonSlotCapacity> lowpassFlips;
        std::array<int, unisonSlotCapacity> lowpassSlots;
        int lowpassCount = 0;

        const auto value = [&] (int slot, int voice, int filter, bool flip)
        {
            const auto at = (size_t) slot;
            const double p = samplePhase[at];
            const double d = phases.currentStep[at] + c.phaseOffsetChange;

            if (shape != nullptr)
            {
                values[at] = shape->antialiased (p, flip ? -d : d);
                return;
            }

            // Gathered, then evaluated together after the loop.
            const auto q = (size_t) lowpassCount++;
            lowpassFilters[q] = &segmentFilters[(size_t) voice][(size_t) filter];
            lowpassPhases[q] = p;
            lowpassSteps[q] = phases.currentStep[at];
            lowpassFlips[q] = flip;
            lowpassSlots[q] = slot;
        };

        // A full bank on the analytic path whose every slot is read (no stagger, every copy
        // heard): the filters in the slots' own order, so that their phases and steps are the
        // bank's arrays and their values land in place. Each filter's value is its own,
        // whatever the order.
        everySlot = shape == nullptr && fullBank && c.staggerGains == nullptr && ! (blend >= 1.0);

        if (everySlot)
            markMirrored (lowpassFlips, flipFirst, flipOthers);

        for (int j = 0; j < (everySlot ? 0 : count); ++j)
        {
            if (j > 0 && c.staggerGains != nullptr && (double) c.staggerGains[j] == 0.0)
                continue;

            const bool flip = j == 0 ? flipFirst : flipOthers;
            value (unisonSlot (j), j, 0, flip);

            if (! detuned)
                continue;

            for (int k = 0; k < numDetuneVoices; ++k)
                if (! (blend >= 1.0) || k == 2 || k == 5)
                    value (detuneSlot (j, k), j, k + 1, flip);
        }

        if (lowpassCount > 0 || everySlot)
        {
            WaveSegmentFilter::Sample sample;
            sample.wave = s.wave;
            sample.shape = c.shape;
            sample.phaseChange = c.phaseOffsetChange;
            sample.sampleRate = c.sampleRate;
            sample.cutoffHz = c.lowpassHz;
            sample.coefficient = c.lowpassCoefficient;
            sample.antialias = c.antialias;
            sample.clock = c.clock;
            // From samplePhases: every one as unisonCyclePhase leaves it.
            sample.phasesInCycle = true;

            if (everySlot)
            {
                static_assert (numUnisonRows == 1 + numDetuneVoices, "a row for each filter of a voice");
                static_assert (numUnisonSlots <= WaveSegmentBank::lanes, "a lane of the bank for each slot");
                if (slotFiltersOf != this)
                {
                    // Filled where the record lies now: a copy of the record fills its own.
                    for (int r = 0; r < numUnisonRows; ++r)
                        for (int j = 0; j < maxUnisonVoices; ++j)
                            slotFilters[(size_t) (r * unisonRowLength + j)] = &segmentFilters[(size_t) j][(size_t) r];

                    for (int q = numUnisonSlots; q < unisonSlotCapacity; ++q)
                        slotFilters[(size_t) q] = &spareSlotFilter;

                    slotFiltersOf = this;
                }

                lowpassBank.process (slotFilters.data(), samplePhase.data(), phases.currentStep.data(),
                                     lowpassFlips.data(), numUnisonSlots, sample, values.data(), true);
                lowpassBankHolds = true;
            }
            else
            {
                std::array<float, unisonSlotCapacity> lowpassValues;
                releaseLowpassBank();
                WaveSegmentFilter::processMany (lowpassFilters.data(), lowpassPhases.data(), lowpassSteps.data(),
                                                lowpassFlips.data(), lowpassCount, sample, lowpassValues.data());

                for (int q = 0; q < lowpassCount; ++q)
                    values[(size_t) lowpassSlots[(size_t) q]] = lowpassValues[(size_t) q];
            }
        }
    }

    // Every slot has its value: the voices' mixes four at a time.
    if (everySlot)
        return mixVoiceValues (s, c, count, values.data());

    // voiceValue's mix of one voice and its copies.
    const auto voiceSum = [&] (int j) -> float
    {
        const double main = values[(size_t) unisonSlot (j)];

        if (! detuned)
            return (float) main;

        return detuneMix (main, [&values, j] (int k) { return (double) values[(size_t) detuneSlot (j, k)]; }, blend);
    };

    return mixVoices (s, c, count, voiceSum);
}

namespace
{
    // What a sample reads its bank with beside the settings, bit for bit (-0 apart from +0,
    // a NaN only as itself).
    std::array<double, 5> sumContext (const UnisonSampleContext& c) noexcept
    {
        return { c.shape, c.phaseOffset, c.phaseOffsetChange, c.stepsAhead, c.detuneBlend };
    }

    // The flips of voice 0 and of the others, as the passes mirror them.
    bool flipsFirst (const UnisonSettings& s, const UnisonSampleContext& c) noexcept
    {
        return s.hflip != (c.stackIndex > 0 && s.uni_hflip);
    }

    bool flipsOthers (const UnisonSettings& s, const UnisonSampleContext& c) noexcept
    {
        return s.hflip != (s.uni_hflip != (c.stackIndex > 0 && s.uni_hflip));
    }
}

bool OscillatorUnison::RepeatedSum::repeats (const UnisonPhases& p, const UnisonSettings& s,
                                             const UnisonSampleContext& c) const noexcept
{
    const auto now = sumContext (c);

    // The cheap fields first: most samples differ in them, or in voice 0's phase.
    return valid && c.staggerGains == nullptr && std::memcmp (now.data(), context.data(), sizeof now) == 0
           && s.wave == wave && unisonVoiceCount (s) == count && (s.det > 0.0f) == detuned
           && flipsFirst (s, c) == flipFirst && flipsOthers (s, c) == flipOthers && s.uni_invert == invert
           && std::memcmp (&s.uni_volume, &volume, sizeof volume) == 0
           && slotsMatch (p.phase.data(), p.currentStep.data(), phase.data(), currentStep.data());
}

void OscillatorUnison::RepeatedSum::keep (const UnisonPhases& p, const UnisonSettings& s,
                                          const UnisonSampleContext& c, float y) noexcept
{
    valid = c.staggerGains == nullptr;

    if (! valid)
        return;

    slotsKeep (p.phase.data(), p.currentStep.data(), phase.data(), currentStep.data());
    context = sumContext (c);
    wave = s.wave;
    count = unisonVoiceCount (s);
    detuned = s.det > 0.0f;
    flipFirst = flipsFirst (s, c);
    flipOthers = flipsOthers (s, c);
    invert = s.uni_invert;
    volume = s.uni_volume;
    sum = y;
}

float OscillatorUnison::unisonSum (const UnisonSettings& s, const UnisonSampleContext& c) noexcept
{
    if (s.wave != waveShapeNoise)
    {
        if (c.antialias && ! c.analyticLowpass)
        {
            // A single oscillator's sum costs less than the check.
            if (! (s.det > 0.0f || unisonVoiceCount (s) > 1))
                return antialiasedWideSum (s, c);

            const bool sinceMove = repeatedSum.movesAt == moves;

            if (sinceMove && repeatedSum.repeats (phases, s, c))
                return repeatedSum.sum;

            const float y = antialiasedWideSum (s, c);

            if (! sinceMove)
            {
                repeatedSum.keep (phases, s, c, y);
                repeatedSum.movesAt = moves;
            }

            return y;
        }

        if (! c.analyticLowpass && ! c.antialias)
        {
            if (s.det > 0.0f || unisonVoiceCount (s) > 1)
                return plainWideSum (s, c);

            // One oscillator on the plain path: its value is the sum. Without an offset or
            // steps ahead, and with a finite step, a phase inside the cycle is its own
            // sample phase (a zero made +0, as the frac makes it).
            const double phase = phases.phase[0];
            double p = c.phaseOffset == 0.0 && c.stepsAhead == 0.0 && phase >= 0.0 && phase < 1.0 && currentStepsFinite()
                           ? phase + 0.0
                           : frac (phase + c.phaseOffset + c.stepsAhead * phases.currentStep[0]);

            if (s.hflip != (c.stackIndex > 0 && s.uni_hflip))
                p = frac (1.0 - p);

            return unisonShapeValue (preparedShape (s.wave, c.shape), p);
        }

        return passUnisonSum (s, c);
    }

    return noiseUnisonSum (s, c);
}

float OscillatorUnison::noiseUnisonSum (const UnisonSettings& s, const UnisonSampleContext& c) noexcept
{
    return mixVoices (s, c, unisonVoiceCount (s), [&] (int j) { return voiceValue (s, c, j); });
}

double OscillatorUnison::dcOffset (const UnisonSettings& s, const UnisonSampleContext& c) noexcept
{
    if (s.wave == waveShapeNoise)
        return 0.0;

    const int count = unisonVoiceCount (s);
    const std::array<double, 2> shapeAndBlend { c.shape, c.detuneBlend };
    auto& kept = keptDcOffset;

    // Steady for a note but for the shape's modulation: the same inputs, bit for bit,
    // give the same offset.
    if (c.staggerGains == nullptr && kept.valid && s.wave == kept.wave && count == kept.count
        && (s.det > 0.0f) == kept.detuned && s.uni_invert == kept.invert
        && std::memcmp (&s.uni_volume, &kept.volume, sizeof kept.volume) == 0
        && std::memcmp (shapeAndBlend.data(), kept.shapeAndBlend.data(), sizeof shapeAndBlend) == 0)
        return kept.value;

    double mean = waveMean (s.wave, c.shape);

    if (s.det > 0.0f)
        mean *= (double) detuneMixGain (c.detuneBlend);

    double gains = count - 1;

    if (c.staggerGains != nullptr)
    {
        gains = 0.0;
        for (int j = 1; j < count; ++j)
            gains += (double) c.staggerGains[j];
    }

    const double sign = s.uni_invert ? -1.0 : 1.0;
    const double offset = mean * (sign * (double) s.uni_volume * gains + 1.0) / normalisation (count, s.uni_volume);

    kept.valid = c.staggerGains == nullptr;
    kept.shapeAndBlend = shapeAndBlend;
    kept.wave = s.wave;
    kept.count = count;
    kept.detuned = s.det > 0.0f;
    kept.invert = s.uni_invert;
    kept.volume = s.uni_volume;
    kept.value = offset;
    return offset;
}
