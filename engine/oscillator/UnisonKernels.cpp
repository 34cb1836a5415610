#include "engine/oscillator/UnisonKernels.h"
#include "engine/oscillator/UnisonWideSteps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/support/Simd.h"
#include "engine/oscillator/OscillatorUnison.h"
#include "engine/oscillator/UnisonSamplePhase.h"

#if VANTREL_X86_DISPATCH
bool unisonChunkFusedSaws = __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("fma");
#else
bool unisonChunkFusedSaws = false;
#endif
bool unisonChunkSquaresFrom = true;
bool unisonChunkLastVoiceInLanes = true;

const double sevenMixDivisor = std::sqrt (4.6818);
const double threeMixDivisor = std::sqrt (1.845);

namespace
{
   #if VANTREL_X86_DISPATCH
    // A full bank's count known, its groups laid out whole.
    template <typename Out>
    __attribute__ ((target ("avx")))
    void wideDetuneMixesOfBank (const float* values, int count, double blend, Out* out) noexcept
    {
        if (count == maxUnisonVoices)
            wideDetuneMixesOfBankBody<maxUnisonVoices> (values, count, blend, out);
        else
            wideDetuneMixesOfBankBody (values, count, blend, out);
    }

    // wideShapeRuns through the general form, out of line: the in-cycle form before it then
    // keeps nothing it loaded for this one.
    template <int kind>
    __attribute__ ((target ("avx"))) VANTREL_NOINLINE
    void wideShapeRunsAnyway (double threshold, const UnisonVoicePass& pass, float* values) noexcept
    {
        wideShapeRuns<kind, false> (threshold, pass, values);
    }

    // unisonVoiceValues of a shape with a wide form: the slots' values in whole groups of
    // four (a full bank in one run, else each row's voices rounded up), then the mixes.
    template <int kind, bool fused>
    __attribute__ ((target ("avx")))
    void wideVoiceValues (double threshold, const UnisonVoicePass& pass, double* voices) noexcept
    {
        alignas (32) std::array<float, unisonSlotCapacity> values;
        const bool inCycle = pass.mirrored == nullptr && pass.offset == 0.0 && pass.ahead == 0.0 && pass.stepsFinite;

        if (! (inCycle && wideShapeRuns<kind, true, fused> (threshold, pass, values.data())))
            wideShapeRunsAnyway<kind> (threshold, pass, values.data());

        if (! pass.detuned)
        {
            for (int j = 0; j < pass.count; ++j)
                voices[j] = values[(size_t) unisonSlot (j)];
        }
        else if (pass.count >= 4)
        {
            wideDetuneMixesOfBankBody (values.data(), pass.count, pass.blend, voices);
        }
        else
        {
            detuneMixesOneByOne (values.data(), pass.count, pass.blend, voices);
        }
    }

    // A group of four slots of a chunk: where it starts, and how many of its lanes the pass
    // moves (the rest keep their phases and steps; their values go unread).
    struct ChunkGroup
    {
        int start = 0;
        int lanes = 4;
    };

    // Samples of slot values a chunk's table holds at a time.
    constexpr int chunkTableSamples = 32;

    // What a chunk's table holds of a slot's value: the saws' value rounded to float, the
    // squares' +1 or -1 as the double it is (the same value either way), which spares
    // the conversion to float and the one back for the mixes.
    template <int kind>
    using ChunkValue = std::conditional_t<kind == wideSaw, float, double>;

    __attribute__ ((target ("avx"), always_inline))
    inline void storeChunkValues (float* values, __m256d v) noexcept
    {
        _mm_storeu_ps (values, _mm256_cvtpd_ps (v));
    }

    __attribute__ ((target ("avx"), always_inline))
    inline void storeChunkValues (double* values, __m256d v) noexcept
    {
        _mm256_storeu_pd (values, v);
    }

    // The first `lanes` (1..4) lanes of a group set.
    alignas (32) constexpr int64_t chunkLaneMasks[5][4] { { 0, 0, 0, 0 }, { -1, 0, 0, 0 }, { -1, -1, 0, 0 },
                                                          { -1, -1, -1, 0 }, { -1, -1, -1, -1 } };

    __attribute__ ((target ("avx"), always_inline))
    inline __m256d chunkLaneMask (int lanes) noexcept
    {
        return _mm256_load_pd (reinterpret_cast<const double*> (chunkLaneMasks[lanes]));
    }

