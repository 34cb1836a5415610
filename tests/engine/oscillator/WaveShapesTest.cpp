/*
 * Checks the wave shapes and their analytic low-pass against plain expectations. The shape
 * functions come first: plain and fully shaped values at known phases, antiderivatives against a
 * numerical integral, per-sample averages over a step, the interpolated mean table, the noise hash
 * and the LFO waves. Then come folded energy measured with a JUCE FFT, finiteness over
 * out-of-range inputs, and a batch pass matching the single-phase call bit for bit.
 * WaveSegmentTable is held to a brute-force one-pole simulation, to the limits of its rate, and to
 * the integral of its own output. Last come reuse of a step's end under modulation, the expm1
 * behaviour the filter relies on, and WaveSegmentFilter's tracking and crossfade.
 */
#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <limits>
#include <vector>

namespace
{
    // 2 pi to more digits than a double keeps; the literal rounds to the nearest double.
    constexpr double twoPi = 6.283185307179586476925286766559;

    // Every wave with a shape control; noise is left out, as its value is tested on its own.
    const int shapedWaves[] = { waveShapeSaw2, waveShapeSaw, waveShapeSquare, waveShapeSquareWide,
                                waveShapeSine, waveShapeTriangle, waveShapeSaw4 };

    // Shape amounts around every corner: the plain threshold, windows narrower than their
    // edges, and the top.
    const double shapeAmounts[] = { 0.0, 1.0e-4, 1.1e-4, 0.003, 0.02, 0.03, 0.25, 0.5, 0.77, 1.0 };

    TEST (WaveShapes, PlainFormsAtZeroShape)
    {
        struct Case { int wave; double p; float expected; };
        const Case cases[] = {
            { waveShapeSaw, 0.0, -1.0f }, { waveShapeSaw, 0.25, -0.5f }, { waveShapeSaw, 0.75, 0.5f },
            { waveShapeSaw2, 0.3, -0.4f }, { waveShapeSaw2, 0.6, 0.2f },
            { waveShapeSaw4, 0.1, -0.8f }, { waveShapeSaw4, 0.9, 0.8f },
            { waveShapeSquare, 0.2, -1.0f }, { waveShapeSquare, 0.5, -1.0f }, { waveShapeSquare, 0.5001, 1.0f },
            { waveShapeSquareWide, 0.5, 1.0f }, { waveShapeSquareWide, 0.989, 1.0f }, { waveShapeSquareWide, 0.99, -1.0f },
            { waveShapeSine, 0.25, 1.0f }, { waveShapeSine, 0.75, -1.0f }, { waveShapeSine, 0.0, 0.0f },
            { waveShapeTriangle, 0.0, 0.0f }, { waveShapeTriangle, 0.125, 0.5f }, { waveShapeTriangle, 0.25, 1.0f },
            { waveShapeTriangle, 0.5, 0.0f }, { waveShapeTriangle, 0.75, -1.0f },
            { waveShapeNoise, 0.3, 0.0f },
        };

        // Square at 0.5 is still -1 while 0.5001 is +1, so its jump lies just past the half cycle;
        // the wide square turns between 0.989 and 0.99.
        for (const auto& c : cases)
            EXPECT_NEAR (waveShapeValue (c.wave, c.p, 0.0), c.expected, 1e-6f) << "wave " << c.wave << " at " << c.p;

        // p grows by repeated addition of 0.01, so points carry small rounding; the 1e-6 bound
        // absorbs it.
        for (double p = 0.0; p < 1.0; p += 0.01)
            EXPECT_NEAR (waveSine (p, 0.0), std::sin (twoPi * p), 1e-6) << p;
    }

