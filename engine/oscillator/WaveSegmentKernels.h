#pragma once

// What the wave segment table's plain code (WaveSegmentTable.cpp) and its AVX2 drivers
// (WaveSegmentFilterWide.cpp, WaveSegmentBankWide.cpp) share: the exponential integrals
// every piece's response is made of and, on x86-64, the four-lane steps of one group of
// filters.

#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveSegmentDecay.h"
#include "engine/support/Simd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace
{
    constexpr double minimumRate = 1.0e-9;
    constexpr int maxDegree = 4;
    constexpr double expm1SaturatesAbove = 40.0;
    constexpr double reuseWithin = 1.0e-10;

    // E_k(tau) = exp(-tau) * integral from 0 to tau of w^k exp(w) dw, for k = 0..4: the
    // one-pole response to t^k, in units of r^k. Below tau = 2 by a power series for the
    // highest order and the stable downward recursion E_(k-1) = (tau^k - E_k) / k; above
    // it by the upward recursion from expm1, which loses little there.
    // The highest order is a template argument: every sample evaluates a piece, and the
    // loops unroll to the piece's own degree (the same operations in the same order).
    // `terms.decay (tau)` gives -expm1 (-tau) for 2 <= tau <= 40: evaluated where it is
    // needed, or taken from a run that evaluated many at once.
    template <int Highest, typename Terms>
    inline void exponentialIntegrals (double tau, std::array<double, maxDegree + 1>& e, const Terms& terms) noexcept
    {
        static_assert (Highest >= 0 && Highest <= maxDegree);

        if (tau < 2.0)
        {
            std::array<double, maxDegree + 2> power {};
            power[0] = 1.0;
            for (int k = 1; k <= Highest + 1; ++k)
                power[(size_t) k] = power[(size_t) k - 1] * tau;

            // E_k = k! * sum over m of (-1)^m tau^(k+1+m) / (k+1+m)!
            double term = power[(size_t) Highest + 1] / (Highest + 1);
            double sum = term;

            for (int m = 0; m < 200; ++m)
            {
                term *= -tau / (double) (Highest + 2 + m);
                sum += term;

                if (std::abs (term) < 1.0e-22 || std::abs (term) < 1.0e-17 * std::abs (sum))
                    break;
            }

            e[(size_t) Highest] = sum;

            for (int k = Highest; k > 0; --k)
                e[(size_t) k - 1] = (power[(size_t) k] - e[(size_t) k]) / k;

            return;
        }

        // Past tau = 56 ln 2 (38.8), exp(-tau) is below half the spacing of doubles
        // under 1: expm1 (-tau) rounds to -1 exactly, so it need not be called.
        e[0] = tau > expm1SaturatesAbove ? 1.0 : terms.decay (tau);
        double power = 1.0;

        for (int k = 1; k <= Highest; ++k)
        {
            power *= tau;
            e[(size_t) k] = power - k * e[(size_t) k - 1];
        }
    }

    // tau = t / r and -expm1 (-tau), worked out where a piece's response asks for them.
    struct DirectTerms
    {
        double tau (double t, double r) const noexcept { return t / r; }
        double decay (double tau) const noexcept { return -std::expm1 (-tau); }
    };
}

#if VANTREL_X86_DISPATCH
namespace
{
    const bool fourDecays = waveSegmentDecay::fourAvailable();
}

namespace
{
    const bool restingFours = __builtin_cpu_supports ("avx2");
    // The line pieces' decays are taken four at a time.
    const bool lineFours = restingFours && fourDecays;

    __attribute__ ((target ("avx2"))) inline __m256d wrapUnitFour (__m256d x) noexcept
    {
        x = _mm256_sub_pd (x, _mm256_floor_pd (x));
        return _mm256_andnot_pd (_mm256_cmp_pd (x, _mm256_set1_pd (1.0), _CMP_GE_OQ), x);
    }

    __attribute__ ((target ("avx2"))) inline __m256d fourOf (double a, double b, double c, double d) noexcept
    {
        return _mm256_set_pd (d, c, b, a);
    }

    // The four lanes from `i` on: their filters, steps, phases and directions. Past
    // the end the lanes repeat the last filter: they read what it reads and write nothing.
    struct FourLanes
    {
        WaveSegmentFilter* f[4];
        __m256i wantMirrored;
        __m256d step, phaseIn;
        bool whole;
        int real; // the lanes that hold a filter of their own
    };