    // B groups through samples first .. first + m - 1, their phases in registers: each
    // sample's values into the table (a row of unisonSlotCapacity a sample), then the
    // advance as the per-sample kernels make it. A phase that stays inside the cycle, or
    // leaves it by less than a whole one, moves in its lane; a sample in which any other
    // turns up leaves the registers and advances the groups' slots one at a time from
    // their phases as they were. Groups that are not `masked` lie side by side from the
    // first one's start. Every factor must keep every current step finite.
    //
    // `contained`: every current step of the samples lies in 0..1 (1 excluded), so that
    // every phase moves to below 2 and the wrap's subtraction of 1 or +0 is the
    // subtraction of the floor, and none leaves the cycle otherwise. `steady` (with
    // `contained`): every factor has the same bits, and so every current step of a slot.
    //
    // `fused`: the saw's values take fusedSawOf.
    template <int kind, int B, bool masked, bool contained, bool steady = false, bool fused = false>
    __attribute__ ((target ("avx"), always_inline))
    inline void chunkGroupsThrough (double threshold, const UnisonChunkPass& pass, const ChunkGroup* groups, int first,
                                    int m, ChunkValue<kind>* table) noexcept
    {
        static_assert (contained || ! steady, "a steady chunk is a contained one");
        const __m256d ones = _mm256_set1_pd (1.0);
        const __m256d thresholds = _mm256_set1_pd (threshold);
        int start[(size_t) B];
        __m256d phase[(size_t) B], lanes[(size_t) B];

        for (int b = 0; b < B; ++b)
        {
            start[b] = masked ? groups[b].start : groups[0].start + 4 * b;
            lanes[b] = masked ? chunkLaneMask (groups[b].lanes) : _mm256_setzero_pd();
        }

        const double* const step = pass.step;
        const double* const factor = pass.factor + first;

        // Every sample in lanes, with one check at the end: the first phase to leave the
        // cycle other than by less than a whole one is not NaN (phases inside the cycle
        // plus finite current steps), so the largest phase and the sign bits show it.
        {
            __m256d highest = _mm256_setzero_pd();
            __m256d signs = _mm256_setzero_pd();

            __m256d steadyStep[(size_t) B];

            for (int b = 0; b < B; ++b)
            {
                phase[b] = _mm256_loadu_pd (pass.phase + start[b]);
                if constexpr (steady)
                    steadyStep[b] = _mm256_mul_pd (_mm256_broadcast_sd (factor), _mm256_loadu_pd (step + start[b]));
            }

            // Two samples a round: the loop's own count and jump weigh on a round of few groups.
            #pragma GCC unroll 2
            for (int j = 0; j < m; ++j)
            {
                ChunkValue<kind>* const values = table + j * unisonSlotCapacity;
                const __m256d factors = _mm256_broadcast_sd (factor + j);

                for (int b = 0; b < B; ++b)
                {
                    // The advance first: the value is then the phase's last use, which the
                    // fused form may overwrite in place.
                    const __m256d next = _mm256_add_pd (phase[b], steady ? steadyStep[b]
                                                                         : _mm256_mul_pd (factors, _mm256_loadu_pd (step + start[b])));
                    storeChunkValues (values + start[b], wideShapeOf<kind, fused> (phase[b], thresholds));
                    if constexpr (contained)
                    {
                        phase[b] = _mm256_sub_pd (next, _mm256_round_pd (next, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
                        continue;
                    }

                    phase[b] = _mm256_sub_pd (next, _mm256_and_pd (_mm256_cmp_pd (next, ones, _CMP_GE_OQ), ones));
                    const __m256d moved = masked ? _mm256_and_pd (phase[b], lanes[b]) : phase[b];
                    highest = _mm256_max_pd (moved, highest);
                    signs = _mm256_or_pd (signs, moved);
                }
            }

            if (contained || _mm256_movemask_pd (_mm256_or_pd (signs, _mm256_cmp_pd (highest, ones, _CMP_NLT_UQ))) == 0)
            {
                const __m256d last = _mm256_broadcast_sd (factor + m - 1);

                for (int b = 0; b < B; ++b)
                {
                    const __m256d current = _mm256_mul_pd (last, _mm256_loadu_pd (step + start[b]));

                    if constexpr (masked)
                    {
                        const __m256i mask = _mm256_castpd_si256 (lanes[b]);
                        _mm256_maskstore_pd (pass.phase + start[b], mask, phase[b]);
                        _mm256_maskstore_pd (pass.currentStep + start[b], mask, current);
                    }
                    else
                    {
                        _mm256_storeu_pd (pass.phase + start[b], phase[b]);
                        _mm256_storeu_pd (pass.currentStep + start[b], current);
                    }
                }

                return;
            }
        }

        // Some phase left otherwise: the samples again from the phases as they were, with a
        // check a sample.
        for (int j = 0; j < m;)
        {
            for (int b = 0; b < B; ++b)
                phase[b] = _mm256_loadu_pd (pass.phase + start[b]);

            for (; j < m; ++j)
            {
                ChunkValue<kind>* const values = table + j * unisonSlotCapacity;
                const __m256d factors = _mm256_broadcast_sd (factor + j);
                __m256d wrapped[(size_t) B];
                __m256d outside = _mm256_setzero_pd();

                for (int b = 0; b < B; ++b)
                {
                    storeChunkValues (values + start[b], wideShapeOf<kind, fused> (phase[b], thresholds));
                    const __m256d next = _mm256_add_pd (phase[b], _mm256_mul_pd (factors, _mm256_loadu_pd (step + start[b])));
                    // next - 1 at or above 1, next - (+0) below; sign bit of `out` set: not
                    // below 1 (NaN included), or negative (a negative zero too)
                    wrapped[b] = _mm256_sub_pd (next, _mm256_and_pd (_mm256_cmp_pd (next, ones, _CMP_GE_OQ), ones));
                    __m256d out = _mm256_or_pd (_mm256_cmp_pd (wrapped[b], ones, _CMP_NLT_UQ), wrapped[b]);
                    if constexpr (masked)
                        out = _mm256_and_pd (out, lanes[b]);
                    outside = _mm256_or_pd (outside, out);
                }

                if (__builtin_expect (_mm256_movemask_pd (outside) != 0, 0))
                    break;

                for (int b = 0; b < B; ++b)
                    phase[b] = wrapped[b];
            }

            for (int b = 0; b < B; ++b)
            {
                if constexpr (masked)
                    _mm256_maskstore_pd (pass.phase + start[b], _mm256_castpd_si256 (lanes[b]), phase[b]);
                else
                    _mm256_storeu_pd (pass.phase + start[b], phase[b]);
            }

            if (j == m)
                break;

            // Sample j's advance one slot at a time (its current steps are written again
            // at the end).
            for (int b = 0; b < B; ++b)
                unisonAdvancePhases (pass.phase + start[b], step + start[b], pass.currentStep + start[b],
                                     masked ? groups[b].lanes : 4, factor[j], false);
            ++j;
        }

        // The current steps of the last advance, the same product again.
        const __m256d last = _mm256_broadcast_sd (factor + m - 1);

        for (int b = 0; b < B; ++b)
        {
            const __m256d current = _mm256_mul_pd (last, _mm256_loadu_pd (step + start[b]));

            if constexpr (masked)
                _mm256_maskstore_pd (pass.currentStep + start[b], _mm256_castpd_si256 (lanes[b]), current);
            else
                _mm256_storeu_pd (pass.currentStep + start[b], current);
        }
    }

    // Lanes from..3 of four voices' mixes (voices j..j + 3) to their rows of the voice table.
    template <int from>
    __attribute__ ((target ("avx"), always_inline))
    inline void storeVoiceLanes (__m256d y, float* voice, int stride) noexcept
    {
        const __m128 f = _mm256_cvtpd_ps (y);
        const int bits[4] = { _mm_extract_ps (f, 0), _mm_extract_ps (f, 1), _mm_extract_ps (f, 2), _mm_extract_ps (f, 3) };

        for (int l = from; l < 4; ++l)
            __builtin_memcpy (voice + l * stride, &bits[l], sizeof (float));
    }

    // The detune mixes of m samples of a table (four or more voices), as
    // wideDetuneMixesOfBankBody gives them, voice v of sample j to voices[v stride + j].
    // fixedCount, where not 0, is the count.
    template <int blendKind, int fixedCount, typename Value>
    __attribute__ ((target ("avx"), always_inline))
    inline void chunkDetuneMixes (const Value* table, int m, int runningCount, double blend, float* voices,
                                  int stride) noexcept
    {
        const int count = fixedCount != 0 ? fixedCount : runningCount;
        const auto k = chunkMixConstants (blend);
        const int whole = count / 4 * 4;
        // A last voice alone past the whole groups takes four samples at a time in the lanes
        // (the same operations lane by lane), which leaves its mixes side by side in its row;
        // the group that ends at it sees to the samples past them.
        const int samplesInLanes = unisonChunkLastVoiceInLanes && count - whole == 1 ? m / 4 * 4 : 0;

        #pragma GCC unroll 2
        for (int j = 0; j < m; ++j)
        {
            const Value* const values = table + j * unisonSlotCapacity;

            for (int g = 0; g < whole; g += 4)
                storeVoiceLanes<0> (chunkDetuneMix<blendKind> (values, g, k), voices + g * stride + j, stride);

            // The group that ends at the last voice, for the voices past the whole groups.
            float* const tail = voices + (count - 4) * stride + j;
            switch (count - whole)
            {
                case 1:
                    if (j >= samplesInLanes)
                        storeVoiceLanes<3> (chunkDetuneMix<blendKind> (values, count - 4, k), tail, stride);
                    break;
                case 2: storeVoiceLanes<2> (chunkDetuneMix<blendKind> (values, count - 4, k), tail, stride); break;
                case 3: storeVoiceLanes<1> (chunkDetuneMix<blendKind> (values, count - 4, k), tail, stride); break;
                default: break;
            }
        }

        const int last = count - 1;
        for (int j = 0; j < samplesInLanes; j += 4)
        {
            const Value* const values = table + j * unisonSlotCapacity;
            const __m256d y = detuneMixLanes<blendKind> (sampleLanes (values + unisonSlot (last)),
                                                         SampleCopies<Value> { values, last }, k);
            _mm_storeu_ps (voices + last * stride + j, _mm256_cvtpd_ps (y));
        }
    }

    // unisonChunkVoiceValues of a shape with a wide form: the groups a sample reads (a full
    // bank, the spare slot too, in sixteen; else each row's voices rounded up to groups
    // of four), in batches that keep their phases in registers through up to a table of
    // samples, then each sample's detune mixes as wideVoiceValues mixes them.
    template <int kind>
    __attribute__ ((target ("avx")))
    bool wideChunkVoiceValues (double threshold, const UnisonChunkPass& pass, float* voices) noexcept
    {
        const bool fullBank = pass.detuned && pass.count == maxUnisonVoices;
        std::array<ChunkGroup, unisonSlotCapacity / 4> groups;
        int numGroups = 0;

        if (fullBank)
        {
            for (; numGroups < unisonSlotCapacity / 4; ++numGroups)
                groups[(size_t) numGroups] = { 4 * numGroups, 4 };
        }
        else
        {
            const int perRow = (pass.count + 3) / 4;
            for (int r = 0; r < (pass.detuned ? numUnisonRows : 1); ++r)
                for (int k = 0; k < perRow; ++k)
                    groups[(size_t) numGroups++] = { r * unisonRowLength + 4 * k, std::min (4, pass.count - 4 * k) };
        }

        // The first sample reads its phases as they are (the later ones read phases the
        // advance has brought inside the cycle): each must lie inside, its sign bit clear,
        // with a finite current step. Every current step of the chunk lies inside 0..1
        // where no factor is negative, no step has its sign bit set and the largest factor
        // times the largest step is below 1 (a product grows with either factor).
        bool contained = false;
        bool steady = false;
        {
            const __m256d ones = _mm256_set1_pd (1.0);
            const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffff));
            const __m256d infinity = _mm256_set1_pd (std::numeric_limits<double>::infinity());
            __m256d bad = _mm256_setzero_pd();
            __m256d steps = _mm256_setzero_pd();
            __m256d signs = _mm256_setzero_pd();

            for (int g = 0; g < numGroups; ++g)
            {
                const auto& group = groups[(size_t) g];
                const __m256d lanes = chunkLaneMask (group.lanes);
                const __m256d p = _mm256_loadu_pd (pass.phase + group.start);
                const __m256d c = _mm256_and_pd (_mm256_loadu_pd (pass.currentStep + group.start), magnitude);
                const __m256d b = _mm256_or_pd (_mm256_or_pd (_mm256_cmp_pd (p, ones, _CMP_NLT_UQ), p),
                                                _mm256_cmp_pd (c, infinity, _CMP_NLT_UQ));
                bad = _mm256_or_pd (bad, _mm256_and_pd (b, lanes));

                const __m256d st = _mm256_and_pd (_mm256_loadu_pd (pass.step + group.start), lanes);
                steps = _mm256_max_pd (st, steps);
                // a sign bit, or NaN (which the largest passes by)
                signs = _mm256_or_pd (signs, _mm256_or_pd (st, _mm256_cmp_pd (st, st, _CMP_UNORD_Q)));
            }

            if (_mm256_movemask_pd (bad) != 0)
                return false;

            // A product with the largest step that is not finite; below 0 or NaN; the
            // largest (a NaN passed by, as the comparison below does); any bit unlike the
            // first factor's.
            const __m256d first = _mm256_broadcast_sd (pass.factor);
            const __m256d largest = _mm256_set1_pd (pass.largestStep);
            __m256d infinite = _mm256_setzero_pd();
            __m256d negative = _mm256_setzero_pd();
            __m256d highestFactors = _mm256_setzero_pd();
            __m256d unlike = _mm256_setzero_pd();
            int j = 0;

            for (; j + 4 <= pass.n; j += 4)
            {
                const __m256d f = _mm256_loadu_pd (pass.factor + j);
                infinite = _mm256_or_pd (infinite, _mm256_cmp_pd (_mm256_and_pd (_mm256_mul_pd (f, largest), magnitude),
                                                                  infinity, _CMP_NLT_UQ));
                negative = _mm256_or_pd (negative, _mm256_cmp_pd (f, _mm256_setzero_pd(), _CMP_NGE_UQ));
                highestFactors = _mm256_max_pd (f, highestFactors);
                unlike = _mm256_or_pd (unlike, _mm256_xor_pd (f, first));
            }

            if (_mm256_movemask_pd (infinite) != 0)
                return false;
            for (int k = j; k < pass.n; ++k)
                if (! std::isfinite (pass.factor[k] * pass.largestStep))
                    return false;

            alignas (32) double lanes[4];
            _mm256_store_pd (lanes, highestFactors);
            double highest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
            bool nonNegative = _mm256_movemask_pd (negative) == 0;
            steady = _mm256_testz_si256 (_mm256_castpd_si256 (unlike), _mm256_castpd_si256 (unlike)) != 0;

            for (; j < pass.n; ++j)
            {
                const double f = pass.factor[j];
                nonNegative = nonNegative && f >= 0.0; // NaN too
                highest = f > highest ? f : highest;
                steady = steady && std::memcmp (&f, pass.factor, sizeof f) == 0;
            }

            _mm256_store_pd (lanes, steps);
            const double largestStep = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
            contained = nonNegative && _mm256_movemask_pd (signs) == 0 && highest * largestStep < 1.0;
        }

        alignas (32) std::array<ChunkValue<kind>, chunkTableSamples * unisonSlotCapacity> table;
        // The saws' steady chunks (their bulk) take the fused form where the processor has it.
        constexpr bool saw = kind == wideSaw;
        const bool fusedSaws = saw && unisonChunkFusedSaws;

        for (int first = 0; first < pass.n; first += chunkTableSamples)
        {
            const int m = std::min (chunkTableSamples, pass.n - first);
            int g = 0;

            if (fullBank && contained && steady && fusedSaws)
            {
                for (; g < numGroups; g += 4)
                    chunkGroupsThrough<kind, 4, false, true, true, true> (threshold, pass, groups.data() + g, first, m,
                                                                          table.data());
            }
            else if (fullBank && contained && steady)
            {
                for (; g < numGroups; g += 4)
                    chunkGroupsThrough<kind, 4, false, true, true> (threshold, pass, groups.data() + g, first, m,
                                                                    table.data());
            }
            else if (fullBank && contained)
            {
                for (; g < numGroups; g += 4)
                    chunkGroupsThrough<kind, 4, false, true> (threshold, pass, groups.data() + g, first, m, table.data());
            }
            else if (fullBank)
            {
                for (; g < numGroups; g += 4)
                    chunkGroupsThrough<kind, 4, false, false> (threshold, pass, groups.data() + g, first, m, table.data());
            }
            else if (contained && steady && fusedSaws)
            {
                for (; g + 2 <= numGroups; g += 2)
                    chunkGroupsThrough<kind, 2, true, true, true, true> (threshold, pass, groups.data() + g, first, m,
                                                                         table.data());
                if (g < numGroups)
                    chunkGroupsThrough<kind, 1, true, true, true, true> (threshold, pass, groups.data() + g, first, m,
                                                                         table.data());
            }
            else if (contained && steady)
            {
                for (; g + 2 <= numGroups; g += 2)
                    chunkGroupsThrough<kind, 2, true, true, true> (threshold, pass, groups.data() + g, first, m,
                                                                   table.data());
                if (g < numGroups)
                    chunkGroupsThrough<kind, 1, true, true, true> (threshold, pass, groups.data() + g, first, m,
                                                                   table.data());
            }
            else if (contained)
            {
                for (; g + 2 <= numGroups; g += 2)
                    chunkGroupsThrough<kind, 2, true, true> (threshold, pass, groups.data() + g, first, m, table.data());
                if (g < numGroups)
                    chunkGroupsThrough<kind, 1, true, true> (threshold, pass, groups.data() + g, first, m, table.data());
            }
            else
            {
                for (; g + 2 <= numGroups; g += 2)
                    chunkGroupsThrough<kind, 2, true, false> (threshold, pass, groups.data() + g, first, m, table.data());
                if (g < numGroups)
                    chunkGroupsThrough<kind, 1, true, false> (threshold, pass, groups.data() + g, first, m, table.data());
            }

            float* const out = voices + first;
            const int stride = pass.voiceStride;

            if (fullBank)
            {
                if (! (pass.blend > 0.0))
                    chunkDetuneMixes<0, maxUnisonVoices> (table.data(), m, pass.count, pass.blend, out, stride);
                else if (pass.blend >= 1.0)
                    chunkDetuneMixes<1, maxUnisonVoices> (table.data(), m, pass.count, pass.blend, out, stride);
                else
                    chunkDetuneMixes<2, maxUnisonVoices> (table.data(), m, pass.count, pass.blend, out, stride);
                continue;
            }

            if (pass.detuned && pass.count >= 4)
            {
                if (! (pass.blend > 0.0))
                    chunkDetuneMixes<0, 0> (table.data(), m, pass.count, pass.blend, out, stride);
                else if (pass.blend >= 1.0)
                    chunkDetuneMixes<1, 0> (table.data(), m, pass.count, pass.blend, out, stride);
                else
                    chunkDetuneMixes<2, 0> (table.data(), m, pass.count, pass.blend, out, stride);
                continue;
            }

            for (int j = 0; j < m; ++j)
            {
                const ChunkValue<kind>* const values = table.data() + j * unisonSlotCapacity;
                float mixes[maxUnisonVoices];

                if (pass.detuned)
                    detuneMixesOneByOne (values, pass.count, pass.blend, mixes);

                for (int v = 0; v < pass.count; ++v)
                    out[v * stride + j] = pass.detuned ? mixes[v] : (float) values[unisonSlot (v)];
            }
        }

        return true;
    }

