#include "engine/oscillator/WaveSegmentKernels.h"

// The filters' four-lane drivers on AVX2: each lane takes processGroup's operations in
// the same order, so the same bits.

#if VANTREL_X86_DISPATCH
const WaveSegment* WaveSegmentTable::keepFlatPieceAt (double position) noexcept
{
    const auto index = findSegment (position);
    const auto& found = segments[(size_t) index];
    if (found.degree != 0 || ! (found.omega == 0.0))
        return nullptr;

    keepRestPiece (*this, index);
    return &found;
}


// Each lane takes the operations of processGroup's stages for a flat piece, in the same
// order. A lane that is not at rest, misses the memo, or lands on another kind of piece
// is left untouched for the general path.
//
// A group whose filters all rested on flat pieces the sample before (restKey) and whose
// steps end on those same pieces reads only their first 128 bytes: the piece comes
// from the table's rest fields instead of a search of its pieces, and the checks that
// cannot have changed since are not made again. Any other group takes every check and
// the search, and refreshes the rest fields of the filters it takes.
__attribute__ ((target ("avx2")))
uint64_t WaveSegmentFilter::processRestingFours (WaveSegmentFilter* const* filters, const double* phases,
                                                 const double* steps, const bool* mirrored, int n,
                                                 const Sample& sample, float* out) noexcept
{
    const int64_t clock = sample.clock;

    if (sample.wave < 0 || sample.wave == waveShapeNoise || ! sample.antialias
        || ! (sample.cutoffHz > 0.0) || ! (sample.sampleRate > 0.0)
        || clock <= std::numeric_limits<int64_t>::min() + 1)
        return 0;

    const FourShared c = fourSharedOf (sample, clock);

    const __m256i low32 = _mm256_set1_epi64x (0xffffffffLL);
    const __m256i low8 = _mm256_set1_epi64x (0xffLL);
    const __m256i wantWave = _mm256_set1_epi64x ((int64_t) (uint32_t) sample.wave);
    const __m256i wantKeyWave = _mm256_set1_epi64x (((int64_t) sample.wave + 1) * 2);
    const __m256i previousClock = _mm256_set1_epi64x (clock - 1);

    uint64_t taken = 0;

    for (int i = 0; i < n; i += 4)
    {
        const auto lanes4 = fourLanes (filters, phases, steps, mirrored, i, n);
        const int real = lanes4.real;
        WaveSegmentFilter* const* const f = lanes4.f;
        const __m256i wantMirrored = lanes4.wantMirrored;
        const __m256d step = lanes4.step;
        const __m256d phaseIn = lanes4.phaseIn;

        const WaveSegmentTable* const t[4] = { &f[0]->table, &f[1]->table, &f[2]->table, &f[3]->table };
        const __m256i wantKey = _mm256_add_epi64 (wantKeyWave, wantMirrored);

        const auto tracking = transposeFour (&f[0]->restKey, &f[1]->restKey, &f[2]->restKey, &f[3]->restKey);
        const __m256d trackedRate = tracking.field[1];
        const __m256d trackedShape = tracking.field[2];
        const __m256i clocked = _mm256_cmpeq_epi64 (_mm256_castpd_si256 (tracking.field[3]), previousClock);

        // waveSegmentRate, and the step.
        const __m256d rate = _mm256_div_pd (_mm256_mul_pd (_mm256_and_pd (step, c.magnitude), c.sampleRate), c.rateDenominator);
        const __m256d d = _mm256_add_pd (step, c.phaseChange);
        const __m256d tracked = _mm256_and_pd (_mm256_cmp_pd (trackedRate, rate, _CMP_EQ_OQ),
                                               _mm256_cmp_pd (trackedShape, c.targetShape, _CMP_EQ_OQ));
        const __m256d stepped = _mm256_and_pd (tracked, _mm256_cmp_pd (_mm256_and_pd (d, c.magnitude), _mm256_set1_pd (1.0e-9),
                                                                       _CMP_GE_OQ));

        const auto memo = transposeFour (&t[0]->memoPhase, &t[1]->memoPhase, &t[2]->memoPhase, &t[3]->memoPhase);
        const auto place = transposeFour (&t[0]->restUpper, &t[1]->restUpper, &t[2]->restUpper, &t[3]->restUpper);

        FourSteps s;
        s.origin = place.field[1];
        s.totalArea = place.field[3];
        s.tableRate = memo.field[3];
        s.memoIntegral = memo.field[1];
        s.memoOutput = memo.field[2];
        const __m256d reused = stepEnds (c, phaseIn, d, memo.field[0], s);

        const __m256i resting = _mm256_and_si256 (_mm256_cmpeq_epi64 (_mm256_castpd_si256 (tracking.field[0]), wantKey), clocked);

        if ((_mm256_movemask_pd (_mm256_castsi256_pd (resting)) & _mm256_movemask_pd (_mm256_and_pd (stepped, reused)) & real)
            == real)
        {
            // At rest the sample before, and nothing has moved since: the piece is the
            // one kept, or for a step that left it, the one the search finds.
            int lanes = real;
            const void* piece[4] = { &t[0]->restStart, &t[1]->restStart, &t[2]->restStart, &t[3]->restStart };
            auto bounds = transposeFour (piece[0], piece[1], piece[2], piece[3]);
            __m256d level = place.field[2];
            const __m256d within = _mm256_and_pd (_mm256_cmp_pd (bounds.field[0], s.position, _CMP_LE_OQ),
                                                  _mm256_cmp_pd (s.position, place.field[0], _CMP_LT_OQ));
            const int moved = real & ~_mm256_movemask_pd (within);

            if (moved != 0)
            {
                alignas (32) double positions[4];
                _mm256_store_pd (positions, s.position);

                for (int l = 0; l < 4; ++l)
                {
                    if ((moved & (1 << l)) == 0)
                        continue;

                    // A lane off a flat piece goes the general way.
                    const auto* found = f[l]->table.keepFlatPieceAt (positions[l]);
                    if (found == nullptr)
                    {
                        lanes &= ~(1 << l);
                        continue;
                    }

                    piece[l] = found;
                }

                if (lanes == 0)
                    continue;

                // The pieces' own fields: the copies just made are not read back at once.
                bounds = transposeFour (piece[0], piece[1], piece[2], piece[3]);
                level = transposeFour (static_cast<const char*> (piece[0]) + 32, static_cast<const char*> (piece[1]) + 32,
                                       static_cast<const char*> (piece[2]) + 32, static_cast<const char*> (piece[3]) + 32).field[2];
            }

            FourPieces p;
            p.start = bounds.field[0];
            p.length = bounds.field[1];
            p.startValue = bounds.field[2];
            p.areaBefore = bounds.field[3];
            p.level = level;
            finishFour (c, s, p, lanes, f, out + i);
            taken |= (uint64_t) lanes << i;
            continue;
        }

        // Every check.
        const auto header = transposeFour (&t[0]->count, &t[1]->count, &t[2]->count, &t[3]->count);
        const __m256i keys = _mm256_castpd_si256 (header.field[2]);
        const __m256i count = _mm256_and_si256 (_mm256_castpd_si256 (header.field[0]), low32);
        __m256i keyed = _mm256_cmpeq_epi64 (_mm256_and_si256 (keys, low32), wantWave);
        keyed = _mm256_and_si256 (keyed, _mm256_cmpeq_epi64 (_mm256_and_si256 (_mm256_srli_epi64 (keys, 32), low8), wantMirrored));
        keyed = _mm256_and_si256 (keyed, clocked);
        // count > 0 as a signed int: neither 0 nor with its sign bit set
        keyed = _mm256_andnot_si256 (_mm256_cmpeq_epi64 (count, _mm256_setzero_si256()), keyed);
        keyed = _mm256_andnot_si256 (_mm256_cmpgt_epi64 (count, _mm256_set1_epi64x (0x7fffffffLL)), keyed);

        int lanes = _mm256_movemask_pd (_mm256_castsi256_pd (keyed)) & real;

        if (lanes == 0)
            continue;

        const __m256d previousWeight = fourOf (f[0]->previousWeight, f[1]->previousWeight, f[2]->previousWeight,
                                               f[3]->previousWeight);
        const __m256d tableShape = header.field[1];

        __m256d atRest = _mm256_and_pd (_mm256_cmp_pd (rate, c.smallest, _CMP_GT_OQ), _mm256_cmp_pd (rate, c.infinity, _CMP_LT_OQ));
        atRest = _mm256_and_pd (atRest, stepped);
        atRest = _mm256_and_pd (atRest, _mm256_cmp_pd (previousWeight, c.zero, _CMP_NGT_UQ));
        atRest = _mm256_and_pd (atRest, _mm256_cmp_pd (tableShape, trackedShape, _CMP_EQ_OQ));
        atRest = _mm256_and_pd (atRest, _mm256_cmp_pd (_mm256_and_pd (_mm256_sub_pd (s.tableRate, trackedRate), c.magnitude),
                                                       _mm256_mul_pd (_mm256_set1_pd (1.0e-6), _mm256_and_pd (trackedRate, c.magnitude)),
                                                       _CMP_LE_OQ));
        atRest = _mm256_and_pd (atRest, _mm256_cmp_pd (s.tableRate, c.smallest, _CMP_GT_OQ));
        atRest = _mm256_and_pd (atRest, reused);

        lanes &= _mm256_movemask_pd (atRest);

        if (lanes == 0)
            continue;

        alignas (32) double positions[4];
        _mm256_store_pd (positions, s.position);

        // Each lane's piece; a lane off a flat piece goes the general way.
        int index[4];
        const WaveSegment* piece[4];
        for (int l = 0; l < 4; ++l)
        {
            index[l] = t[l]->findSegment (positions[l]);
            piece[l] = &t[l]->segments[(size_t) index[l]];
        }

        const auto bounds = transposeFour (piece[0], piece[1], piece[2], piece[3]);
        const auto form = transposeFour (&piece[0]->degree, &piece[1]->degree, &piece[2]->degree, &piece[3]->degree);
        const __m256i flat = _mm256_cmpeq_epi64 (_mm256_and_si256 (_mm256_castpd_si256 (form.field[0]), low32),
                                                 _mm256_setzero_si256());
        lanes &= _mm256_movemask_pd (_mm256_and_pd (_mm256_castsi256_pd (flat), _mm256_cmp_pd (form.field[1], c.zero, _CMP_EQ_OQ)));

        if (lanes == 0)
            continue;

        FourPieces p;
        p.start = bounds.field[0];
        p.length = bounds.field[1];
        p.startValue = bounds.field[2];
        p.areaBefore = bounds.field[3];
        p.level = form.field[2];
        finishFour (c, s, p, lanes, f, out + i);
        taken |= (uint64_t) lanes << i;

        // The pieces they rest on, for the samples that follow.
        alignas (32) int64_t keyOut[4];
        _mm256_store_si256 (reinterpret_cast<__m256i*> (keyOut), wantKey);

        for (int l = 0; l < 4; ++l)
        {
            if ((lanes & (1 << l)) == 0)
                continue;

            if (! f[l]->table.ordered)
            {
                f[l]->restKey = 0;
                continue;
            }

            keepRestPiece (f[l]->table, index[l]);
            f[l]->restKey = keyOut[l];
        }
    }

    return taken;
}


