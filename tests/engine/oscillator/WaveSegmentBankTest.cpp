/*
 * Checks that WaveSegmentBank gives, bit for bit, the values its filters would give if each were
 * read alone through process(). Each run keeps two copies of every filter: the banked ones, read
 * through bank->process() or processMany(), and twins, read one at a time. Each sample the phases
 * are advanced and wrapped, a Sample is filled in, and every output is compared to its twin's with
 * sameBits. Interruptions change a filter or the clock outside the bank, so the next bank call
 * must read that filter's changed state and not its own earlier view of it.
 */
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

namespace
{

    // What happens between two samples of the bank.
    enum class Interlude
    {
        // With none, the flag at the top of the sample loop is never set, so every is not read.
        none,
        repeatedSample,   // one filter read again at the same clock, as a second pass reads it
        bankTwice,        // the whole bank again at the same clock
        resetFilter,
        // After processMany the loop skips bank->process for that sample, so the bank is not
        // called at that clock.
        subsetSample,     // a sample of some filters through processMany, the bank cleared
        clockGap,         // the clock jumps ahead
        restart,          // every filter reset and the clock started again from an earlier value
    };

    struct BankCase
    {
        const char* name;
        int wave;
        double shape;
        // Sets both the one-pole coefficient and each filter's rate through waveSegmentRate.
        double cutoffHz;
        double modulation; // peak phase offset in cycles, moved every sample
        Interlude interlude;
        // An interlude falls on samples where n % every == every - 1; with every 37 that is n =
        // 36, 73, 110 and so on.
        int every;         // samples between interludes
    };

