/*
 * Tests the per-sample saturation curves, the DC compensation table, the pre-clip shaper and its
 * level follower, and the movement, drive and DC adjust stages, each checked at worked values or
 * against an independent calculation. Curves are checked at example inputs, for a smooth monotonic
 * knee and for finite output at extreme inputs. The table is compared with a direct numerical mean
 * of the biased curve over a sine. Shaper tests share a fixture that sets 48 kHz first, so the
 * trackers' decay matches the 48-sample sine period used by meanOfSine.
 */
#include "engine/shapers/DcCompensationTable.h"
#include "engine/shapers/PreClipShaper.h"
#include "engine/shapers/PreampStages.h"
#include "engine/shapers/Saturation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    // Shared extreme inputs: several tests feed inf and nan to every curve and stage to check the
    // output stays finite.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    TEST (Saturation, CurvesAtTheirExampleValues)
    {
        // The curve is held in a std::function so that lambdas fixing the shrink amount fit in the
        // same table as plain functions.
        struct Case
        {
            const char* name;
            std::function<float (float)> curve;
            float x, expected;
        };

        // softClipPoly is linear up to 0.51, then follows a knee spanning 0.735 of input: t =
        // (0.8775 - 0.51) / 0.735 = 0.5, and at t = 1 (input 1.245) 0.51 + 0.735 (1 - 1/3) = 1.0.
        // softLimitAbove2 maps (|x| - 2) / 4 through tanh, so 6 gives t = 1 and -3 gives t = 0.25.
        // A shrink never crosses zero: 0.1 shrunk by 0.2 gives 0, not -0.1.
        const Case cases[] = {
            { "softClipPoly", softClipPoly, 0.51f, 0.51f },
            { "softClipPoly", softClipPoly, 1.245f, 1.0f },
            { "softClipPoly", softClipPoly, 0.8775f, 0.8468750f },   // t = 0.5: 0.51 + 0.735 (0.5 - 0.125 / 3)
            { "softClipPoly", softClipPoly, -0.8775f, -0.8468750f },
            { "softClipPoly", softClipPoly, -2.0f, -1.0f },
            { "softClipPoly", softClipPoly, 0.2f, 0.2f },
            { "softLimitAbove2", softLimitAbove2, 2.0f, 2.0f },
            { "softLimitAbove2", softLimitAbove2, 1.5f, 1.5f },
            { "softLimitAbove2", softLimitAbove2, 6.0f, 5.0463766f },   // 2 + 4 tanh (1)
            { "softLimitAbove2", softLimitAbove2, -3.0f, -2.9796746f }, // -(2 + 4 tanh (0.25))
            { "quantiseHalf", quantiseHalf, 0.26f, 0.5f },
            { "quantiseHalf", quantiseHalf, 0.24f, 0.0f },
            { "quantiseHalf", quantiseHalf, -0.75f, -1.0f },           // halves away from zero
            { "quantiseHalf", quantiseHalf, 0.25f, 0.5f },
            { "shrinkTowardZero b=0.2", [] (float a) { return shrinkTowardZero (a, 0.2f); }, 0.5f, 0.3f },
            { "shrinkTowardZero b=-0.2", [] (float a) { return shrinkTowardZero (a, -0.2f); }, 0.5f, 0.1f },
            { "shrinkTowardZero b=0.2", [] (float a) { return shrinkTowardZero (a, 0.2f); }, 0.1f, 0.0f },
            { "shrinkTowardZero b=0.2", [] (float a) { return shrinkTowardZero (a, 0.2f); }, -0.5f, -0.1f },
            { "shrinkTowardZero b=0.2", [] (float a) { return shrinkTowardZero (a, 0.2f); }, 0.0f, 0.0f },
        };

        // The 2e-7 absolute tolerance is about one float step near 1, so these are near-exact
        // checks.
        for (const auto& c : cases)
            EXPECT_NEAR (c.curve (c.x), c.expected, 2e-7f) << c.name << " (" << c.x << ")";
    }

    TEST (Saturation, SoftClipKneeIsContinuousAndMonotonic)
    {
        float previous = softClipPoly (0.0f);

        // Steps of 0.0005 up to 1.5 cross the whole knee (0.51 to 1.245) and run into the flat
        // part beyond it.
        for (int i = 1; i <= 3000; ++i)
        {
            const float x = i * 0.0005f;
            const float y = softClipPoly (x);
            EXPECT_GE (y, previous) << x;
            // The 0.01 % slack on the step covers float rounding; a larger step would mean a slope
            // above 1 somewhere in the knee.
            EXPECT_LE (y - previous, 0.0005f * 1.0001f) << x;  // slope never above 1
            previous = y;
        }
    }

    TEST (Saturation, CurvesStayFiniteAndBoundedAtExtremeInputs)
    {
        const float inputs[] = { 1e30f, -1e30f, inf, -inf, nan, std::numeric_limits<float>::denorm_min(), 0.0f };

        for (float x : inputs)
        {
            const float clip = softClipPoly (x);
            const float limit = softLimitAbove2 (x);
            EXPECT_TRUE (std::isfinite (clip)) << x;
            EXPECT_LE (std::abs (clip), 1.0f) << x;
            EXPECT_TRUE (std::isfinite (limit)) << x;
            EXPECT_LT (std::abs (limit), 6.0f + 1e-6f) << x;
            EXPECT_FALSE (std::isnan (quantiseHalf (x))) << x;
            EXPECT_FALSE (std::isnan (shrinkTowardZero (x, 0.3f))) << x;
            EXPECT_FALSE (std::isnan (shrinkTowardZero (0.3f, x))) << x;
        }

        // NaN clips to 0, inf limits to 2 + 4 tanh (inf) = 6, and 1e30 has no fractional part as a
        // float, so quantising leaves it unchanged.
        EXPECT_EQ (softClipPoly (nan), 0.0f);
        EXPECT_EQ (softLimitAbove2 (inf), 6.0f);
        EXPECT_EQ (quantiseHalf (1e30f), 1e30f);
    }

    TEST (Saturation, ShrinkMixReportsTheRatiosItApplied)
    {
        float mid = 0.5f, side = 0.0f;
        // Mono: mid 0.5 shrunk by 0.2 gives 0.3, and the reported ratio is new over old, 0.3 / 0.5
        // = 0.6.
        ShrinkRatios r = shrinkMix (mid, side, 0.2f, 0.0f, false);
        EXPECT_FLOAT_EQ (mid, 0.3f);
        EXPECT_FLOAT_EQ (r.mono, 0.6f);

        // Stereo: left 0.7 shrinks by 0.3, right 0.3 by 0.1.
        mid = 0.5f;
        side = 0.2f;
        // Left is mid + side = 0.7 and right is mid - side = 0.3; after the shrinks they are 0.4
        // and 0.2, mid and side are rebuilt as half their sum and difference, and each ratio is
        // new over old.
        r = shrinkMix (mid, side, 0.2f, 0.1f, true);
        EXPECT_FLOAT_EQ (mid, (0.4f + 0.2f) / 2.0f);
        EXPECT_FLOAT_EQ (side, (0.4f - 0.2f) / 2.0f);
        EXPECT_FLOAT_EQ (r.left, 0.4f / 0.7f);
        EXPECT_FLOAT_EQ (r.right, 0.2f / 0.3f);

        // A silent side keeps a neutral ratio.
        mid = side = 0.0f;
        // With both sides at zero the ratio would be 0 / 0, so the code reports exactly 1.
        r = shrinkMix (mid, side, 0.2f, 0.1f, true);
        EXPECT_EQ (r.left, 1.0f);
        EXPECT_EQ (r.right, 1.0f);

        // The third argument weights the ratio: weight 1 gives 2 × 0.5 = 1, weight 0.5 moves
        // halfway, to 1.5.
        EXPECT_FLOAT_EQ (applyShrinkRatio (2.0f, 0.5f, 1.0f), 1.0f);
        EXPECT_FLOAT_EQ (applyShrinkRatio (2.0f, 0.5f, 0.5f), 1.5f);
        // The stored 1.0 is heard at scale 0.5 as 0.5, which shrinks by 0.1 to 0.4; the ratio 0.8
        // is applied back to the stored value. Weight 0 leaves it at 1.
        EXPECT_FLOAT_EQ (shrinkStoredValue (1.0f, 0.5f, 0.1f, 1.0f), 0.8f);  // heard 0.5 -> 0.4
        EXPECT_FLOAT_EQ (shrinkStoredValue (1.0f, 0.5f, 0.1f, 0.0f), 1.0f);
    }

    //==========================================================================
    // An independent, finer integration of the biased curve's mean over a sine.
    double meanOfBiasedSine (double level, double biasPerLevel)
    {
        // 20000 points over one sine period, summed plainly with no interpolation or lookup.
        constexpr int n = 20000;
        const double bias = biasPerLevel * level;
        double sum = 0.0;

        for (int j = 0; j < n; ++j)
            sum += softClipPolyWide (std::sin (2.0 * pi * j / n) * level + bias);

        // The resting output at the bias alone is subtracted, so the result is the mean the sine
        // adds on top of the static offset.
        return sum / n - softClipPolyWide (bias);
    }

    TEST (DcCompensationTable, EngineTableHoldsTheMeanOfTheBiasedCurve)
    {
        const auto& table = DcCompensationTable::get();
        // get hands back the same object on every call, so the table is built once and shared.
        EXPECT_EQ (&table, &DcCompensationTable::get());

        // Entry 512: 2 asin (0.309) / pi - 1.
        EXPECT_NEAR (table.entries[512], -0.8000113756895817, 1e-7);
        // Entry 0 stands for level 0, where a zero-amplitude sine adds no mean.
        EXPECT_EQ (table.entries[0], 0.0f);

        for (int i : { 32, 128, 256, 384, 480, 511 })
        {
            // Entry i stands for level x / (1 - x) with x = i / 512: entry 128 is level 1/3, 256
            // is level 1 and 480 is level 15. The tolerance of 2e-4 allows for the table's coarser
            // integration.
            const double x = i / 512.0;
            const double level = x / (1.0 - x);
            EXPECT_NEAR (table.entries[(size_t) i], meanOfBiasedSine (level, 0.309), 2e-4) << "entry " << i;
        }
    }

    TEST (DcCompensationTable, LookupInterpolatesByLevel)
    {
        const auto& table = DcCompensationTable::get();

        struct Case { float level; float expected; float tolerance; };
        // Lookup maps a level to position p = level / (level + 1) × 512, so level 1 lands exactly
        // on 256 and 1/3 on 128. Infinity takes the last entry, while zero, negative and NaN
        // levels give 0.
        const Case cases[] = {
            { 1.0f, table.entries[256], 0.0f },          // p = 0.5 * 512 exactly
            { 1e9f, table.entries[512], 1e-6f },
            { inf, table.entries[512], 0.0f },
            { 0.0f, 0.0f, 0.0f },
            { -3.0f, 0.0f, 0.0f },
            { nan, 0.0f, 0.0f },
            // level 1/3: p = 128
            { 1.0f / 3.0f, table.entries[128], 1e-6f },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (table.lookup (c.level), c.expected, c.tolerance) << c.level;

        // Between entries: linear.
        const float level = 0.5f / 511.5f * 512.0f;  // some level between two entries
        // level ≈ 0.50049 gives p ≈ 170.78, between entries 170 and 171, and the expected value
        // interpolates linearly by the fraction 0.78.
        const double p = level / (level + 1.0) * 512.0;
        const int i = (int) p;
        const double expected = table.entries[(size_t) i] + (table.entries[(size_t) i + 1] - table.entries[(size_t) i]) * (p - i);
        EXPECT_NEAR (table.lookup (level), expected, 1e-6);
    }

    TEST (DcCompensationTable, BuildsForOtherShapesAndBiases)
    {
        // Without a bias an odd curve adds no mean; the limit is -shape (staticBias).
        const auto plainTanh = DcCompensationTable::build (0.0, 0.0, false);

        // With no bias at all, every entry is zero within 1e-6.
        for (float e : plainTanh.entries)
            EXPECT_NEAR (e, 0.0f, 1e-6f);

        const auto restingTanh = DcCompensationTable::build (0.2, 0.0, false);
        // With only a resting bias the limit at entry 512 is minus the curve at that bias, here
        // -tanh (0.2).
        EXPECT_NEAR (restingTanh.entries[512], -std::tanh (0.2), 1e-7);

        // Negating the per-level bias of the engine's table flips the sign of its entries, at the
        // limit and at level 1.
        const auto negative = DcCompensationTable::build (0.0, -0.309, true);
        EXPECT_NEAR (negative.entries[512], 0.8000113756895817, 1e-7);
        EXPECT_NEAR (negative.entries[256], -DcCompensationTable::get().entries[256], 1e-6);
    }

    //==========================================================================
    // Mean output for a sine after the level tracker has settled. A 1 kHz sine
    // refreshes the 150 ms peak tracker every 48 samples, so the tracked level
    // stays within 0.7 % of the amplitude.
    double meanOfSine (PreClipShaper& shaper, float amplitude)
    {
        // 48 samples is one period of 1 kHz at 48 kHz; 400 periods are run to let the tracker
        // settle, then 400 more are averaged.
        constexpr int period = 48;
        constexpr int n = 400 * period;
        double sum = 0.0;

        for (int i = 0; i < 2 * n; ++i)
        {
            const float x = amplitude * (float) std::sin (2.0 * pi * i / period);
            // Arguments: input, a zero offset, channel 0 and scale 1.
            const float y = shaper.processTracked (x, 0.0f, 0, 1.0f);

            if (i >= n)
                sum += y;
        }

        return sum / n;
    }

    struct ShaperFixture : ::testing::Test
    {
        PreClipShaper shaper;

        void SetUp() override { shaper.setSampleRate (48000.0); }
    };

    TEST_F (ShaperFixture, PreClipIsAHardClipAfterTheGain)
    {
        shaper.configure (PreClipShaper::kindPreClip);
        shaper.preclipGain = 2.0f;
        shaper.snapGain();

        struct Case { float a, level, expected; };
        // shapeAtLevel clips gain × a × level and divides by the level: 2 × 0.75 × 0.5 = 0.75
        // passes and returns 1.5, while 1.5 clips to 1 and returns 2. A level of 1e-5 counts as
        // silent, so the result is just 2 × 0.3.
        const Case cases[] = {
            { 0.25f, 1.0f, 0.5f },      // 2 * 0.25 inside the clip
            { 0.75f, 1.0f, 1.0f },      // clipped at 1
            { -0.75f, 1.0f, -1.0f },
            { 0.75f, 0.5f, 1.0f / 0.5f * 0.75f },   // 2 * 0.75 * 0.5 = 0.75: not clipped, relative to N
            { 1.5f, 0.5f, 1.0f / 0.5f },             // 1.5 clipped at 1, relative to N
            { 0.3f, 1e-5f, 0.6f },      // silent level: linear
        };

        for (const auto& c : cases)
            EXPECT_FLOAT_EQ (shaper.shapeAtLevel (c.a, c.level, 1.0f), c.expected) << c.a << " at " << c.level;

        // The tracked form clips the driven value too (drive 1).
        EXPECT_EQ (shaper.processTracked (3.0f, 0.0f, 0, 1.0f), 1.0f);
        // On channel 1, -0.4 comes out unchanged, and 3 on channel 0 is clipped to 1.
        EXPECT_EQ (shaper.processTracked (-0.4f, 0.0f, 1, 1.0f), -0.4f);
        // swing gives peak to peak: 0.5 - (-0.5) = 1 inside the clip, and 1 - (-1) = 2 when both
        // sides clip.
        EXPECT_FLOAT_EQ (shaper.swing (0.5f), 1.0f);
        EXPECT_FLOAT_EQ (shaper.swing (3.0f), 2.0f);
    }

    TEST_F (ShaperFixture, NineOhNineTakesAwayTheMeanItsBiasAdds)
    {
        // A new shaper is "909": softClipPoly, drive 2, bias 0.309 per level.
        ASSERT_FALSE (shaper.hardClip);
        ASSERT_NE (shaper.dcTable, nullptr);

        for (float amplitude : { 0.05f, 0.2f, 0.5f, 1.0f, 3.0f })
        {
            // Each amplitude starts from a copy of the fresh shaper, so its trackers hold no
            // history from earlier runs.
            PreClipShaper compensated = shaper;
            EXPECT_NEAR (meanOfSine (compensated, amplitude), 0.0, 2e-3) << amplitude;

            // Without the table the bias leaves a clear offset.
            PreClipShaper uncompensated = shaper;
            // A null table turns the DC compensation off, leaving only the bias.
            uncompensated.dcTable = nullptr;

            // (below about 0.3 the biased sine stays on the linear part of the curve)
            if (amplitude >= 0.5f)
            {
                EXPECT_GT (std::abs (meanOfSine (uncompensated, amplitude)), 0.02) << amplitude;
            }
        }
    }

    TEST_F (ShaperFixture, TrackedLevelFollowsTheSignalRelativeToItsScale)
    {
        // peak holds |0.8|, relativePeak holds 0.8 / 0.5 = 1.6, and channel 1 stays untouched.
        shaper.processTracked (0.8f, 0.0f, 0, 0.5f);
        EXPECT_FLOAT_EQ (shaper.peak[0], 0.8f);
        EXPECT_FLOAT_EQ (shaper.relativePeak[0], 1.6f);
        EXPECT_EQ (shaper.peak[1], 0.0f);

        // A silent scale lets the relative peak decay only.
        shaper.processTracked (0.0f, 0.0f, 0, 0.0f);
        // A zero scale gives no new relative value, so the held 1.6 only decays by one step.
        EXPECT_FLOAT_EQ (shaper.relativePeak[0], 1.6f * shaper.decay);

        shaper.clearTrackers();
        EXPECT_EQ (shaper.peak[0], 0.0f);
        EXPECT_EQ (shaper.relativePeak[0], 0.0f);
    }

    TEST_F (ShaperFixture, ShaperOutputsStayFiniteAtExtremeInputs)
    {
        for (int kind : { PreClipShaper::kindPreClip, PreClipShaper::kindNineOhNine })
        {
            shaper.configure (kind);
            shaper.clearTrackers();

            for (float x : { 1e30f, -1e30f, inf, -inf, nan, 0.0f })
            {
                for (float level : { 0.0f, 1e-7f, 1.0f, 1e30f, inf, nan })
                {
                    EXPECT_TRUE (std::isfinite (shaper.processTracked (x, 0.1f, 0, level))) << kind << " " << x << " " << level;
                    // At a silent level the oscillator form is linear: only an
                    // infinite input stays infinite there.
                    if (! (std::isinf (x) && ! (level > 1e-4f)))
                    {
                        EXPECT_TRUE (std::isfinite (shaper.shapeAtLevel (x, std::isfinite (level) ? level : 1.0f, 1.0f)))
                            << kind << " " << x << " " << level;
                    }
                    // Inputs above 1e3 are replaced by 2 here, so only moderate swings are
                    // checked.
                    EXPECT_TRUE (std::isfinite (shaper.swing (std::abs (x) < 1e3f ? x : 2.0f)));
                    EXPECT_TRUE (std::isfinite (shaper.volumeCompensation (std::isfinite (level) ? level : 1.0f, 0.25f)));
                }
            }
        }
    }

    TEST_F (ShaperFixture, VolumeCompensationKeepsQuietVolumesInProportion)
    {
        // In the linear region the swing scales with the amplitude: factor 1.
        EXPECT_NEAR (shaper.volumeCompensation (0.01f, 0.25f), 1.0f, 1e-3f);
        // Driven into the knee a quieter copy clips less: factor below 1.
        EXPECT_LT (shaper.volumeCompensation (2.0f, 0.25f), 0.9f);
        // At level 0 the factor is exactly 1, with no ratio of two zero swings.
        EXPECT_EQ (shaper.volumeCompensation (0.0f, 0.25f), 1.0f);
    }

    TEST (PreClipLevelFollower, CapsThePeakByTheLevelTwin)
    {
        PreClipLevelFollower f;
        const float decay = 0.999f;

        // Loud at a high level, then the level falls: the twin caps the plain peak.
        EXPECT_FLOAT_EQ (f.track (0.8f, 1.0f, decay, true), 0.8f);
        // The capped result equals 0.8 × decay × 4/3, about 1.066, well below the 3.197 the plain
        // peak gives against the new level.
        const float relative = f.track (0.0f, 0.25f, decay, true);
        EXPECT_FLOAT_EQ (relative, 0.8f * decay * 0.25f * (4.0f / 3.0f) / 0.25f);
        // Without the cap the plain peak stays, relative to the new level.
        PreClipLevelFollower g;
        g.track (0.8f, 1.0f, decay, false);
        EXPECT_FLOAT_EQ (g.track (0.0f, 0.25f, decay, false), 0.8f * decay / 0.25f);
        // At level 0 the relative result is 0 rather than a division by zero.
        EXPECT_EQ (g.track (0.5f, 0.0f, decay, false), 0.0f);
    }

    //==========================================================================
    TEST (MovementPreamp, WandersAroundItsInputAndStaysBounded)
    {
        MovementPreamp m;
        m.seed (0x811C9DC5u ^ 0x9E3779B9u, 1508960576u ^ 0x2545F491u);
        m.setSampleRate (48000.0);
        // At 48 kHz, 50 µs is 0.00005 × 48000 = 2.4 samples.
        EXPECT_NEAR (m.centre, 2.4, 1e-12);   // 50 us

        // Silence stays silence.
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (m.process (0.0f), 0.0f);

        // A constant comes out with a small level wobble around it.
        double sum = 0.0, worst = 0.0;
        const int n = 48000;

        // 2048 samples of warm-up let the smoothing settle on the constant before measuring.
        for (int i = 0; i < 2048; ++i)
            m.process (0.5f);

        for (int i = 0; i < n; ++i)
        {
            const double y = m.process (0.5f);
            sum += y;
            worst = std::fmax (worst, std::abs (y - 0.5));
        }

        EXPECT_NEAR (sum / n, 0.5, 0.005);
        EXPECT_LT (worst, 0.1);
        // A nonzero worst deviation shows the wobble is present, and the 0.1 bound keeps it small.
        EXPECT_GT (worst, 0.0);

        // A sine comes out delayed by the wandering centre: its level is kept.
        double inPower = 0.0, outPower = 0.0;

        for (int i = 0; i < n; ++i)
        {
            const float x = 0.3f * (float) std::sin (2.0 * pi * 220.0 * i / 48000.0);
            const float y = m.process (x);
            ASSERT_TRUE (std::isfinite (y));
            inPower += x * x;
            outPower += y * y;
        }

        // Output power within 2 % of input power shows the moving delay keeps the level.
        EXPECT_NEAR (outPower / inPower, 1.0, 0.02);

        for (float x : { inf, nan, 1e3f, -1e3f })
            EXPECT_TRUE (std::isfinite (m.process (x))) << x;

        // clear resets the state, so zero in gives zero out straight away.
        m.clear();
        EXPECT_EQ (m.process (0.0f), 0.0f);
    }

    TEST (MovementPreamp, RateSetsTheSmoothingAndCentre)
    {
        MovementPreamp m;
        m.setSampleRate (768000.0);
        // The smoothing is a one-pole with a 0.5 ms time constant, and the centre is 50 µs ×
        // 768000 = 38.4 samples.
        const double k = 1.0 - std::exp (-1.0 / (0.0005 * 768000.0));
        EXPECT_DOUBLE_EQ (m.coefficient, k);
        EXPECT_NEAR (m.centre, 38.4, 1e-9);
        EXPECT_DOUBLE_EQ (m.norm, std::sqrt (((1.0 - k) * (1.0 - k) + 1.0) * k / std::pow (2.0 - k, 3.0)));

        // The centre stops at 1022 samples.
        m.setSampleRate (1e9);
        // 1e9 Hz would need 50000 samples, but the centre is capped at 1022.
        EXPECT_EQ (m.centre, 1022.0);
    }

    TEST (DrivePreamp, ClipsAndCorrectsQuietVolumes)
    {
        // A 150 ms decay per sample at 48 kHz, the same tracker time the reference drive uses.
        const double decay = std::exp (-1.0 / (0.15 * 48000.0));

        struct Case
        {
            const char* what;
            double t, offset, postDc, levelSquared;
            double sample, correction;
        };

        // The clip is 1.78 × clamp (100 x), so 0.001 gives 0.178. With post DC 1 the offset v is
        // 0, so the correction is clip (0.002) - clip (0.005) = 1.78 × 0.2 - 1.78 × 0.5. A
        // non-finite input is replaced by 0, and 0 in gives 0 out.
        const Case cases[] = {
            { "full volume: no correction", 0.5, 0.0, 0.0, 1.0, 1.78, 0.0 },
            { "linear region", 0.001, 0.0, 0.0, 1.0, 0.178, 0.0 },
            { "quiet volume in the linear region", 0.001, 0.0, 0.0, 0.25, 0.178, 0.0 },
            // Saturated at level 0.5: the quiet copy (q (v + t) = 0.125) still clips,
            // and the swings match: no correction.
            { "quiet volume, both clip", 0.5, 0.0, 0.0, 0.25, 1.78, 0.0 },
            // Post DC removes the offset from the correction path: clip (t) - clip (t + o).
            { "post DC at full volume", 0.002, 0.003, 1.0, 1.0, 1.78 * 0.5, 1.78 * 0.2 - 1.78 * 0.5 },
            { "non-finite input", inf, 0.0, 0.0, 1.0, 0.0, 0.0 },
        };

        for (const auto& c : cases)
        {
            DrivePreamp d;
            const auto out = d.process (c.t, c.offset, c.postDc, c.levelSquared, decay);
            EXPECT_NEAR (out.sample, c.sample, 1e-12) << c.what;
            EXPECT_NEAR (out.correction, c.correction, 1e-12) << c.what;
        }

        // A level too small to clip at the quiet volume: the correction scales the
        // full-volume swing back down.
        DrivePreamp d;
        // With peak w = 0.02 and q = 0.01, w × q = 0.0002 is at least 1e-5, so the ratio path
        // applies: clip (0.0002) × 3.56 / 0.0712 = 0.0356 × 50 = 1.78, back to the full-volume
        // level.
        const auto out = d.process (0.02, 0.0, 0.0, 0.01, decay);   // q (v + t) = 0.0002: linear
        // H = S (0.02, 0) = 3.56 (clipped), I = S (0.0002, 0) = 0.0712.
        EXPECT_NEAR (out.sample + out.correction, 1.78 * 0.02 * 3.56 / 0.0712, 1e-9);
    }

    TEST (DcAdjust, ChoicesAndBlockerPole)
    {
        struct Case { int choice; bool pre, post; };
        // Choice 1 is post only, 2 is both, 3 is pre only, while 0 and an out-of-range -1 give
        // neither.
        const Case cases[] = { { 0, false, false }, { 1, false, true }, { 2, true, true }, { 3, true, false }, { -1, false, false } };

        for (const auto& c : cases)
        {
            const auto m = DcAdjustMode::fromChoice (c.choice);
            EXPECT_EQ (m.pre, c.pre) << c.choice;
            EXPECT_EQ (m.post, c.post) << c.choice;
        }

        // The blocker pole is exp (-2π × 20 / fs), a 20 Hz corner; a zero sample rate gives a
        // coefficient of 0.
        EXPECT_DOUBLE_EQ (dcBlockerCoefficient (48000.0), std::exp (-2.0 * pi * 20.0 / 48000.0));
        EXPECT_EQ (dcBlockerCoefficient (0.0), 0.0);
    }
}
