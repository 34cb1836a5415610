// The inline forms of the per-sample curves against the library calls and the
// plain forms they replace: the same bits for every input, not just close.

#include "engine/shapers/PreampStages.h"
#include "engine/shapers/Saturation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    uint32_t bitsOf (float x)
    {
        uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    uint64_t bitsOf (double x)
    {
        uint64_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    float floatOf (uint32_t b)
    {
        float x;
        std::memcpy (&x, &b, sizeof x);
        return x;
    }

    float referenceQuantiseHalf (float x)
    {
        return std::isnan (x) ? 0.0f : std::round (2.0f * x) * 0.5f;
    }

    TEST (SaturationFastForms, RoundingMatchesTheLibraryBitForBit)
    {
        const float inf = std::numeric_limits<float>::infinity();
        const float cases[] = {
            0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f,
            std::nextafter (0.5f, 1.0f), std::nextafter (-0.5f, -1.0f), 8388607.5f, -8388607.5f,
            8388608.0f, -8388609.0f, 16777217.0f, 1.0e30f, -1.0e30f, inf, -inf,
            std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
            std::numeric_limits<float>::max(), 2147483648.0f, -2147483904.0f,
        };

        for (float x : cases)
            EXPECT_EQ (bitsOf (roundHalfAwayFromZero (x)), bitsOf (std::round (x))) << x;

        // Every float just either side of each half up to 2^12, then a stride
        // through every bit pattern that is not a NaN.
        for (int k = -8192; k <= 8192; ++k)
        {
            const float half = (float) k + 0.5f;
            for (float x : { std::nextafter (half, -inf), half, std::nextafter (half, inf) })
                ASSERT_EQ (bitsOf (roundHalfAwayFromZero (x)), bitsOf (std::round (x))) << x;
        }

        for (uint64_t b = 0; b <= 0xffffffffu; b += 97)
        {
            const float x = floatOf ((uint32_t) b);
            if (std::isnan (x))
                continue;
            ASSERT_EQ (bitsOf (roundHalfAwayFromZero (x)), bitsOf (std::round (x))) << x;
        }

        // The double form: the same edges one precision up, and a spread of sizes.
        const double infinity = std::numeric_limits<double>::infinity();
        const double wide[] = {
            0.0, -0.0, 0.5, -0.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
            4503599627370495.5, -4503599627370495.5, 4503599627370496.0, 9007199254740993.0,
            1.0e300, -1.0e300, infinity, -infinity, std::numeric_limits<double>::denorm_min(),
            9223372036854775808.0, -9223372036854777856.0,
        };

        for (double x : wide)
            EXPECT_EQ (bitsOf (roundHalfAwayFromZero (x)), bitsOf (std::round (x))) << x;

        std::mt19937_64 rng (11);
        for (int i = 0; i < 200000; ++i)
        {
            uint64_t b = rng();
            double x;
            std::memcpy (&x, &b, sizeof x);
            if (std::isnan (x))
                continue;
            // Half of them scaled into the range where the fraction matters.
            int exponent = 0;
            if (i % 2 == 0)
                x = std::ldexp (std::frexp (x, &exponent), i % 60 - 8);
            ASSERT_EQ (bitsOf (roundHalfAwayFromZero (x)), bitsOf (std::round (x))) << x;
            const double half = std::floor (x) + 0.5;
            for (double y : { std::nextafter (half, -infinity), half, std::nextafter (half, infinity) })
                ASSERT_EQ (bitsOf (roundHalfAwayFromZero (y)), bitsOf (std::round (y))) << y;
        }

        // The squeeze built on it, NaN included.
        for (float x : { std::numeric_limits<float>::quiet_NaN(), 0.25f, -0.25f, -0.75f, 0.7499999f, -1.0e-40f, 3.0e9f })
            EXPECT_EQ (bitsOf (quantiseHalf (x)), bitsOf (referenceQuantiseHalf (x))) << x;
    }

    //==========================================================================
    // The pre-amp as it was written with the library's fmax.
    struct ReferenceDrive
    {
        double peak = 0.0;

        static double clip (double x)
        {
            const double y = 100.0 * x;
            return 1.78 * (y < -1.0 ? -1.0 : (y > 1.0 ? 1.0 : y));
        }

        DrivePreamp::Output process (double t, double offset, double postDc, double q, double decay)
        {
            if (! std::isfinite (t))
                t = 0.0;
            if (! std::isfinite (offset))
                offset = 0.0;

            const double v = (1.0 - postDc) * offset;
            const double u = clip (t + offset);
            peak = std::fmax (peak * decay, std::abs (t));
            const double w = peak;
            auto swing = [] (double a, double b) { return clip (a + b) - clip (b - a); };

            DrivePreamp::Output out;
            out.sample = u;

            if (q < 1.0)
            {
                if (w < 1.0e-6)
                    out.correction = clip (v + t) - u;
                else
                {
                    const double h = swing (w, v);
                    if (w * q < 1.0e-5)
                        out.correction = h * (v + t) / (2.0 * w) - u;
                    else
                    {
                        const double i = swing (w * q, q * v);
                        out.correction = i < 1.0e-6 ? clip (v + t) - u : clip (q * (v + t)) * h / i - u;
                    }
                }
            }
            else if (v != offset)
                out.correction = clip (v + t) - u;

            return out;
        }
    };

    TEST (SaturationFastForms, DrivePreampMatchesItsPlainFormOverRunsOfSamples)
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();

        struct Run
        {
            const char* name;
            double amplitude, offset, postDc, q, decay;
        };

        // Quiet and loud signals, with and without an offset, below and at full
        // "VOLUME", and a decay that is NaN (the held peak gives way to |t|).
        const Run runs[] = {
            { "loud, level 0.7", 0.8, 0.1, 0.25, 0.49, 0.9998 },
            { "tiny, level 0.7", 2.0e-7, 0.0, 0.0, 0.49, 0.9998 },
            { "near the knee", 0.012, 0.003, 0.5, 0.09, 0.999 },
            { "quiet level", 0.3, -0.2, 1.0, 1.0e-6, 0.9998 },
            { "full level, post DC", 0.5, 0.2, 0.3, 1.0, 0.9998 },
            { "full level, no offset", 0.5, 0.0, 0.0, 1.0, 0.9998 },
            { "NaN decay", 0.4, 0.05, 0.2, 0.25, nan },
        };

        std::mt19937 rng (7);
        std::uniform_real_distribution<double> unit (-1.0, 1.0);

        for (const auto& run : runs)
        {
            DrivePreamp drive;
            ReferenceDrive reference;

            for (int i = 0; i < 4000; ++i)
            {
                // Every 500th sample is non-finite; the envelope swells and falls.
                const double envelope = 0.5 + 0.5 * std::sin (i * 0.003);
                double t = run.amplitude * envelope * unit (rng);
                if (i % 500 == 499)
                    t = (i / 500) % 2 == 0 ? nan : inf;
                const double offset = run.offset * envelope;

                const auto a = drive.process (t, offset, run.postDc, run.q, run.decay);
                const auto b = reference.process (t, offset, run.postDc, run.q, run.decay);
                ASSERT_EQ (bitsOf (a.sample), bitsOf (b.sample)) << run.name << " at " << i;
                ASSERT_EQ (bitsOf (a.correction), bitsOf (b.correction)) << run.name << " at " << i;
                ASSERT_EQ (drive.peak, reference.peak) << run.name << " at " << i;
            }
        }
    }

    // The clip in its min/max form against the plain compares, bit for bit, at and
    // around both knees, at signed zeros, huge, tiny and non-finite inputs.
    TEST (SaturationFastForms, DriveClipMatchesItsPlainForm)
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const double tiny = std::numeric_limits<double>::denorm_min();
        std::vector<double> inputs { 0.0, -0.0, tiny, -tiny, 1.0e-300, 0.5, -0.5, 1.0e300, -1.0e300, inf, -inf, nan, -nan };
        for (double knee : { 0.01, -0.01, 1.0 / 100.0, -1.0 / 100.0 })
            for (double x : { std::nextafter (knee, -inf), knee, std::nextafter (knee, inf) })
                inputs.push_back (x);

        std::mt19937 rng (11);
        std::uniform_real_distribution<double> around (-0.03, 0.03);
        for (int i = 0; i < 2000; ++i)
            inputs.push_back (around (rng));

        for (double x : inputs)
            ASSERT_EQ (bitsOf (DrivePreamp::clip (x)), bitsOf (ReferenceDrive::clip (x))) << x;
    }

    // The shrink of several stored values at once against the shrink of each: the
    // same bits for values on either side of zero, at zero, non-finite and tiny,
    // whatever the shared scale, amount and weight (including those that leave
    // every value as it is).
    TEST (SaturationFastForms, ShrinkOfStoredValuesTogetherMatchesOneAtATime)
    {
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float tiny = std::numeric_limits<float>::denorm_min();
        const float values[] = {
            0.3f, -0.3f, 0.0f, -0.0f, 1.0e-3f, -1.0e-3f, 0.75f, -2.5f, inf, -inf, nan, tiny, -tiny,
            1.0e30f, -1.0e-30f, 0.0625f, 0.06250001f, -0.0625f,
        };
        const float scales[] = { 1.0f, 0.5f, 2.0e-3f, -0.7f, 0.0f, -0.0f, nan, inf, 1.0e-38f };
        const float amounts[] = { 0.0f, -0.0f, 0.0625f, -0.0625f, 0.03125f, 0.4f, -1.0e-6f, 3.0f, inf, -inf, nan };
        const float weights[] = { 1.0f, 0.25f, 0.999f, 1.5f, 0.0f, -0.5f, nan, tiny };

        const auto check = [&] (auto& stored, const char* what)
        {
            constexpr auto n = sizeof (stored) / sizeof (stored[0]);
            for (std::size_t start = 0; start < std::size (values); ++start)
                for (float scale : scales)
                    for (float amount : amounts)
                        for (float weight : weights)
                        {
                            float expected[n], actual[n];
                            float* pointers[n];
                            for (std::size_t i = 0; i < n; ++i)
                            {
                                actual[i] = values[(start + i) % std::size (values)];
                                expected[i] = shrinkStoredValue (actual[i], scale, amount, weight);
                                pointers[i] = &actual[i];
                            }

                            shrinkStoredValues (pointers, scale, amount, weight);

                            for (std::size_t i = 0; i < n; ++i)
                                ASSERT_EQ (bitsOf (actual[i]), bitsOf (expected[i]))
                                    << what << ": value " << values[(start + i) % std::size (values)] << " scale " << scale
                                    << " amount " << amount << " weight " << weight;
                        }
        };

        // One value, a whole group, the six of an oscillator (a group and a part),
        // and two groups and a part.
        float one[1], four[4], six[6], nine[9];
        check (one, "one");
        check (four, "four");
        check (six, "six");
        check (nine, "nine");
    }
}
