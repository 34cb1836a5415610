#include "engine/oscillator/WaveSegmentDecay.h"
#include "engine/support/Simd.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// The four-lane decays the filter bank takes for its lanes near a piece's start must be
// the C library's -expm1 (-tau) to the bit over the whole range it is used in, 2..40: at
// the range's ends, where the reduction's multiple of ln 2 steps, where the result turns
// to exactly 1 (56 ln 2, decided on the high word), and across the range.
namespace
{

    double withBits (uint64_t bits) noexcept
    {
        double d;
        std::memcpy (&d, &bits, sizeof d);
        return d;
    }

    uint64_t bitsOf (double d) noexcept
    {
        uint64_t bits;
        std::memcpy (&bits, &d, sizeof bits);
        return bits;
    }

    // Each value and its neighbours a few doubles away, kept inside 2..40.
    void addAround (std::vector<double>& taus, double centre)
    {
        double below = centre, above = centre;
        for (int i = 0; i < 3; ++i)
        {
            below = std::nextafter (below, 0.0);
            above = std::nextafter (above, 100.0);
        }

        for (double v = below; v <= above; v = std::nextafter (v, 100.0))
            if (v >= 2.0 && v <= 40.0)
                taus.push_back (v);
    }

    // Checks every value in groups of four (the last group filled with the first value),
    // each lane against its own scalar result.
    void expectLibraryBits (const std::vector<double>& taus, const char* what)
    {
        int failures = 0;

        for (size_t i = 0; i < taus.size(); i += 4)
        {
            double in[4], out[4];
            for (size_t l = 0; l < 4; ++l)
                in[l] = i + l < taus.size() ? taus[i + l] : taus[0];

            waveSegmentDecay::four (in, out);

            for (size_t l = 0; l < 4 && i + l < taus.size(); ++l)
            {
                const double expected = -std::expm1 (-in[l]);
                if (! sameBits (out[l], expected) && failures++ < 5)
                    ADD_FAILURE() << what << ": tau " << std::hexfloat << in[l] << " gives " << out[l] << " against "
                                  << expected << std::defaultfloat;
            }
        }
    }

    // Held on the lanes themselves rather than on fourAvailable(), which a fault would turn
    // off quietly: with glibc (whose expm1 the lanes follow) on a processor with AVX2 and FMA
    // they must match it, and be offered.
    bool lanesRun() noexcept
    {
       #if VANTREL_X86_DISPATCH && defined(__GLIBC__)
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
       #else
        return false;
       #endif
    }

    TEST (WaveSegmentDecay, FourLanesGiveTheLibraryBitsOverTheWholeRange)
    {
        if (! lanesRun())
            GTEST_SKIP() << "the four-lane decays follow glibc's expm1 for processors with AVX2 and FMA";

        EXPECT_TRUE (waveSegmentDecay::fourAvailable());

        struct Edge
        {
            const char* name;
            std::vector<double> centres;
        };

        std::vector<double> kSteps, saturation;
        // The reduction takes k = trunc (-tau / ln 2 - 0.5): it steps where tau is a whole
        // and a half multiple of ln 2.
        for (int k = 2; k <= 58; ++k)
            kSteps.push_back ((k + 0.5) * 0.69314718055994530942);
        // High words 0x40436879 (the last below 56 ln 2) and 0x4043687a (the first at -1),
        // their lowest and highest doubles.
        for (uint64_t high : { 0x40436879ull, 0x4043687aull })
        {
            saturation.push_back (withBits (high << 32));
            saturation.push_back (withBits ((high << 32) | 0xffffffffull));
        }

        const Edge edges[] = {
            { "the range's ends", { 2.0, 40.0 } },
            { "steps of the multiple of ln 2", kSteps },
            { "the saturation's threshold", saturation },
            { "whole numbers", { 3.0, 4.0, 5.0, 7.0, 10.0, 16.0, 20.0, 32.0, 39.0 } },
        };

        for (const auto& edge : edges)
        {
            std::vector<double> taus;
            for (double centre : edge.centres)
                addAround (taus, centre);
            expectLibraryBits (taus, edge.name);
        }

        // Across the range: uniform in value, and uniform in bits (denser near 2).
        std::mt19937_64 random (20261215);
        std::uniform_real_distribution<double> value (2.0, 40.0);
        std::uniform_int_distribution<uint64_t> bits (bitsOf (2.0), bitsOf (40.0));
        std::vector<double> spread;
        for (int i = 0; i < 200000; ++i)
            spread.push_back (value (random));
        for (int i = 0; i < 200000; ++i)
            spread.push_back (withBits (bits (random)));
        expectLibraryBits (spread, "across the range");
    }
}
