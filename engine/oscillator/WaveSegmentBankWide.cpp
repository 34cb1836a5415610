#include "engine/oscillator/WaveSegmentKernels.h"

// The bank's AVX2 drivers: the filters of a unison bank four lanes at a time, lane by
// lane the operations of processGroup in the same order.

#if VANTREL_X86_DISPATCH
struct WaveSegmentBank::Shared
{
    FourShared c;
    __m256i wantKeyWave, previousClock;
};

// The lanes a sample took near the starts of their pieces, written first with E_0 = 1 and
// finished after every group with E_0 of their own (each exponential then needs no
// group's vectors saved around it), and what finishing one takes, by lane.
struct WaveSegmentBank::NearLanes
{
    uint64_t mask = 0;
    alignas (32) std::array<double, WaveSegmentBank::lanes> tau, startValue, level, shapeArea, tableRate, memoOutput, d;
};

namespace
{
    // Lanes i..i + 3 of one of the bank's arrays.
    template <typename Array>
    __attribute__ ((target ("avx2"), always_inline)) inline __m256d fourAt (const Array& a, int i) noexcept
    {
        return _mm256_load_pd (reinterpret_cast<const double*> (a.data() + i));
    }

    template <typename Array>
    __attribute__ ((target ("avx2"), always_inline)) inline __m256i fourIntegersAt (const Array& a, int i) noexcept
    {
        return _mm256_load_si256 (reinterpret_cast<const __m256i*> (a.data() + i));
    }
}

namespace
{
    // A bank group's four filters and their inputs; with Whole, lanes i..i + 3 read straight
    // from the arrays, else as fourLanes reads a short group.
    struct GroupOfFour
    {
        WaveSegmentFilter* f[4];
        __m256i wantMirrored, pointers;
        __m256d step, phaseIn;
        int real = 0xf;
    };

    template <bool Whole>
    __attribute__ ((target ("avx2"), always_inline)) inline GroupOfFour groupOfFour (
        WaveSegmentFilter* const* filters, const double* phases, const double* steps, const bool* mirrored, int i,
        int n) noexcept
    {
        GroupOfFour g;

        if constexpr (Whole)
        {
            for (int k = 0; k < 4; ++k)
                g.f[k] = filters[i + k];

            // bool is one byte holding 0 or 1
            int32_t flags;
            std::memcpy (&flags, mirrored + i, sizeof flags);
            g.wantMirrored = _mm256_cvtepu8_epi64 (_mm_cvtsi32_si128 (flags));
            g.step = _mm256_loadu_pd (steps + i);
            g.phaseIn = _mm256_loadu_pd (phases + i);
            g.pointers = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (filters + i));
        }
        else
        {
            const auto lanes4 = fourLanes (filters, phases, steps, mirrored, i, n);
            g.real = lanes4.real;
            for (int k = 0; k < 4; ++k)
                g.f[k] = lanes4.f[k];
            g.wantMirrored = lanes4.wantMirrored;
            g.step = lanes4.step;
            g.phaseIn = lanes4.phaseIn;
            g.pointers = _mm256_set_epi64x ((int64_t) (intptr_t) g.f[3], (int64_t) (intptr_t) g.f[2],
                                            (int64_t) (intptr_t) g.f[1], (int64_t) (intptr_t) g.f[0]);
        }

        return g;
    }

    // A group's means out and the step's end as the memo of the lanes it took, in the bank's
    // lanes and in their filters, with their clocks; returns the lanes taken.
    __attribute__ ((target ("avx2"), always_inline)) inline int storeMeans (
        int taken, int i, WaveSegmentFilter* const* filters, WaveSegmentFilter* const (&f)[4], const FourShared& c,
        __m256d phase, __m256d integral, __m256d output, __m128 means, double* memoPhase, double* memoIntegral,
        double* memoOutput, float* out) noexcept
    {
        if (taken == 0xf)
        {
            _mm_storeu_ps (out + i, means);
            _mm256_store_pd (memoPhase + i, phase);
            _mm256_store_pd (memoIntegral + i, integral);
            _mm256_store_pd (memoOutput + i, output);
            storeFourTurned (&f[0]->lastClock, &f[1]->lastClock, &f[2]->lastClock, &f[3]->lastClock, c.clocks, phase,
                             integral, output);
            return taken;
        }

        alignas (32) double phaseOut[4], integralOut[4], outputOut[4];
        alignas (16) float meanOut[4];
        _mm256_store_pd (phaseOut, phase);
        _mm256_store_pd (integralOut, integral);
        _mm256_store_pd (outputOut, output);
        _mm_store_ps (meanOut, means);

        for (int l = 0; l < 4; ++l)
        {
            if ((taken & (1 << l)) == 0)
                continue;

            auto& filter = *filters[i + l];
            filter.lastClock = c.clock;
            filter.table.memoPhase = phaseOut[l];
            filter.table.memo = { integralOut[l], outputOut[l] };
            memoPhase[i + l] = phaseOut[l];
            memoIntegral[i + l] = integralOut[l];
            memoOutput[i + l] = outputOut[l];
            out[i + l] = meanOut[l];
        }

        return taken;
    }
}