    // unisonVoiceMixes four samples at a time; fixedCount, where not 0, is the count.
    template <int fixedCount>
    __attribute__ ((target ("avx")))
    int wideVoiceMixes (const float* voices, int stride, int runningCount, int n, double volume, bool invert,
                        double normalisation, float* sums) noexcept
    {
        const int count = fixedCount != 0 ? fixedCount : runningCount;
        const __m256d volumes = _mm256_set1_pd (volume);
        const __m256d divisor = _mm256_set1_pd (normalisation);
        const __m256d sign = invert ? _mm256_set1_pd (-0.0) : _mm256_setzero_pd();
        int j = 0;

        for (; j + 4 <= n; j += 4)
        {
            const __m256d first = wideValues (voices + j);
            __m256d others = _mm256_setzero_pd();

            for (int v = 1; v < count; ++v)
                others = _mm256_add_pd (others, wideValues (voices + v * stride + j));

            others = _mm256_xor_pd (others, sign);
            _mm_storeu_ps (sums + j, _mm256_cvtpd_ps (_mm256_div_pd (_mm256_add_pd (first, _mm256_mul_pd (volumes, others)),
                                                                     divisor)));
        }

        return j;
    }
   #endif
}

bool unisonVoiceValues (const PreparedWaveShape& shape, const UnisonVoicePass& pass, double* voices) noexcept
{
   #if VANTREL_X86_DISPATCH
    if (wideUnisonKernels
        && withWideForm (shape, [&] (auto kind, double threshold)
                         {
                             constexpr int k = decltype (kind)::value;
                             if (k == wideSaw && unisonChunkFusedSaws)
                                 wideVoiceValues<k, k == wideSaw> (threshold, pass, voices);
                             else
                                 wideVoiceValues<k, false> (threshold, pass, voices);
                         }))
        return true;
   #else
    (void) shape;
    (void) pass;
    (void) voices;
   #endif

    return false;
}

