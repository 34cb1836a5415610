/*
 * Pins the parameter mappings to tables of worked values: curve percent, tempo-synced division and
 * rate, LFO rate position, EQ frequency from a note offset, and chorus rate from a knob. Each
 * table mixes ordinary inputs with out-of-range, negative, NaN and infinite ones and checks each
 * result within a tolerance. Most tolerances are scaled to the expected value. The LFO rate test
 * also checks that a position maps back to its rate through the shared range.
 */
#include "engine/support/MappingFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // This quiet NaN is the not-a-number input shared by the float tables below.
    const float nan = std::numeric_limits<float>::quiet_NaN();

    TEST (MappingFunctions, CurveFromPercent)
    {
        struct Case { double percent, expected; };
        // The expected values fit 16 times (percent / 100) squared, with the sign of the percent
        // and clamped at 100. For example, 50 gives 16 × 0.25 = 4, 1 gives 16 × 0.0001 = 0.0016,
        // and 250 gives the same 16 as 100.
        const Case cases[] = {
            { 0.0, 0.0 },
            { 0.7, 0.0 },        // 16 * 0.007^2 = 0.000784 snaps to a straight line
            { -0.7, 0.0 },
            { 1.0, 0.0016 },
            { 50.0, 4.0 },
            { -50.0, -4.0 },
            { 100.0, 16.0 },
            { 250.0, 16.0 },
            { -250.0, -16.0 },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (curveFromPercent (c.percent), c.expected, 1e-12) << c.percent;

        EXPECT_EQ (curveFromPercent (0.7), 0.0);
        // A NaN percent must give 0 rather than pass the NaN through.
        EXPECT_EQ (curveFromPercent (std::nan ("")), 0.0);
    }

    TEST (MappingFunctions, SyncDivisionsAreOrderedLongestFirst)
    {
        // Beat lengths: a dotted four bars is 16 × 1.5 = 24 beats, a quarter is 1 beat, and a
        // 1/256 triplet is 4 / 256 × 2/3 = 1/96.
        EXPECT_STREQ (syncDivisions[0].name, "4/1.");
        EXPECT_EQ (syncDivisions[0].beats, 24.0);
        EXPECT_STREQ (syncDivisions[13].name, "1/4");
        EXPECT_EQ (syncDivisions[13].beats, 1.0);
        EXPECT_EQ (syncDivisions[3].beats, 32.0 / 3.0);
        EXPECT_STREQ (syncDivisions[32].name, "1/256 T");
        EXPECT_EQ (syncDivisions[32].beats, 1.0 / 96.0);

        // The order must be strictly decreasing, so no two divisions may share a beat length.
        for (size_t i = 1; i < syncDivisions.size(); ++i)
            EXPECT_LT (syncDivisions[i].beats, syncDivisions[i - 1].beats) << syncDivisions[i].name;
    }

    TEST (MappingFunctions, SyncDivisionIndex)
    {
        struct Case { float position; int expected; };
        // The expected indices fit rounding position × 32, clamped to 0..32. For example, 0.5
        // gives 16, 0.40625 gives 13, and 0.015625 gives exactly 0.5, which goes to 1. NaN falls
        // to 0 and infinity to 32.
        const Case cases[] = {
            { -1.0f, 0 },
            { 0.0f, 0 },
            { 0.5f, 16 },          // "1/8"
            { 0.015625f, 1 },      // half a step rounds away from zero
            { 0.40625f, 13 },
            { 1.0f, 32 },
            { 2.0f, 32 },
            { nan, 0 },
            { std::numeric_limits<float>::infinity(), 32 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (syncDivisionIndex (c.position), c.expected) << c.position;
    }

    TEST (MappingFunctions, TempoSyncRate)
    {
        struct Case { float position; double bpm; float expected; };
        // The expected rates are bpm / 60 divided by the division's beats. At 120 bpm that is 2
        // beats a second, so 24 beats gives 1/12 Hz and 1/96 beat gives 192 Hz. A tempo of zero,
        // below zero or NaN gives 0.01, and 1e9 bpm clamps to 5000.
        const Case cases[] = {
            { 0.0f, 120.0, 1.0f / 12.0f },      // "4/1.", 24 beats
            { 0.40625f, 120.0, 2.0f },          // "1/4"
            { 1.0f, 120.0, 192.0f },            // "1/256 T"
            { 0.5f, 0.0, 0.01f },               // no tempo: the lowest rate
            { 0.5f, -10.0, 0.01f },
            { 1.0f, 1.0e9, 5000.0f },
            { 0.5f, std::nan (""), 0.01f },
        };

        // The tolerance is relative (1e-6 of the expected rate) but never below 1e-6, so the
        // smallest rates are not held to an impossible bound.
        for (const auto& c : cases)
            EXPECT_NEAR (tempoSyncRate (c.position, c.bpm), c.expected, 1e-6f * std::max (1.0f, c.expected))
                << c.position << " at " << c.bpm;
    }

    TEST (MappingFunctions, NormaliseLfoRate)
    {
        struct Case { float hz, expected; };
        // Positions come from the clamped rate, run from 0.01 to 5000 Hz and raised to 0.35. So
        // 0.01 gives 0, 5000 gives 1, and anything beyond either end clamps.
        const Case cases[] = {
            { 0.0f, 0.0f },          // snapped up to 0.01 Hz
            { 0.01f, 0.0f },
            { 5000.0f, 1.0f },
            { 9999.0f, 1.0f },
            { -3.0f, 0.0f },
            { nan, 0.0f },
            { std::numeric_limits<float>::infinity(), 1.0f },
            // ((2 - 0.01) / 4999.99)^0.35
            { 2.0f, (float) std::pow ((2.0 - 0.01) / (5000.0 - 0.01), 0.35) },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (normaliseLfoRate (c.hz), c.expected, 2e-6f) << c.hz;

        // A rate off the 0.01 grid lands on the same position as its snapped value.
        EXPECT_EQ (normaliseLfoRate (2.004f), normaliseLfoRate (2.0f));

        // The position maps back to the rate through the shared range.
        EXPECT_NEAR (lfoRateRange().convertFrom0to1 (normaliseLfoRate (440.0f)), 440.0f, 0.01f);
    }

    TEST (MappingFunctions, EqFrequencyFromOffset)
    {
        struct Case { double noteHz, offset; unsigned int type; double fs, expected; };
        // An offset of 2 leaves the note's frequency as it is and 14 doubles it, so twelve steps
        // make an octave. Low clamps are 20 Hz for bell and band pass and 5 Hz for high pass and
        // low shelf. A low pass tops out at 0.45 fs (48000 × 0.45 = 21600) capped at 40000, while
        // bell and high shelf cap at 20000. At fs 20 the upper limit of 9 is raised to the lower
        // 20.
        const Case cases[] = {
            { 110.0, 2.0, eqBell, 48000.0, 110.0 },
            { 110.0, 14.0, eqBell, 48000.0, 220.0 },
            { 110.0, -100.0, eqBell, 48000.0, 20.0 },
            { 110.0, -100.0, eqBandPass, 48000.0, 20.0 },
            { 110.0, -100.0, eqHighPass, 48000.0, 5.0 },
            { 110.0, -100.0, eqLowShelf, 48000.0, 5.0 },
            { 1000.0, 120.0, eqLowPass, 48000.0, 21600.0 },   // 0.45 fs
            { 1000.0, 120.0, eqLowPass, 192000.0, 40000.0 },
            { 1000.0, 120.0, eqBell, 192000.0, 20000.0 },
            { 1000.0, 120.0, eqHighShelf, 192000.0, 20000.0 },
            { 1000.0, 120.0, eqBell, 20.0, 20.0 },            // the upper limit never falls below the lower
            { 1000.0, 120.0, eqBell, 0.0, 20.0 },
            { 0.0, 2.0, eqBell, 48000.0, 20.0 },
            { std::nan (""), 2.0, eqHighPass, 48000.0, 5.0 },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (eqFrequencyFromOffset (c.noteHz, c.offset, c.type, c.fs), c.expected, 1e-9 * c.expected)
                << c.noteHz << " Hz, offset " << c.offset << ", type " << c.type << ", fs " << c.fs;
    }

    TEST (MappingFunctions, ChorusRateFromKnob)
    {
        struct Case { float knob, expected; };
        // The expected values fit 0.1 × 200 raised to knob / 127, with the knob clamped to 0..127.
        // So 0 gives 0.1, 127 gives 0.1 × 200 = 20 Hz, and NaN is treated as 0.
        const Case cases[] = {
            { 0.0f, 0.1f },
            { 127.0f, 20.0f },
            { -5.0f, 0.1f },
            { 300.0f, 20.0f },
            { 64.0f, (float) (0.1 * std::pow (200.0, 64.0 / 127.0)) },
            { nan, 0.1f },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (chorusRateFromKnob (c.knob), c.expected, 1e-5f * c.expected) << c.knob;
    }
}
