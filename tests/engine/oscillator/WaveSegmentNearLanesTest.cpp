#include "engine/oscillator/WaveSegmentTable.h"
#include "engine/oscillator/WaveShapes.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// The bank's lanes that step close to the start of a piece (t / r up to 40) take their
// own exponential, finished after the other lanes; these runs put lanes exactly on piece
// starts and on the edges of the series (t / r = 2) and of the saturated exponential
// (t / r = 40), in whole groups of four and in short ones, and hold every value and memo
// to the bits of the same filters taken one at a time.
namespace
{

    struct NearCase
    {
        const char* name;
        int wave;
        double shape;
        int lanes;
        double tauStep;     // t / r gained by every lane each sample: 2 pi cutoff / sample rate
        double modulation;  // peak phase offset moved each sample, in cycles
        bool someMirrored;
    };

    struct Reach
    {
        bool same = true;
        int series = 0, exponential = 0, saturated = 0;
    };

    Reach runNearCase (const NearCase& c)
    {
        constexpr double sampleRate = 48000.0;
        const double cutoffHz = c.tauStep * sampleRate / 6.283185307179586476925286766559;
        const double coefficient = 1.0 - std::exp (-c.tauStep);

        std::vector<WaveSegmentFilter> banked ((size_t) c.lanes), single ((size_t) c.lanes);
        auto bank = std::make_unique<WaveSegmentBank>();
        std::vector<WaveSegmentFilter*> filters;
        std::vector<double> phase ((size_t) c.lanes), step ((size_t) c.lanes), p ((size_t) c.lanes);
        std::vector<float> out ((size_t) c.lanes);
        auto flip = std::make_unique<bool[]> ((size_t) c.lanes + 4);

        for (int i = 0; i < c.lanes; ++i)
        {
            // Steps of whole 1/512ths land exactly on the quarters and halves of the cycle
            // (the squares' piece starts) and on its wrap; every fifth lane is nudged off them.
            const double nudge = i % 5 == 4 ? 1.0 + 1.0e-7 * i : 1.0;
            step[(size_t) i] = (1 + i % 7) / 512.0 * nudge * (i % 6 == 3 ? -1.0 : 1.0);
            phase[(size_t) i] = (i % 3) / 8.0;
            flip[(size_t) i] = c.someMirrored && i % 4 == 2;
            filters.push_back (&banked[(size_t) i]);
        }

        WaveSegmentFilter::Sample sample;
        sample.wave = c.wave;
        sample.shape = c.shape;
        sample.sampleRate = sampleRate;
        sample.cutoffHz = cutoffHz;
        sample.coefficient = coefficient;
        sample.antialias = true;

        Reach reach;
        double lastOffset = 0.0;

        for (int n = 0; n < 1500; ++n)
        {
            const double offset = c.modulation * std::sin (0.21 * n);
            sample.phaseChange = offset - lastOffset;
            sample.clock = 500 + n;
            lastOffset = offset;

            for (int i = 0; i < c.lanes; ++i)
            {
                phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);
                p[(size_t) i] = phase[(size_t) i] + offset;
                p[(size_t) i] -= std::floor (p[(size_t) i]);
            }

            bank->process (filters.data(), p.data(), step.data(), flip.get(), c.lanes, sample, out.data());

            for (int i = 0; i < c.lanes; ++i)
            {
                const auto at = (size_t) i;
                const double rate = waveSegmentRate (step[at], sampleRate, cutoffHz);
                const float expected = single[at].process (c.wave, p[at], step[at] + sample.phaseChange, c.shape, flip[at],
                                                           rate, coefficient, true, sample.clock);
                const auto& mine = banked[at].table;
                const auto& theirs = single[at].table;

                if (! sameBits (out[at], expected))
                {
                    ADD_FAILURE() << c.name << ": sample " << n << ", lane " << i << ": " << out[at] << " against " << expected;
                    reach.same = false;
                    return reach;
                }

                if (! (sameBits (mine.memoPhase, theirs.memoPhase) && sameBits (mine.memo.integral, theirs.memo.integral)
                       && sameBits (mine.memo.output, theirs.memo.output)))
                {
                    ADD_FAILURE() << c.name << ": the memo of lane " << i << " after sample " << n;
                    reach.same = false;
                    return reach;
                }

                // Where the lane's step ended on its piece, as the table finds it.
                double position = p[at] - theirs.origin;
                position -= std::floor (position);
                double start = 0.0;
                for (int s = 0; s < theirs.count; ++s)
                    if (theirs.segments[(size_t) s].start <= position)
                        start = theirs.segments[(size_t) s].start;

                const double tau = (position - start) / theirs.rate;
                (tau < 2.0 ? reach.series : tau <= 40.0 ? reach.exponential : reach.saturated)++;
            }
        }

        return reach;
    }

    TEST (WaveSegmentBankNearLanes, EveryLaneNearAPieceStartGivesTheBitsOfOneFilterAtATime)
    {
        // tauStep 0.4 puts a lane k samples into a piece at t / r = 0.4 k: on 2 at k = 5 and on
        // 40 at k = 100, to within the roundings of the rate.
        const NearCase cases[] = {
            { "square, whole groups", waveShapeSquare, 0.0, 64, 0.4, 0.0, false },
            { "square, a full bank's slots", waveShapeSquare, 0.0, 63, 0.4, 0.0, true },
            { "square, one lane", waveShapeSquare, 0.0, 1, 0.4, 0.0, false },
            { "square, two lanes", waveShapeSquare, 0.0, 2, 0.4, 0.0, true },
            { "square, three lanes", waveShapeSquare, 0.0, 3, 0.4, 0.0, true },
            { "square, a group and one", waveShapeSquare, 0.0, 5, 0.4, 0.0, true },
            { "square, under modulation", waveShapeSquare, 0.0, 63, 0.4, 0.003, true },
            { "narrow square, slow filter", waveShapeSquare, 0.7, 22, 0.12, 0.001, true },
            { "wide square, fast filter", waveShapeSquareWide, 0.4, 30, 2.5, 0.002, true },
        };

        for (const auto& c : cases)
        {
            const Reach reach = runNearCase (c);
            if (! reach.same)
                continue;
            // Each kind of E_0 was taken, so that each was held to the single filters' bits.
            EXPECT_GT (reach.series, 0) << c.name;
            EXPECT_GT (reach.exponential, 0) << c.name;
            EXPECT_GT (reach.saturated, 0) << c.name;
        }
    }
}
