// A single oscillator's chunk at a steady pitch runs its phase chain in four lanes and
// takes the values straight from them. With the lanes and without them, and against as
// many rounds of unisonSum and advance, a chunk must leave the same sums, steps and
// phase, bit for bit: wraps at every place of the first sixteen samples, wraps nearly
// every sample, a phase landing on 1 exactly, steps of 0 and -0, a current step that is
// not finite, phases the lanes refuse, a factor that differs in every part of the chunk
// (or only in a zero's sign), every shape with a wide form and one without, flipped and
// not, every tail length, and both builds.

#include <gtest/gtest.h>

#include "engine/oscillator/OscillatorUnison.h"
#include "SameBits.h"
#include "UnisonSingleChunkRig.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
    const double inf = std::numeric_limits<double>::infinity();
    const double notANumber = std::numeric_limits<double>::quiet_NaN();

    struct LanesCase
    {
        std::string name;
        double startPhase;
        double step;
        double currentStep;   // before the chunk
        int odd = -1;         // the sample whose factor is oddFactor: -1 none, -2 the last
        double oddFactor = 1.5;
        double factor = 1.0;  // every other sample's
    };

    std::unique_ptr<OscillatorUnison> bankAt (const UnisonSettings& s, const LanesCase& c, bool fromUpdate)
    {
        auto bank = std::make_unique<OscillatorUnison>();
        bank->updateFrequencies (s, 440.0, 48000.0, 0, 1);
        // A bank the block has just updated has no factor of its last advance; one that
        // has advanced since has.
        if (! fromUpdate)
            bank->advance (s, 1.0);
        bank->phases.phase[0] = c.startPhase;
        bank->phases.step[0] = c.step;
        bank->phases.currentStep[0] = c.currentStep;
        return bank;
    }

    SingleChunk inOnePass (const UnisonSettings& s, const UnisonSampleContext& context, const LanesCase& c,
                           const std::vector<double>& factors, bool fromUpdate, bool lanes, bool wide)
    {
        const bool lanesBefore = OscillatorUnison::singleChainInLanes, wideBefore = OscillatorUnison::spanPassesWide;
        OscillatorUnison::singleChainInLanes = lanes;
        OscillatorUnison::spanPassesWide = wide && wideBefore;

        const auto r = chunkInOnePass (*bankAt (s, c, fromUpdate), s, context, factors);

        OscillatorUnison::singleChainInLanes = lanesBefore;
        OscillatorUnison::spanPassesWide = wideBefore;
        return r;
    }

    SingleChunk sampleBySample (const UnisonSettings& s, const UnisonSampleContext& context, const LanesCase& c,
                                const std::vector<double>& factors, bool fromUpdate)
    {
        return chunkSampleBySample (*bankAt (s, c, fromUpdate), s, context, factors);
    }
}

TEST (UnisonSteadyLanes, GiveWhatEachSampleGivesWithLanesAndWithout)
{
    const double step = 1.0 / 64.0;
    std::vector<LanesCase> cases {
        { "slow, no wrap", 0.1, 1.0e-3, 1.0e-3 },
        { "a bent pitch's step", 0.35, 0.0091 * 0.943874312681693, 0.0091 },
        { "landing on 1", 0.5, 0.0625, 0.0625 },
        { "a hair below 1", std::nextafter (1.0, 0.0), 1.0e-17, 1.0e-17 },
        { "a wrap nearly every sample", 0.3, 0.93, 0.93 },
        { "just under a cycle a sample", 0.0, std::nextafter (1.0, 0.0), 0.5 },
        { "a whole cycle a sample", 0.25, 1.0, 1.0 },
        { "standing", 0.4, 0.0, 0.0 },
        { "a negative zero step", 0.4, -0.0, -0.0 },
        { "from a negative zero", -0.0, 0.01, 0.01 },
        { "from past the cycle", 1.5, 0.01, 0.01 },
        { "backwards", 0.5, -0.01, -0.01 },
        { "a current step that is not finite", 0.2, 0.01, inf },
        { "a NaN current step", 0.2, 0.01, notANumber },
        { "the first factor differs", 0.9, 0.03, 0.03, 0 },
        { "a factor in a run of eight differs", 0.9, 0.03, 0.03, 5 },
        { "a factor in the group of four differs", 0.9, 0.03, 0.03, 9 },
        { "the last factor differs", 0.9, 0.03, 0.03, -2 },
        { "a zero factor of the other sign", 0.25, 0.02, 0.02, 11, -0.0, 0.0 },
    };
    // The phase reaches 1 at addition `at`: in each place of both groups of a run of eight,
    // and of the next run.
    for (int at = 0; at < 16; ++at)
        cases.push_back ({ "a wrap at " + std::to_string (at), 1.0 - (at + 0.5) * step, step, step });

    const int lengths[] { 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 16, 63, 64, 65, OscillatorUnison::spanCapacity };
    // The plain saw (and its fused form), both squares, and a shaped saw without a wide form.
    struct Wave
    {
        int wave;
        float pwm;
    };
    const Wave waves[] { { waveShapeSaw2, 0.0f }, { waveShapeSquare, 0.3f }, { waveShapeSquareWide, 0.3f },
                         { waveShapeSaw, 0.4f } };

    for (const auto& c : cases)
        for (int n : lengths)
            for (const auto& w : waves)
                for (bool flip : { false, true })
                    for (bool fromUpdate : { true, false })
                    {
                        SCOPED_TRACE (c.name + ", " + std::to_string (n) + " samples, wave " + std::to_string (w.wave)
                                      + (flip ? ", flipped" : "") + (fromUpdate ? ", just updated" : ""));
                        UnisonSettings s;
                        s.wave = w.wave;
                        s.pwm = w.pwm;
                        s.hflip = flip;
                        UnisonSampleContext context;
                        context.sampleRate = 48000.0;
                        context.shape = w.pwm;

                        std::vector<double> factors ((size_t) n, c.factor);
                        if (c.odd != -1)
                            factors[(size_t) (c.odd >= 0 ? std::min (c.odd, n - 1) : n - 1)] = c.oddFactor;

                        const auto reference = sampleBySample (s, context, c, factors, fromUpdate);
                        for (bool wide : { false, true })
                        {
                            SCOPED_TRACE (wide ? "wide build" : "plain build");
                            expectSameChunk (inOnePass (s, context, c, factors, fromUpdate, true, wide), reference);
                            expectSameChunk (inOnePass (s, context, c, factors, fromUpdate, false, wide), reference);
                        }
                    }
}
