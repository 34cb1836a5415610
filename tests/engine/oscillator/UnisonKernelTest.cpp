// The unison bank reads all phases of a sample in one pass, four at a time where the
// processor can: that form must give the same bits as the plain one, edge cases included.

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

TEST (UnisonKernel, WideAndPlainPhasesAgreeBitForBit)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Edge values: wraps to exactly 1 after rounding, negative and huge steps, -0, non-finite.
    const double edges[] = { 0.0, -0.0, 1.0 - 1.0e-17, 0.9999999999999999, -1.0e-300, 1.0, 2.5, -3.75, 1.0e15, inf, -inf, nan };

    for (int round = 0; round < 200; ++round)
    {
        const int n = 1 + round % 63; // every count the bank uses, and odd tails
        std::vector<double> phase ((size_t) n), step ((size_t) n), plain ((size_t) n), wide ((size_t) n);
        std::vector<char> flags ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            phase[(size_t) i] = round % 5 == 0 ? edges[(size_t) (i + round) % std::size (edges)] : unit (random);
            step[(size_t) i] = round % 7 == 0 ? edges[(size_t) (i * 3 + round) % std::size (edges)] : unit (random) * 0.05;
            flags[(size_t) i] = (i + round) % 3 == 0;
        }
        const bool mirror = round % 2 == 1;
        bool mirrored[63] {};
        for (int i = 0; i < n; ++i)
            mirrored[i] = flags[(size_t) i] != 0;
        const double offset = round % 11 == 0 ? -0.25 : unit (random) - 0.5;
        const double ahead = round % 13 == 0 ? 1.4870590842693443 : 0.0;

        unisonSamplePhases (phase.data(), step.data(), mirror ? mirrored : nullptr, n, offset, ahead, plain.data(), false);
        unisonSamplePhases (phase.data(), step.data(), mirror ? mirrored : nullptr, n, offset, ahead, wide.data(), true);

        ASSERT_EQ (std::memcmp (plain.data(), wide.data(), sizeof (double) * (size_t) n), 0) << "round " << round;
        for (int i = 0; i < n; ++i)
        {
            const double p = plain[(size_t) i];
            EXPECT_TRUE (! std::isfinite (p) || (p >= 0.0 && p < 1.0)) << p;
        }
    }
}

// One sample's shapes in one pass (four at a time where the processor can) are the
// shapes of value(), bit for bit, for every wave and shape amount.
TEST (UnisonKernel, ShapesOfAPassAreTheShapesOfEachPhase)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double edges[] = { 0.0, 0.5, 0.25, 0.75, 0.255, 0.745, 0.99, 0.9999999999999999, 0.01, 1.0e-300,
                             std::numeric_limits<double>::quiet_NaN() };

    for (int wave = 0; wave < numWaveShapes; ++wave)
    {
        for (const double amount : { 0.0, 1.0e-5, 0.3, 0.5, 1.0 })
        {
            PreparedWaveShape shape;
            shape.prepare (wave, amount);

            std::vector<double> phases;
            for (const double e : edges)
                phases.push_back (e);
            while (phases.size() < 63)
                phases.push_back (unit (random));

            std::vector<float> out (phases.size());
            shape.values (phases.data(), out.data(), (int) phases.size());
            for (size_t i = 0; i < phases.size(); ++i)
            {
                const float expected = shape.value (phases[i]);
                EXPECT_EQ (std::memcmp (&expected, &out[i], sizeof (float)), 0)
                    << "wave " << wave << ", amount " << amount << ", phase " << phases[i] << ": " << out[i] << " vs " << expected;
            }
        }
    }
}