namespace
{
    template <typename Out>
    void detuneMixesOf (const float* values, int count, double blend, Out* out) noexcept
    {
       #if VANTREL_X86_DISPATCH
        if (wideUnisonKernels && count >= 4)
        {
            wideDetuneMixesOfBank (values, count, blend, out);
            return;
        }
       #endif

        detuneMixesOneByOne (values, count, blend, out);
    }
}

void unisonDetuneMixes (const float* values, int count, double blend, float* out) noexcept
{
    detuneMixesOf (values, count, blend, out);
}

void unisonDetuneMixes (const float* values, int count, double blend, double* out) noexcept
{
    detuneMixesOf (values, count, blend, out);
}

bool squareFirstPhase (double threshold, double& first) noexcept
{
    // 1 - p rounds monotonically, so the phases with 1 - p < threshold are those from
    // some first one on. It lies next to 1 - threshold where the phases there are no
    // denser than the differences: a few steps of one ulp find it and its neighbour
    // below shows it is the first.
    if (! (threshold > 0.0 && threshold <= 1.0))
        return false;
    const auto below = [] (double x) { return std::nextafter (x, -1.0); };
    const auto above = [] (double x) { return std::nextafter (x, 2.0); };
    double c = 1.0 - threshold;
    for (int i = 0; i < 4 && c > 0.0 && 1.0 - below (c) < threshold; ++i)
        c = below (c);
    for (int i = 0; i < 4 && ! (1.0 - c < threshold); ++i)
        c = above (c);
    if (! (c > 0.0 && 1.0 - c < threshold && ! (1.0 - below (c) < threshold)))
        return false;
    first = c;
    return true;
}

