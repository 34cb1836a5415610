#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

// A step's start is taken from the last step's end when the two differ by at most 1e-10 of
// the step. Where the mean over a step is about zero (the filtered square crossing zero),
// that small difference shows in the output's bits, so a bank that reuses an end it should
// not (a start just past the tolerance, or a lane it still holds after its filter moved
// elsewhere) gives other bits than the same filters taken one at a time.
namespace
{

    double wrap (double x) noexcept
    {
        x -= std::floor (x);
        return x >= 1.0 ? 0.0 : x;
    }

    // The start of the step d ending at `phase`, as the filters work it out.
    double stepStart (double phase, double d) noexcept
    {
        const double k = std::floor (phase - d);
        return wrap (phase - d - k);
    }

    double fromBits (int64_t b) noexcept
    {
        double x;
        std::memcpy (&x, &b, sizeof x);
        return x;
    }

    int64_t bitsOf (double x) noexcept
    {
        int64_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    // The least x in [lo, hi] (both >= 0) where `holds` is true; it turns from false to
    // true once as x rises, and holds (hi).
    template <typename Holds>
    double leastWhere (double lo, double hi, Holds holds)
    {
        int64_t l = bitsOf (lo), h = bitsOf (hi);
        while (h - l > 1)
        {
            const int64_t m = l + (h - l) / 2;
            (holds (fromBits (m)) ? h : l) = m;
        }
        return fromBits (h);
    }

    // The mean over the step d ending at `end`: its start worked out afresh, or, with
    // `memoAt`, the point there reused as the last step's end.
    double meanOver (const WaveSegmentTable& built, double end, double d,
                     double memoAt = std::numeric_limits<double>::quiet_NaN())
    {
        WaveSegmentTable t = built;
        t.memoPhase = std::numeric_limits<double>::quiet_NaN();

        if (! std::isnan (memoAt))
        {
            t.meanOverStep (memoAt, d);
            t.memoPhase = stepStart (end, d);
        }

        return t.meanOverStep (end, d);
    }

    enum class Twist
    {
        startJustAbove,  // one step's start lies just past the tolerance above the last end
        startJustBelow,  // ... and below it
        shorterRun,      // the bank runs fewer lanes for a sample; the others move elsewhere
        clockGap,        // the bank skips a sample; every filter moves elsewhere
        stillThenMoved,  // a sample the bank leaves every filter as it was (no step), then
                         // the filters move elsewhere at the same clock
    };

    struct ReuseCase
    {
        const char* name;
        double step;              // the phase step d of every sample
        double cutoffHz;
        double seekFrom, seekTo;  // where the zero-mean step's start is sought
        bool phasesInCycle;
        Twist twist;
    };

    constexpr int numFilters = 6;  // a whole group of four and a short one
    constexpr double sampleRate = 48000.0;

    void runReuseCase (const ReuseCase& c)
    {
        SCOPED_TRACE (c.name);
        const double d = c.step;
        const double rate = waveSegmentRate (d, sampleRate, c.cutoffHz);
        const double coefficient = 1.0 - std::exp (-6.283185307179586 * c.cutoffHz / sampleRate);
        const double tolerance = 1.0e-10 * std::abs (d);

        WaveSegmentTable table;
        table.build (waveShapeSquare, 0.0, false, rate);

        // The start a of the step over which the filtered square's mean is zero.
        const auto meanFrom = [&] (double a) { return meanOver (table, wrap (a + d), d); };
        double lo = c.seekFrom, hi = c.seekTo;
        const bool risingMean = meanFrom (lo) < 0.0;
        ASSERT_NE (risingMean, meanFrom (hi) < 0.0);

        for (int i = 0; i < 200 && lo < hi; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            if (mid <= lo || mid >= hi)
                break;
            ((meanFrom (mid) < 0.0) == risingMean ? lo : hi) = mid;
        }

        const double a = lo;
        const double next = wrap (a + d);

        // The phases of the sample before the twist (`before`), of the twisted one, and of
        // the lanes the twist leaves as they are.
        double before = a, twisted = next;
        double staleEnd = a;

        switch (c.twist)
        {
            case Twist::startJustAbove:
                twisted = leastWhere (next, next + 8.0 * tolerance,
                                      [&] (double b) { return stepStart (b, d) - a > tolerance; });
                ASSERT_LE (std::nextafter (stepStart (twisted, d), 0.0) - a, tolerance);
                break;

            case Twist::startJustBelow:
                twisted = std::nextafter (leastWhere (next - 8.0 * tolerance, next,
                                                      [&] (double b) { return a - stepStart (b, d) <= tolerance; }),
                                          0.0);
                ASSERT_GT (a - stepStart (twisted, d), tolerance);
                ASSERT_LE (a - std::nextafter (stepStart (twisted, d), 1.0), tolerance);
                break;

            case Twist::shorterRun:
            case Twist::clockGap:
            case Twist::stillThenMoved:
                // The bank's last step ends here; the filters' own last step, elsewhere, at a.
                staleEnd = a - 0.5 * tolerance;
                before = staleEnd;
                break;
        }

        // Sharp: the end the bank must not reuse gives other bits.
        if (c.twist == Twist::startJustAbove || c.twist == Twist::startJustBelow)
            ASSERT_NE ((float) meanOver (table, twisted, d), (float) meanOver (table, twisted, d, a));
        else
            ASSERT_NE ((float) meanOver (table, next, d, a), (float) meanOver (table, next, d, staleEnd));

        std::array<WaveSegmentFilter, numFilters> banked {}, single {};
        auto bank = std::make_unique<WaveSegmentBank>();
        std::array<WaveSegmentFilter*, numFilters> filters {};
        std::array<bool, numFilters + 2> flip {};

        for (int i = 0; i < numFilters; ++i)
            filters[(size_t) i] = &banked[(size_t) i];

        WaveSegmentFilter::Sample sample;
        sample.wave = waveShapeSquare;
        sample.sampleRate = sampleRate;
        sample.cutoffHz = c.cutoffHz;
        sample.coefficient = coefficient;
        sample.antialias = true;
        sample.phasesInCycle = c.phasesInCycle;

        const bool lapse = c.twist == Twist::shorterRun || c.twist == Twist::clockGap || c.twist == Twist::stillThenMoved;
        const int warmUp = 5;
        const int twistAt = warmUp + (lapse ? 1 : 0); // the sample that shows a wrong reuse

        for (int n = 0; n < twistAt + 3; ++n)
        {
            sample.clock = 500 + n;
            std::array<double, numFilters> p {};

            for (int i = 0; i < numFilters; ++i)
            {
                double phase = wrap (before - (warmUp - 1 - n) * d);
                if (lapse && n == twistAt - 1)
                    phase = a;
                else if (n == twistAt)
                    // Lanes 0 and 3 step as usual; the rest take the twist.
                    phase = ! lapse && i % 3 == 0 ? next : twisted;
                else if (n > twistAt)
                    phase = wrap (twisted + (n - twistAt) * d);
                p[(size_t) i] = phase;
            }

            // Lanes first..first + count - 1 through the bank or processMany, against their twins.
            const auto run = [&] (bool throughBank, int first, int count, double laneStep) -> bool
            {
                std::array<double, numFilters> laneSteps {};
                laneSteps.fill (laneStep);
                std::array<float, numFilters> out {};

                if (throughBank)
                    bank->process (filters.data() + first, p.data() + first, laneSteps.data(), flip.data(), count,
                                   sample, out.data());
                else
                    WaveSegmentFilter::processMany (filters.data() + first, p.data() + first, laneSteps.data(),
                                                    flip.data(), count, sample, out.data());

                for (int q = 0; q < count; ++q)
                {
                    const auto i = (size_t) (first + q);
                    const float expected = single[i].process (waveShapeSquare, p[i], laneStep, 0.0, false,
                                                              waveSegmentRate (laneStep, sampleRate, c.cutoffHz),
                                                              coefficient, true, sample.clock);
                    if (! sameBits (out[(size_t) q], expected))
                    {
                        ADD_FAILURE() << "sample " << n << ", filter " << i << ": " << out[(size_t) q] << " against "
                                      << expected;
                        return false;
                    }
                }
                return true;
            };

            bool same = true;

            if (! lapse || n != twistAt - 1)
                same = run (true, 0, numFilters, d);
            else if (c.twist == Twist::shorterRun)
                same = run (true, 0, 2, d) && run (false, 2, numFilters - 2, d);
            else
                same = (c.twist != Twist::stillThenMoved || run (true, 0, numFilters, 0.0)) && run (false, 0, numFilters, d);

            if (! same)
                return;
        }
    }

    TEST (WaveSegmentBankReuse, ReusesALastEndOnlyWhereOneFilterAtATimeWould)
    {
        // d / r = 2 pi cutoff / sample rate: 0.13 where the mean crosses zero well inside a
        // piece, 2 where it crosses zero on a step over the cycle's wrap.
        const ReuseCase cases[] = {
            { "start just above the last end", 0.01, 1000.0, 0.5, 0.65, false, Twist::startJustAbove },
            { "start just below the last end", 0.01, 1000.0, 0.5, 0.65, true, Twist::startJustBelow },
            { "start just above, over the wrap", 0.03, 15279.0, 0.97, 0.9999, true, Twist::startJustAbove },
            { "start just below, over the wrap", 0.03, 15279.0, 0.97, 0.9999, false, Twist::startJustBelow },
            { "lanes past a shorter run", 0.01, 1000.0, 0.5, 0.65, false, Twist::shorterRun },
            { "lanes past a shorter run, over the wrap", 0.03, 15279.0, 0.97, 0.9999, true, Twist::shorterRun },
            { "a sample without the bank", 0.01, 1000.0, 0.5, 0.65, true, Twist::clockGap },
            { "a sample without the bank, over the wrap", 0.03, 15279.0, 0.97, 0.9999, false, Twist::clockGap },
            { "filters left still, then moved elsewhere", 0.01, 1000.0, 0.5, 0.65, false, Twist::stillThenMoved },
            { "filters left still, then moved elsewhere, over the wrap", 0.03, 15279.0, 0.97, 0.9999, true,
              Twist::stillThenMoved },
        };

        for (const auto& c : cases)
            runReuseCase (c);
    }
}