    __attribute__ ((target ("avx2"), always_inline))
    inline FourLanes fourLanes (WaveSegmentFilter* const* filters, const double* phases, const double* steps,
                                const bool* mirrored, int i, int n) noexcept
    {
        FourLanes l;
        l.whole = n - i >= 4;
        l.real = l.whole ? 0xf : (1 << (n - i)) - 1;

        if (l.whole)
        {
            for (int k = 0; k < 4; ++k)
                l.f[k] = filters[i + k];

            // bool is one byte holding 0 or 1
            int32_t flags;
            std::memcpy (&flags, mirrored + i, sizeof flags);
            l.wantMirrored = _mm256_cvtepu8_epi64 (_mm_cvtsi32_si128 (flags));
            l.step = _mm256_loadu_pd (steps + i);
            l.phaseIn = _mm256_loadu_pd (phases + i);
            return l;
        }

        const int last = n - 1;
        const int index[4] = { i, std::min (i + 1, last), std::min (i + 2, last), std::min (i + 3, last) };

        for (int k = 0; k < 4; ++k)
            l.f[k] = filters[index[k]];

        l.wantMirrored = _mm256_set_epi64x (mirrored[index[3]] ? 1 : 0, mirrored[index[2]] ? 1 : 0,
                                            mirrored[index[1]] ? 1 : 0, mirrored[index[0]] ? 1 : 0);
        l.step = fourOf (steps[index[0]], steps[index[1]], steps[index[2]], steps[index[3]]);
        l.phaseIn = fourOf (phases[index[0]], phases[index[1]], phases[index[2]], phases[index[3]]);
        return l;
    }

    // The 32 bytes at each of four addresses, turned so that vector j holds each
    // record's j-th double.
    struct FourFields
    {
        __m256d field[4];
    };

    __attribute__ ((target ("avx2"))) inline FourFields transposeFour (const void* a, const void* b, const void* c,
                                                                       const void* d) noexcept
    {
        const __m256d ra = _mm256_loadu_pd (static_cast<const double*> (a));
        const __m256d rb = _mm256_loadu_pd (static_cast<const double*> (b));
        const __m256d rc = _mm256_loadu_pd (static_cast<const double*> (c));
        const __m256d rd = _mm256_loadu_pd (static_cast<const double*> (d));
        const __m256d ab02 = _mm256_unpacklo_pd (ra, rb);
        const __m256d ab13 = _mm256_unpackhi_pd (ra, rb);
        const __m256d cd02 = _mm256_unpacklo_pd (rc, rd);
        const __m256d cd13 = _mm256_unpackhi_pd (rc, rd);
        return { { _mm256_permute2f128_pd (ab02, cd02, 0x20), _mm256_permute2f128_pd (ab13, cd13, 0x20),
                   _mm256_permute2f128_pd (ab02, cd02, 0x31), _mm256_permute2f128_pd (ab13, cd13, 0x31) } };
    }

    // The four doubles in each of a, b, c, d, turned so that record j holds lane j's; the
    // inverse of transposeFour.
    __attribute__ ((target ("avx2"))) inline void storeFourTurned (void* a, void* b, void* c, void* d, __m256d f0,
                                                                   __m256d f1, __m256d f2, __m256d f3) noexcept
    {
        const __m256d lo01 = _mm256_unpacklo_pd (f0, f1);
        const __m256d hi01 = _mm256_unpackhi_pd (f0, f1);
        const __m256d lo23 = _mm256_unpacklo_pd (f2, f3);
        const __m256d hi23 = _mm256_unpackhi_pd (f2, f3);
        _mm256_storeu_pd (static_cast<double*> (a), _mm256_permute2f128_pd (lo01, lo23, 0x20));
        _mm256_storeu_pd (static_cast<double*> (b), _mm256_permute2f128_pd (hi01, hi23, 0x20));
        _mm256_storeu_pd (static_cast<double*> (c), _mm256_permute2f128_pd (lo01, lo23, 0x31));
        _mm256_storeu_pd (static_cast<double*> (d), _mm256_permute2f128_pd (hi01, hi23, 0x31));
    }

