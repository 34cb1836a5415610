#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

namespace
{
    // What happens to the bank's filters now and then, between or within samples.
    enum class Event
    {
        none,
        otherMode,       // the first reading of a sample without (or with) the mean
        otherWave,       // a stretch on another wave, crossfading there and back
        shaped,          // a stretch at a shape amount with flat pieces
        stepMoves,       // one filter's step moves: its tracking follows over some samples
        cutoffMoves,     // every filter's rate moves
        singleReading,   // one filter read once more at the same clock on its own, with the mean
        restarted,       // one filter reset and read at the same clock at another rate
        readAhead,       // one filter read at another rate at the next clock, before the bank
        betweenReadings, // one filter reset and read at another rate between a sample's readings
        resetFilter,
        clockGap,
        restart,         // every filter reset, the clock started again from an earlier value
    };

    struct LineCase
    {
        const char* name;
        int wave;
        double cutoffHz;
        bool antialias;     // the first reading of each sample takes the mean over its step
        int further;        // readings of the value alone after it, at the same clock
        double modulation;  // peak phase offset in cycles, moved every sample
        int count;          // filters in the bank's run
        bool padded;
        Event event;
        int every;
    };

    // A bank on a plain saw's filters, read as a unison bank is read (a first reading, then
    // the sub-steps' further readings of the value), against twins one at a time through
    // process(): the same bits, and the same memo and clock left behind.
    void runLineCase (const LineCase& c, unsigned seed)
    {
        constexpr int maxFilters = 64;
        constexpr double sampleRate = 192000.0;

        std::mt19937_64 rng (seed);
        std::uniform_real_distribution<double> u (0.0, 1.0);

        std::array<WaveSegmentFilter, maxFilters> banked {}, single {};
        WaveSegmentFilter spare; // past the run of a padded bank: read, never written
        std::array<WaveSegmentFilter*, maxFilters> filters {};
        std::array<double, maxFilters> phase {}, step {}, p {};
        std::array<bool, maxFilters> flip {};
        auto bank = std::make_unique<WaveSegmentBank>();

        for (int i = 0; i < maxFilters; ++i)
        {
            const auto q = (size_t) i;
            phase[q] = u (rng);
            step[q] = (4.0e-4 + 2.0e-3 * u (rng)) * (i % 11 == 5 ? -1.0 : 1.0);
            flip[q] = i % 9 != 0 && i % 4 == 1;
            filters[q] = i < c.count ? &banked[q] : &spare;
        }

        int64_t clock = 3000;
        double lastOffset = 0.0, cutoffHz = c.cutoffHz;
        bool inStretch = false;

        for (int n = 0; n < 1500; ++n)
        {
            const bool event = c.event != Event::none && n % c.every == c.every - 1;
            const int moved = (int) (u (rng) * c.count);

            if (event && (c.event == Event::otherWave || c.event == Event::shaped))
                inStretch = ! inStretch;
            if (event && c.event == Event::clockGap)
                clock += 2;
            if (event && c.event == Event::cutoffMoves)
                cutoffHz *= 1.07;
            if (event && c.event == Event::stepMoves)
                step[(size_t) moved] *= 1.0 + 0.01 * u (rng);
            if (event && (c.event == Event::resetFilter || c.event == Event::restart))
            {
                for (int i = 0; i < c.count; ++i)
                {
                    if (c.event == Event::restart || i == moved)
                    {
                        banked[(size_t) i].reset();
                        single[(size_t) i].reset();
                    }
                }

                if (c.event == Event::restart)
                    clock -= 900;
            }

            ++clock;
            const double offset = c.modulation * std::sin (0.41 * n) + 0.01 * std::sin (0.002 * n);
            const double change = offset - lastOffset;
            lastOffset = offset;

            WaveSegmentFilter::Sample sample;
            sample.wave = inStretch && c.event == Event::otherWave ? waveShapeSquare : c.wave;
            sample.shape = inStretch && c.event == Event::shaped ? 0.6 : 0.0;
            sample.sampleRate = sampleRate;
            sample.cutoffHz = cutoffHz;
            sample.coefficient = 1.0 - std::exp (-6.283185307179586 * cutoffHz / 48000.0);
            sample.clock = clock;
            sample.phasesInCycle = true;

            for (int i = 0; i < maxFilters; ++i)
            {
                const auto q = (size_t) i;
                phase[q] -= std::floor (phase[q] += step[q]);
                p[q] = phase[q] + offset;
                p[q] -= std::floor (p[q]);
            }

            for (int reading = 0; reading <= c.further; ++reading)
            {
                const bool otherMode = event && c.event == Event::otherMode;
                sample.antialias = reading == 0 && (c.antialias != otherMode);
                sample.phaseChange = reading == 0 ? change : 0.0;

                if (reading > 0)
                    for (int i = 0; i < maxFilters; ++i)
                        p[(size_t) i] -= std::floor (p[(size_t) i] += 0.17 * step[(size_t) i]);

                std::array<float, maxFilters> out {};
                bank->process (filters.data(), p.data(), step.data(), flip.data(), c.count, sample, out.data(), c.padded);

                for (int i = 0; i < c.count; ++i)
                {
                    const auto q = (size_t) i;
                    const float expected = single[q].process (sample.wave, p[q], step[q] + sample.phaseChange, sample.shape,
                                                              flip[q], waveSegmentRate (step[q], sampleRate, cutoffHz),
                                                              sample.coefficient, sample.antialias, clock);
                    const auto& a = banked[q];
                    const auto& b = single[q];
                    ASSERT_TRUE (sameBits (out[q], expected))
                        << c.name << ": sample " << n << ", reading " << reading << ", filter " << i << ": " << out[q]
                        << " against " << expected;
                    ASSERT_TRUE (sameBits (a.table.memoPhase, b.table.memoPhase)
                                 && sameBits (a.table.memo.integral, b.table.memo.integral)
                                 && sameBits (a.table.memo.output, b.table.memo.output) && a.lastClock == b.lastClock)
                        << c.name << ": the memo and clock, sample " << n << ", reading " << reading << ", filter " << i;
                }

                if (event && c.event == Event::betweenReadings && reading == 0)
                {
                    // Its table and tracking move under the bank's copy at the clock of the
                    // further readings to come.
                    const auto q = (size_t) moved;
                    const double rate = 1.5 * waveSegmentRate (step[q], sampleRate, cutoffHz);
                    banked[q].reset();
                    single[q].reset();
                    const auto read = [&] (WaveSegmentFilter& f)
                    {
                        return f.process (sample.wave, p[q], step[q], 0.0, flip[q], rate, sample.coefficient, false, clock);
                    };
                    ASSERT_TRUE (sameBits (read (banked[q]), read (single[q]))) << c.name << ": sample " << n;
                }
            }

            if (event && c.event == Event::singleReading)
            {
                // Moves the memo of both: the bank may no longer trust its copy.
                const auto q = (size_t) moved;
                p[q] -= std::floor (p[q] += 0.31);
                const double rate = waveSegmentRate (step[q], sampleRate, cutoffHz);
                const float a = banked[q].process (sample.wave, p[q], step[q], sample.shape, flip[q], rate,
                                                   sample.coefficient, true, clock);
                const float b = single[q].process (sample.wave, p[q], step[q], sample.shape, flip[q], rate,
                                                   sample.coefficient, true, clock);
                ASSERT_TRUE (sameBits (a, b)) << c.name << ": sample " << n;
            }

            if (event && (c.event == Event::restarted || c.event == Event::readAhead))
            {
                // Its table, tracking and clock move under the bank's copy.
                const auto q = (size_t) moved;
                const bool ahead = c.event == Event::readAhead;
                const double rate = 1.5 * waveSegmentRate (step[q], sampleRate, cutoffHz);

                if (! ahead)
                {
                    banked[q].reset();
                    single[q].reset();
                }

                const auto read = [&] (WaveSegmentFilter& f)
                {
                    return f.process (sample.wave, p[q], step[q], 0.0, flip[q], rate, sample.coefficient, false,
                                      ahead ? clock + 1 : clock);
                };
                ASSERT_TRUE (sameBits (read (banked[q]), read (single[q]))) << c.name << ": sample " << n;
            }
        }
    }