bool unisonChunkVoiceValues (const PreparedWaveShape& shape, const UnisonChunkPass& pass, float* voices) noexcept
{
   #if VANTREL_X86_DISPATCH
    if (wideUnisonKernels && pass.n > 0)
    {
        double threshold = 0.0, first = 0.0;
        if (shape.wideForm (threshold) == PreparedWaveShape::WideForm::square && unisonChunkSquaresFrom
            && squareFirstPhase (threshold, first))
            return wideChunkVoiceValues<wideSquareFrom> (first, pass, voices);

        bool taken = false;
        if (withWideForm (shape, [&] (auto kind, double formThreshold)
                          { taken = wideChunkVoiceValues<decltype (kind)::value> (formThreshold, pass, voices); }))
            return taken;
    }
   #else
    (void) shape;
    (void) pass;
    (void) voices;
   #endif

    return false;
}

void unisonVoiceMixes (const float* voices, int voiceStride, int count, int n, double volume, bool invert,
                       double normalisation, float* sums) noexcept
{
    int j = 0;

    if (count <= 1)
    {
        for (; j < n; ++j)
            sums[j] = (float) (double) voices[j];
        return;
    }

   #if VANTREL_X86_DISPATCH
    if (wideUnisonKernels)
        j = count == maxUnisonVoices
                ? wideVoiceMixes<maxUnisonVoices> (voices, voiceStride, count, n, volume, invert, normalisation, sums)
                : wideVoiceMixes<0> (voices, voiceStride, count, n, volume, invert, normalisation, sums);
   #endif

    for (; j < n; ++j)
    {
        const double first = voices[j];
        double others = 0.0;

        for (int v = 1; v < count; ++v)
            others += (double) voices[v * voiceStride + j];

        if (invert)
            others = -others;

        sums[j] = (float) ((first + volume * others) / normalisation);
    }
}