    // The runs of fields read or written 32 bytes at a time.
    static_assert (offsetof (WaveSegmentFilter, trackedRate) == offsetof (WaveSegmentFilter, restKey) + 8
                   && offsetof (WaveSegmentFilter, trackedShape) == offsetof (WaveSegmentFilter, restKey) + 16
                   && offsetof (WaveSegmentFilter, lastClock) == offsetof (WaveSegmentFilter, restKey) + 24);
    // A sample's clock and the memo its step leaves behind, side by side.
    static_assert (offsetof (WaveSegmentFilter, table) == offsetof (WaveSegmentFilter, lastClock) + 8
                   && offsetof (WaveSegmentTable, memoPhase) == 0);
    static_assert (offsetof (WaveSegmentTable, memo) == offsetof (WaveSegmentTable, memoPhase) + 8
                   && offsetof (WaveSegmentTable::Point, output) == 8
                   && offsetof (WaveSegmentTable, rate) == offsetof (WaveSegmentTable, memoPhase) + 24);
    // The rest fields where a piece keeps the same ones, with the table's origin and
    // total area between them.
    static_assert (offsetof (WaveSegmentTable, restStart) == offsetof (WaveSegmentTable, memoPhase) + 32
                   && offsetof (WaveSegmentTable, restLength) == offsetof (WaveSegmentTable, restStart) + offsetof (WaveSegment, length)
                   && offsetof (WaveSegmentTable, restStartValue) == offsetof (WaveSegmentTable, restStart) + offsetof (WaveSegment, startValue)
                   && offsetof (WaveSegmentTable, restAreaBefore) == offsetof (WaveSegmentTable, restStart) + offsetof (WaveSegment, areaBefore)
                   && offsetof (WaveSegmentTable, restUpper) == offsetof (WaveSegmentTable, restStart) + 32
                   && offsetof (WaveSegmentTable, origin) == offsetof (WaveSegmentTable, restStart) + 40
                   && offsetof (WaveSegmentTable, restLevel) == offsetof (WaveSegmentTable, restStart) + offsetof (WaveSegment, poly)
                   && offsetof (WaveSegmentTable, totalArea) == offsetof (WaveSegmentTable, restStart) + 56);
    // count, shape, then wave with mirrored (byte 4) and ordered (byte 5) in one eight
    static_assert (offsetof (WaveSegmentTable, shape) == offsetof (WaveSegmentTable, count) + 8
                   && offsetof (WaveSegmentTable, wave) == offsetof (WaveSegmentTable, count) + 16
                   && offsetof (WaveSegmentTable, mirrored) == offsetof (WaveSegmentTable, wave) + 4
                   && offsetof (WaveSegmentTable, ordered) == offsetof (WaveSegmentTable, wave) + 5
                   && offsetof (WaveSegmentTable, count) + 32 <= sizeof (WaveSegmentTable)
                   && sizeof (bool) == 1);
    static_assert (offsetof (WaveSegmentFilter, table) + offsetof (WaveSegmentTable, count) == 128);
    static_assert (offsetof (WaveSegment, length) == 8 && offsetof (WaveSegment, startValue) == 16
                   && offsetof (WaveSegment, areaBefore) == 24 && offsetof (WaveSegment, degree) == 32
                   && offsetof (WaveSegment, omega) == 40 && offsetof (WaveSegment, poly) == 48);

    // The shared values of one sample of the four-at-a-time path.
    struct FourShared
    {
        __m256d zero, one, magnitude, sampleRate, rateDenominator, targetShape, phaseChange, smallest, infinity;
        __m256d clocks;
        int64_t clock;
    };

    __attribute__ ((target ("avx2"), always_inline)) inline FourShared fourSharedOf (const WaveSegmentFilter::Sample& sample,
                                                                                     int64_t clock) noexcept
    {
        FourShared c;
        c.zero = _mm256_setzero_pd();
        c.one = _mm256_set1_pd (1.0);
        c.magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
        c.sampleRate = _mm256_set1_pd (sample.sampleRate);
        c.rateDenominator = _mm256_set1_pd (6.283185307179586476925286766559 * sample.cutoffHz);
        c.targetShape = _mm256_set1_pd (sample.shape > 0.0 ? std::min (sample.shape, 1.0) : 0.0);
        c.phaseChange = _mm256_set1_pd (sample.phaseChange);
        c.smallest = _mm256_set1_pd (minimumRate);
        c.infinity = _mm256_set1_pd (std::numeric_limits<double>::infinity());
        c.clocks = _mm256_castsi256_pd (_mm256_set1_epi64x (clock));
        c.clock = clock;
        return c;
    }

    // The mean over the step of four lanes resting on flat pieces, from the step's end
    // on its piece, written with each taken filter's clock and memo: processGroup's
    // operations for a flat piece, in the same order.
    struct FourPieces
    {
        __m256d start, length, startValue, areaBefore, level;
    };

    struct FourSteps
    {
        __m256d phase, d, k, unwrapped, position, origin, totalArea, tableRate, memoIntegral, memoOutput;
    };

    struct FourResults
    {
        __m256d integral, output;
        __m128 means;
    };