    TEST (WaveShapes, FullShape)
    {
        struct Case { int wave; double p; float expected; };
        const Case cases[] = {
            { waveShapeSquare, 0.5, -1.0f }, { waveShapeSquare, 0.989, -1.0f }, { waveShapeSquare, 0.995, 1.0f },
            { waveShapeSquareWide, 0.005, 1.0f }, { waveShapeSquareWide, 0.011, -1.0f },
            // "Sine": held at -1 for 0.9 of the cycle shifted by 0.75, then one cosine period.
            { waveShapeSine, 0.75, -1.0f }, { waveShapeSine, 0.2, -1.0f }, { waveShapeSine, 0.6499, -1.0f },
            { waveShapeSine, 0.70, 1.0f }, { waveShapeSine, 0.675, 0.0f },
            { waveShapeTriangle, 0.6499, -1.0f }, { waveShapeTriangle, 0.70, 1.0f }, { waveShapeTriangle, 0.675, 0.0f },
            // Saws pulled to -1 inside their windows.
            { waveShapeSaw, 0.5, -1.0f }, { waveShapeSaw, 0.99, 0.98f },
            { waveShapeSaw2, 0.2, -1.0f }, { waveShapeSaw2, 0.7, -1.0f }, { waveShapeSaw2, 0.495, -0.01f },
            { waveShapeSaw4, 0.3, -1.0f }, { waveShapeSaw4, 0.2475, -0.505f },
        };

        // A looser bound than at zero shape, as these points sit near the shaped windows' edges.
        for (const auto& c : cases)
            EXPECT_NEAR (waveShapeValue (c.wave, c.p, 1.0), c.expected, 1e-5f) << "wave " << c.wave << " at " << c.p;
    }

    // A midpoint sum of 40000 slices, compared every 500 slices (80 checkpoints) against the
    // antiderivative; 2e-4 leaves room for a jump falling inside a slice.
    TEST (WaveShapes, AntiderivativeIsTheIntegralOfTheShape)
    {
        constexpr int steps = 40000;

        for (int wave : shapedWaves)
            for (double s : shapeAmounts)
            {
                double sum = 0.0;
                double worst = 0.0;

                for (int k = 0; k < steps; ++k)
                {
                    // The middle of slice k, so no sample lands on a slice edge.
                    const double p = (k + 0.5) / steps;
                    sum += waveShapeValue (wave, p, s) / (double) steps;

                    // The checkpoint is the end of slice k, the upper limit of everything summed
                    // so far.
                    if ((k + 1) % 500 == 0)
                        worst = std::max (worst, std::abs (sum - waveAntiderivative (wave, (k + 1.0) / steps, s)));
                }

                EXPECT_LT (worst, 2e-4) << "wave " << wave << " shape " << s;
                // Exactly zero at the cycle's start, so the antiderivative at 1 is the cycle's
                // mean with no offset to remove.
                EXPECT_EQ (waveAntiderivative (wave, 0.0, s), 0.0) << "wave " << wave << " shape " << s;
            }
    }

    // antiderivativeSample is held to its limits: no step, a whole cycle either way, a tiny step,
    // and a step across a jump.
    TEST (WaveShapes, AntiderivativeSample)
    {
        for (int wave : shapedWaves)
            for (double s : shapeAmounts)
            {
                for (double p : { 0.0, 0.1, 0.49, 0.5, 0.77, 0.999 })
                {
                    // No step: the plain value.
                    EXPECT_EQ (antiderivativeSample (wave, p, 0.0, s), waveShapeValue (wave, p, s));
                    // A whole cycle: the mean, whichever way it runs.
                    const double mean = waveAntiderivative (wave, 1.0, s);
                    // Across a whole cycle the start phase drops out, so every p gives the shape's
                    // mean.
                    EXPECT_NEAR (antiderivativeSample (wave, p, 1.0, s), mean, 1e-6) << wave << " " << s << " " << p;
                    // A negative step of one cycle covers the same interval backwards and must
                    // give the same mean.
                    EXPECT_NEAR (antiderivativeSample (wave, p, -1.0, s), mean, 1e-6) << wave << " " << s << " " << p;
                }

                // A small step inside a smooth stretch is close to the plain value.
                EXPECT_NEAR (antiderivativeSample (wave, 0.37, 1e-6, s), waveShapeValue (wave, 0.37, s), 1e-3)
                    << wave << " " << s;
            }

        // Across the saw's reset the step averages both sides.
        EXPECT_NEAR (antiderivativeSample (waveShapeSaw, 0.01, 0.02, 0.0), 0.0, 1e-9);
    }

