#include "engine/modulation/VoiceEnvelope.h"
#include "engine/voice/VoicePitch.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
    struct Ticks
    {
        double step;
        int count;
        bool readAfter; // ask for the sweep once these ticks are counted
    };
}

// Counted ticks of a falling sweep, replayed when it is read, land where the same
// ticks applied one at a time land, bit for bit: across step changes (a new decay
// time or rate), reads between runs, the floor, and awkward steps.
TEST (SweepDeferral, CountedTicksLandWhereSingleTicksLand)
{
    struct Case
    {
        const char* name;
        double level;
        std::vector<Ticks> runs;
    };
    const double a = 1.0 / (0.5 * 48000.0), b = 1.0 / (0.5 * 44100.0), c = 1.0 / 777.0;
    const Case cases[] = {
        { "one long run", 1.0, { { a, 20000, true } } },
        { "runs of one", 0.75, { { a, 1, false }, { a, 1, false }, { a, 1, false }, { a, 61, true } } },
        { "read between runs", 1.0, { { a, 64, true }, { a, 447, true }, { a, 1, true }, { a, 512, true } } },
        { "rate changes", 1.0, { { a, 300, false }, { b, 301, false }, { a, 5, false }, { b, 64, true } } },
        { "new step after a read", 0.9, { { c, 100, true }, { a, 100, false }, { c, 9, true } } },
        { "reaches the floor", 0.013, { { c, 7, false }, { c, 64, true }, { c, 3, true } } },
        { "floor between step changes", 0.01, { { c, 3, false }, { 0.3, 1, false }, { a, 50, true } } },
        { "empty runs", 0.5, { { a, 0, true }, { b, 0, false }, { a, 3, true } } },
        { "at rest on the floor", 0.0, { { a, 512, true } } },
        { "step of a third", 1.0, { { 1.0 / 3.0, 2, false }, { 1.0 / 3.0, 3, true } } },
        { "tiny steps", 0.77, { { 3.0e-7, 1000, false }, { 3.1e-7, 1000, true } } },
        { "growing (negative rate)", 0.9, { { -0.001, 20, true }, { -0.001, 5, true } } },
    };

    for (const auto& k : cases)
    {
        VoiceEnvelope counted, single;
        counted.sweepFalling = single.sweepFalling = true;
        counted.sweepLevel = single.sweepLevel = k.level;
        int run = 0;
        for (const auto& r : k.runs)
        {
            counted.deferHeldSweep (r.step, r.count);
            for (int j = 0; j < r.count; ++j)
                single.tickHeldSweep (r.step);
            if (r.readAfter)
                EXPECT_EQ (counted.sweepValue(), single.sweepLevel) << k.name << ", run " << run;
            ++run;
        }
        EXPECT_EQ (counted.sweepValue(), single.sweepLevel) << k.name;
        EXPECT_EQ (counted.pendingSweepTicks, 0) << k.name;
    }
}