    // A bank of 63 filters (a full unison bank's slots) driven through WaveSegmentBank,
    // their twins one at a time through process(): every value the same bits.
    void runBankCase (const BankCase& c, unsigned seed)
    {
        constexpr int numFilters = 63;
        constexpr double sampleRate = 192000.0;

        std::mt19937_64 rng (seed);
        std::uniform_real_distribution<double> u (0.0, 1.0);

        // Both copies start default-constructed, so any difference comes from the path that reads
        // them. The vectors are never resized, so the pointers gathered into filters stay valid.
        std::vector<WaveSegmentFilter> banked ((size_t) numFilters), single ((size_t) numFilters);
        auto bank = std::make_unique<WaveSegmentBank>();
        std::vector<double> phase ((size_t) numFilters), step ((size_t) numFilters);
        std::array<bool, numFilters + 1> flip {};
        std::vector<WaveSegmentFilter*> filters;

        for (int i = 0; i < numFilters; ++i)
        {
            phase[(size_t) i] = u (rng);
            // Step sizes lie between 4e-4 and 1.9e-3 cycles per sample, and filters 5, 16, 27 and
            // so on (i % 11 == 5) run backward.
            step[(size_t) i] = (4.0e-4 + 1.5e-3 * u (rng)) * (i % 11 == 5 ? -1.0 : 1.0);
            // Flip is set where i % 4 == 1, except at multiples of 9: filters 1, 5, 13 and 17
            // flip, but 9 and 45 do not.
            flip[(size_t) i] = i % 9 != 0 && i % 4 == 1;
            filters.push_back (&banked[(size_t) i]);
        }

        // One-pole coefficient 1 - exp(-2π fc / fs); at 5000 Hz and 192000 Hz it is about 0.151.
        const double coefficient = 1.0 - std::exp (-6.283185307179586 * c.cutoffHz / sampleRate);
        // The clock goes up before each sample, so the first sample reads 1001.
        int64_t clock = 1000;
        double lastOffset = 0.0;

        WaveSegmentFilter::Sample sample;
        sample.wave = c.wave;
        sample.shape = c.shape;
        sample.sampleRate = sampleRate;
        sample.cutoffHz = c.cutoffHz;
        sample.coefficient = coefficient;
        sample.antialias = true;

        std::vector<double> p ((size_t) numFilters);
        std::vector<float> out ((size_t) numFilters);

        // The twin is given step plus change, while the bank is given step and sample.phaseChange.
        // Its rate comes from step alone, as the bank's does.
        const auto single1 = [&] (int i, double change, int64_t at)
        {
            return single[(size_t) i].process (c.wave, p[(size_t) i], step[(size_t) i] + change, c.shape, flip[(size_t) i],
                                               waveSegmentRate (step[(size_t) i], sampleRate, c.cutoffHz), coefficient,
                                               true, at);
        };

        for (int n = 0; n < 2500; ++n)
        {
            const bool interlude = c.interlude != Interlude::none && n % c.every == c.every - 1;
            // Drawn on every sample, used or not, so each sample takes the same number of random
            // draws whatever the case.
            const int moved = (int) (u (rng) * numFilters);

            // Together with the increment below, the clock moves by 4, skipping three values.
            if (interlude && c.interlude == Interlude::clockGap)
                clock += 3;

            // Both copies are reset together so they stay twins; then the clock falls by 700, so
            // after the increment the next sample reads a clock 699 below the last one.
            if (interlude && c.interlude == Interlude::restart)
            {
                for (int i = 0; i < numFilters; ++i)
                {
                    banked[(size_t) i].reset();
                    single[(size_t) i].reset();
                }
                clock -= 700;
            }

            ++clock;
            // A fast wobble of the phases, as frequency modulation moves them.
            const double offset = c.modulation * std::sin (0.37 * n) + 0.01 * std::sin (0.003 * n);
            const double change = offset - lastOffset;
            lastOffset = offset;

            for (int i = 0; i < numFilters; ++i)
            {
                // Adds the step, then takes off the floor to wrap into [0, 1); with a negative
                // step, 0.0002 - 0.0005 = -0.0003 wraps to 0.9997.
                phase[(size_t) i] -= std::floor (phase[(size_t) i] += step[(size_t) i]);
                p[(size_t) i] = phase[(size_t) i] + offset;
                p[(size_t) i] -= std::floor (p[(size_t) i]);
            }

            // The reset falls after the phases move and before any reading, so the reset filter's
            // first reading is at this sample's clock.
            if (interlude && c.interlude == Interlude::resetFilter)
            {
                banked[(size_t) moved].reset();
                single[(size_t) moved].reset();
            }

            sample.phaseChange = change;
            sample.clock = clock;

            // The bank is cleared and bypassed. On the next sample it reads filters whose memo and
            // clock moved without it.
            if (interlude && c.interlude == Interlude::subsetSample)
            {
                // Every third filter skips the sample; the rest go the general way.
                bank->clear();
                std::vector<WaveSegmentFilter*> some;
                std::vector<double> somePhases, someSteps;
                std::array<bool, numFilters> someFlips {};
                std::vector<int> index;

                for (int i = 0; i < numFilters; ++i)
                {
                    // Filters whose index matches n mod 3 sit out; at n = 28 that skips 1, 4, 7
                    // and so on, leaving 42 of 63.
                    if (i % 3 == n % 3)
                        continue;
                    // Indexed by packed position, so each flip stays beside its filter in the
                    // shorter run.
                    someFlips[some.size()] = flip[(size_t) i];
                    some.push_back (&banked[(size_t) i]);
                    somePhases.push_back (p[(size_t) i]);
                    someSteps.push_back (step[(size_t) i]);
                    index.push_back (i);
                }

                std::vector<float> someOut (some.size());
                WaveSegmentFilter::processMany (some.data(), somePhases.data(), someSteps.data(), someFlips.data(),
                                                (int) some.size(), sample, someOut.data());

                // Twins of the skipped filters are not read either, so both copies miss the same
                // clock.
                for (size_t q = 0; q < some.size(); ++q)
                    ASSERT_TRUE (sameBits (someOut[q], single1 (index[q], change, clock))) << c.name << ": sample " << n;

                continue;
            }

            bank->process (filters.data(), p.data(), step.data(), flip.data(), numFilters, sample, out.data());

            for (int i = 0; i < numFilters; ++i)
            {
                const float expected = single1 (i, change, clock);
                ASSERT_TRUE (sameBits (out[(size_t) i], expected))
                    << c.name << ": sample " << n << ", filter " << i << ": " << out[(size_t) i] << " against " << expected;
            }

            // Both copies read again at the same clock, a quarter cycle on. The bank must see this
            // change on its next sample.
            if (interlude && c.interlude == Interlude::repeatedSample)
            {
                // A second reading of the sample at another phase moves the memo of both.
                p[(size_t) moved] -= std::floor (p[(size_t) moved] += 0.25);
                ASSERT_TRUE (sameBits (banked[(size_t) moved].process (c.wave, p[(size_t) moved],
                                                                         step[(size_t) moved] + change, c.shape,
                                                                         flip[(size_t) moved],
                                                                         waveSegmentRate (step[(size_t) moved], sampleRate,
                                                                                          c.cutoffHz),
                                                                         coefficient, true, clock),
                                       single1 (moved, change, clock)));
            }

            // Every phase moves by 0.125 and the bank runs again at the same clock; the twins also
            // take a second reading at that clock.
            if (interlude && c.interlude == Interlude::bankTwice)
            {
                for (int i = 0; i < numFilters; ++i)
                    p[(size_t) i] -= std::floor (p[(size_t) i] += 0.125);

                bank->process (filters.data(), p.data(), step.data(), flip.data(), numFilters, sample, out.data());

                for (int i = 0; i < numFilters; ++i)
                    ASSERT_TRUE (sameBits (out[(size_t) i], single1 (i, change, clock))) << c.name << ": sample " << n;
            }
        }
    }