// Without an offset or steps ahead a sample reads each phase as it is; the sum matches the
// voices' single values (which take every phase through the cycle's frac), phases set
// from outside the cycle between an advance and the sum included.
TEST (UnisonKernel, PhasesReadAsTheyAreGiveTheVoicesSum)
{
    std::mt19937 random (41);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double outside[] = { 1.0, -0.0, 2.5, -0.25, std::numeric_limits<double>::quiet_NaN() };
    const int waves[] = { waveShapeSaw2, waveShapeSaw, waveShapeSquare, waveShapeSquareWide };

    for (const int wave : waves)
    {
        for (const int voices : { 1, 2, 5, 9 })
        {
            // A NaN spread makes steps NaN: no phase is then read as it is.
            for (const float spread : { 20.0f, std::numeric_limits<float>::quiet_NaN() })
            for (const bool detuned : { false, true })
            {
                UnisonSettings s;
                s.wave = wave;
                s.unisonActive = voices > 1;
                s.uni_voices = voices - 1;
                s.uni_volume = 0.6f;
                s.uni_detune = spread;
                s.det = detuned ? 40.0f : 0.0f;

                UnisonSampleContext c;
                c.sampleRate = 48000.0;
                c.detuneBlend = detuned ? 0.25 : 0.0;

                OscillatorUnison pass, single;
                pass.updateFrequencies (s, 300.0 + unit (random) * 3000.0, c.sampleRate, 0, 1);
                for (int i = 0; i < numUnisonSlots; ++i)
                    pass.phases.phase[(size_t) i] = unit (random);
                single.phases = pass.phases;
                const int count = unisonVoiceCount (s);

                for (int sample = 0; sample < 40; ++sample)
                {
                    pass.advance (s, 1.0);
                    single.advance (s, 1.0);

                    if (sample % 7 == 3)
                    {
                        const auto slot = (size_t) (detuned ? detuneSlot (sample % count, sample % numDetuneVoices)
                                                            : unisonSlot (sample % count));
                        pass.phases.phase[slot] = single.phases.phase[slot] = outside[(size_t) sample % std::size (outside)];
                    }

                    double others = 0.0;
                    for (int j = 1; j < count; ++j)
                        others += (double) single.voiceValue (s, c, j);
                    const double first = single.voiceValue (s, c, 0);
                    const float expected = count <= 1 ? (float) first
                                                      : (float) ((first + (double) s.uni_volume * others)
                                                                 / unisonNormalisation (count, s.uni_volume));

                    const float sum = pass.unisonSum (s, c);
                    ASSERT_EQ (std::memcmp (&sum, &expected, sizeof (float)), 0)
                        << "wave " << wave << ", voices " << voices << ", detuned " << detuned << ", sample " << sample
                        << ": " << sum << " vs " << expected;
                }
            }
        }
    }
}

// A sample's phase advance, four at a time where the processor can, gives the plain
// form's bits, wraps and non-finite phases included.
TEST (UnisonKernel, WideAndPlainAdvanceAgreeBitForBit)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double edges[] = { 0.0, -0.0, 0.9999999999999999, -1.0e-300, 1.0, 2.5, -3.75, 1.0e15, inf, -inf, nan };

    for (int round = 0; round < 200; ++round)
    {
        const int n = 1 + round % unisonSlotCapacity;
        std::vector<double> phase ((size_t) n), step ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            phase[(size_t) i] = round % 5 == 0 ? edges[(size_t) (i + round) % std::size (edges)] : unit (random);
            step[(size_t) i] = round % 7 == 0 ? edges[(size_t) (i * 3 + round) % std::size (edges)] : unit (random) * 0.05;
        }
        // One odd lane among ordinary ones: the wide form must not let it spoil the others.
        if (round % 5 == 2)
            phase[(size_t) ((round * 7) % n)] = edges[(size_t) round % std::size (edges)];
        const double factor = round % 11 == 0 ? -1.5 : (round % 13 == 0 ? 40.0 : 0.5 + unit (random));

        auto plainPhase = phase, widePhase = phase;
        std::vector<double> plainStep ((size_t) n, -7.0), wideStep ((size_t) n, -7.0);

        // Several samples, so that wrapped phases move on again.
        for (int sample = 0; sample < 4; ++sample)
        {
            unisonAdvancePhases (plainPhase.data(), step.data(), plainStep.data(), n, factor, false);
            unisonAdvancePhases (widePhase.data(), step.data(), wideStep.data(), n, factor, true);
        }

        ASSERT_EQ (std::memcmp (plainPhase.data(), widePhase.data(), sizeof (double) * (size_t) n), 0) << "round " << round;
        ASSERT_EQ (std::memcmp (plainStep.data(), wideStep.data(), sizeof (double) * (size_t) n), 0) << "round " << round;
        for (int i = 0; i < n; ++i)
        {
            const double p = plainPhase[(size_t) i];
            EXPECT_TRUE (p >= 0.0 && p < 1.0) << p;
        }
    }
}