    // Column j holds the mean at shape j / 64; waveMean interpolates between columns and clamps
    // outside [0, 1].
    TEST (WaveShapes, MeanTable)
    {
        const auto& table = waveMeanTable();
        // The plain saw runs from -1 to +1 linearly, so its mean is zero.
        EXPECT_NEAR (table[waveShapeSaw][0], 0.0f, 1e-6f);

        for (float v : table[waveShapeNoise])
            EXPECT_EQ (v, 0.0f);

        for (int wave : shapedWaves)
            for (int j = 0; j < waveMeanColumns; ++j)
                EXPECT_NEAR (table[(size_t) wave][(size_t) j], waveAntiderivative (wave, 1.0, j / 64.0), 2e-3)
                    << "wave " << wave << " column " << j;

        // Interpolated between columns, limited at both ends.
        const float a = table[waveShapeSquare][10], b = table[waveShapeSquare][11];
        // 10.25 / 64 lies a quarter of the way from column 10 to column 11.
        EXPECT_NEAR (waveMean (waveShapeSquare, 10.25 / 64.0), a + (b - a) * 0.25f, 1e-6f);
        // A shape of 2 clamps to the last column, 64.
        EXPECT_EQ (waveMean (waveShapeSquare, 2.0), table[waveShapeSquare][64]);
        // A negative shape clamps to column 0.
        EXPECT_EQ (waveMean (waveShapeSquare, -1.0), table[waveShapeSquare][0]);
        EXPECT_EQ (waveMean (waveShapeNoise, 0.5), 0.0f);
    }

    // Noise holds one value for each of 256 steps a cycle, picked by a counter and seed through a
    // hash.
    TEST (WaveShapes, Noise)
    {
        // Deterministic, in range, 256 steps a cycle, and counters wrap without trouble.
        std::vector<float> values;
        // 0xFFFFFFF0 makes counter + k wrap past 2^32 once k reaches 16.
        for (uint32_t counter : { 0u, 12345u, 0xFFFFFFF0u })
            for (int k = 0; k < 256; ++k)
            {
                // The middle of step k, about 0.00195 from either edge.
                const double p = (k + 0.5) / 256.0;
                const float v = noiseShapeValue (counter, p, 0xABCDu, 0.5, false);
                ASSERT_GE (v, -1.0f);
                ASSERT_LE (v, 1.0f);
                // Moving 0.001, less than half a step, keeps p inside the same 1/256 step.
                EXPECT_EQ (v, noiseShapeValue (counter, p + 0.001, 0xABCDu, 0.5, false));
                // Step k at counter c equals step 0 at counter c + k, so the counter and the step
                // index add.
                EXPECT_EQ (v, noiseShapeValue (counter + (uint32_t) k, 0.0, 0xABCDu, 0.5, false));
                // Mirrored, the cycle runs backwards.
                EXPECT_EQ (v, noiseShapeValue (counter, 1.0 - p, 0xABCDu, 0.5, true));
                values.push_back (v);
            }

        // The mean of the 768 values taken; a bound of 0.1 allows for that few samples.
        double mean = 0.0;
        for (float v : values)
            mean += v / (double) values.size();
        EXPECT_NEAR (mean, 0.0, 0.1);

        // The documented hash: h = n * 374761393 XOR seed, then xor-shift-multiply mixing.
        uint32_t h = (7u * 374761393u) ^ 99u;
        h ^= h >> 13;
        h *= 1274126177u;
        h ^= h >> 16;
        h *= 2246822519u;
        EXPECT_EQ (noiseHash (7u, 99u), h);
        // Counter 0 hashes to the bottom of the range, exactly -1.
        EXPECT_EQ (noiseHashValue (0u), -1.0f);
        EXPECT_LE (std::abs (noiseHashValue (0xFFFFFFFFu)), 1.0f);
    }

