#include "engine/modulation/LfoSine.h"

#include "engine/support/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// The LFO's argument of a phase, as its per-sample step takes it.
float argumentOf (double phase) noexcept { return 6.2831853f * (float) phase; }
float argumentOf (float argument) noexcept { return argument; }

template <typename Source>
void plainSines (const Source* in, double* out, int n, bool negated) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const float sine = std::sin (argumentOf (in[j]));
        out[j] = negated ? -sine : sine;
    }
}

#if VANTREL_X86_DISPATCH
// Four sines, as the library's FMA sine computes each below 120 in magnitude:
// n = round (y 2/pi) by its fixed-point rounding, r = y - n pi/2 in one fused
// step, the sine polynomial of r for even n or the cosine one for odd n, negated
// for n & 2, rounded to float; below 2^-12 the argument itself. Below 0.75, where
// the library skips the reduction, n is 0 and the fused step gives back y
// unchanged, so one form serves both. Negation commutes with every rounding on
// the way, so a sign applied at the end gives what the library's signed tables
// give. `flip` is 2 to negate every value, else 0: added to n, it turns the sign
// bit 1 of n gives; tiny arguments have n = 0.
__attribute__ ((target ("avx2,fma"), always_inline))
inline __m256d fourSines (__m128 y, __m128i flip) noexcept
{
    const __m256d x = _mm256_cvtps_pd (y);
    const __m256d scaled = _mm256_mul_pd (x, _mm256_set1_pd (0x1.45f306dc9c883p+23)); // 2/pi 2^24
    const __m128i n = _mm_srai_epi32 (_mm_add_epi32 (_mm256_cvttpd_epi32 (scaled), _mm_set1_epi32 (0x800000)), 24);
    const __m256d r = _mm256_fnmadd_pd (_mm256_cvtepi32_pd (n), _mm256_set1_pd (0x1.921fb54442d18p+0), x);
    const __m256d r2 = _mm256_mul_pd (r, r);

    const __m256d r3 = _mm256_mul_pd (r, r2);
    const __m256d sineHigh = _mm256_fmadd_pd (r2, _mm256_set1_pd (-0x1.994eb3774cf24p-13), _mm256_set1_pd (0x1.1107605230bc4p-7));
    const __m256d r7 = _mm256_mul_pd (r3, r2);
    const __m256d sineLow = _mm256_fmadd_pd (r3, _mm256_set1_pd (-0x1.555545995a603p-3), r);
    const __m256d sine = _mm256_fmadd_pd (sineHigh, r7, sineLow);

    const __m256d r4 = _mm256_mul_pd (r2, r2);
    const __m256d cosineHigh = _mm256_fmadd_pd (r2, _mm256_set1_pd (0x1.99343027bf8c3p-16), _mm256_set1_pd (-0x1.6c087e89a359dp-10));
    const __m256d cosineLow = _mm256_fmadd_pd (r2, _mm256_set1_pd (-0x1.ffffffd0c621cp-2), _mm256_set1_pd (1.0));
    const __m256d r6 = _mm256_mul_pd (r4, r2);
    const __m256d cosineMid = _mm256_fmadd_pd (r4, _mm256_set1_pd (0x1.55553e1068f19p-5), cosineLow);
    const __m256d cosine = _mm256_fmadd_pd (cosineHigh, r6, cosineMid);

    // bit 0 of n at the top of each 64-bit lane picks the cosine
    const __m256d odd = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm_slli_epi32 (n, 31)));
    const __m128 value = _mm256_cvtpd_ps (_mm256_blendv_pd (sine, cosine, odd));

    const __m128 tiny = _mm_cmplt_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), y), _mm_set1_ps (0x1p-12f));
    const __m128 sign = _mm_and_ps (_mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, flip), 30)), _mm_set1_ps (-0.0f));
    return _mm256_cvtps_pd (_mm_xor_ps (_mm_blendv_ps (value, y, tiny), sign));
}

// Four arguments: taken as they are, or made of phases with the per-sample
// step's rounding (to float, then the float product).
__attribute__ ((target ("avx2,fma"), always_inline))
inline __m128 fourArguments (const float* arguments) noexcept
{
    return _mm_loadu_ps (arguments);
}

__attribute__ ((target ("avx2,fma"), always_inline))
inline __m128 fourArguments (const double* phases) noexcept
{
    return _mm_mul_ps (_mm_set1_ps (6.2831853f), _mm256_cvtpd_ps (_mm256_loadu_pd (phases)));
}