// The advance of the voices in use of each row: every row as its own run, wide and plain
// alike, and the slots past the voices in use (of voices not in use) kept as they were.
TEST (UnisonKernel, RowAdvanceMovesOnlyTheVoicesInUse)
{
    std::mt19937 random (31);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double edges[] = { -0.0, 0.9999999999999999, 1.0, 2.5, -3.75, nan };

    for (int round = 0; round < 160; ++round)
    {
        const int rowLength = 1 + round % maxUnisonVoices;
        const int rows = round % 3 == 0 ? 1 : numUnisonRows;
        std::vector<double> phase ((size_t) unisonSlotCapacity), step ((size_t) unisonSlotCapacity);
        for (int i = 0; i < unisonSlotCapacity; ++i)
        {
            phase[(size_t) i] = unit (random);
            step[(size_t) i] = unit (random) * 0.3;
        }
        if (round % 4 == 1)
            phase[(size_t) ((round * 5) % unisonSlotCapacity)] = edges[(size_t) round % std::size (edges)];
        const double factor = 0.5 + unit (random);

        auto expected = phase, plain = phase, wide = phase;
        std::vector<double> expectedStep ((size_t) unisonSlotCapacity, -7.0);
        auto plainStep = expectedStep, wideStep = expectedStep;

        for (int sample = 0; sample < 3; ++sample)
        {
            for (int r = 0; r < rows; ++r)
            {
                const auto at = (size_t) (r * unisonRowLength);
                unisonAdvancePhases (expected.data() + at, step.data() + at, expectedStep.data() + at, rowLength, factor,
                                     false);
            }
            unisonAdvanceRows (plain.data(), step.data(), plainStep.data(), rowLength, rows, factor, false);
            unisonAdvanceRows (wide.data(), step.data(), wideStep.data(), rowLength, rows, factor, true);
        }

        const auto bytes = sizeof (double) * (size_t) unisonSlotCapacity;
        ASSERT_EQ (std::memcmp (expected.data(), plain.data(), bytes), 0) << "round " << round;
        ASSERT_EQ (std::memcmp (expected.data(), wide.data(), bytes), 0) << "round " << round;
        ASSERT_EQ (std::memcmp (expectedStep.data(), plainStep.data(), bytes), 0) << "round " << round;
        ASSERT_EQ (std::memcmp (expectedStep.data(), wideStep.data(), bytes), 0) << "round " << round;

        for (int i = 0; i < unisonSlotCapacity; ++i)
        {
            const bool inUse = i / unisonRowLength < rows && i % unisonRowLength < rowLength;
            ASSERT_TRUE (inUse || std::memcmp (&phase[(size_t) i], &wide[(size_t) i], sizeof (double)) == 0)
                << "round " << round << ", slot " << i;
        }
    }
}

