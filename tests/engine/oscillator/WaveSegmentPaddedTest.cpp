/*
 * Checks that a bank whose last group of four is filled out with spare filters gives, on its real
 * lanes, the bits and memo of twins processed one at a time, whether the spares are untouched, fed
 * NaN phases and infinite steps, or left over from a longer run. A second test takes filters out
 * of the bank for some samples, by running it on a shorter span, by processing the rest through
 * process() or processMany with a count of one, or by skipping the bank for the whole sample,
 * while the shape jumps each time. sameStep backs every value check with the state a step leaves
 * behind.
 */
#include "engine/oscillator/UnisonSamplePhase.h"
#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{

    // The state a step leaves in a filter, beyond the value it gives, the same to the bit.
    bool sameStep (const WaveSegmentFilter& a, const WaveSegmentFilter& b) noexcept
    {
        // The clocks compare as integers, the memo's doubles through sameBits, so a value that
        // merely rounds alike does not pass.
        return a.lastClock == b.lastClock && sameBits (a.table.memoPhase, b.table.memoPhase)
               && sameBits (a.table.memo.integral, b.table.memo.integral)
               && sameBits (a.table.memo.output, b.table.memo.output);
    }

    // What the padding lanes past n hold.
    enum class Spare
    {
        fresh,        // filters of their own, never moved
        nonsense,     // the same, their phases and steps NaN and infinite
        formerLane,   // filters the bank served as real lanes before (a longer run), still at rest
    };

    // n real lanes; the run is padded up to the next multiple of four with spares.
    struct PaddedCase
    {
        const char* name;
        int n;
        int wave;
        double shape;
        double cutoffHz;
        double modulation;
        Spare spare;
        bool inCycle;     // the phases marked as unisonCyclePhase leaves them
    };

    // A padded bank's real lanes give the bits of one filter at a time, whatever the spare
    // lanes of its last group hold or do.
    void runPaddedCase (const PaddedCase& c, unsigned seed)
    {
        constexpr double sampleRate = 192000.0;
        // Rounds n up to four: 63 and 61 give 64, 5 gives 8, and 60 stays 60 with no spare.
        const int padded = (c.n + 3) / 4 * 4;

        std::mt19937_64 rng (seed);
        std::uniform_real_distribution<double> u (0.0, 1.0);

        // Only the real lanes have twins; spares are never checked, only run beside them.
        std::vector<WaveSegmentFilter> banked ((size_t) padded), single ((size_t) c.n);
        auto bank = std::make_unique<WaveSegmentBank>();
        std::vector<double> phase ((size_t) padded), step ((size_t) padded), p ((size_t) padded);
        // The setup loop writes flags up to padded, so WaveSegmentBank::lanes must be at least 64
        // for the full-bank cases.
        std::array<bool, WaveSegmentBank::lanes> flip {};
        std::vector<WaveSegmentFilter*> filters;

        for (int i = 0; i < padded; ++i)
        {
            phase[(size_t) i] = u (rng);
            // Steps run from 4e-4 to 1.9e-3 cycles per sample; lanes 3, 10, 17 and so on run
            // backwards.
            step[(size_t) i] = (4.0e-4 + 1.5e-3 * u (rng)) * (i % 7 == 3 ? -1.0 : 1.0);
            // Mirroring here is set for every case, on lanes 2, 7, 12 and so on.
            flip[(size_t) i] = i % 5 == 2;
            filters.push_back (&banked[(size_t) i]);
        }

        // At 5000 Hz and 192 kHz, 2 pi fc / fs is about 0.164, giving a coefficient near 0.151.
        const double coefficient = 1.0 - std::exp (-6.283185307179586 * c.cutoffHz / sampleRate);
        WaveSegmentFilter::Sample sample;
        sample.wave = c.wave;
        sample.shape = c.shape;
        sample.sampleRate = sampleRate;
        sample.cutoffHz = c.cutoffHz;
        sample.coefficient = coefficient;
        sample.antialias = true;
        sample.phasesInCycle = c.inCycle;

        std::vector<float> out ((size_t) padded);
        int64_t clock = 500;
        double lastOffset = 0.0;

        for (int n = 0; n < 1500; ++n)
        {
            ++clock;
            const double offset = c.modulation * std::sin (0.41 * n);
            const double change = offset - lastOffset;
            lastOffset = offset;

            for (int i = 0; i < padded; ++i)
            {
                // Spares advance like real lanes, so a fresh or former spare sits at a plausible
                // phase.
                phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);
                p[(size_t) i] = unisonCyclePhase (phase[(size_t) i] + offset);
            }

            // Overwritten after the phases are worked out and again every sample, so the spares
            // always hand the bank NaN and infinity.
            if (c.spare == Spare::nonsense)
                for (int i = c.n; i < padded; ++i)
                {
                    p[(size_t) i] = std::numeric_limits<double>::quiet_NaN();
                    step[(size_t) i] = std::numeric_limits<double>::infinity();
                }

            sample.phaseChange = change;
            sample.clock = clock;

            // A former lane: the spares rest on the bank as real lanes for a while first.
            const bool longer = c.spare == Spare::formerLane && n < 200;
            // For the first 200 samples of a formerLane case the bank runs all padded lanes and
            // gets false as its last argument; from sample 200 it runs only n lanes and gets true,
            // the spares left with the state of their time as real lanes.
            bank->process (filters.data(), p.data(), step.data(), flip.data(), longer ? padded : c.n, sample, out.data(),
                           ! longer);

            // Only real lanes are compared; their twins see every sample, including the first 200
            // of a formerLane case.
            for (int i = 0; i < c.n; ++i)
            {
                const float expected = single[(size_t) i].process (c.wave, p[(size_t) i], step[(size_t) i] + change,
                                                                   c.shape, flip[(size_t) i],
                                                                   waveSegmentRate (step[(size_t) i], sampleRate, c.cutoffHz),
                                                                   coefficient, true, clock);
                ASSERT_TRUE (sameBits (out[(size_t) i], expected))
                    << c.name << ": sample " << n << ", filter " << i << ": " << out[(size_t) i] << " against " << expected;
                ASSERT_TRUE (sameStep (banked[(size_t) i], single[(size_t) i])) << c.name << ": sample " << n << ", filter " << i;
            }
        }
    }

    TEST (WaveSegmentBankPadded, RealLanesGiveTheBitsOfOneFilterAtATimeWhateverTheSparesHold)
    {
        // n of 60 is a multiple of four, so that case has no spare lane and checks the unpadded
        // path.
        const PaddedCase cases[] = {
            { "full bank, square", 63, waveShapeSquare, 0.0, 5000.0, 0.0, Spare::fresh, true },
            { "full bank, square under modulation", 63, waveShapeSquare, 0.4, 3000.0, 0.2, Spare::fresh, true },
            { "full bank, phases not marked", 63, waveShapeSquare, 0.4, 3000.0, 0.2, Spare::fresh, false },
            { "full bank, nonsense in the spare", 63, waveShapeSquareWide, 0.3, 9000.0, 0.05, Spare::nonsense, true },
            { "full bank, the spare a former lane", 63, waveShapeSquare, 0.0, 4000.0, 0.1, Spare::formerLane, true },
            { "two spares, shaped saw", 62, waveShapeSaw, 0.7, 6000.0, 0.02, Spare::fresh, false },
            { "three spares, former lanes", 61, waveShapeSquare, 0.2, 2500.0, 0.15, Spare::formerLane, false },
            { "short run, nonsense", 5, waveShapeSquare, 0.0, 2000.0, 0.1, Spare::nonsense, true },
            { "no spare at all", 60, waveShapeSquare, 0.5, 3500.0, 0.1, Spare::fresh, true },
        };

        // Consecutive seeds from 913, one per case.
        unsigned seed = 913;
        for (const auto& c : cases)
            runPaddedCase (c, seed++);
    }

    // Samples in which filters of the bank move in other ways: those past a shorter run (by
    // the general path, or one at a time), or every one while the bank sits the sample out,
    // to a new shape at once and at the phases they were at: every value the bits of one
    // filter at a time once the bank takes them up again.
    TEST (WaveSegmentBankPadded, FiltersMovedElsewhereAreTakenUpAfresh)
    {
        // In a moved sample lanes 57 to 63 go another way, seven lanes that split a group of four.
        constexpr int numFilters = 64;
        constexpr int shorter = 57;
        constexpr double sampleRate = 96000.0;
        constexpr double cutoffHz = 3000.0;
        // generalWay sends the left-over lanes through processMany one at a time, oneAtATime
        // through process(), and wholeSamples sends all 64 that way with the bank not run at all.
        enum class Elsewhere { generalWay, oneAtATime, wholeSamples };

        // Each way starts from new filters and a new bank, so no state leaks between them.
        for (const auto elsewhere : { Elsewhere::generalWay, Elsewhere::oneAtATime, Elsewhere::wholeSamples })
        {
            std::vector<WaveSegmentFilter> banked ((size_t) numFilters), single ((size_t) numFilters);
            auto bank = std::make_unique<WaveSegmentBank>();
            std::vector<WaveSegmentFilter*> filters;
            std::array<double, numFilters> phase {}, step {}, p {};
            std::array<bool, numFilters> flip {};
            std::array<float, numFilters> out {};

            for (int i = 0; i < numFilters; ++i)
            {
                filters.push_back (&banked[(size_t) i]);
                phase[(size_t) i] = 0.013 * i;
                // Steps climb from 0.002 to 0.00389 cycles per sample across the 64 lanes.
                step[(size_t) i] = 0.002 + 0.00003 * i;
                flip[(size_t) i] = i % 6 == 1;
            }

            WaveSegmentFilter::Sample sample;
            sample.wave = waveShapeSquare;
            sample.shape = 0.3;
            sample.sampleRate = sampleRate;
            sample.cutoffHz = cutoffHz;
            sample.coefficient = 1.0; // the shape arrives at once
            sample.antialias = true;
            sample.phasesInCycle = true;

            int advanced = 0;
            double lastOffset = 0.0;

            for (int n = 0; n < 900; ++n)
            {
                // Samples 301, 308 and so on up to 595, 43 in all, are moved ones.
                const bool moveElsewhere = n >= 300 && n < 600 && n % 7 == 0;
                sample.clock = 40 + n;

                if (moveElsewhere)
                {
                    // Each moved sample raises the shape by 0.1, going back to 0.1 from 0.8 or
                    // more; with coefficient 1 the new shape lands at once.
                    sample.shape = sample.shape >= 0.8 ? 0.1 : sample.shape + 0.1;
                }
                else
                {
                    // In a moved sample phases stand still, and the offset, a function of
                    // advanced, repeats, so phaseChange is zero and every filter sees the phase it
                    // was at.
                    ++advanced;
                    for (int i = 0; i < numFilters; ++i)
                        phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);
                }

                const double offset = 0.002 * std::sin (0.3 * advanced);
                sample.phaseChange = offset - lastOffset;
                lastOffset = offset;

                for (int i = 0; i < numFilters; ++i)
                    p[(size_t) i] = unisonCyclePhase (phase[(size_t) i] + offset);

                int run = moveElsewhere ? shorter : numFilters;
                if (elsewhere == Elsewhere::wholeSamples && moveElsewhere)
                    run = 0;

                // Skipped when wholeSamples moves every lane elsewhere.
                if (run > 0)
                    bank->process (filters.data(), p.data(), step.data(), flip.data(), run, sample, out.data());

                // Empty in an ordinary sample, when run is 64; in a moved one it covers lanes 57
                // to 63, or all 64 under wholeSamples.
                for (int i = run; i < numFilters; ++i)
                {
                    if (elsewhere == Elsewhere::oneAtATime)
                        out[(size_t) i] = banked[(size_t) i].process (sample.wave, p[(size_t) i],
                                                                      step[(size_t) i] + sample.phaseChange, sample.shape,
                                                                      flip[(size_t) i],
                                                                      waveSegmentRate (step[(size_t) i], sampleRate, cutoffHz),
                                                                      sample.coefficient, true, sample.clock);
                    else
                        WaveSegmentFilter::processMany (filters.data() + i, p.data() + i, step.data() + i, flip.data() + i,
                                                        1, sample, out.data() + i);
                }

                // Every twin takes every sample at the same clock, so each filter must match
                // whichever path moved it.
                for (int i = 0; i < numFilters; ++i)
                {
                    const float expected = single[(size_t) i].process (sample.wave, p[(size_t) i],
                                                                       step[(size_t) i] + sample.phaseChange, sample.shape,
                                                                       flip[(size_t) i],
                                                                       waveSegmentRate (step[(size_t) i], sampleRate, cutoffHz),
                                                                       sample.coefficient, true, sample.clock);
                    ASSERT_TRUE (sameBits (out[(size_t) i], expected))
                        << (int) elsewhere << ": sample " << n << ", filter " << i;
                    ASSERT_TRUE (sameStep (banked[(size_t) i], single[(size_t) i]))
                        << (int) elsewhere << ": sample " << n << ", filter " << i;
                }
            }
        }
    }
}
