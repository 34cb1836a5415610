#pragma once

// The decay -expm1 (-tau) of a one-pole filter's start value, four lanes at a time, for
// 2 <= tau <= 40: the range where the analytic low-pass takes it from expm1 (below 2 it
// uses a series, above 40 the decay is 1 exactly).
//
// The lanes take the same operations as the C library's expm1 on processors with FMA and
// AVX2 (the argument reduction by ln 2, the rational correction, the scaling by 2^k), so
// that they give its bits. Whether they do is checked against std::expm1 once when the
// library loads; where they do not (another C library, another processor), the four-lane
// form is not offered and callers keep std::expm1.

#include "engine/support/Simd.h"

namespace waveSegmentDecay
{
    // Whether four() may be used: the processor has AVX2 and FMA, and the lanes give
    // std::expm1's bits at every probe. Decided at the first call (with a guard): users
    // read it into constants of their own when the library loads.
    bool fourAvailable() noexcept;

    // out[l] = -std::expm1 (-tau[l]) for 2 <= tau[l] <= 40 (bit for bit where fourAvailable());
    // anything else in a lane gives an unspecified value there. Only where fourAvailable().
    void four (const double* tau, double* out) noexcept;

   #if VANTREL_X86_DISPATCH
    // expm1 (x) for -40 <= x <= -2: x = k ln 2 + r with |r| <= ln 2 / 2, expm1 (r) from the
    // rational form 1 + r/2 + r^2/2 (...) with its correction term, then 2^k (1 + expm1 (r)) - 1.
    // Every fused multiply-add is written out where the library's FMA build has one, and
    // contraction is off: no other product and sum may fuse. Below x = -56 ln 2 the result
    // is -1 (exp (x) under half the spacing of doubles below 1), decided as the library
    // decides it, on the high word of |x|.
    __attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off"), always_inline))
    inline __m256d expm1NegativeFour (__m256d x) noexcept
    {
        const __m256d one = _mm256_set1_pd (1.0);
        const __m256d ln2Hi = _mm256_set1_pd (0x1.62e42fee00000p-1);
        const __m256d ln2Lo = _mm256_set1_pd (0x1.a39ef35793c76p-33);
        const __m256d inverseLn2 = _mm256_set1_pd (0x1.71547652b82fep+0);
        const __m256d q1 = _mm256_set1_pd (-0x1.11111111110f4p-5);
        const __m256d q2 = _mm256_set1_pd (0x1.a01a019fe5585p-10);
        const __m256d q3 = _mm256_set1_pd (-0x1.4ce199eaadbb7p-14);
        const __m256d q4 = _mm256_set1_pd (0x1.0cfca86e65239p-18);
        const __m256d q5 = _mm256_set1_pd (-0x1.afdb76e09c32dp-23);

        // k = (int) (x / ln 2 - 0.5), truncated
        const __m128i k = _mm256_cvttpd_epi32 (_mm256_add_pd (_mm256_set1_pd (-0.5), _mm256_mul_pd (x, inverseLn2)));
        const __m256d t = _mm256_cvtepi32_pd (k);
        const __m256d hi = _mm256_fnmadd_pd (t, ln2Hi, x);
        const __m256d lo = _mm256_mul_pd (t, ln2Lo);
        const __m256d r = _mm256_sub_pd (hi, lo);
        const __m256d c = _mm256_sub_pd (_mm256_sub_pd (hi, r), lo);

        const __m256d hfx = _mm256_mul_pd (r, _mm256_set1_pd (0.5));
        const __m256d hxs = _mm256_mul_pd (r, hfx);
        const __m256d hxs2 = _mm256_mul_pd (hxs, hxs);
        const __m256d hxs4 = _mm256_mul_pd (hxs2, hxs2);
        const __m256d r1 = _mm256_fmadd_pd (hxs4, _mm256_fmadd_pd (hxs, q5, q4),
                                            _mm256_fmadd_pd (hxs2, _mm256_fmadd_pd (hxs, q3, q2), _mm256_fmadd_pd (hxs, q1, one)));
        const __m256d tt = _mm256_fnmadd_pd (r1, hfx, _mm256_set1_pd (3.0));
        __m256d e = _mm256_mul_pd (_mm256_div_pd (_mm256_sub_pd (r1, tt), _mm256_fnmadd_pd (r, tt, _mm256_set1_pd (6.0))), hxs);
        e = _mm256_sub_pd (_mm256_fmsub_pd (_mm256_sub_pd (e, c), r, c), hxs);

        // y = 1 - (e - r), scaled by 2^k through its exponent field, then y - 1
        const __m256d y = _mm256_sub_pd (one, _mm256_sub_pd (e, r));
        const __m256i scaled = _mm256_add_epi64 (_mm256_castpd_si256 (y), _mm256_slli_epi64 (_mm256_cvtepi32_epi64 (k), 52));
        const __m256d result = _mm256_sub_pd (_mm256_castsi256_pd (scaled), one);

        // |x| with a high word past 0x40436879 (56 ln 2 and up): tiny - 1, which is -1
        const __m256i highWord = _mm256_and_si256 (_mm256_srli_epi64 (_mm256_castpd_si256 (x), 32),
                                                   _mm256_set1_epi64x (0x7fffffff));
        const __m256d saturated = _mm256_castsi256_pd (_mm256_cmpgt_epi64 (highWord, _mm256_set1_epi64x (0x40436879)));
        return _mm256_blendv_pd (result, _mm256_set1_pd (-1.0), saturated);
    }

    // -expm1 (-tau) of four lanes, as four() gives it: for callers that take it inline,
    // themselves built for AVX2 and FMA with contraction off, and only where fourAvailable().
    __attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off"), always_inline))
    inline __m256d decaysOf (__m256d tau) noexcept
    {
        const __m256d sign = _mm256_set1_pd (-0.0);
        return _mm256_xor_pd (expm1NegativeFour (_mm256_xor_pd (tau, sign)), sign);
    }
   #endif
}