// A lane of the bank takes exactly what processRestingFours' rest path takes for its
// filter (the same checks, the same operations in the same order), with the fields that
// path reads from the filter's table read from the bank's arrays instead. Whatever a
// lane does not take goes to processMany.
// Whole: lanes i..i + 3 can be read straight from the arrays (i + 4 <= n, or a padded
// last group, whose spare lanes are read but, holding no filter of the bank's, never taken).
// A lane's own path (a step off its piece, a partial store) takes its filter from
// filters[i + l], so that the four pointers never have to be kept in memory by lane.
template <bool Whole, bool InCycle, bool AtOrigin>
__attribute__ ((target ("avx2"), always_inline))
inline int WaveSegmentBank::processFour (const Shared& h, NearLanes& nearLanes, int i, WaveSegmentFilter* const* filters,
                                         const double* phases, const double* steps, const bool* mirrored, int n,
                                         float* out) noexcept
{
    const FourShared& c = h.c;
    const auto g = groupOfFour<Whole> (filters, phases, steps, mirrored, i, n);
    WaveSegmentFilter* const (&f)[4] = g.f;
    const __m256i wantMirrored = g.wantMirrored, pointers = g.pointers;
    const __m256d step = g.step, phaseIn = g.phaseIn;
    const int real = g.real;

    const __m256i wantKey = _mm256_add_epi64 (h.wantKeyWave, wantMirrored);
    // Each filter's restKey and lastClock, the first and last of its leading four fields.
    const __m256d ra = _mm256_loadu_pd (reinterpret_cast<const double*> (&f[0]->restKey));
    const __m256d rb = _mm256_loadu_pd (reinterpret_cast<const double*> (&f[1]->restKey));
    const __m256d rc = _mm256_loadu_pd (reinterpret_cast<const double*> (&f[2]->restKey));
    const __m256d rd = _mm256_loadu_pd (reinterpret_cast<const double*> (&f[3]->restKey));
    const __m256i filterKey = _mm256_castpd_si256 (_mm256_permute2f128_pd (_mm256_unpacklo_pd (ra, rb),
                                                                           _mm256_unpacklo_pd (rc, rd), 0x20));
    const __m256i filterClock = _mm256_castpd_si256 (_mm256_permute2f128_pd (_mm256_unpackhi_pd (ra, rb),
                                                                             _mm256_unpackhi_pd (rc, rd), 0x31));

    // Still the filter the lane caches, untouched since the bank's last step, and at rest
    // the sample before for this wave and direction.
    __m256i held = _mm256_cmpeq_epi64 (fourIntegersAt (owner, i), pointers);
    held = _mm256_and_si256 (held, _mm256_cmpeq_epi64 (fourIntegersAt (key, i), filterKey));
    held = _mm256_and_si256 (held, _mm256_cmpeq_epi64 (filterKey, wantKey));
    held = _mm256_and_si256 (held, _mm256_cmpeq_epi64 (filterClock, h.previousClock));

    // The tracking had arrived at this step's rate and the shape at the lane's last step (the
    // same step gives the same rate while the sample rate and cutoff stay), and a filter the
    // lane holds has not moved since. The step is kept for the next sample's check: a lane
    // not taken now either takes up its filter afresh or lets it go.
    const __m256d d = _mm256_add_pd (step, c.phaseChange);
    const __m256d tracked = _mm256_cmp_pd (step, fourAt (trackedStep, i), _CMP_EQ_OQ);
    _mm256_store_pd (trackedStep.data() + i, step);
    const __m256d stepped = _mm256_and_pd (tracked, _mm256_cmp_pd (_mm256_and_pd (d, c.magnitude), _mm256_set1_pd (1.0e-9),
                                                                   _CMP_GE_OQ));
    FourSteps s;
    s.origin = fourAt (origin, i);
    s.totalArea = fourAt (totalArea, i);
    s.tableRate = fourAt (tableRate, i);
    s.memoIntegral = fourAt (memoIntegral, i);
    s.memoOutput = fourAt (memoOutput, i);
    const __m256d reused = stepEnds<InCycle, AtOrigin> (c, phaseIn, d, fourAt (memoPhase, i), s);

    int taken = real & _mm256_movemask_pd (_mm256_and_pd (_mm256_castsi256_pd (held), _mm256_and_pd (stepped, reused)));

    if (taken == 0)
        return 0;

    // On the kept piece, or on the piece after it where the lane keeps that one too: from
    // restStart up to nextUpper, as restStart <= restUpper <= nextUpper where the stretch
    // after restUpper is not empty. Inside it, the lanes from restUpper on are on the next.
    const __m256d kept = _mm256_and_pd (_mm256_cmp_pd (fourAt (restStart, i), s.position, _CMP_LE_OQ),
                                        _mm256_cmp_pd (s.position, fourAt (nextUpper, i), _CMP_LT_OQ));
    const int moved = taken & ~_mm256_movemask_pd (kept);

    if (moved != 0)
    {
        // A step that left its piece: the next one, where it is flat too.
        alignas (32) double positions[4];
        _mm256_store_pd (positions, s.position);

        for (int l = 0; l < 4; ++l)
        {
            if ((moved & (1 << l)) == 0)
                continue;

            if (filters[i + l]->table.keepFlatPieceAt (positions[l]) == nullptr)
            {
                taken &= ~(1 << l);
                continue;
            }

            keepPiece (i + l, filters[i + l]->table);
        }

        if (taken == 0)
            return 0;
    }

    // Worked out once, after any piece kept above: a mask with a single source stays a
    // compare's (a select between two would be turned into a sign test per group).
    const __m256d next = _mm256_cmp_pd (fourAt (restUpper, i), s.position, _CMP_LE_OQ);

    FourPieces p;
    p.start = _mm256_blendv_pd (fourAt (restStart, i), fourAt (nextStart, i), next);
    p.length = _mm256_blendv_pd (fourAt (restLength, i), fourAt (nextLength, i), next);
    p.areaBefore = _mm256_blendv_pd (fourAt (restAreaBefore, i), fourAt (nextAreaBefore, i), next);
    p.level = _mm256_blendv_pd (fourAt (restLevel, i), fourAt (nextLevel, i), next);

    // timesFour, with the lane's 40 r kept
    const __m256d offset = _mm256_sub_pd (s.position, p.start);
    __m256d time = _mm256_blendv_pd (offset, p.length, _mm256_cmp_pd (p.length, offset, _CMP_LT_OQ));
    time = _mm256_blendv_pd (time, c.zero, _mm256_cmp_pd (offset, c.zero, _CMP_LT_OQ));
    const int near = taken & ~_mm256_movemask_pd (_mm256_cmp_pd (time, fourAt (saturatedTime, i), _CMP_GT_OQ));

    // resultsFour at E_0 = 1, with the kept pieces' forms: the area's zero already added to
    // areaBefore, and the value at E_0 = 1 worked out when the piece was kept.
    const __m256d area = _mm256_add_pd (p.areaBefore, _mm256_mul_pd (p.level, time));
    const __m256d integral = AtOrigin ? area
                                      : _mm256_blendv_pd (area, _mm256_sub_pd (area, s.totalArea),
                                                          _mm256_cmp_pd (s.unwrapped, c.zero, _CMP_LT_OQ));
    const __m256d output = _mm256_blendv_pd (fourAt (restFar, i), fourAt (nextFar, i), next);
    const __m256d shapeArea = _mm256_sub_pd (_mm256_sub_pd (integral, s.memoIntegral), _mm256_mul_pd (s.k, s.totalArea));
    const __m128 means = _mm256_cvtpd_ps (_mm256_div_pd (_mm256_sub_pd (shapeArea, _mm256_mul_pd (s.tableRate,
                                                                                                   _mm256_sub_pd (output, s.memoOutput))),
                                                         s.d));

    if (near != 0)
    {
        nearLanes.mask |= (uint64_t) near << i;
        _mm256_store_pd (nearLanes.tau.data() + i, _mm256_div_pd (time, s.tableRate));
        _mm256_store_pd (nearLanes.startValue.data() + i,
                         _mm256_blendv_pd (fourAt (restStartValue, i), fourAt (nextStartValue, i), next));
        _mm256_store_pd (nearLanes.level.data() + i, p.level);
        _mm256_store_pd (nearLanes.shapeArea.data() + i, shapeArea);
        _mm256_store_pd (nearLanes.tableRate.data() + i, s.tableRate);
        _mm256_store_pd (nearLanes.memoOutput.data() + i, s.memoOutput);
        _mm256_store_pd (nearLanes.d.data() + i, s.d);
    }

    return storeMeans (taken, i, filters, f, c, s.phase, integral, output, means, memoPhase.data(), memoIntegral.data(),
                       memoOutput.data(), out);
}