// The bank's one-pass sum is the sum of its voices' single values for any count,
// detune, mirroring and stagger, on the plain, anti-aliased and analytic low-pass paths,
// bit for bit; the low-pass states move only where the single values would move them.
TEST (UnisonKernel, OnePassSumIsTheSumOfItsVoices)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    for (int round = 0; round < 300; ++round)
    {
        UnisonSettings s;
        s.wave = round % 2 == 0 ? waveShapeSaw2 : (int) (unit (random) * (numWaveShapes - 1));
        if (s.wave == waveShapeNoise)
            s.wave = waveShapeSquare;
        s.unisonActive = round % 4 != 0;
        s.uni_voices = 1 + round % 8;
        s.uni_volume = (float) unit (random);
        s.uni_invert = round % 3 == 0;
        s.det = round % 5 < 3 ? (float) (unit (random) * 100.0) : 0.0f;
        s.hflip = round % 7 < 3;
        s.uni_hflip = round % 6 < 3;

        UnisonSampleContext c;
        c.sampleRate = 48000.0;
        const double amount = unit (random);
        c.shape = round % 8 == 6 ? 0.0 : amount; // 0: the plain saw's own form
        c.stepsAhead = round % 2 == 0 ? 0.0 : 1.5;
        c.detuneBlend = round % 9 < 3 ? (double) (round % 9) / 2.0 : unit (random);
        c.stackIndex = round % 10 == 0 ? 3 : 0;
        c.antialias = round % 3 == 1;
        c.analyticLowpass = round % 3 == 2 || round % 11 == 0;
        c.lowpassHz = 500.0 + unit (random) * 8000.0;
        c.lowpassCoefficient = 1.0 - std::exp (-6.283185307179586 * c.lowpassHz / c.sampleRate);
        float gains[maxUnisonVoices];
        for (auto& g : gains)
            g = unit (random) < 0.3 ? 0.0f : (float) unit (random);
        c.staggerGains = round % 4 == 1 ? gains : nullptr;

        // Two banks in the same state: one sums in a pass, the other voice by voice.
        OscillatorUnison pass, single;
        s.uni_detune = 20.0f;
        pass.updateFrequencies (s, 110.0 + unit (random) * 2000.0, c.sampleRate, c.stackIndex, 4);
        for (int i = 0; i < numUnisonSlots; ++i)
            pass.phases.phase[(size_t) i] = unit (random);
        single.phases = pass.phases;

        const int count = unisonVoiceCount (s);

        for (int sample = 0; sample < 24; ++sample)
        {
            const double factor = 0.8 + 0.4 * unit (random);
            pass.advance (s, factor);
            single.advance (s, factor);
            const double drawn = unit (random) * 2.0 - 0.5;
            const bool noOffset = round % 4 == 0 || round % 8 == 6; // each phase read as it is
            const double offset = noOffset ? 0.0 : drawn;
            c.phaseOffsetChange = offset - c.phaseOffset;
            c.phaseOffset = offset;
            c.clock = sample;

            // Phases set from outside the cycle between an advance and the sum.
            if (noOffset && ! c.antialias && ! c.analyticLowpass && (sample == 5 || sample == 6))
            {
                const double outside[] = { 1.0, -0.0, 2.5, -0.25, std::numeric_limits<double>::quiet_NaN() };
                const auto slot = (size_t) ((round / 8 + sample) % numUnisonSlots) % (size_t) (count > 1 ? numUnisonSlots : 1);
                pass.phases.phase[slot] = single.phases.phase[slot] = outside[(size_t) (round / 8 + sample) % std::size (outside)];
            }

            // Halfway, voices and copies left out so far join the mix.
            if (sample == 12)
            {
                c.detuneBlend = std::min (c.detuneBlend, 0.4);
                for (auto& g : gains)
                    g = 0.7f;
            }

            double others = 0.0;
            for (int j = 1; j < count; ++j)
            {
                const double gain = c.staggerGains != nullptr ? (double) gains[j] : 1.0;
                if (gain != 0.0)
                    others += gain * (double) single.voiceValue (s, c, j);
            }
            const double first = single.voiceValue (s, c, 0);
            const float expected = count <= 1 ? (float) first
                                              : (float) ((first + (double) s.uni_volume * (s.uni_invert ? -others : others))
                                                         / unisonNormalisation (count, s.uni_volume));

            const float sum = pass.unisonSum (s, c);
            ASSERT_EQ (std::memcmp (&sum, &expected, sizeof (float)), 0)
                << "round " << round << ", sample " << sample << ": " << sum << " vs " << expected;
        }
    }
}

// Without LFO phase modulation the phase offset skips its LFO terms: the bits of
// adding their zeros, signed zeros and non-finite LFO values included.
TEST (UnisonKernel, PhaseOffsetWithoutLfoTermsKeepsItsBits)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double lfoValues[] = { 0.0, -0.0, 0.75, -1.5, inf, -inf, nan };

    for (const bool truephase : { false, true })
    {
        for (const double phase : { 0.0, -0.0, 0.3, 0.5, 0.9 })
        {
            UnisonSettings s;
            s.truephase = truephase;
            s.phase = phase;
            const double fixed = (truephase || phase < 0.5) ? phase : 0.5;

            for (const double lfo1 : lfoValues)
            {
                for (const double lfo2 : lfoValues)
                {
                    const double expected = 0.0 / 360.0 * lfo2 + 0.0 / 360.0 * lfo1 + fixed;
                    const double offset = phaseOffset (s, lfo1, lfo2);
                    // A NaN's sign depends on where the compiler folded it: any NaN matches.
                    if (std::isnan (expected))
                        EXPECT_TRUE (std::isnan (offset)) << truephase << " " << phase << " " << lfo1 << " " << lfo2;
                    else
                        EXPECT_EQ (std::memcmp (&offset, &expected, sizeof offset), 0)
                            << truephase << " " << phase << " " << lfo1 << " " << lfo2 << ": " << offset << " vs " << expected;
                }
            }
        }
    }
}