    TEST (WaveSegmentBankLines, KeptLinesGiveTheBitsOfOneFilterAtATime)
    {
        // Cutoffs low enough for the series (t / r under 2), the decays between, and high
        // enough for most steps far past the start (E_0 = 1).
        const LineCase cases[] = {
            { "saw, the mean", waveShapeSaw, 5000.0, true, 0, 0.0, 63, true, Event::none, 1 },
            { "saw under modulation, sub-steps", waveShapeSaw, 300.0, false, 2, 0.2, 63, true, Event::none, 1 },
            { "double saw, the mean and sub-steps", waveShapeSaw2, 20000.0, true, 1, 0.05, 63, true, Event::none, 1 },
            { "quad saw, a short unpadded run", waveShapeSaw4, 2500.0, false, 2, 0.1, 7, false, Event::none, 1 },
            { "one filter", waveShapeSaw, 1200.0, true, 1, 0.1, 1, false, Event::none, 1 },
            { "turning between the mean and the value", waveShapeSaw, 3000.0, true, 2, 0.1, 63, true, Event::otherMode, 5 },
            { "to a square and back", waveShapeSaw, 4000.0, false, 2, 0.05, 63, true, Event::otherWave, 60 },
            { "to a shaped saw and back", waveShapeSaw2, 4000.0, true, 1, 0.05, 63, true, Event::shaped, 45 },
            { "a step moves", waveShapeSaw4, 8000.0, false, 2, 0.02, 63, true, Event::stepMoves, 7 },
            { "the cutoff moves", waveShapeSaw, 6000.0, true, 0, 0.02, 61, false, Event::cutoffMoves, 50 },
            { "a reading of its own", waveShapeSaw, 2000.0, false, 1, 0.1, 63, true, Event::singleReading, 3 },
            { "with the mean, a reading of its own", waveShapeSaw, 2000.0, true, 0, 0.1, 63, true, Event::singleReading, 4 },
            { "restarted at another rate", waveShapeSaw, 3000.0, true, 1, 0.05, 63, true, Event::restarted, 9 },
            { "read ahead at another rate", waveShapeSaw4, 3000.0, false, 2, 0.05, 63, true, Event::readAhead, 9 },
            { "resets", waveShapeSaw2, 900.0, false, 2, 0.05, 63, true, Event::resetFilter, 11 },
            { "clock gaps", waveShapeSaw, 5000.0, true, 1, 0.05, 63, true, Event::clockGap, 17 },
            { "restarts", waveShapeSaw4, 5000.0, false, 1, 0.05, 63, true, Event::restart, 211 },
            { "restarted between readings", waveShapeSaw, 3000.0, true, 2, 0.05, 63, true, Event::betweenReadings, 7 },
            { "restarted between values", waveShapeSaw2, 1500.0, false, 1, 0.05, 64, false, Event::betweenReadings, 5 },
        };

        unsigned seed = 301;
        for (const auto& c : cases)
            runLineCase (c, seed++);
    }
}