    // E_0 of the lanes in `near` (the others 1), each as exponentialIntegrals<0> takes it.
    // Out of line: the group's vectors are saved once around it rather than around each
    // call of expm1, and only the lanes that need it are visited.
    __attribute__ ((target ("avx2"), noinline))
    __m256d nearDecays (__m256d taus, int near) noexcept
    {
        alignas (32) double tau[4], e0s[4] = { 1.0, 1.0, 1.0, 1.0 };
        _mm256_store_pd (tau, taus);

        for (; near != 0; near &= near - 1)
        {
            const int l = __builtin_ctz ((unsigned) near);
            std::array<double, maxDegree + 1> e {};
            exponentialIntegrals<0> (tau[l], e, DirectTerms {});
            e0s[l] = e[0];
        }

        return _mm256_load_pd (e0s);
    }

    // The time into each lane's piece, and the lanes of `lanes` near enough to its start
    // (t / r up to 40) to need an E_0 of their own: far past it, E_0 is 1.
    struct FourTimes
    {
        __m256d time;
        int near;
    };

    __attribute__ ((target ("avx2"), always_inline))
    inline FourTimes timesFour (const FourShared& c, const FourSteps& s, const FourPieces& p, int lanes) noexcept
    {
        // std::clamp (position - start, 0, length)
        const __m256d offset = _mm256_sub_pd (s.position, p.start);
        __m256d time = _mm256_blendv_pd (offset, p.length, _mm256_cmp_pd (p.length, offset, _CMP_LT_OQ));
        time = _mm256_blendv_pd (time, c.zero, _mm256_cmp_pd (offset, c.zero, _CMP_LT_OQ));

        const int near = lanes & ~_mm256_movemask_pd (_mm256_cmp_pd (time, _mm256_mul_pd (_mm256_set1_pd (expm1SaturatesAbove),
                                                                                          s.tableRate),
                                                                    _CMP_GT_OQ));
        return { time, near };
    }

    // The integrals, values and means, given each lane's E_0; shapeArea is the step's
    // integral of the shape, which the mean takes.
    // AtOrigin: the phases are not below the origin (+0), and the integral is the area.
    template <bool AtOrigin = false>
    __attribute__ ((target ("avx2"), always_inline))
    inline FourResults resultsFour (const FourShared& c, const FourSteps& s, const FourPieces& p, __m256d time, __m256d e0,
                                    __m256d& shapeArea) noexcept
    {
        const __m256d area = _mm256_add_pd (p.areaBefore, _mm256_add_pd (c.zero, _mm256_mul_pd (p.level, time)));
        const __m256d integral = AtOrigin ? area
                                          : _mm256_blendv_pd (area, _mm256_sub_pd (area, s.totalArea),
                                                              _mm256_cmp_pd (s.unwrapped, c.zero, _CMP_LT_OQ));
        // The literal rather than c.one: where e0 is 1 too, the product and difference fold.
        const __m256d decay = _mm256_sub_pd (_mm256_set1_pd (1.0), e0);
        const __m256d output = _mm256_add_pd (_mm256_mul_pd (p.startValue, decay), _mm256_add_pd (c.zero, _mm256_mul_pd (p.level, e0)));

        shapeArea = _mm256_sub_pd (_mm256_sub_pd (integral, s.memoIntegral), _mm256_mul_pd (s.k, s.totalArea));
        const __m256d mean = _mm256_div_pd (_mm256_sub_pd (shapeArea, _mm256_mul_pd (s.tableRate, _mm256_sub_pd (output, s.memoOutput))),
                                            s.d);
        return { integral, output, _mm256_cvtpd_ps (mean) };
    }

    __attribute__ ((target ("avx2"), always_inline))
    inline FourResults evaluateFour (const FourShared& c, const FourSteps& s, const FourPieces& p, int lanes) noexcept
    {
        // E_0: 1 far past the start; nearer, each lane's own from the series or expm1.
        const auto [time, near] = timesFour (c, s, p, lanes);
        __m256d e0 = c.one;

        if (near != 0)
            e0 = nearDecays (_mm256_div_pd (time, s.tableRate), near);

        __m256d shapeArea;
        return resultsFour (c, s, p, time, e0, shapeArea);
    }

