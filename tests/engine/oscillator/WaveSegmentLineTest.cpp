/*
 * Drives 63 saw filters for 700 samples through WaveSegmentFilter::processMany or a
 * WaveSegmentBank, and feeds each filter's twin the same phase, step and clock through process().
 * The expect lambda checks that the output has the same bits and that lastClock and the memo left
 * behind match, so a difference shows in the sample where it starts. An Event fires every few
 * samples. It can disturb the clock, shape, steps or mirror flags, add a second reading at the
 * same clock, or swap the full run for a short one. The twins see every disturbance in the same
 * order.
 */
#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

    // The plain saws: one line piece a table, taken four filters at a time by processMany
    // and through the bank. Each case drives a set of filters through one of them and their
    // twins one at a time through process(), every value to the same bits.
    enum class Through
    {
        many,
        bank,
    };

    enum class Event
    {
        none,
        repeatedSample, // one filter read again at the same clock, as a second pass reads it
        furtherReading, // every filter read again at the same clock with another offset
        // The clock jumps five ticks further before its usual increment, so 1005 is followed by
        // 1011 instead of 1006.
        clockGap,
        shapeUp,        // the shape leaves the plain form and comes back
        stepChange,     // every step moves a little: the tracking follows
        // Toggles one filter's mirror flag, picked at random, and the change lasts for the rest of
        // the run.
        mirrorOne,
        subset,         // a short run of the filters, another order (processMany only)
    };

    struct LineCase
    {
        const char* name;
        int wave;
        double shape;
        bool antialias;
        double cutoffHz;   // near the note: steps near a piece's start take the series
        double modulation; // peak phase offset in cycles, moved every sample
        Through through;
        Event event;
        // Events fire where n % every == every - 1: with every = 7 that is n = 6, 13, 20 and so
        // on, and with every = 1 it is each sample.
        int every;
    };

    void runLineCase (const LineCase& c, unsigned seed)
    {
        constexpr int numFilters = 63;
        constexpr double sampleRate = 192000.0;

        std::mt19937_64 rng (seed);
        std::uniform_real_distribution<double> u (0.0, 1.0);

        std::vector<WaveSegmentFilter> many ((size_t) numFilters), single ((size_t) numFilters);
        auto bank = std::make_unique<WaveSegmentBank>();
        std::vector<double> phase ((size_t) numFilters), step ((size_t) numFilters);
        std::array<bool, numFilters + 1> flip {};

        for (int i = 0; i < numFilters; ++i)
        {
            phase[(size_t) i] = u (rng);
            // Steps fall between 4e-4 and 1.9e-3 cycles per sample. Filters 5, 16, 27, 38, 49 and
            // 60 run backward.
            step[(size_t) i] = (4.0e-4 + 1.5e-3 * u (rng)) * (i % 11 == 5 ? -1.0 : 1.0);
            flip[(size_t) i] = i % 4 == 1;
        }

        // This is the one-pole coefficient 1 - exp(-2π fc / fs); for 3000 Hz at 192000 Hz it comes
        // to about 1 - exp(-0.0982) ≈ 0.0935.
        const double coefficient = 1.0 - std::exp (-6.283185307179586 * c.cutoffHz / sampleRate);
        int64_t clock = 1000;
        double lastOffset = 0.0;
        // Counts every check, so a case that never reaches a comparison fails at the end instead
        // of passing silently.
        long compared = 0;

        WaveSegmentFilter::Sample sample;
        sample.wave = c.wave;
        sample.sampleRate = sampleRate;
        sample.cutoffHz = c.cutoffHz;
        sample.coefficient = coefficient;
        sample.antialias = c.antialias;

        // The twin gets the step plus this reading's phase change, but its rate comes from the
        // bare step, as the group is expected to derive it.
        const auto expect = [&] (int i, float value, double p, double change, int n)
        {
            const float expected = single[(size_t) i].process (c.wave, p, step[(size_t) i] + change, sample.shape,
                                                               flip[(size_t) i],
                                                               waveSegmentRate (step[(size_t) i], sampleRate, c.cutoffHz),
                                                               coefficient, c.antialias, sample.clock);
            // ASSERT only returns from this lambda, which is why each caller checks
            // HasFatalFailure afterwards.
            ASSERT_TRUE (sameBits (value, expected))
                << c.name << ": sample " << n << ", filter " << i << ": " << value << " against " << expected;

            // The state the next sample starts from: the last step's end in full precision.
            const auto& a = many[(size_t) i];
            const auto& b = single[(size_t) i];
            ASSERT_TRUE (a.lastClock == b.lastClock && sameBits (a.table.memoPhase, b.table.memoPhase)
                         && sameBits (a.table.memo.integral, b.table.memo.integral)
                         && sameBits (a.table.memo.output, b.table.memo.output))
                << c.name << ": sample " << n << ", filter " << i << ": memo " << a.table.memo.output << " against "
                << b.table.memo.output;
            ++compared;
        };

        for (int n = 0; n < 700; ++n)
        {
            const bool eventNow = c.event != Event::none && n % c.every == c.every - 1;
            // The shape is reset at the start of every sample, so a shapeUp event lasts exactly
            // one sample.
            sample.shape = c.shape;

            if (eventNow)
            {
                if (c.event == Event::clockGap)
                    clock += 5;
                else if (c.event == Event::shapeUp)
                    sample.shape = 0.3;
                else if (c.event == Event::stepChange)
                {
                    // Each step is scaled by a factor within ±1%, and the change builds up over
                    // the run.
                    for (auto& s : step)
                        s *= 1.0 + 0.02 * (u (rng) - 0.5);
                }
                else if (c.event == Event::mirrorOne)
                {
                    // u lies in [0, 1), so the index stays within 0..62.
                    auto& one = flip[(size_t) (u (rng) * numFilters)];
                    one = ! one;
                }
            }

            // The increment comes after a possible gap, so the first sample runs at clock 1001.
            ++clock;
            sample.clock = clock;
            const double offset = c.modulation * std::sin (0.013 * n);
            // The phase handed over moves by step + change between samples. The twin gets the same
            // sum, so both filters see the same total movement.
            const double change = offset - lastOffset;
            lastOffset = offset;
            sample.phaseChange = change;

            std::vector<double> p ((size_t) numFilters);
            for (int i = 0; i < numFilters; ++i)
            {
                // Advances the phase and wraps it into [0, 1); a backward step from 0.0005 by
                // 0.001 gives -0.0005, floor -1, and so 0.9995.
                phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);
                p[(size_t) i] = phase[(size_t) i] + offset;
                p[(size_t) i] -= std::floor (p[(size_t) i]);
            }

            std::vector<float> out ((size_t) numFilters + 1);

            if (eventNow && c.event == Event::subset)
            {
                // Every third filter from a random start, through processMany.
                std::vector<WaveSegmentFilter*> filters;
                std::vector<double> phases, steps;
                std::array<bool, numFilters> mirrored {};
                std::vector<int> index;

                // The start is 0, 1 or 2 in steps of 3, which gives 21 filters in every case.
                for (int i = (int) (u (rng) * 3.0); i < numFilters; i += 3)
                {
                    // The flags are packed by position in the short run, because processMany reads
                    // them aligned with its filters rather than with the full arrays.
                    mirrored[index.size()] = flip[(size_t) i];
                    index.push_back (i);
                    filters.push_back (&many[(size_t) i]);
                    phases.push_back (p[(size_t) i]);
                    steps.push_back (step[(size_t) i]);
                }

                WaveSegmentFilter::processMany (filters.data(), phases.data(), steps.data(), mirrored.data(),
                                                (int) filters.size(), sample, out.data());

                for (size_t q = 0; q < index.size(); ++q)
                    expect (index[q], out[q], p[(size_t) index[q]], change, n);

                if (::testing::Test::HasFatalFailure())
                    return;
                // The filters left out skip this clock, and so do their twins, since expect runs
                // only for the run's members; both copies stay aligned.
                continue;
            }

            std::vector<WaveSegmentFilter*> filters;
            for (auto& f : many)
                filters.push_back (&f);

            if (c.through == Through::bank)
                bank->process (filters.data(), p.data(), step.data(), flip.data(), numFilters, sample, out.data());
            else
                WaveSegmentFilter::processMany (filters.data(), p.data(), step.data(), flip.data(), numFilters, sample,
                                                out.data());

            for (int i = 0; i < numFilters; ++i)
            {
                expect (i, out[(size_t) i], p[(size_t) i], change, n);
                if (::testing::Test::HasFatalFailure())
                    return;
            }

            // Reads every filter again at the same clock. The phase is moved by again and the same
            // again is passed as phaseChange. The next sample sets phaseChange back at its start.
            if (eventNow && c.event == Event::furtherReading)
            {
                // As a second pass reads them: the same clock, the whole FM offset again.
                const double again = 0.03 + 0.02 * u (rng);
                sample.phaseChange = again;
                std::vector<double> q ((size_t) numFilters);
                for (int i = 0; i < numFilters; ++i)
                    q[(size_t) i] = p[(size_t) i] + again - std::floor (p[(size_t) i] + again);

                WaveSegmentFilter::processMany (filters.data(), q.data(), step.data(), flip.data(), numFilters, sample,
                                                out.data());

                for (int i = 0; i < numFilters; ++i)
                {
                    // The twin receives step + again at the same clock, mirroring the reading that
                    // processMany has just made.
                    expect (i, out[(size_t) i], q[(size_t) i], again, n);
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
            }

            // This second reading goes straight through process() on the many copy, so the twin is
            // compared after the same two calls at one clock.
            if (eventNow && c.event == Event::repeatedSample)
            {
                // A second reading of one filter at the same clock, then the next sample as usual.
                const int i = (int) (u (rng) * numFilters);
                const double rate = waveSegmentRate (step[(size_t) i], sampleRate, c.cutoffHz);
                const float again = many[(size_t) i].process (c.wave, p[(size_t) i], step[(size_t) i] + change,
                                                              sample.shape, flip[(size_t) i], rate, coefficient,
                                                              c.antialias, clock);
                expect (i, again, p[(size_t) i], change, n);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }

        // Guards against a case whose loop never compares anything.
        EXPECT_GT (compared, 0) << c.name;
    }

    TEST (WaveSegmentLine, PlainSawsFourAtATimeGiveTheBitsOfOneFilterAtATime)
    {
        const LineCase cases[] = {
            { "saw, values", waveShapeSaw, 0.0, false, 3000.0, 0.0, Through::many, Event::none, 1 },
            { "saw, values, modulated", waveShapeSaw, 0.0, false, 5000.0, 0.2, Through::many, Event::stepChange, 50 },
            { "saw, means", waveShapeSaw, 0.0, true, 3000.0, 0.05, Through::many, Event::repeatedSample, 7 },
            { "saw 2, means through the bank", waveShapeSaw2, 0.0, true, 5000.0, 0.1, Through::bank, Event::clockGap, 60 },
            { "saw 4, below the threshold", waveShapeSaw4, 0.5e-4, true, 8000.0, 0.05, Through::bank, Event::shapeUp, 40 },
            { "negative shape, values", waveShapeSaw2, -0.2, false, 8000.0, 0.0, Through::many, Event::shapeUp, 90 },
            { "cutoff near the note: the series", waveShapeSaw, 0.0, true, 400.0, 0.02, Through::many, Event::mirrorOne, 30 },
            { "cutoff near the note, values", waveShapeSaw, 0.0, false, 400.0, 0.0, Through::many, Event::mirrorOne, 30 },
            { "cutoff far above the note", waveShapeSaw, 0.0, true, 60000.0, 0.0, Through::bank, Event::stepChange, 25 },
            { "values read again every sample", waveShapeSaw, 0.0, false, 3000.0, 0.1, Through::many, Event::furtherReading, 1 },
            { "values read again, near the note", waveShapeSaw4, 0.0, false, 400.0, 0.1, Through::many, Event::furtherReading, 3 },
            { "means read again", waveShapeSaw2, 0.0, true, 3000.0, 0.1, Through::many, Event::furtherReading, 2 },
            { "short runs", waveShapeSaw, 0.0, true, 3000.0, 0.05, Through::many, Event::subset, 3 },
            { "short runs, values", waveShapeSaw2, 0.0, false, 3000.0, 0.05, Through::many, Event::subset, 2 },
        };

        // Each case gets its own seed, counting up from 11, so any failure repeats exactly when
        // rerun.
        unsigned seed = 11;
        for (const auto& c : cases)
            runLineCase (c, seed++);
    }
}