// A line lane of the bank takes exactly what processLineFours takes for its filter (the
// same operations in the same order), with the table's fields read from the bank's arrays.
// The filter's lineKey stands for the checks of its table, tracking and crossfade, which
// only process() and reset() move (and clear it). Without Antialias, the value alone: a
// first reading of the sample (the filter's clock one behind) or a further one (the clock
// the same) take the same operations, and neither moves the memo. At a Further reading,
// every lane the bank holds was stepped at this clock by its first: only such lanes are
// taken, and their clocks are left as they are.
template <bool Whole, bool Antialias, bool Further, bool InCycle, bool AtOrigin>
__attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off"), always_inline))
inline int WaveSegmentBank::processLineFour (const Shared& h, int i, WaveSegmentFilter* const* filters,
                                             const double* phases, const double* steps, const bool* mirrored, int n,
                                             float* out) noexcept
{
    static_assert (! (Antialias && Further));
    const FourShared& c = h.c;
    const auto g = groupOfFour<Whole> (filters, phases, steps, mirrored, i, n);
    WaveSegmentFilter* const (&f)[4] = g.f;
    const __m256i wantMirrored = g.wantMirrored, pointers = g.pointers;
    const __m256d step = g.step, phaseIn = g.phaseIn;
    const int real = g.real;

    const __m256i wantKey = _mm256_sub_epi64 (h.wantKeyWave, wantMirrored);
    const __m256i filterKey = _mm256_set_epi64x (f[3]->lineKey, f[2]->lineKey, f[1]->lineKey, f[0]->lineKey);
    const __m256i filterClock = _mm256_set_epi64x (f[3]->lastClock, f[2]->lastClock, f[1]->lastClock, f[0]->lastClock);

    // Still the filter the lane keeps, on a table the bank has seen, for this wave and
    // direction; with the mean, stepped last the sample before (by the bank: its memo is
    // the lane's); for the value alone, the sample before or this one.
    __m256i held = _mm256_cmpeq_epi64 (fourIntegersAt (owner, i), pointers);
    held = _mm256_and_si256 (held, _mm256_cmpeq_epi64 (fourIntegersAt (key, i), filterKey));
    held = _mm256_and_si256 (held, _mm256_cmpeq_epi64 (filterKey, wantKey));
    __m256i clocked = _mm256_cmpeq_epi64 (filterClock, Further ? _mm256_castpd_si256 (c.clocks) : h.previousClock);
    if constexpr (! Antialias && ! Further)
        clocked = _mm256_or_si256 (clocked, _mm256_cmpeq_epi64 (filterClock, _mm256_castpd_si256 (c.clocks)));
    held = _mm256_and_si256 (held, clocked);

    // The tracking arrived at this step's rate (the lane's kept step) and the shape; the
    // step is kept for the next reading's check, as processFour keeps it.
    const __m256d tracked = _mm256_cmp_pd (step, fourAt (trackedStep, i), _CMP_EQ_OQ);
    _mm256_store_pd (trackedStep.data() + i, step);
    __m256d ready = _mm256_and_pd (_mm256_castsi256_pd (held), tracked);

    FourSteps s;
    s.origin = fourAt (origin, i);
    s.totalArea = fourAt (totalArea, i);
    const __m256d rate = fourAt (tableRate, i);

    if constexpr (Antialias)
    {
        // The step's ends; its start must be the last step's end.
        const __m256d d = _mm256_add_pd (step, c.phaseChange);
        const __m256d reused = stepEnds<InCycle, AtOrigin> (c, phaseIn, d, fourAt (memoPhase, i), s);
        ready = _mm256_and_pd (ready, _mm256_and_pd (reused, _mm256_cmp_pd (_mm256_and_pd (d, c.magnitude),
                                                                             _mm256_set1_pd (1.0e-9), _CMP_GE_OQ)));
    }
    else
    {
        // The value at the phase as it comes.
        s.unwrapped = AtOrigin ? phaseIn : _mm256_sub_pd (phaseIn, s.origin);
        s.position = InCycle && AtOrigin ? phaseIn : wrapUnitFour (s.unwrapped);
    }

    int taken = real & _mm256_movemask_pd (ready);

    if (taken == 0)
        return 0;

    const __m256d start = fourAt (restStart, i), length = fourAt (restLength, i);

    // std::clamp (position - start, 0, length), and tau
    const __m256d offset = _mm256_sub_pd (s.position, start);
    __m256d time = _mm256_blendv_pd (offset, length, _mm256_cmp_pd (length, offset, _CMP_LT_OQ));
    time = _mm256_blendv_pd (time, c.zero, _mm256_cmp_pd (offset, c.zero, _CMP_LT_OQ));
    const __m256d tau = _mm256_div_pd (time, rate);
    // A NaN goes the general way, which gives it its own NaN.
    taken &= _mm256_movemask_pd (_mm256_cmp_pd (tau, tau, _CMP_ORD_Q));

    if (taken == 0)
        return 0;

    // E_0: 1 above 40, the decay from 2 to 40 (worked out only where a lane is there);
    // below 2 the series of one lane.
    const __m256d saturated = _mm256_cmp_pd (tau, _mm256_set1_pd (expm1SaturatesAbove), _CMP_GT_OQ);
    const __m256d series2 = _mm256_cmp_pd (tau, _mm256_set1_pd (2.0), _CMP_GE_OQ);
    const int decaying = taken & _mm256_movemask_pd (_mm256_andnot_pd (saturated, series2));
    __m256d e0 = decaying != 0 ? _mm256_blendv_pd (waveSegmentDecay::decaysOf (tau), c.one, saturated) : c.one;
    __m256d e1 = _mm256_sub_pd (tau, e0);
    const int series = taken & ~_mm256_movemask_pd (series2);

    if (series != 0)
        lineSeriesFour (series, tau, e0, e1);

    // respond<1, false>: c0 r^0 E_0 + c1 r^1 E_1 from +0, and the start value's decay
    const __m256d c0 = fourAt (restLevel, i);
    const __m256d decay = _mm256_sub_pd (c.one, e0);
    const __m256d particular = _mm256_add_pd (_mm256_add_pd (c.zero, _mm256_mul_pd (c0, e0)),
                                              _mm256_mul_pd (fourAt (restSlopeRate, i), e1));
    const __m256d output = _mm256_add_pd (_mm256_mul_pd (fourAt (restStartValue, i), decay), particular);

    if constexpr (! Antialias)
    {
        const __m128 values4 = _mm256_cvtpd_ps (output);

        if (taken == 0xf)
        {
            _mm_storeu_ps (out + i, values4);
            if constexpr (! Further)
                for (int l = 0; l < 4; ++l)
                    f[l]->lastClock = c.clock;
            return taken;
        }

        alignas (16) float values[4];
        _mm_store_ps (values, values4);

        for (int l = 0; l < 4; ++l)
        {
            if ((taken & (1 << l)) == 0)
                continue;

            if constexpr (! Further)
                filters[i + l]->lastClock = c.clock;
            out[i + l] = values[l];
        }

        return taken;
    }
    else
    {
        // pieceArea<1, false> from +0 after the piece's areaBefore, then the mean
        const __m256d slope = fourAt (restSlope, i);
        const __m256d area = _mm256_add_pd (_mm256_add_pd (c.zero, _mm256_mul_pd (c0, time)),
                                            _mm256_mul_pd (_mm256_mul_pd (slope, _mm256_mul_pd (time, time)), _mm256_set1_pd (0.5)));
        const __m256d whole = _mm256_add_pd (fourAt (restAreaBefore, i), area);
        const __m256d integral = AtOrigin ? whole
                                          : _mm256_blendv_pd (whole, _mm256_sub_pd (whole, s.totalArea),
                                                              _mm256_cmp_pd (s.unwrapped, c.zero, _CMP_LT_OQ));
        const __m256d shapeArea = _mm256_sub_pd (_mm256_sub_pd (integral, fourAt (memoIntegral, i)), _mm256_mul_pd (s.k, s.totalArea));
        const __m128 means = _mm256_cvtpd_ps (_mm256_div_pd (_mm256_sub_pd (shapeArea, _mm256_mul_pd (rate,
                                                                                                       _mm256_sub_pd (output, fourAt (memoOutput, i)))),
                                                             s.d));

        return storeMeans (taken, i, filters, f, c, s.phase, integral, output, means, memoPhase.data(),
                           memoIntegral.data(), memoOutput.data(), out);
    }
}