// A whole envelope whose sweep is read only now and then follows one read every
// sample (each tick then lands at once): through the hold, decay, sustain and
// release, with the decay time, the rate, KICK mode and a panic changing between.
TEST (SweepDeferral, EnvelopeReadRarelyFollowsOneReadEverySample)
{
    enum Event
    {
        none,
        noteOff,
        newHooverDecay,
        newRate,
        instantHooverDecay,
        panicAndRestart
    };
    struct Case
    {
        const char* name;
        bool kick;
        float hooverDecay;
        Event event;
        int eventAt, readEvery;
    };
    const Case cases[] = {
        { "held sustain", false, 0.2f, none, 0, 97 },
        { "note-off", false, 0.3f, noteOff, 150, 64 },
        { "decay time changes", false, 0.25f, newHooverDecay, 120, 33 },
        { "rate changes", false, 0.25f, newRate, 130, 512 },
        { "decay time to zero", false, 0.25f, instantHooverDecay, 90, 50 },
        { "panic and a new note", false, 0.1f, panicAndRestart, 70, 41 },
        { "KICK", true, 0.2f, noteOff, 100, 77 },
        { "steady sweep", false, 60.0f, noteOff, 100, 128 },
    };

    for (const auto& k : cases)
    {
        const auto make = [&k]
        {
            VoiceEnvelope e;
            e.attackTime = 0.01f;
            e.holdTime = 0.02f;
            e.decayTime = 0.05f;
            e.sustainLevel = 0.5f;
            e.releaseTime = 0.1f;
            e.hooverDecayTime = k.hooverDecay;
            e.kickMode = k.kick;
            return e;
        };
        VoiceEnvelope rarely = make(), always = make();
        float fs = 1000.0f;
        rarely.start (fs);
        always.start (fs);

        for (int i = 0; i < 600; ++i)
        {
            if (i == k.eventAt)
                for (auto* e : { &rarely, &always })
                    switch (k.event)
                    {
                        case none: break;
                        case noteOff: e->requestRelease (fs); break;
                        case newHooverDecay: e->hooverDecayTime = 0.6f; break;
                        case newRate: e->rescaleRate (1000.0, 1500.0); break;
                        case instantHooverDecay: e->hooverDecayTime = 0.0f; break;
                        case panicAndRestart:
                            e->state = VoiceEnvelope::idle;
                            e->sweepFalling = false;
                            e->sweepLevel = 1.0;
                            e->start (fs);
                            break;
                    }
            if (i == k.eventAt && k.event == newRate)
                fs = 1500.0f;

            rarely.tick (fs);
            always.tick (fs);
            const double each = always.sweepValue();
            if (i % k.readEvery == k.readEvery - 1)
                EXPECT_EQ (rarely.sweepValue(), each) << k.name << " at " << i;
        }
        EXPECT_EQ (rarely.sweepValue(), always.sweepValue()) << k.name;
        EXPECT_EQ (rarely.output, always.output) << k.name;
    }
}

// Ticks counted before a panic stopped the fall belong to no sweep: a new fall
// starts from its own level.
TEST (SweepDeferral, TicksCountedBeforeAPanicAreDropped)
{
    VoiceEnvelope e;
    e.sweepFalling = true;
    e.sweepLevel = 1.0;
    e.deferHeldSweep (0.01, 30);

    e.sweepFalling = false; // what a panic leaves
    e.sweepLevel = 1.0;
    e.settleSweep();
    EXPECT_EQ (e.sweepLevel, 1.0);
    EXPECT_EQ (e.pendingSweepTicks, 0);

    e.deferHeldSweep (0.01, 30);
    e.sweepFalling = false;
    e.hooverDecayTime = 1.0f;
    e.holdTime = 0.0f;
    e.state = VoiceEnvelope::attack;
    e.enterHold (1000.0f); // a zero hold starts the fall at once, from the top
    EXPECT_EQ (e.sweepValue(), 1.0);
}

