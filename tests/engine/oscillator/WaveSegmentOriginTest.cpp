/*
 * Runs a WaveSegmentBank with phasesInCycle set on runs of 6 to 63 lanes, and checks each lane's
 * output every sample against a twin WaveSegmentFilter driven one at a time through process(). A
 * case is a list of stretches, each holding one wave and shape for a count of samples, so a run
 * can move between tables with different origins without resetting any filter. Phases advance by
 * seeded random steps and share one sinusoidal offset, whose change since the last sample goes in
 * as phaseChange. The first mismatch in value, lastClock or memo stops the case.
 */
#include "engine/oscillator/UnisonSamplePhase.h"
#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

// A bank whose phases are marked in the cycle reads a step's place on its table straight
// from the phase while every table it holds starts at phase +0 (the squares, mirrored or
// not), and works the place out from the table's origin where one does not (the shaped
// sine and triangle start at 0.75, mirrored at 0.25). Runs that hold either kind, change
// from one to the other, or mix them across lanes give the bits and the memo of one filter
// at a time.
namespace
{

    // One wave and shape held for a number of samples; a case's stretches run back to back, the
    // filters keeping their state across the change.
    struct Stretch
    {
        int wave;
        double shape;
        int samples;
    };

    // n is the lane count; it may not exceed WaveSegmentBank::lanes, since the mirror flags live
    // in an array of that size.
    struct OriginCase
    {
        const char* name;
        std::vector<Stretch> stretches;  // the waves the whole run takes in turn
        int n;
        double cutoffHz;
        double modulation;
        bool someMirrored;
    };

    // The seed fixes every phase and step, so a failing case repeats exactly.
    void runOriginCase (const OriginCase& c, unsigned seed)
    {
        SCOPED_TRACE (c.name);
        constexpr double sampleRate = 96000.0;

        std::mt19937_64 rng (seed);
        std::uniform_real_distribution<double> u (0.0, 1.0);

        std::vector<WaveSegmentFilter> banked ((size_t) c.n), single ((size_t) c.n);
        auto bank = std::make_unique<WaveSegmentBank>();
        std::vector<WaveSegmentFilter*> filters;
        std::vector<double> phase ((size_t) c.n), step ((size_t) c.n), p ((size_t) c.n);
        std::array<bool, WaveSegmentBank::lanes> flip {};

        for (int i = 0; i < c.n; ++i)
        {
            phase[(size_t) i] = u (rng);
            // Steps run from 3e-4 to 2.3e-3 cycles per sample; lanes 4, 10, 16 and so on run
            // backwards, so the bank also meets negative steps.
            step[(size_t) i] = (3.0e-4 + 2.0e-3 * u (rng)) * (i % 6 == 4 ? -1.0 : 1.0);
            flip[(size_t) i] = c.someMirrored && i % 3 == 1;
            filters.push_back (&banked[(size_t) i]);
        }

        WaveSegmentFilter::Sample sample;
        sample.sampleRate = sampleRate;
        sample.cutoffHz = c.cutoffHz;
        // One-pole coefficient 1 - exp(-2 pi fc / fs): at 3000 Hz and 96 kHz that is 1 -
        // exp(-0.196), about 0.178.
        sample.coefficient = 1.0 - std::exp (-6.283185307179586 * c.cutoffHz / sampleRate);
        sample.antialias = true;
        sample.phasesInCycle = true;

        std::vector<float> out ((size_t) c.n);
        // Pre-incremented, so the first sample is clock 9001; it runs on across stretches, so no
        // two samples share a clock.
        int64_t clock = 9000;
        double lastOffset = 0.0;
        int n = 0;

        for (const auto& stretch : c.stretches)
        {
            sample.wave = stretch.wave;
            sample.shape = stretch.shape;

            for (int k = 0; k < stretch.samples; ++k, ++n)
            {
                sample.clock = ++clock;
                const double offset = c.modulation * std::sin (0.29 * n);
                sample.phaseChange = offset - lastOffset;
                lastOffset = offset;

                for (int i = 0; i < c.n; ++i)
                {
                    // The step is added first and its floor taken off, keeping the phase in [0, 1)
                    // either way: 0.999 + 0.002 gives 0.001, 0.0002 - 0.0005 gives 0.9997.
                    phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);
                    p[(size_t) i] = unisonCyclePhase (phase[(size_t) i] + offset);
                }

                // The bank gets the bare steps; the twin below gets step plus phaseChange, the
                // distance its phase really moved, while its rate comes from the bare step alone.
                bank->process (filters.data(), p.data(), step.data(), flip.data(), c.n, sample, out.data());

                for (int i = 0; i < c.n; ++i)
                {
                    auto& twin = single[(size_t) i];
                    const float expected = twin.process (sample.wave, p[(size_t) i], step[(size_t) i] + sample.phaseChange,
                                                         sample.shape, flip[(size_t) i],
                                                         waveSegmentRate (step[(size_t) i], sampleRate, c.cutoffHz),
                                                         sample.coefficient, true, clock);
                    const auto& f = banked[(size_t) i];
                    ASSERT_TRUE (sameBits (out[(size_t) i], expected))
                        << "sample " << n << ", filter " << i << ": " << out[(size_t) i] << " against " << expected;
                    // The memo and lastClock must match as well, because equal values can still
                    // hide state that would part later.
                    ASSERT_TRUE (f.lastClock == twin.lastClock && sameBits (f.table.memoPhase, twin.table.memoPhase)
                                 && sameBits (f.table.memo.integral, twin.table.memo.integral)
                                 && sameBits (f.table.memo.output, twin.table.memo.output))
                        << "sample " << n << ", filter " << i;
                }
            }
        }
    }

    TEST (WaveSegmentBankOrigin, PhasesInTheCycleGiveOneFilterAtATimesBitsWhereverTheTablesStart)
    {
        // "square to sine and back" changes table origin at samples 400 and 900; "triangle to wide
        // square" at 500.
        const OriginCase cases[] = {
            { "squares", { { waveShapeSquare, 0.3, 1200 } }, 63, 4000.0, 0.1, true },
            { "wide squares, a short run", { { waveShapeSquareWide, 0.6, 1200 } }, 6, 7000.0, 0.0, true },
            { "shaped sines", { { waveShapeSine, 0.8, 1200 } }, 63, 3000.0, 0.05, true },
            { "shaped triangles, unmirrored", { { waveShapeTriangle, 0.7, 1200 } }, 13, 5000.0, 0.15, false },
            { "square to sine and back",
              { { waveShapeSquare, 0.0, 400 }, { waveShapeSine, 0.9, 500 }, { waveShapeSquare, 0.2, 500 } },
              63, 2500.0, 0.1, true },
            { "triangle to wide square", { { waveShapeTriangle, 0.6, 500 }, { waveShapeSquareWide, 0.4, 700 } }, 22,
              6000.0, 0.02, true },
        };

        // Each case draws from its own consecutive seed.
        unsigned seed = 4242;
        for (const auto& c : cases)
            runOriginCase (c, seed++);
    }
}