// Every group of line lanes; returns the lanes of the run left for the general way.
template <bool Antialias, bool Further, bool InCycle, bool AtOrigin>
__attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off")))
uint64_t WaveSegmentBank::processLineGroups (const Shared& h, WaveSegmentFilter* const* filters, const double* phases,
                                             const double* steps, const bool* mirrored, int n, float* out,
                                             bool padded) noexcept
{
    uint64_t left = 0;
    int first = 0;
    const int whole = padded ? (n + 3) & ~3 : n & ~3; // n >= 0

    for (; first < whole; first += 4)
    {
        const int taken = processLineFour<true, Antialias, Further, InCycle, AtOrigin> (h, first, filters, phases, steps, mirrored, n, out);

        if (taken != 0xf)
            left |= (uint64_t) (0xf & ~taken) << first;
    }

    if (first < n)
    {
        const int real = (1 << (n - first)) - 1;
        left |= (uint64_t) (real & ~processLineFour<false, Antialias, Further, InCycle, AtOrigin> (h, first, filters, phases, steps,
                                                                                          mirrored, n, out))
                << first;
    }

    if (n < lanes)
        left &= (uint64_t (1) << n) - 1;

    return left;
}
#endif

#if VANTREL_X86_DISPATCH
namespace
{
    const bool wideDecays = restingFours && waveSegmentDecay::fourAvailable();