    // The taken lanes' means, and each filter's clock, memo phase and memo point.
    __attribute__ ((target ("avx2"), always_inline))
    inline void storeFourResults (const FourShared& c, const FourSteps& s, __m256d integral, __m256d output,
                                  __m128 means, int lanes, WaveSegmentFilter* const* f, float* out) noexcept
    {
        if (lanes == 0xf)
        {
            // Each filter's clock, memo phase and memo point in one store.
            _mm_storeu_ps (out, means);
            storeFourTurned (&f[0]->lastClock, &f[1]->lastClock, &f[2]->lastClock, &f[3]->lastClock, c.clocks, s.phase,
                             integral, output);
            return;
        }

        alignas (32) double phaseOut[4], integralOut[4], outputOut[4];
        alignas (16) float meanOut[4];
        _mm256_store_pd (phaseOut, s.phase);
        _mm256_store_pd (integralOut, integral);
        _mm256_store_pd (outputOut, output);
        _mm_store_ps (meanOut, means);

        for (int l = 0; l < 4; ++l)
        {
            if ((lanes & (1 << l)) == 0)
                continue;

            f[l]->lastClock = c.clock;
            f[l]->table.memoPhase = phaseOut[l];
            f[l]->table.memo = { integralOut[l], outputOut[l] };
            out[l] = meanOut[l];
        }
    }

    __attribute__ ((target ("avx2"), always_inline))
    inline void finishFour (const FourShared& c, const FourSteps& s, const FourPieces& p, int lanes,
                            WaveSegmentFilter* const* f, float* out) noexcept
    {
        const auto [integral, output, means] = evaluateFour (c, s, p, lanes);
        storeFourResults (c, s, integral, output, means, lanes, f, out);
    }

    // Copies the table's piece `index` to its rest fields.
    inline void keepRestPiece (WaveSegmentTable& table, int index) noexcept
    {
        const auto& piece = table.segments[(size_t) index];
        table.restStart = piece.start;
        table.restLength = piece.length;
        table.restStartValue = piece.startValue;
        table.restAreaBefore = piece.areaBefore;
        table.restUpper = index + 1 < table.count ? table.segments[(size_t) index + 1].start
                                                  : std::numeric_limits<double>::infinity();
        table.restLevel = piece.poly[0];
    }

} // namespace

namespace
{
    // The step's ends and whether the last step's end stands in for the start, as
    // processGroup finds them. InCycle: the phases are already as wrapUnitFour leaves
    // them (+0..1, 1 excluded, or NaN), which it would leave as they are, every bit.
    // AtOrigin (with InCycle): every table's origin is +0, so that phase - origin is the
    // phase itself, already in the cycle.
    template <bool InCycle = false, bool AtOrigin = false>
    __attribute__ ((target ("avx2"), always_inline))
    inline __m256d stepEnds (const FourShared& c, __m256d phaseIn, __m256d d, __m256d memoPhase, FourSteps& s) noexcept
    {
        static_assert (InCycle || ! AtOrigin);

        s.phase = InCycle ? phaseIn : wrapUnitFour (phaseIn);
        s.d = d;
        const __m256d back = _mm256_sub_pd (s.phase, d);
        s.k = _mm256_floor_pd (back);
        // back - floor (back) is +0..1 or NaN: its wrap takes only 1 to +0 (the floor
        // would subtract 0 from anything below 1).
        const __m256d fraction = _mm256_sub_pd (back, s.k);
        const __m256d from = _mm256_andnot_pd (_mm256_cmp_pd (fraction, c.one, _CMP_GE_OQ), fraction);
        s.unwrapped = AtOrigin ? s.phase : _mm256_sub_pd (s.phase, s.origin);
        s.position = AtOrigin ? s.phase : wrapUnitFour (s.unwrapped);
        return _mm256_cmp_pd (_mm256_and_pd (_mm256_sub_pd (from, memoPhase), c.magnitude),
                              _mm256_mul_pd (_mm256_set1_pd (reuseWithin), _mm256_and_pd (d, c.magnitude)), _CMP_LE_OQ);
    }
}

namespace
{
    // E_0 and E_1 of the lanes in `series` (t / r below 2) from the series, one lane at a
    // time, as exponentialIntegrals takes them; the other lanes keep theirs.
    __attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off"), always_inline)) inline void lineSeriesFour (
        int series, __m256d tau, __m256d& e0, __m256d& e1) noexcept
    {
        alignas (32) double taus[4], e0s[4], e1s[4];
        _mm256_store_pd (taus, tau);
        _mm256_store_pd (e0s, e0);
        _mm256_store_pd (e1s, e1);

        for (int l = 0; l < 4; ++l)
        {
            if ((series >> l) & 1)
            {
                std::array<double, maxDegree + 1> e {};
                exponentialIntegrals<1> (taus[l], e, DirectTerms {});
                e0s[l] = e[0];
                e1s[l] = e[1];
            }
        }

        e0 = _mm256_load_pd (e0s);
        e1 = _mm256_load_pd (e1s);
    }
}
#endif