// A run of pitch envelope ticks ends where as many single ticks end, bit for bit:
// on the straight curve and off it, across its end, with and without an amount.
TEST (PitchEnvelopeRun, RunOfTicksIsTheSingleTicks)
{
    struct Case
    {
        double amount, step, curve, position;
        int count;
    };
    const Case cases[] = {
        { 0.0, 1.0 / 4800.0, 0.0, 0.0, 512 },  { 0.0, 1.0 / 4800.0, 0.0, 0.95, 512 }, { 0.0, 0.1, 0.0, 0.75, 3 },
        { 0.0, 1.0 / 3.0, 0.0, 0.0, 3 },       { 0.0, 1.0 / 3.0, 0.0, 0.0, 2 },       { -2.0, 0.01, 0.0, 0.5, 64 },
        { 0.0, 0.0, 0.0, 0.25, 64 },           { 0.0, -0.01, 0.0, 0.5, 8 },           { 0.0, 1.0 / 480.0, 3.0, 0.9, 64 },
        { 12.0, 1.0 / 480.0, 0.0, 0.9, 64 },   { 12.0, 0.05, -2.0, 0.9, 7 },          { 0.0, 1.0 / 777.0, 0.0, 0.0, 1 },
        // the straight curve's steps taken four at a time: the end inside a four at each
        // of its places, exactly at 1, past a count's last four, and steps of 1 and more
        { 0.0, 0.1, 0.0, 0.55, 9 },            { 0.0, 0.1, 0.0, 0.61, 9 },            { 0.0, 0.1, 0.0, 0.71, 9 },
        { 0.0, 0.1, 0.0, 0.81, 9 },            { 0.0, 0.25, 0.0, 0.0, 4 },            { 0.0, 0.25, 0.0, 0.0, 8 },
        { 0.0, 0.25, 0.0, 0.0, 3 },            { 0.0, 0.125, 0.0, 0.0, 7 },           { 0.0, 0.125, 0.0, 0.0, 9 },
        { 0.0, 1.0 / 4800.0, 0.0, 1.0 - 6.0 / 4800.0, 7 },                            { 0.0, 1.5, 0.0, 0.0, 4 },
        { 0.0, std::numeric_limits<double>::infinity(), 0.0, 0.0, 5 },                { 0.0, 1.0 / 777.0, 0.0, 0.3, 2047 },
    };

    for (const auto& c : cases)
    {
        const auto curve = CurveConstants::make (c.curve);
        PitchEnvelope run, single;
        run.start();
        run.position = c.position;
        run.level = envelopeCurveValue (curve, c.position);
        single = run;
        run.tick (c.amount, c.step, curve, c.count);
        for (int j = 0; j < c.count; ++j)
            single.tick (c.amount, c.step, curve);
        EXPECT_EQ (run.position, single.position) << c.amount << " " << c.step << " from " << c.position << " x" << c.count;
        EXPECT_EQ (run.level, single.level) << c.amount << " " << c.step << " from " << c.position << " x" << c.count;
        EXPECT_EQ (run.ratio, single.ratio) << c.amount << " " << c.step << " from " << c.position << " x" << c.count;
    }
}

// A sweep left unread for a long time is worked out a binade at a time: it must land
// where the same ticks one at a time land, bit for bit, for steps that round down, up
// and to a tie within a binade, steps below half an ulp, runs that end inside a binade
// or cross many, and starts on a power of two.
TEST (SweepDeferral, LongRunsLandWhereSingleTicksLand)
{
    const double ulpBelowOne = std::ldexp (1.0, -53);
    const double steps[] = {
        1.0 / (59.95 * 768000.0),   // the slowest fall at 16x
        1.0 / (0.5 * 48000.0),      // a fast one
        1.0 / 777.0,
        1.0 / 3.0e6,
        0.3 * ulpBelowOne,          // below half an ulp of the sweep: the sweep stays
        1.5 * ulpBelowOne,          // a tie in [0.5, 1)
        2.5 * ulpBelowOne,          // a tie rounding the other way
        std::ldexp (1.0, -20),      // a whole number of ulps
        std::nextafter (std::ldexp (1.0, -20), 1.0),
    };
    const double levels[] = { 1.0, 0.75, 0.5, std::nextafter (0.5, 1.0), 0.123456789, 3.0e-5 };
    const int counts[] = { 64, 65, 1000, 4099, 250000 };

    for (const double step : steps)
        for (const double level : levels)
            for (const int count : counts)
            {
                double single = level;
                for (int j = 0; j < count && single > 0.0; ++j)
                    single = std::max (0.0, single - step);

                VoiceEnvelope counted;
                counted.sweepFalling = true;
                counted.sweepLevel = level;
                counted.deferHeldSweep (step, count);
                EXPECT_TRUE (sameBits (counted.sweepValue(), single))
                    << "step " << step << " from " << level << " x" << count << ": " << counted.sweepValue() << " vs " << single;
            }
}