    // The lanes `at` of one of the near lanes' arrays.
    template <typename Array>
    __attribute__ ((target ("avx2"), always_inline)) inline __m256d gather (const Array& a, __m256i at) noexcept
    {
        return _mm256_i64gather_pd (a.data(), at, 8);
    }
}

// The near lanes of a sample, four at a time, each with the operations of the one-lane
// loop in processWide; the exponentials inline, with contraction off, so that nothing
// else fuses. A short last group repeats its first lane in the spare places and writes
// only its own.
__attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off")))
void WaveSegmentBank::finishNearLanes (const NearLanes& near, WaveSegmentFilter* const* filters, float* out) noexcept
{
    for (uint64_t bits = near.mask; bits != 0;)
    {
        alignas (32) int64_t lane[4];
        int count = 0;

        for (; count < 4 && bits != 0; bits &= bits - 1)
            lane[count++] = __builtin_ctzll (bits);

        for (int q = count; q < 4; ++q)
            lane[q] = lane[0];

        const __m256i at = _mm256_load_si256 (reinterpret_cast<const __m256i*> (lane));
        const __m256d taus = gather (near.tau, at);
        __m256d e0s = waveSegmentDecay::decaysOf (taus);

        // The series below t / r = 2 (and a NaN) as the one-lane loop takes them.
        const int series = 0xf & ~_mm256_movemask_pd (_mm256_and_pd (_mm256_cmp_pd (taus, _mm256_set1_pd (2.0), _CMP_GE_OQ),
                                                                   _mm256_cmp_pd (taus, _mm256_set1_pd (expm1SaturatesAbove),
                                                                                  _CMP_LE_OQ)));
        if (series != 0)
        {
            alignas (32) double tau[4], e0[4];
            _mm256_store_pd (tau, taus);
            _mm256_store_pd (e0, e0s);

            for (int q = 0; q < 4; ++q)
            {
                if ((series >> q) & 1)
                {
                    std::array<double, maxDegree + 1> e {};
                    exponentialIntegrals<0> (tau[q], e, DirectTerms {});
                    e0[q] = e[0];
                }
            }

            e0s = _mm256_load_pd (e0);
        }

        const __m256d output = _mm256_add_pd (_mm256_mul_pd (gather (near.startValue, at), _mm256_sub_pd (_mm256_set1_pd (1.0), e0s)),
                                              _mm256_add_pd (_mm256_setzero_pd(), _mm256_mul_pd (gather (near.level, at), e0s)));
        const __m256d mean = _mm256_div_pd (_mm256_sub_pd (gather (near.shapeArea, at),
                                                           _mm256_mul_pd (gather (near.tableRate, at),
                                                                          _mm256_sub_pd (output, gather (near.memoOutput, at)))),
                                            gather (near.d, at));
        alignas (32) double outputs[4];
        alignas (16) float means[4];
        _mm256_store_pd (outputs, output);
        _mm_store_ps (means, _mm256_cvtpd_ps (mean));

        for (int q = 0; q < count; ++q)
        {
            const auto l = (size_t) lane[q];
            filters[l]->table.memo.output = outputs[q];
            memoOutput[l] = outputs[q];
            out[l] = means[q];
        }
    }
}