// Each lane takes processGroup's operations for a table of one line piece (degree 1, no
// sinusoid), in the same order: E_0 and E_1 from the four-lane decays (the series below
// t / r = 2 one lane at a time, as exponentialIntegrals takes it), the value, and with
// antialiasing the integral and the mean; without it, a further reading of the sample as
// process() takes it too. A lane that is not at rest, misses the memo, or has another
// kind of table is left untouched for the general path.
__attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off")))
uint64_t WaveSegmentFilter::processLineFours (WaveSegmentFilter* const* filters, const double* phases,
                                              const double* steps, const bool* mirrored, int n,
                                              const Sample& sample, float* out) noexcept
{
    const int64_t clock = sample.clock;

    if (sample.wave < 0 || sample.wave == waveShapeNoise || ! (sample.cutoffHz > 0.0) || ! (sample.sampleRate > 0.0)
        || clock <= std::numeric_limits<int64_t>::min() + 1)
        return 0;

    const bool antialias = sample.antialias;
    const FourShared c = fourSharedOf (sample, clock);

    const __m256i low32 = _mm256_set1_epi64x (0xffffffffLL);
    const __m256i low8 = _mm256_set1_epi64x (0xffLL);
    const __m256i wantWave = _mm256_set1_epi64x ((int64_t) (uint32_t) sample.wave);
    const __m256i previousClock = _mm256_set1_epi64x (clock - 1);
    const __m256i clocks = _mm256_set1_epi64x (clock);
    const __m256i lineCount = _mm256_set1_epi64x (1);

    uint64_t taken = 0;

    for (int i = 0; i < n; i += 4)
    {
        const auto lanes4 = fourLanes (filters, phases, steps, mirrored, i, n);
        WaveSegmentFilter* const* const f = lanes4.f;
        const WaveSegmentTable* const t[4] = { &f[0]->table, &f[1]->table, &f[2]->table, &f[3]->table };

        // processGroup's rest: the tracking arrived at this step's rate and the shape, the
        // clock one on, no crossfade, the table built for them and of one line piece. Or,
        // for the value alone, process()'s further reading of a sample: the clock the same,
        // the table read as it stands, whatever it was built for.
        const auto tracking = transposeFour (&f[0]->restKey, &f[1]->restKey, &f[2]->restKey, &f[3]->restKey);
        const __m256d trackedRate = tracking.field[1];
        const __m256d trackedShape = tracking.field[2];
        const __m256i lastClock = _mm256_castpd_si256 (tracking.field[3]);
        const __m256d rate = _mm256_div_pd (_mm256_mul_pd (_mm256_and_pd (lanes4.step, c.magnitude), c.sampleRate),
                                            c.rateDenominator);
        const __m256d usable = _mm256_and_pd (_mm256_cmp_pd (rate, c.smallest, _CMP_GT_OQ), _mm256_cmp_pd (rate, c.infinity, _CMP_LT_OQ));
        __m256d fresh = _mm256_and_pd (usable, _mm256_cmp_pd (trackedRate, rate, _CMP_EQ_OQ));
        fresh = _mm256_and_pd (fresh, _mm256_cmp_pd (trackedShape, c.targetShape, _CMP_EQ_OQ));
        fresh = _mm256_and_pd (fresh, _mm256_castsi256_pd (_mm256_cmpeq_epi64 (lastClock, previousClock)));
        const __m256d again = antialias ? c.zero
                                        : _mm256_and_pd (usable, _mm256_castsi256_pd (_mm256_cmpeq_epi64 (lastClock, clocks)));
        int lanes = lanes4.real & _mm256_movemask_pd (_mm256_or_pd (fresh, again));

        if (lanes == 0)
            continue;

        const auto header = transposeFour (&t[0]->count, &t[1]->count, &t[2]->count, &t[3]->count);
        const __m256i keys = _mm256_castpd_si256 (header.field[2]);
        __m256i keyed = _mm256_cmpeq_epi64 (_mm256_and_si256 (keys, low32), wantWave);
        keyed = _mm256_and_si256 (keyed, _mm256_cmpeq_epi64 (_mm256_and_si256 (_mm256_srli_epi64 (keys, 32), low8),
                                                             lanes4.wantMirrored));

        const auto memo = transposeFour (&t[0]->memoPhase, &t[1]->memoPhase, &t[2]->memoPhase, &t[3]->memoPhase);
        const __m256d tableRate = memo.field[3];
        fresh = _mm256_and_pd (fresh, _mm256_castsi256_pd (keyed));
        fresh = _mm256_and_pd (fresh, _mm256_cmp_pd (header.field[1], trackedShape, _CMP_EQ_OQ));
        fresh = _mm256_and_pd (fresh, _mm256_cmp_pd (_mm256_and_pd (_mm256_sub_pd (tableRate, trackedRate), c.magnitude),
                                                     _mm256_mul_pd (_mm256_set1_pd (1.0e-6), _mm256_and_pd (trackedRate, c.magnitude)),
                                                     _CMP_LE_OQ));
        // Built: a wave of 0 or more (a reset leaves the count as it was).
        const __m256i built = _mm256_cmpeq_epi64 (_mm256_and_si256 (keys, _mm256_set1_epi64x (0x80000000LL)),
                                                  _mm256_setzero_si256());
        const __m256d previousWeight = fourOf (f[0]->previousWeight, f[1]->previousWeight, f[2]->previousWeight,
                                               f[3]->previousWeight);
        __m256d atRest = _mm256_or_pd (fresh, _mm256_and_pd (again, _mm256_castsi256_pd (built)));
        atRest = _mm256_and_pd (atRest, _mm256_castsi256_pd (_mm256_cmpeq_epi64 (_mm256_and_si256 (_mm256_castpd_si256 (header.field[0]),
                                                                                                    low32),
                                                                                   lineCount)));
        atRest = _mm256_and_pd (atRest, _mm256_cmp_pd (previousWeight, c.zero, _CMP_NGT_UQ));
        atRest = _mm256_and_pd (atRest, _mm256_cmp_pd (tableRate, c.smallest, _CMP_GT_OQ));

        const void* first[4] = { &t[0]->segments[0], &t[1]->segments[0], &t[2]->segments[0], &t[3]->segments[0] };
        const auto form = transposeFour (&t[0]->segments[0].degree, &t[1]->segments[0].degree,
                                         &t[2]->segments[0].degree, &t[3]->segments[0].degree);
        const __m256i line = _mm256_cmpeq_epi64 (_mm256_and_si256 (_mm256_castpd_si256 (form.field[0]), low32), lineCount);
        atRest = _mm256_and_pd (atRest, _mm256_and_pd (_mm256_castsi256_pd (line), _mm256_cmp_pd (form.field[1], c.zero, _CMP_EQ_OQ)));

        const auto place = transposeFour (&t[0]->restUpper, &t[1]->restUpper, &t[2]->restUpper, &t[3]->restUpper);
        FourSteps s;
        s.origin = place.field[1];
        s.totalArea = place.field[3];

        if (antialias)
        {
            // The step's ends; its start must be the last step's end.
            const __m256d d = _mm256_add_pd (lanes4.step, c.phaseChange);
            const __m256d reused = stepEnds (c, lanes4.phaseIn, d, memo.field[0], s);
            atRest = _mm256_and_pd (atRest, _mm256_and_pd (reused, _mm256_cmp_pd (_mm256_and_pd (d, c.magnitude),
                                                                                   _mm256_set1_pd (1.0e-9), _CMP_GE_OQ)));
        }
        else
        {
            // The value at the phase as it comes.
            s.unwrapped = _mm256_sub_pd (lanes4.phaseIn, s.origin);
            s.position = wrapUnitFour (s.unwrapped);
        }

        lanes &= _mm256_movemask_pd (atRest);

        if (lanes == 0)
            continue;

        const auto piece = transposeFour (first[0], first[1], first[2], first[3]);
        const __m256d start = piece.field[0], length = piece.field[1], startValue = piece.field[2];
        const __m256d c0 = form.field[2], c1 = form.field[3];

        // std::clamp (position - start, 0, length), and tau
        const __m256d offset = _mm256_sub_pd (s.position, start);
        __m256d time = _mm256_blendv_pd (offset, length, _mm256_cmp_pd (length, offset, _CMP_LT_OQ));
        time = _mm256_blendv_pd (time, c.zero, _mm256_cmp_pd (offset, c.zero, _CMP_LT_OQ));
        const __m256d tau = _mm256_div_pd (time, tableRate);
        // A NaN goes the general way, which gives it its own NaN.
        lanes &= _mm256_movemask_pd (_mm256_cmp_pd (tau, tau, _CMP_ORD_Q));

        if (lanes == 0)
            continue;

        // E_0: 1 above 40, the decay from 2 to 40; below 2 (or a NaN) the series of one lane.
        const __m256d saturated = _mm256_cmp_pd (tau, _mm256_set1_pd (expm1SaturatesAbove), _CMP_GT_OQ);
        __m256d e0 = _mm256_blendv_pd (waveSegmentDecay::decaysOf (tau), c.one, saturated);
        __m256d e1 = _mm256_sub_pd (tau, e0);
        const int series = lanes & ~_mm256_movemask_pd (_mm256_cmp_pd (tau, _mm256_set1_pd (2.0), _CMP_GE_OQ));

        if (series != 0)
            lineSeriesFour (series, tau, e0, e1);

        // respond<1, false>: c0 r^0 E_0 + c1 r^1 E_1 from +0, and the start value's decay
        const __m256d decay = _mm256_sub_pd (c.one, e0);
        const __m256d particular = _mm256_add_pd (_mm256_add_pd (c.zero, _mm256_mul_pd (c0, e0)),
                                                  _mm256_mul_pd (_mm256_mul_pd (c1, tableRate), e1));
        const __m256d output = _mm256_add_pd (_mm256_mul_pd (startValue, decay), particular);
        taken |= (uint64_t) lanes << i;

        if (! antialias)
        {
            const __m128 values4 = _mm256_cvtpd_ps (output);
            // A further reading leaves the clock as it is and the filter out of any bank.
            const int further = lanes & _mm256_movemask_pd (again);

            if (lanes == 0xf && further == 0)
            {
                _mm_storeu_ps (out + i, values4);
                for (int l = 0; l < 4; ++l)
                    f[l]->lastClock = clock;
                continue;
            }

            alignas (16) float values[4];
            _mm_store_ps (values, values4);

            for (int l = 0; l < 4; ++l)
            {
                if ((lanes & (1 << l)) == 0)
                    continue;

                f[l]->lastClock = clock;
                if ((further >> l) & 1)
                    f[l]->restKey = 0;
                out[i + l] = values[l];
            }

            continue;
        }

        // pieceArea<1, false> from +0 after the piece's areaBefore, then the mean
        const __m256d area = _mm256_add_pd (_mm256_add_pd (c.zero, _mm256_mul_pd (c0, time)),
                                            _mm256_mul_pd (_mm256_mul_pd (c1, _mm256_mul_pd (time, time)), _mm256_set1_pd (0.5)));
        const __m256d whole = _mm256_add_pd (piece.field[3], area);
        const __m256d integral = _mm256_blendv_pd (whole, _mm256_sub_pd (whole, s.totalArea),
                                                   _mm256_cmp_pd (s.unwrapped, c.zero, _CMP_LT_OQ));
        const __m256d shapeArea = _mm256_sub_pd (_mm256_sub_pd (integral, memo.field[1]), _mm256_mul_pd (s.k, s.totalArea));
        const __m128 means = _mm256_cvtpd_ps (_mm256_div_pd (_mm256_sub_pd (shapeArea, _mm256_mul_pd (tableRate,
                                                                                                       _mm256_sub_pd (output, memo.field[2]))),
                                                             s.d));

        storeFourResults (c, s, integral, output, means, lanes, f, out + i);
    }

    return taken;
}
#endif
