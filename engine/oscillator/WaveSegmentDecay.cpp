/*
 * Decides once whether the AVX2/FMA four-lane decay gives the same bits as std::expm1, and offers
 * it only if so. decayFour runs decaysOf on four doubles with contraction off. matchesLibrary
 * passes 64 probes through it, four at a time, and compares each lane's bits with -std::expm1
 * (-tau). fourAvailable keeps that answer in a function-local static, and four forwards to
 * decayFour.
 */
#include "engine/oscillator/WaveSegmentDecay.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/support/Simd.h"

#if VANTREL_X86_DISPATCH
namespace
{
    __attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off")))
    void decayFour (const double* tau, double* out) noexcept
    {
        _mm256_storeu_pd (out, waveSegmentDecay::decaysOf (_mm256_loadu_pd (tau)));
    }

    // Compares bit patterns, so -0.0 and 0.0 differ and a NaN matches only the identical NaN.
    bool sameBits (double a, double b) noexcept { return std::memcmp (&a, &b, sizeof a) == 0; }

    // The probes: the ends of the range, each side of the saturation's threshold and of the
    // steps of k, and a spread between.
    bool matchesLibrary() noexcept
    {
        if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
            return false;

        double probe[64];
        int count = 0;
        const double fixed[] = { 2.0, 40.0, 38.81, 38.82, 38.8162421, 2.0794415416798357, 2.0794415416798361,
                                 2.772588722239781, 3.4657359027997265, 10.397207708399179, 38.122704 };
        for (double v : fixed)
            probe[count++] = v;
        // The 11 fixed probes leave 53 slots, filled with 2 + 38 * frac(count * 0.618...), all in
        // [2, 40); count 11 gives about 32.3.
        while (count < 64)
            probe[count] = 2.0 + 38.0 * (count * 0.6180339887498949 - std::floor (count * 0.6180339887498949)), ++count;

        // 64 is a multiple of four, so no group reads past probe; one mismatched lane rejects the
        // whole four-lane form.
        for (int i = 0; i < 64; i += 4)
        {
            double wide[4];
            decayFour (probe + i, wide);

            for (int l = 0; l < 4; ++l)
                if (! sameBits (wide[l], -std::expm1 (-probe[i + l])))
                    return false;
        }

        return true;
    }
}
#endif

namespace waveSegmentDecay
{
    bool fourAvailable() noexcept
    {
       #if VANTREL_X86_DISPATCH
        // Users read it into constants of their own when the library loads.
        static const bool match = matchesLibrary();
        return match;
       #else
        // Here four() writes nothing, so callers stay on std::expm1.
        return false;
       #endif
    }

    void four ([[maybe_unused]] const double* tau, [[maybe_unused]] double* out) noexcept
    {
       #if VANTREL_X86_DISPATCH
        decayFour (tau, out);
       #endif
    }
}