// Every group of lanes; returns the lanes of the run left for the general way.
template <bool InCycle, bool AtOrigin>
__attribute__ ((target ("avx2")))
uint64_t WaveSegmentBank::processGroups (const Shared& h, NearLanes& near, WaveSegmentFilter* const* filters,
                                         const double* phases, const double* steps, const bool* mirrored, int n,
                                         float* out, bool padded) noexcept
{
    uint64_t left = 0;
    int first = 0;

    // Padded, the last group runs as a whole one: its spare lanes hold no filter of the
    // bank's (never taken), and are left out of the general way.
    const int whole = padded ? (n + 3) & ~3 : n & ~3; // n >= 0

    for (; first < whole; first += 4)
    {
        const int taken = processFour<true, InCycle, AtOrigin> (h, near, first, filters, phases, steps, mirrored, n, out);

        if (taken != 0xf)
            left |= (uint64_t) (0xf & ~taken) << first;
    }

    if (first < n)
    {
        const int real = (1 << (n - first)) - 1;
        left |= (uint64_t) (real & ~processFour<false, InCycle, AtOrigin> (h, near, first, filters, phases, steps, mirrored, n, out))
                << first;
    }

    if (n < lanes)
        left &= (uint64_t (1) << n) - 1;

    return left;
}

namespace
{
    // The filters of `left` (bit i for filters[i], i below the bank's lanes) the general way,
    // their outputs into out; then keep (i) for each of them, in order.
    template <typename Keep>
    void processLeftLanes (uint64_t left, WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                           const bool* mirrored, const WaveSegmentFilter::Sample& sample, float* out, Keep&& keep) noexcept
    {
        constexpr auto lanes = (size_t) WaveSegmentBank::lanes;
        std::array<WaveSegmentFilter*, lanes> restFilters;
        std::array<double, lanes> restPhases, restSteps;
        std::array<bool, lanes> restMirrored;
        std::array<int, lanes> restIndex;
        std::array<float, lanes> restOut;
        int rest = 0;

        for (uint64_t bits = left; bits != 0; bits &= bits - 1)
        {
            const int i = __builtin_ctzll (bits);
            const auto q = (size_t) rest++;
            restFilters[q] = filters[i];
            restPhases[q] = phases[i];
            restSteps[q] = steps[i];
            restMirrored[q] = mirrored[i];
            restIndex[q] = i;
        }

        WaveSegmentFilter::processMany (restFilters.data(), restPhases.data(), restSteps.data(), restMirrored.data(),
                                        rest, sample, restOut.data());

        for (int q = 0; q < rest; ++q)
        {
            const int i = restIndex[(size_t) q];
            out[i] = restOut[(size_t) q];
            keep (i);
        }
    }
}