    TEST (WaveSegmentBank, CachedLanesGiveTheBitsOfOneFilterAtATimeThroughEveryInterruption)
    {
        const BankCase cases[] = {
            { "square", waveShapeSquare, 0.0, 5000.0, 0.0, Interlude::none, 1 },
            { "square under fast modulation", waveShapeSquare, 0.0, 3000.0, 0.2, Interlude::none, 1 },
            { "narrow square, second readings", waveShapeSquare, 0.8, 2500.0, 0.05, Interlude::repeatedSample, 37 },
            { "square, frequent second readings", waveShapeSquare, 0.0, 6000.0, 0.3, Interlude::repeatedSample, 2 },
            { "wide square, the bank twice", waveShapeSquareWide, 0.3, 9000.0, 0.1, Interlude::bankTwice, 41 },
            { "shaped saw, resets", waveShapeSaw, 0.7, 6000.0, 0.02, Interlude::resetFilter, 23 },
            { "shaped double saw, samples of a subset", waveShapeSaw2, 0.9, 3000.0, 0.02, Interlude::subsetSample, 29 },
            { "shaped sine, clock gaps", waveShapeSine, 0.6, 5000.0, 0.01, Interlude::clockGap, 19 },
            { "square, restarts", waveShapeSquare, 0.2, 4000.0, 0.1, Interlude::restart, 211 },
            { "shaped triangle, restarts", waveShapeTriangle, 0.5, 1500.0, 0.0, Interlude::restart, 97 },
        };

        // Each case gets its own seed, counting up from 71.
        unsigned seed = 71;
        for (const auto& c : cases)
            runBankCase (c, seed++);
    }

    // A short run (a group of four and two lanes more), and a bank that turns from one set
    // of filters to another in step with it, at the same clock and key but at other phases.
    TEST (WaveSegmentBank, ShortRunsAndAnotherSetOfFilters)
    {
        constexpr int numFilters = 6;
        constexpr double sampleRate = 48000.0;
        constexpr double cutoffHz = 2000.0;
        // Two sets of six filters, each with its own twins; set 0 starts at phase 0 and set 1 at
        // 0.3 + 0.05 i.
        std::array<std::array<WaveSegmentFilter, numFilters>, 2> sets {}, twins {};
        WaveSegmentBank bank;
        // Entries past the sixth are false and match no filter.
        const std::array<bool, 8> flip { false, true, false, false, true, false, false, false };

        WaveSegmentFilter::Sample sample;
        sample.wave = waveShapeSquare;
        sample.sampleRate = sampleRate;
        sample.cutoffHz = cutoffHz;
        sample.coefficient = 1.0 - std::exp (-6.283185307179586 * cutoffHz / sampleRate);
        sample.antialias = true;

        std::array<std::array<double, numFilters>, 2> phase {};
        std::array<double, numFilters> step {};
        for (int i = 0; i < numFilters; ++i)
        {
            // Steps run from 0.003 to 0.008 cycles per sample.
            step[(size_t) i] = 0.003 + 0.001 * i;
            phase[1][(size_t) i] = 0.3 + 0.05 * i;
        }

        for (int n = 0; n < 1200; ++n)
        {
            // Both sets read at this one clock in each sample.
            sample.clock = 10 + n;
            // The bank reads set 0 before sample 600 and set 1 after it. The other set goes
            // through processMany at the same clock, so at 600 the bank turns to filters it has
            // not read before.
            const int banked = n < 600 ? 0 : 1;

            for (int s = 0; s < 2; ++s)
            {
                std::array<WaveSegmentFilter*, numFilters> filters;
                for (int i = 0; i < numFilters; ++i)
                {
                    filters[(size_t) i] = &sets[(size_t) s][(size_t) i];
                    phase[(size_t) s][(size_t) i] -= std::floor (phase[(size_t) s][(size_t) i] += step[(size_t) i]);
                }

                std::array<float, numFilters> out {};
                if (s == banked)
                    bank.process (filters.data(), phase[(size_t) s].data(), step.data(), flip.data(), numFilters, sample,
                                  out.data());
                else
                    WaveSegmentFilter::processMany (filters.data(), phase[(size_t) s].data(), step.data(), flip.data(),
                                                    numFilters, sample, out.data());

                for (int i = 0; i < numFilters; ++i)
                {
                    // The twin reads with shape 0.0 and antialias true, at the shared clock.
                    const float expected = twins[(size_t) s][(size_t) i].process (
                        sample.wave, phase[(size_t) s][(size_t) i], step[(size_t) i], 0.0, flip[(size_t) i],
                        waveSegmentRate (step[(size_t) i], sampleRate, cutoffHz), sample.coefficient, true, sample.clock);
                    ASSERT_TRUE (sameBits (out[(size_t) i], expected)) << "sample " << n << ", set " << s << ", filter " << i;
                }
            }
        }
    }
}