template <typename Source>
__attribute__ ((target ("avx2,fma")))
void packedSinesBody (const Source* in, double* out, int n, bool negated) noexcept
{
    const __m128i flip = _mm_set1_epi32 (negated ? 2 : 0);
    int j = 0;
    for (; j + 8 <= n; j += 8)
    {
        const __m256d a = fourSines (fourArguments (in + j), flip);
        const __m256d b = fourSines (fourArguments (in + j + 4), flip);
        _mm256_storeu_pd (out + j, a);
        _mm256_storeu_pd (out + j + 4, b);
    }

    for (; j + 4 <= n; j += 4)
        _mm256_storeu_pd (out + j, fourSines (fourArguments (in + j), flip));

    if (j < n)
    {
        Source rest[4] = {};
        double values[4];
        std::memcpy (rest, in + j, sizeof (Source) * (size_t) (n - j));
        _mm256_storeu_pd (values, fourSines (fourArguments (rest), flip));
        std::memcpy (out + j, values, sizeof (double) * (size_t) (n - j));
    }
}

float nextBelow (float x) noexcept { return std::nextafter (x, 0.0f); }
float nextAbove (float x) noexcept { return std::nextafter (x, 8.0f); }
#endif

bool choosePacked() noexcept
{
   #if VANTREL_X86_DISPATCH
    return LfoSine::packedAgrees();
   #else
    return false;
   #endif
}

// Read once when the library loads: the audio thread never meets a first-use guard.
const bool packedLfoSines = choosePacked();
} // namespace

bool LfoSine::packed() noexcept
{
    return packedLfoSines;
}

namespace
{
template <typename Source>
void dispatchedSines (const Source* in, double* out, int n, bool negated) noexcept
{
   #if VANTREL_X86_DISPATCH
    if (packedLfoSines)
    {
        packedSinesBody (in, out, n, negated);
        return;
    }
   #endif

    plainSines (in, out, n, negated);
}

template <typename Source>
void packedOrPlainSines (const Source* in, double* out, int n, bool negated) noexcept
{
   #if VANTREL_X86_DISPATCH
    packedSinesBody (in, out, n, negated);
   #else
    plainSines (in, out, n, negated);
   #endif
}
} // namespace

void LfoSine::sines (const float* arguments, double* out, int n, bool negated) noexcept
{
    dispatchedSines (arguments, out, n, negated);
}

void LfoSine::sinesOfPhases (const double* phases, double* out, int n, bool negated) noexcept
{
    dispatchedSines (phases, out, n, negated);
}

void LfoSine::packedSines (const float* arguments, double* out, int n, bool negated) noexcept
{
    packedOrPlainSines (arguments, out, n, negated);
}

void LfoSine::packedSinesOfPhases (const double* phases, double* out, int n, bool negated) noexcept
{
    packedOrPlainSines (phases, out, n, negated);
}

bool LfoSine::packedAgrees() noexcept
{
   #if VANTREL_X86_DISPATCH
    if (! __builtin_cpu_supports ("avx2") || ! __builtin_cpu_supports ("fma"))
        return false;

    constexpr float top = 6.2831853f;
    constexpr int spread = 3000, numEdges = 6 + 8 * 3, count = spread + numEdges;
    constexpr int run = 64;

    // A spread through the range, then the branches of the library's sine: the
    // argument itself below 2^-12, no reduction below 0.75, a quadrant change
    // at each multiple of pi/4.
    const auto argumentAt = [] (int i) noexcept
    {
        if (i < spread)
            return top * (float) i / (float) (spread - 1);

        i -= spread;
        const float edges[] = { 0.0f, nextAbove (0.0f), nextBelow (0x1p-12f), 0x1p-12f, nextBelow (0.75f), 0.75f };
        if (i < 6)
            return edges[i];

        i -= 6;
        const float quarter = std::fmin (top, (float) (i / 3 + 1) * 0.785398163f);
        const float near[] = { nextBelow (quarter), quarter, std::fmin (top, nextAbove (quarter)) };
        return near[i % 3];
    };

    // and phases through the cycle, to just below its end
    const auto phaseAt = [] (int i) noexcept
    {
        return i < spread ? (double) i / (double) spread : std::nextafter (1.0, 0.0);
    };

    float arguments[run];
    double phases[run], packedValues[run], plainValues[run];
    const auto agree = [&] (const auto* in, int m) noexcept
    {
        for (const bool negated : { false, true })
        {
            packedSinesBody (in, packedValues, m, negated);
            plainSines (in, plainValues, m, negated);
            if (std::memcmp (packedValues, plainValues, sizeof (double) * (size_t) m) != 0)
                return false;
        }
        return true;
    };

    for (int start = 0; start < count; start += run)
    {
        const int m = std::min (run, count - start);
        for (int j = 0; j < m; ++j)
        {
            arguments[j] = argumentAt (start + j);
            phases[j] = phaseAt (start + j);
        }

        if (! agree (arguments, m) || ! agree (phases, m))
            return false;
    }

    return true;
   #else
    return false;
   #endif
}