__attribute__ ((target ("avx2")))
void WaveSegmentBank::processWide (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                                   const bool* mirrored, int n, const WaveSegmentFilter::Sample& sample,
                                   float* out, bool padded) noexcept
{
    const int64_t now = sample.clock;

    if (! WaveSegmentTable::mayHaveFlatPiece (sample.wave, sample.shape))
    {
        // No flat piece to rest on: no lane can be taken, and no filter comes to rest the
        // general way to be taken up after it (only the four-at-a-time path sets a rest
        // key, and only on a flat piece), so every lane is let go at once.
        for (int i = 0; i < reach; ++i)
            owner[(size_t) i] = nullptr;

        reach = 0;
        lastClock = now;
        WaveSegmentFilter::processMany (filters, phases, steps, mirrored, n, sample, out);
        return;
    }

    {
        Shared h;
        h.c = fourSharedOf (sample, now);
        const auto& c = h.c;
        h.wantKeyWave = _mm256_set1_epi64x (((int64_t) sample.wave + 1) * 2);
        h.previousClock = _mm256_set1_epi64x (now - 1);

        NearLanes near;

        if (lastClock != now - 1)
            owner.fill (nullptr);

        // A lane's kept step stands for its rate and shape only while these stay.
        if (! (sample.sampleRate == trackedFor[0] && sample.cutoffHz == trackedFor[1]
               && _mm256_cvtsd_f64 (c.targetShape) == trackedFor[2]))
        {
            trackedStep.fill (std::numeric_limits<double>::quiet_NaN());
            trackedFor = { sample.sampleRate, sample.cutoffHz, _mm256_cvtsd_f64 (c.targetShape) };
        }

        // Lanes past the run: let go, as their filters may move in other ways, and before
        // the groups, so that a padded group never takes (nor writes) its spare lanes.
        for (int i = n; i < reach; ++i)
            owner[(size_t) i] = nullptr;

        reach = n;
        lastClock = now;
        const uint64_t run = n < lanes ? (uint64_t (1) << n) - 1 : ~uint64_t (0);
        uint64_t left = ! sample.phasesInCycle
                            ? processGroups<false, false> (h, near, filters, phases, steps, mirrored, n, out, padded)
                        : (offOrigin & run) == 0
                            ? processGroups<true, true> (h, near, filters, phases, steps, mirrored, n, out, padded)
                            : processGroups<true, false> (h, near, filters, phases, steps, mirrored, n, out, padded);

        // The near lanes' own E_0, value and mean: evaluateFour's operations for one lane,
        // four lanes at a time where the decays can be taken so.
        uint64_t nearBits = near.mask;

        if (wideDecays)
        {
            finishNearLanes (near, filters, out);
            nearBits = 0;
        }

        for (; nearBits != 0; nearBits &= nearBits - 1)
        {
            const auto l = (size_t) __builtin_ctzll (nearBits);
            std::array<double, maxDegree + 1> e {};
            exponentialIntegrals<0> (near.tau[l], e, DirectTerms {});
            const double e0 = e[0];
            const double output = near.startValue[l] * (1.0 - e0) + (0.0 + near.level[l] * e0);
            const double mean = (near.shapeArea[l] - near.tableRate[l] * (output - near.memoOutput[l])) / near.d[l];
            filters[l]->table.memo.output = output;
            memoOutput[l] = output;
            out[l] = (float) mean;
        }

        if (left == 0)
            return;

        if (left == run)
        {
            // Every lane: straight from the caller's arrays, in the same order.
            WaveSegmentFilter::processMany (filters, phases, steps, mirrored, n, sample, out);

            for (int i = 0; i < n; ++i)
            {
                const auto& f = *filters[i];

                if (f.restKey != 0 && f.lastClock == now)
                    adopt (i, f, steps[i]);
                else
                    owner[(size_t) i] = nullptr;
            }

            return;
        }

        // The rest the general way, then cached where they came to rest.
        processLeftLanes (left, filters, phases, steps, mirrored, sample, out, [&] (int i)
        {
            const auto& f = *filters[i];

            if (f.restKey != 0 && f.lastClock == now)
                adopt (i, f, steps[i]);
            else
                owner[(size_t) i] = nullptr;
        });
    }
}