    TEST (WaveShapes, LfoWaves)
    {
        struct Case { double x; int type; bool flip; float expected; };
        const Case cases[] = {
            { 0.25, lfoWaveSine, false, 1.0f },
            { 0.25, lfoWaveSine, true, -1.0f },
            { 0.0, lfoWaveSaw, false, 1.0f },
            { 0.75, lfoWaveSaw, false, -0.5f },
            { 0.49, lfoWaveSquare, false, 1.0f },
            { 0.5, lfoWaveSquare, false, -1.0f },
            { 0.5, lfoWaveTriangle, false, 1.0f },
            { 0.0, lfoWaveTriangle, false, -1.0f },
            { 0.25, lfoWaveTriangle, true, 0.0f },
            { 0.25, 17, false, 1.0f },   // unknown types are sines
        };

        // Flip negates the value: sine at a quarter cycle gives 1, flipped -1; the flipped
        // triangle at 0.25 gives 0.
        for (const auto& c : cases)
            EXPECT_NEAR (lfoWaveValue (c.x, c.type, 1u, 0u, 1.0f, c.flip), c.expected, 1e-6f)
                << "type " << c.type << " at " << c.x;

        // Noise holds 256 steps a cycle, carries on across cycles, scales by its amplitude.
        const float step = lfoWaveValue (3.5 / 256.0, lfoWaveNoise, 0x9E3779B9u, 4u, 1.0f, false);
        EXPECT_EQ (step, lfoWaveValue (3.9 / 256.0, lfoWaveNoise, 0x9E3779B9u, 4u, 1.0f, false));
        // The fourth argument counts whole cycles of 256 steps: cycle 4, step 3 reads hash index 3
        // + 1024.
        EXPECT_EQ (step, noiseHashValue (noiseHash (3u + 256u * 4u, 0x9E3779B9u)));
        // Half the amplitude and flipped: exactly -0.5 times the held value.
        EXPECT_EQ (lfoWaveValue (3.5 / 256.0, lfoWaveNoise, 0x9E3779B9u, 4u, 0.5f, true), -0.5f * step);
        // 256 times 0xFFFFFFFF overflows 32 bits; the wrapped index must still give a finite
        // value.
        const float wrapped = lfoWaveValue (0.5, lfoWaveNoise, 1u, 0xFFFFFFFFu, 1.0f, false);
        EXPECT_TRUE (std::isfinite (wrapped));
    }

    //==========================================================================
    // Aliasing of a high note: energy away from the harmonics, naive against anti-aliased.
    double aliasedEnergy (int wave, double shape, bool antialias)
    {
        // 2^14 = 16384 samples; the buffer is twice that, as JUCE's frequency-only transform works
        // in place on 2 * size floats.
        constexpr int order = 14;
        constexpr int size = 1 << order;
        constexpr double fs = 48000.0;
        constexpr double f0 = 3731.0; // high, and no whole number of samples a cycle
        const double step = f0 / fs;

        std::vector<float> data ((size_t) size * 2, 0.0f);
        double phase = 0.0;

        for (int n = 0; n < size; ++n)
        {
            // Advanced before it is read and wrapped into [0, 1), the same stepping a voice uses.
            phase += step;
            phase -= std::floor (phase);
            // A Hann window, so leakage around each harmonic stays inside the bins that are
            // skipped.
            const double hann = 0.5 - 0.5 * std::cos (twoPi * n / size);
            // The anti-aliased path averages over the step just taken; the naive one reads a
            // single point.
            const float v = antialias ? antiderivativeSample (wave, phase, step, shape) : waveShapeValue (wave, phase, shape);
            data[(size_t) n] = (float) (v * hann);
        }

        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (data.data());

        double alias = 0.0;
        // About 2.93 Hz a bin at 48 kHz over 16384 points.
        const double binHz = fs / size;

        for (int bin = 1; bin < size / 2; ++bin)
        {
            const double hz = bin * binHz;
            // The nearest harmonic; bins within 4 bins (about 11.7 Hz) of it are skipped, for
            // example bin 1273 at about 3729.5 Hz beside 3731.
            const double harmonic = std::round (hz / f0) * f0;

            // Harmonics, and everything above 18 kHz where first-order smoothing rolls off,
            // are left out: what remains is folded energy in the audible band.
            if (std::abs (hz - harmonic) < 4.0 * binHz || hz > 18000.0)
                continue;

            alias += (double) data[(size_t) bin] * data[(size_t) bin];
        }

        return alias;
    }

    // Anti-aliasing must cut folded energy by more than 10 dB (a factor of 0.1) for each shape
    // with jumps.
    TEST (WaveShapes, AntiAliasingKeepsFoldedEnergyFarBelowTheNaiveShape)
    {
        struct Case { int wave; double shape; };
        const Case cases[] = {
            { waveShapeSaw, 0.0 }, { waveShapeSaw2, 0.5 }, { waveShapeSquare, 0.3 },
            { waveShapeSquareWide, 0.5 }, { waveShapeSaw4, 0.8 }, { waveShapeSaw2, 0.02 },
        };

        // Shapes with jumps; "Sine" and "Triangle" only bend, and fold little to begin with.

        for (const auto& c : cases)
        {
            const double naive = aliasedEnergy (c.wave, c.shape, false);
            const double smooth = aliasedEnergy (c.wave, c.shape, true);
            EXPECT_LT (smooth, naive * 0.1) << "wave " << c.wave << ": " << 10.0 * std::log10 (smooth / naive) << " dB";
        }
    }

    // Wave numbers one past each end and shapes from -0.01 to 1.01 (j / 200) all give finite
    // values within [-1, 1], even for huge or negative steps.
    TEST (WaveShapes, FiniteAcrossTheShapeRange)
    {
        const double phases[] = { 0.0, 1e-12, 0.25, 0.5 - 1e-12, 0.5, 0.75, 0.99, 1.0 - 1e-15 };
        const double steps[] = { 0.0, 1e-10, 1e-9, 1e-4, 0.3, -0.3, 0.999, 7.5, -1e6 };

        for (int wave = -1; wave <= numWaveShapes; ++wave)
            for (int j = -2; j <= 202; ++j)
            {
                const double s = j / 200.0;

                for (double p : phases)
                {
                    const float v = waveShapeValue (wave, p, s);
                    ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.0f) << wave << " " << s << " " << p;
                    ASSERT_TRUE (std::isfinite (waveAntiderivative (wave, p, s)));

                    for (double d : steps)
                    {
                        const float a = antiderivativeSample (wave, p, d, s);
                        ASSERT_TRUE (std::isfinite (a) && std::abs (a) <= 1.0f) << wave << " " << s << " " << p << " " << d;
                    }
                }
            }

        // A NaN step or NaN shape still yields a finite value.
        EXPECT_TRUE (std::isfinite (antiderivativeSample (waveShapeSaw, 0.3, std::nan (""), 0.5)));
        EXPECT_TRUE (std::isfinite (waveShapeValue (waveShapeSaw2, 0.3, std::nan (""))));
    }

    // A sample's anti-aliased pass over every voice and copy gives antialiased()'s bits
    // for each: wraps, mirrored copies, steps too small to divide by, non-finite ones.
    TEST (WaveShapes, AntialiasedPassIsEachPhaseAntialiased)
    {
        // A fixed seed, so every run draws the same phases and steps.
        std::mt19937 random (5);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double edgePhases[] = { 0.0, 0.5, 0.25, 0.745, 0.99, 0.9999999999999999, 1.0e-300, 0.01, 0.2551, 0.7449, nan };
        const double edgeSteps[] = { 0.0, 1.0e-10, -1.0e-9, 1.0e-9, 0.3, -0.3, 0.999, 7.5, -1.0e6, 0.0011, nan,
                                     std::numeric_limits<double>::infinity() };

        for (int wave = 0; wave < numWaveShapes; ++wave)
            for (const double amount : { 0.0, 1.0e-5, 0.3, 1.0 })
                for (int round = 0; round < 12; ++round)
                {
                    PreparedWaveShape shape;
                    shape.prepare (wave, amount);

                    // n = 1 + 13 * round mod 63: 1, 14, 27, ..., all at most 63, within the 64
                    // flags.
                    const int n = 1 + (round * 13) % 63;
                    std::vector<double> phases ((size_t) n), steps ((size_t) n);
                    bool mirrored[64] {};

                    for (int i = 0; i < n; ++i)
                    {
                        // Every third round takes edge phases, including NaN, 1e-300 and the
                        // largest double below 1.
                        phases[(size_t) i] = round % 3 == 0 ? edgePhases[(size_t) (i + round) % std::size (edgePhases)] : unit (random);
                        // Rounds where round % 4 == 1 take edge steps (zero, infinity, NaN, huge);
                        // the rest take random steps in [-0.003, 0.007).
                        steps[(size_t) i] = round % 4 == 1 ? edgeSteps[(size_t) (i * 5 + round) % std::size (edgeSteps)]
                                                           : (unit (random) - 0.3) * 0.01;
                        // Only odd rounds draw mirror flags; even rounds leave them false and pass
                        // nullptr, so the expected step is not negated.
                        mirrored[i] = round % 2 == 1 && unit (random) < 0.5;
                    }

                    // Added to every step; -2e-3 on some rounds turns small positive steps
                    // negative.
                    const double change = round % 5 == 2 ? -2.0e-3 : 1.0e-4 * unit (random);
                    std::vector<float> out ((size_t) n);
                    shape.antialiasedValues (phases.data(), steps.data(), round % 2 == 1 ? mirrored : nullptr, change,
                                             out.data(), n);

                    for (int i = 0; i < n; ++i)
                    {
                        // The expected value is built from the summed step, negated for mirrored
                        // lanes, the way the batch call is held to handle them.
                        const double d = steps[(size_t) i] + change;
                        const float expected = shape.antialiased (phases[(size_t) i], mirrored[i] ? -d : d);
                        // memcmp compares the bit patterns, so NaN results and signed zeros must
                        // match exactly too.
                        ASSERT_EQ (std::memcmp (&expected, &out[(size_t) i], sizeof (float)), 0)
                            << "wave " << wave << ", amount " << amount << ", phase " << phases[(size_t) i]
                            << ", step " << d << ": " << out[(size_t) i] << " vs " << expected;
                    }
                }
    }

    //==========================================================================
    // The analytic low-pass path.

    // Steady state of r y' = x - y by brute force: many small exact steps of a one-pole.
    double simulatedOutput (int wave, double shape, bool mirrored, double r, double phase)
    {
        // a is the exact decay over a slice of 1 / perCycle cycles with time constant r cycles; y
        // = x + (y - x) a is the exact response to a constant input over that slice.
        constexpr int perCycle = 40000;
        const double a = std::exp (-1.0 / (r * perCycle));
        double y = 0.0;
        // At least 3 cycles, or 40 r, so the zero start has decayed by about e^-40; r = 1.5 gives
        // 60 cycles, plus the part of a cycle up to phase.
        const int cycles = std::max (3, (int) std::ceil (r * 40.0));
        const int total = cycles * perCycle + (int) std::llround (phase * perCycle);

        for (int n = 0; n < total; ++n)
        {
            // The middle of each slice; mirrored reads the cycle backwards at 1 - p.
            const double p = (n % perCycle + 0.5) / perCycle;
            const double x = waveShapeValue (wave, mirrored ? 1.0 - p : p, shape);
            y = x + (y - x) * a;
        }

        return y;
    }

    // For every wave, shape and direction, the pieces tile [0, 1) in order with positive lengths,
    // and shapeAt matches the plain shape.
    TEST (WaveSegments, PiecesCoverEveryCycleAndMatchTheShape)
    {
        for (int wave : shapedWaves)
            for (double s : shapeAmounts)
                for (bool mirrored : { false, true })
                {
                    WaveSegmentTable t;
                    t.build (wave, s, mirrored, 0.1);
                    ASSERT_GT (t.count, 0);
                    ASSERT_LE (t.count, WaveSegmentTable::maxSegments);

                    double end = 0.0;
                    for (int i = 0; i < t.count; ++i)
                    {
                        EXPECT_NEAR (t.segments[(size_t) i].start, end, 1e-12) << wave << " " << s;
                        EXPECT_GT (t.segments[(size_t) i].length, 0.0) << wave << " " << s;
                        end = t.segments[(size_t) i].start + t.segments[(size_t) i].length;
                    }
                    EXPECT_NEAR (end, 1.0, 1e-12) << "wave " << wave << " shape " << s;

                    // 997 points offset by 0.37 of a slice, so none sits on a shape's corner.
                    for (int k = 0; k < 997; ++k)
                    {
                        const double p = (k + 0.37) / 997.0;
                        const double expected = waveShapeValue (wave, mirrored ? 1.0 - p : p, s);
                        ASSERT_NEAR (t.shapeAt (p), expected, 1e-6)
                            << "wave " << wave << " shape " << s << " mirrored " << mirrored << " at " << p;
                    }
                }
    }

    // 2e-4 allows for the simulation's slices; rates run from 0.003 up to 1.5 cycles.
    TEST (WaveSegments, OutputIsTheSteadyOnePoleResponse)
    {
        struct Case { int wave; double shape; bool mirrored; double rate; };
        const Case cases[] = {
            { waveShapeSaw, 0.0, false, 0.05 },
            { waveShapeSaw2, 0.6, false, 0.02 },
            { waveShapeSaw4, 0.9, true, 0.01 },
            { waveShapeSquare, 0.3, false, 0.1 },
            { waveShapeSquareWide, 0.5, true, 0.2 },
            { waveShapeSine, 0.5, false, 0.03 },
            { waveShapeTriangle, 0.8, true, 0.04 },
            { waveShapeSaw2, 0.01, true, 0.003 },
            { waveShapeSine, 0.0, false, 1.5 },
        };

        for (const auto& c : cases)
        {
            WaveSegmentTable t;
            t.build (c.wave, c.shape, c.mirrored, c.rate);

            for (double p : { 0.05, 0.3, 0.52, 0.8, 0.97 })
                EXPECT_NEAR (t.output (p), simulatedOutput (c.wave, c.shape, c.mirrored, c.rate, p), 2e-4)
                    << "wave " << c.wave << " shape " << c.shape << " rate " << c.rate << " at " << p;
        }
    }

    // Rate 1e4 is a time constant far longer than a cycle, so only the mean remains; 1e-7 follows
    // the shape almost exactly.
    TEST (WaveSegments, LimitsOfTheRate)
    {
        for (int wave : shapedWaves)
        {
            // A cutoff far below the note leaves the mean; far above, the shape itself.
            WaveSegmentTable slow;
            slow.build (wave, 0.4, false, 1.0e4);
            WaveSegmentTable fast;
            fast.build (wave, 0.4, false, 1.0e-7);

            for (double p : { 0.13, 0.41, 0.66, 0.93 })
            {
                EXPECT_NEAR (slow.output (p), waveAntiderivative (wave, 1.0, 0.4), 1e-3) << wave;
                EXPECT_NEAR (fast.output (p), waveShapeValue (wave, p, 0.4), 1e-4) << wave << " at " << p;
                // meanOverStep must stay finite at both extremes, where its exponentials underflow
                // or barely move.
                ASSERT_TRUE (std::isfinite (slow.meanOverStep (p, 0.01)));
                ASSERT_TRUE (std::isfinite (fast.meanOverStep (p, 0.01)));
            }
        }
    }

    // meanOverStep(p, d) is held to a 20000-slice midpoint sum of output over the interval from p
    // - d to p, wrapped into the cycle.
    TEST (WaveSegments, MeanOverStepIsTheIntegralOfTheOutput)
    {
        WaveSegmentTable t;
        t.build (waveShapeSaw2, 0.7, false, 0.05);

        for (double p : { 0.02, 0.5, 0.9 })
            for (double d : { 0.01, 0.3, -0.2, 1.0 })
            {
                constexpr int n = 20000;
                double sum = 0.0;
                for (int k = 0; k < n; ++k)
                {
                    // For negative d the sum runs upward from p to p - d, the same interval.
                    double q = p - d + d * (k + 0.5) / n;
                    q -= std::floor (q);
                    sum += t.output (q) / n;
                }
                EXPECT_NEAR (t.meanOverStep (p, d), sum, 1e-6) << p << " " << d;
            }

        // A whole-cycle step gives the shape's mean, which the low-pass keeps.
        EXPECT_NEAR (t.meanOverStep (0.3, 1.0), waveAntiderivative (waveShapeSaw2, 1.0, 0.7), 1e-9);
    }

    // A voice under frequency modulation: its phase and its step carry their own
    // roundings, so a step starts only near the last one's end; now and then another
    // rendering of the sample reads the table between. Reusing the end stays within 1e-9
    // of evaluating both ends afresh, down to the smallest steps.
    TEST (WaveSegments, ModulatedSteppingStaysWithinRoundingOfFreshEvaluation)
    {
        // Rates slow and fast, with steps down to 3e-8 and one negative.
        struct Case { bool mirrored; double rate; double step; };
        const Case cases[] = { { false, 0.004, 2.0e-3 }, { true, 0.3, 2.0e-3 }, { false, 0.3, -1.0e-5 },
                               { true, 0.004, 3.0e-8 } };

        for (int wave : shapedWaves)
            for (const auto& c : cases)
            {
                // Built alike; fresh is sent elsewhere before each measured call so it works out
                // both ends anew, while stepping may reuse its last end.
                WaveSegmentTable stepping, fresh;
                stepping.build (wave, 0.5, c.mirrored, c.rate);
                fresh.build (wave, 0.5, c.mirrored, c.rate);

                double phase = 0.3, lastOffset = 0.0;
                double worst = 0.0;

                for (int k = 0; k < 1000; ++k)
                {
                    phase += c.step;
                    phase -= std::floor (phase);
                    // The offset swings by up to 50 steps, and d adds its change, so the step
                    // covers the phase actually moved up to rounding.
                    const double offset = 50.0 * c.step * std::sin (0.01 * k);
                    double p = phase + offset;
                    p -= std::floor (p);
                    const double d = c.step + (offset - lastOffset);
                    lastOffset = offset;

                    const double a = stepping.meanOverStep (p, d);
                    // A call far from p, with its own step, moves fresh's last end away from this
                    // sample's start.
                    fresh.meanOverStep (0.987654321, 0.01);
                    worst = std::max (worst, std::abs (a - fresh.meanOverStep (p, d)));

                    if (k % 3 == 0) // a second rendering at another phase
                        stepping.meanOverStep (p < 0.5 ? p + 0.25 : p - 0.25, d);
                }

                EXPECT_LT (worst, 1.0e-9) << wave << " " << c.mirrored << " " << c.rate << " at a step of " << c.step;
            }
    }

    // The filter skips expm1 past 40 (its flat pieces judge that from t > 40 r, a rounding
    // off t / r): its result there is -1 to the last bit. Hold the library to it.
    TEST (WaveSegments, Expm1IsMinusOneFarDownTheExponential)
    {
        // 1/1024 steps are exact in binary, so tau walks across 39 to 41 with no drift.
        for (double tau = 39.0; tau < 41.0; tau += 1.0 / 1024.0)
            ASSERT_EQ (std::expm1 (-tau), -1.0) << tau;

        // Grows by 1/64 each time, reaching 1e6 in about 600 values.
        for (double tau = 40.0; tau < 1.0e6; tau *= 1.0 + 1.0 / 64.0)
            ASSERT_EQ (std::expm1 (-tau), -1.0) << tau;

        EXPECT_EQ (std::expm1 (-std::numeric_limits<double>::infinity()), -1.0);
    }

    TEST (WaveSegments, FilterTracksAndCrossfades)
    {
        WaveSegmentFilter f;
        constexpr double coefficient = 0.5;

        // The first sample jumps to its targets.
        f.process (waveShapeSaw, 0.1, 0.01, 0.3, false, 0.05, coefficient, false, 0);
        EXPECT_EQ (f.trackedShape, 0.3);
        EXPECT_EQ (f.trackedRate, 0.05);

        // Then they follow through the coefficient.
        f.process (waveShapeSaw, 0.11, 0.01, 0.5, false, 0.07, coefficient, false, 1);
        // With coefficient 0.5: 0.3 + 0.5 * (0.5 - 0.3) = 0.4, and 0.05 + 0.5 * (0.07 - 0.05) =
        // 0.06.
        EXPECT_NEAR (f.trackedShape, 0.4, 1e-12);
        EXPECT_NEAR (f.trackedRate, 0.06, 1e-12);

        // After a gap they jump again.
        f.process (waveShapeSaw, 0.2, 0.01, 0.5, false, 0.07, coefficient, false, 10);
        // Clock 10 follows clock 1, a gap, so the shape jumps to 0.5.
        EXPECT_EQ (f.trackedShape, 0.5);

        // A change of wave blends from the old table, fading by (1 - coefficient) a sample.
        WaveSegmentTable oldTable = f.table;
        WaveSegmentTable newTable;
        newTable.build (waveShapeSquare, 0.5, false, 0.07);
        const float first = f.process (waveShapeSquare, 0.21, 0.01, 0.5, false, 0.07, coefficient, false, 11);
        // The first sample on the new wave still gives the old table's output in full.
        EXPECT_NEAR (first, oldTable.output (0.21), 1e-6);
        const float second = f.process (waveShapeSquare, 0.22, 0.01, 0.5, false, 0.07, coefficient, false, 12);
        // One sample later the old weight has fallen to 0.5, leaving an equal mix.
        EXPECT_NEAR (second, 0.5 * oldTable.output (0.22) + 0.5 * newTable.output (0.22), 1e-6);

        for (int k = 0; k < 40; ++k)
            f.process (waveShapeSquare, 0.3, 0.01, 0.5, false, 0.07, coefficient, false, 13 + k);
        // After 40 more samples the old table's weight must be exactly zero.
        EXPECT_EQ (f.previousWeight, 0.0);

        // No output without a rate; none for noise.
        EXPECT_EQ (f.process (waveShapeSaw, 0.3, 0.01, 0.5, false, 0.0, coefficient, false, 100), 0.0f);
        EXPECT_EQ (f.process (waveShapeNoise, 0.3, 0.01, 0.5, false, 0.1, coefficient, false, 101), 0.0f);
        EXPECT_EQ (waveSegmentRate (0.01, 48000.0, 0.0), 0.0);
        // The rate is step * sample rate / (2 pi cutoff): 0.01 * 48000 = 480 over 2 pi * 1000,
        // about 0.0764; cutoff 0 gives 0.
        EXPECT_NEAR (waveSegmentRate (0.01, 48000.0, 1000.0), 480.0 / (twoPi * 1000.0), 1e-12);
    }
}