namespace
{
    // Whether a filter the general way has just taken at `clock` rests on a table of one
    // line piece for this wave and direction, with its tracking arrived at the rate of
    // `step` and the shape, and no crossfade: processLineFours' checks of a first reading
    // that do not depend on the phase.
    bool restsOnLine (const WaveSegmentFilter& f, double step, bool mirrored, const WaveSegmentFilter::Sample& sample,
                      int64_t clock) noexcept
    {
        const auto& t = f.table;
        const double rate = waveSegmentRate (step, sample.sampleRate, sample.cutoffHz);
        const double shape = sample.shape > 0.0 ? std::min (sample.shape, 1.0) : 0.0;

        return f.lastClock == clock && t.isBuilt() && t.wave == sample.wave && t.mirrored == mirrored && t.count == 1
               && t.segments[0].degree == 1 && t.segments[0].omega == 0.0 && ! (f.previousWeight > 0.0)
               && rate > minimumRate && f.trackedRate == rate && f.trackedShape == shape && t.shape == f.trackedShape
               && std::abs (t.rate - f.trackedRate) <= 1.0e-6 * std::abs (f.trackedRate) && t.rate > minimumRate;
    }
}

__attribute__ ((target ("avx2")))
void WaveSegmentBank::processLinesWide (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                                        const bool* mirrored, int n, const WaveSegmentFilter::Sample& sample,
                                        float* out, bool padded) noexcept
{
    const int64_t now = sample.clock;

    Shared h;
    h.c = fourSharedOf (sample, now);
    const auto& c = h.c;
    h.wantKeyWave = _mm256_set1_epi64x (-((int64_t) sample.wave + 1) * 2);
    h.previousClock = _mm256_set1_epi64x (now - 1);

    // The lanes were stepped at the bank's last clock: the sample before, or for the value
    // alone this one too (a further reading).
    const bool further = lastClock == now && ! sample.antialias;
    if (! (lastClock == now - 1 || further))
        owner.fill (nullptr);

    if (! (sample.sampleRate == trackedFor[0] && sample.cutoffHz == trackedFor[1]
           && _mm256_cvtsd_f64 (c.targetShape) == trackedFor[2]))
    {
        trackedStep.fill (std::numeric_limits<double>::quiet_NaN());
        trackedFor = { sample.sampleRate, sample.cutoffHz, _mm256_cvtsd_f64 (c.targetShape) };
    }

    for (int i = n; i < reach; ++i)
        owner[(size_t) i] = nullptr;

    reach = n;
    lastClock = now;
    const uint64_t run = n < lanes ? (uint64_t (1) << n) - 1 : ~uint64_t (0);
    const bool atOrigin = (offOrigin & run) == 0;
    uint64_t left = 0;

    if (sample.antialias)
        left = ! sample.phasesInCycle ? processLineGroups<true, false, false, false> (h, filters, phases, steps, mirrored, n, out, padded)
             : atOrigin              ? processLineGroups<true, false, true, true> (h, filters, phases, steps, mirrored, n, out, padded)
                                     : processLineGroups<true, false, true, false> (h, filters, phases, steps, mirrored, n, out, padded);
    else if (further)
        left = ! sample.phasesInCycle ? processLineGroups<false, true, false, false> (h, filters, phases, steps, mirrored, n, out, padded)
             : atOrigin              ? processLineGroups<false, true, true, true> (h, filters, phases, steps, mirrored, n, out, padded)
                                     : processLineGroups<false, true, true, false> (h, filters, phases, steps, mirrored, n, out, padded);
    else
        left = ! sample.phasesInCycle ? processLineGroups<false, false, false, false> (h, filters, phases, steps, mirrored, n, out, padded)
             : atOrigin              ? processLineGroups<false, false, true, true> (h, filters, phases, steps, mirrored, n, out, padded)
                                     : processLineGroups<false, false, true, false> (h, filters, phases, steps, mirrored, n, out, padded);

    if (left == 0)
        return;

    // The rest the general way, then kept where they rest on their line.
    processLeftLanes (left, filters, phases, steps, mirrored, sample, out, [&] (int i)
    {
        auto& f = *filters[i];

        if (restsOnLine (f, steps[i], mirrored[i], sample, now))
            adoptLine (i, f, steps[i]);
        else
            owner[(size_t) i] = nullptr;
    });
}
#endif
