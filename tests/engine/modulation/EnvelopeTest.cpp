/*
 * Tests VoiceEnvelope and its curve helper against hand-worked numbers: stage lengths in samples,
 * linear and curved shapes, note-offs in each stage, KICK one-shots, the infinite hold, rescaling
 * of counts to a new rate, and the sweep that rises with the attack and falls over
 * hooverDecayTime. Each test builds an envelope with makeEnvelope, drives it only through start,
 * tick, requestRelease, rescaleRate and the sweep calls, and reads its public fields (state,
 * level, output, counters, steps) between calls. ticksWhile counts how long a stage lasts. The
 * last test checks that a run of held sweep ticks lands where the same number of single ticks
 * lands, bit for bit.
 */
#include "engine/modulation/VoiceEnvelope.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <vector>

namespace
{
    // Positional fields in the order delay, attack, hold, decay, sustain, release, so a brace list
    // such as { 0, 0, 0, 0, 0.5f, 0 } reads as times in seconds with a 0.5 sustain; hooverDecay
    // keeps 60 s unless a test sets it.
    struct Times
    {
        float delay = 0.0f, attack = 0.0f, hold = 0.0f, decay = 0.0f, sustain = 1.0f, release = 0.0f;
        float hooverDecay = 60.0f;
    };

    // Only the timing fields are copied; attackCurve, releaseCurve and kickMode keep
    // VoiceEnvelope's own defaults, so tests set those after this call.
    VoiceEnvelope makeEnvelope (const Times& t)
    {
        VoiceEnvelope e;
        e.delayTime = t.delay;
        e.attackTime = t.attack;
        e.holdTime = t.hold;
        e.decayTime = t.decay;
        e.sustainLevel = t.sustain;
        e.releaseTime = t.release;
        e.hooverDecayTime = t.hooverDecay;
        return e;
    }

    // Ticks until the envelope leaves `state`; returns the number of ticks taken.
    int ticksWhile (VoiceEnvelope& e, int state, float fs, int limit = 10'000'000)
    {
        // The state is checked before each tick, so the count includes the tick that leaves the
        // state; the limit stops a stage that never ends from hanging the test, in which case the
        // limit itself is returned.
        int n = 0;
        while (e.state == state && n < limit)
        {
            e.tick (fs);
            ++n;
        }
        return n;
    }

    TEST (Envelope, CurveValue)
    {
        // The expected values pin envelopeCurveValue to (e^(-a t) - e^(-a)) / (1 - e^(-a)) for
        // amount a, falling from 1 at t = 0 to 0 at t = 1; for a = 4 at t = 0.5 that is (0.1353 -
        // 0.0183) / 0.9817, about 0.119.
        const auto linear = CurveConstants::make (0.0);
        const auto fast = CurveConstants::make (4.0);
        const auto slow = CurveConstants::make (-4.0);

        struct Case { const CurveConstants* curve; double t, expected; };
        const Case cases[] = {
            { &linear, 0.0, 1.0 },
            { &linear, 0.25, 0.75 },
            { &linear, 1.0, 0.0 },
            { &fast, 0.0, 1.0 },
            { &fast, 1.0, 0.0 },
            { &fast, 0.5, (std::exp (-2.0) - std::exp (-4.0)) / (1.0 - std::exp (-4.0)) },
            { &slow, 0.0, 1.0 },
            { &slow, 1.0, 0.0 },
            { &slow, 0.5, (std::exp (2.0) - std::exp (4.0)) / (1.0 - std::exp (4.0)) },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (envelopeCurveValue (*c.curve, c.t), c.expected, 1e-12) << c.curve->amount << " at " << c.t;

        // A positive amount falls fast at first, a negative one slowly.
        EXPECT_LT (envelopeCurveValue (fast, 0.5), 0.5);
        EXPECT_GT (envelopeCurveValue (slow, 0.5), 0.5);
    }

    TEST (Envelope, InstantStartDecaysToSustain)
    {
        constexpr float fs = 48000.0f;
        // No delay and no attack: start skips straight to the decay at full level instead of
        // entering an empty attack.
        auto e = makeEnvelope ({ 0, 0, 0, 0, 0.5f, 0 });
        e.start (fs);

        EXPECT_EQ (e.state, VoiceEnvelope::decay);
        EXPECT_EQ (e.output, 1.0f);
        EXPECT_EQ (e.level, 1.0);

        // A zero decay still takes 3 ms: 0.5 / (fs * 0.003) a tick.
        const double step = 0.5 / (48000.0 * 0.003);
        // The step works out to 0.5 / 144, about 0.00347 per tick.
        e.tick (fs);
        EXPECT_NEAR (e.level, 1.0 - step, 1e-12);

        // One is added for the tick already taken above; 48000 * 0.003 is 144 ticks, with one tick
        // of slack for where the last step lands against the sustain level.
        const int ticks = 1 + ticksWhile (e, VoiceEnvelope::decay, fs);
        EXPECT_NEAR (ticks, 144, 1);
        EXPECT_EQ (e.state, VoiceEnvelope::sustain);
        EXPECT_EQ (e.output, 0.5f);

        // A change of the sustain level is heard at once.
        e.sustainLevel = 0.25f;
        e.tick (fs);
        EXPECT_EQ (e.output, 0.25f);
    }

    TEST (Envelope, DelayLastsTheTruncatedSinglePrecisionProduct)
    {
        // The delay count is the single-precision product delay * fs truncated, so 0.0002f * 48000
        // is 9.6 and gives 9 ticks, while 0.01f * 48000 must round to exactly 480 to give 480.
        struct Case { float delay, fs; int ticks; };
        const Case cases[] = {
            { 0.0625f, 48000.0f, 3000 },
            { 0.01f, 48000.0f, 480 },   // the single-precision product is exactly 480
            { 0.001f, 44100.0f, 44 },
            { 0.0002f, 48000.0f, 9 },   // 9.6 truncated
        };

        for (const auto& c : cases)
        {
            auto e = makeEnvelope ({ c.delay, 0.01f, 0, 0, 1.0f, 0 });
            e.start (c.fs);
            ASSERT_EQ (e.state, VoiceEnvelope::delay);

            // The first ticks - 1 ticks stay silent and in the delay; the last delay tick only
            // switches to the attack, so the first rise comes one tick later.
            for (int i = 0; i < c.ticks - 1; ++i)
            {
                e.tick (c.fs);
                ASSERT_EQ (e.output, 0.0f);
            }

            EXPECT_EQ (e.state, VoiceEnvelope::delay) << c.delay;
            e.tick (c.fs); // the last delay tick enters the attack
            EXPECT_EQ (e.state, VoiceEnvelope::attack) << c.delay;
            EXPECT_EQ (e.output, 0.0f);
            e.tick (c.fs); // the attack's first increment
            // The attack rises by 1 / (attack * fs) a tick: 1 / 480, about 0.00208, for 10 ms at
            // 48 kHz.
            EXPECT_NEAR (e.output, 1.0 / (0.01f * c.fs), 1e-6) << c.delay;
        }
    }

    TEST (Envelope, StageTimings)
    {
        // Each stage lasts its time in samples, within a sample of rounding.
        struct Case { float attack, hold, decay, sustain; float fs; };
        const Case cases[] = {
            { 0.01f, 0.02f, 0.05f, 0.5f, 48000.0f },
            { 0.1f, 0.0f, 0.2f, 0.0f, 44100.0f },
            { 0.0f, 0.005f, 1.0f, 0.8f, 96000.0f },
        };

        for (const auto& c : cases)
        {
            auto e = makeEnvelope ({ 0, c.attack, c.hold, c.decay, c.sustain, 0 });
            e.start (c.fs);

            // A zero stage is not entered at all, so only stages with a time are counted and the
            // next state is asserted directly.
            if (c.attack > 0.0f)
            {
                const int attack = ticksWhile (e, VoiceEnvelope::attack, c.fs);
                EXPECT_NEAR (attack, c.attack * c.fs, 1.0) << "attack " << c.attack;
            }

            if (c.hold > 0.0f)
            {
                ASSERT_EQ (e.state, VoiceEnvelope::hold);
                const int hold = ticksWhile (e, VoiceEnvelope::hold, c.fs);
                EXPECT_NEAR (hold, c.hold * c.fs, 1.0) << "hold " << c.hold;
            }

            ASSERT_EQ (e.state, VoiceEnvelope::decay);
            // The decay time is the time from 1 down to the sustain level.
            const int decay = ticksWhile (e, VoiceEnvelope::decay, c.fs);
            // For the third case the 1 s decay at 96 kHz takes about 96000 ticks even though it
            // only falls from 1 to 0.8, so its step is 0.2 / 96000.
            EXPECT_NEAR (decay, c.decay * c.fs, 1.0) << "decay " << c.decay;
            EXPECT_EQ (e.state, VoiceEnvelope::sustain);
            EXPECT_FLOAT_EQ (e.output, c.sustain);
        }
    }

    TEST (Envelope, LinearReleaseFromAnyLevel)
    {
        constexpr float fs = 1000.0f;
        auto e = makeEnvelope ({ 0, 0, 0, 0, 0.8f, 1.0f });
        e.start (fs);
        ticksWhile (e, VoiceEnvelope::decay, fs);
        ASSERT_EQ (e.state, VoiceEnvelope::sustain);

        e.requestRelease (fs);
        ASSERT_EQ (e.state, VoiceEnvelope::release);
        e.tick (fs);
        // The release falls linearly from the level it starts at over the whole release time: 0.8
        // / (1.0 s * 1000) = 0.0008 a tick, 1000 ticks in all.
        EXPECT_NEAR (e.level, 0.8 - 0.8 / 1000.0, 1e-6);

        const int ticks = 1 + ticksWhile (e, VoiceEnvelope::release, fs);
        EXPECT_NEAR (ticks, 1000, 1);
        EXPECT_EQ (e.state, VoiceEnvelope::idle);
        EXPECT_EQ (e.output, 0.0f);
    }

    TEST (Envelope, CurvedStagesFollowTheCurveAndKeepTheirTimes)
    {
        constexpr float fs = 1000.0f;
        auto e = makeEnvelope ({ 0, 0.5f, 0, 0, 0.6f, 0.4f });
        e.attackCurve = 4.0;
        e.releaseCurve = -4.0;
        e.start (fs);

        std::vector<float> attack;
        while (e.state == VoiceEnvelope::attack)
        {
            e.tick (fs);
            attack.push_back (e.output);
        }

        // 0.5 s at 1 kHz gives about 500 attack ticks; index 249 is the 250th tick, half way,
        // where the output is 1 - 0.119, about 0.881.
        EXPECT_NEAR ((double) attack.size(), 500.0, 1.0);
        const auto curve = CurveConstants::make (4.0);
        EXPECT_NEAR (attack[249], 1.0 - envelopeCurveValue (curve, 0.5), 1e-6);

        // A curved attack must still rise at every tick; a fall would show the curve overshooting.
        for (size_t i = 1; i < attack.size(); ++i)
            ASSERT_GE (attack[i], attack[i - 1]);

        ticksWhile (e, VoiceEnvelope::decay, fs);
        ASSERT_EQ (e.state, VoiceEnvelope::sustain);
        e.requestRelease (fs);

        std::vector<float> release;
        while (e.state == VoiceEnvelope::release)
        {
            e.tick (fs);
            release.push_back (e.output);
        }

        // The release from 0.6 over 0.4 s takes about 400 ticks; at index 199 (half way) amount -4
        // gives about 0.881 of the start, about 0.528, so it falls slowly at first.
        EXPECT_NEAR ((double) release.size(), 400.0, 1.0);
        const auto releaseCurve = CurveConstants::make (-4.0);
        EXPECT_NEAR (release[199], 0.6 * envelopeCurveValue (releaseCurve, 0.5), 1e-6);

        for (size_t i = 1; i < release.size(); ++i)
            ASSERT_LE (release[i], release[i - 1]);
    }

    TEST (Envelope, CurvedAttackFromASoundingLevelStartsWhereItIs)
    {
        constexpr float fs = 1000.0f;
        auto e = makeEnvelope ({ 0, 0.1f, 0, 0, 0.4f, 0 });
        e.start (fs);
        ticksWhile (e, VoiceEnvelope::attack, fs);
        ticksWhile (e, VoiceEnvelope::decay, fs);
        ASSERT_NEAR (e.output, 0.4f, 1e-6f);

        // A restart without delay attacks from the current level, without a jump.
        e.attackCurve = 8.0;
        e.start (fs);
        ASSERT_EQ (e.state, VoiceEnvelope::attack);
        e.tick (fs);
        // The attack lasts 100 ticks here; a jump back to 0 would put the first output below 0.4,
        // and a jump to full level would put it near 1, so both bounds rule a jump out.
        EXPECT_GT (e.output, 0.4f);
        EXPECT_LT (e.output, 0.5f);
    }

    TEST (Envelope, InfiniteHold)
    {
        constexpr float fs = 1000.0f;

        // Held at full level until the note-off, then down to the sustain level and released.
        auto e = makeEnvelope ({ 0, 0, 5.0f, 0.01f, 0.3f, 0.01f });
        e.start (fs);

        // 20000 ticks at 1 kHz is 20 s, four times the 5 s hold, yet the envelope is still holding
        // at full level.
        for (int i = 0; i < 20000; ++i)
            e.tick (fs);

        EXPECT_EQ (e.state, VoiceEnvelope::hold);
        EXPECT_EQ (e.output, 1.0f);

        e.requestRelease (fs);
        // A note-off during the infinite hold first decays to the sustain level (10 ticks for 10
        // ms at 1 kHz) and releases after that, as releaseAfterDecay records.
        EXPECT_EQ (e.state, VoiceEnvelope::decay);
        EXPECT_TRUE (e.releaseAfterDecay);
        const int decay = ticksWhile (e, VoiceEnvelope::decay, fs);
        EXPECT_NEAR (decay, 10, 1);
        EXPECT_EQ (e.state, VoiceEnvelope::release);
        ticksWhile (e, VoiceEnvelope::release, fs);
        EXPECT_EQ (e.state, VoiceEnvelope::idle);

        // With the sustain at full level there is nothing to decay: release at once.
        auto full = makeEnvelope ({ 0, 0, 5.0f, 0.01f, 1.0f, 0.01f });
        full.start (fs);
        full.tick (fs);
        full.requestRelease (fs);
        EXPECT_EQ (full.state, VoiceEnvelope::release);

        // Just below the threshold the hold runs out.
        auto timed = makeEnvelope ({ 0, 0, 4.99f, 0.01f, 0.5f, 0 });
        timed.start (fs);
        // 4.99 s at 1 kHz runs out after about 4990 ticks, like any timed hold.
        EXPECT_NEAR (ticksWhile (timed, VoiceEnvelope::hold, fs), 4990, 1);
    }

    TEST (Envelope, KickModeIsOneShot)
    {
        constexpr float fs = 1000.0f;
        auto e = makeEnvelope ({ 0, 0.01f, 0.01f, 0.01f, 0.5f, 0.01f });
        e.kickMode = true;
        e.start (fs);

        // A note-off during the attack changes nothing.
        e.tick (fs);
        // In KICK mode the note-off is only remembered in releasePending while the stages run on.
        e.requestRelease (fs);
        EXPECT_EQ (e.state, VoiceEnvelope::attack);
        EXPECT_TRUE (e.releasePending);

        ticksWhile (e, VoiceEnvelope::attack, fs);
        ticksWhile (e, VoiceEnvelope::hold, fs);
        ticksWhile (e, VoiceEnvelope::decay, fs);
        // The decay reaches the sustain level and releases without a note-off.
        EXPECT_EQ (e.state, VoiceEnvelope::release);
        ticksWhile (e, VoiceEnvelope::release, fs);
        EXPECT_EQ (e.state, VoiceEnvelope::idle);

        // Even an infinite hold ends in KICK mode.
        auto held = makeEnvelope ({ 0, 0, 5.0f, 0.01f, 0.5f, 0.01f });
        held.kickMode = true;
        held.start (fs);
        // The 5 s hold that never ends outside KICK mode here runs out after about 5000 ticks.
        EXPECT_NEAR (ticksWhile (held, VoiceEnvelope::hold, fs), 5000, 1);
    }

    TEST (Envelope, KickModeOffCarriesOutAPendingNoteOff)
    {
        constexpr float fs = 1000.0f;
        auto e = makeEnvelope ({ 0, 0, 0, 0, 0.5f, 0.1f });
        e.start (fs);
        ticksWhile (e, VoiceEnvelope::decay, fs);
        ASSERT_EQ (e.state, VoiceEnvelope::sustain);

        // Switched into KICK mode while sustaining: decays and releases by itself.
        e.kickMode = true;
        // The first tick leaves the sustain for the decay; as the level already stands at the
        // sustain level, the next tick goes on into the release.
        e.tick (fs);
        EXPECT_EQ (e.state, VoiceEnvelope::decay);
        e.tick (fs);
        EXPECT_EQ (e.state, VoiceEnvelope::release);

        auto pending = makeEnvelope ({ 0, 0, 0, 0, 0.5f, 0.1f });
        pending.kickMode = true;
        pending.start (fs);
        // A note-off right after the start in KICK mode is kept pending; switching KICK off lets
        // the next tick carry it out and clear the flag.
        pending.requestRelease (fs);
        pending.tick (fs);
        EXPECT_NE (pending.state, VoiceEnvelope::release);

        pending.kickMode = false;
        pending.tick (fs);
        EXPECT_EQ (pending.state, VoiceEnvelope::release);
        EXPECT_FALSE (pending.releasePending);
    }

    TEST (Envelope, NoteOffDuringDelayOrAttack)
    {
        constexpr float fs = 1000.0f;

        // Released during its delay, a note never sounds.
        auto delayed = makeEnvelope ({ 0.1f, 0.01f, 0, 0, 1.0f, 0.5f });
        delayed.start (fs);
        delayed.tick (fs);
        delayed.requestRelease (fs);
        // Released during its delay, the envelope goes straight to idle without a release stage.
        EXPECT_EQ (delayed.state, VoiceEnvelope::idle);
        delayed.tick (fs);
        EXPECT_EQ (delayed.output, 0.0f);

        // Released during the attack, it releases from where it stands over the release time.
        auto attacking = makeEnvelope ({ 0, 0.1f, 0, 0, 1.0f, 0.05f });
        attacking.start (fs);
        for (int i = 0; i < 50; ++i)
            attacking.tick (fs);

        const float reached = attacking.output;
        // Half of the 100 attack ticks reach about 0.5; the tolerance allows a step of 0.01 either
        // way.
        EXPECT_NEAR (reached, 0.5f, 0.011f);
        attacking.requestRelease (fs);
        EXPECT_EQ (attacking.state, VoiceEnvelope::release);
        attacking.tick (fs);
        EXPECT_LT (attacking.output, reached);
        // The release takes its full 50 ms, 50 ticks at 1 kHz, from the level reached, not a time
        // scaled down by that level; one is added for the tick above.
        EXPECT_NEAR (1 + ticksWhile (attacking, VoiceEnvelope::release, fs), 50, 1);
    }

    TEST (Envelope, RescaleRateKeepsTimesInSeconds)
    {
        auto e = makeEnvelope ({ 0.1f, 0.2f, 0, 0, 1.0f, 0 });
        e.start (48000.0f);
        // 0.1 s at 48 kHz is 4800 delay ticks; after 800 of them 4000 remain, and doubling the
        // rate makes that 8000.
        ASSERT_EQ (e.delaySamplesLeft, 4800);

        for (int i = 0; i < 800; ++i)
            e.tick (48000.0f);

        e.rescaleRate (48000.0, 96000.0);
        EXPECT_EQ (e.delaySamplesLeft, 8000);
        EXPECT_EQ (ticksWhile (e, VoiceEnvelope::delay, 96000.0f), 8000);

        const double step = e.attackStep;
        // The step was set for 96 kHz, so going back to half the rate must double it to keep the
        // attack's time in seconds.
        e.rescaleRate (96000.0, 48000.0);
        EXPECT_DOUBLE_EQ (e.attackStep, step * 2.0);

        // Counts round half to even.
        struct Case { int32_t count; double from, to; int32_t expected; };
        const Case cases[] = {
            { 3, 2.0, 3.0, 4 },   // 4.5
            { 5, 2.0, 3.0, 8 },   // 7.5
            { 7, 3.0, 2.0, 5 },   // 4.667
            { 100, 48000.0, 0.0, 100 },   // a rate of 0 changes nothing
            { 100, -1.0, 48000.0, 100 },
            { 100, 48000.0, 48000.0, 100 },
        };

        for (const auto& c : cases)
        {
            VoiceEnvelope r;
            r.holdSamplesLeft = c.count;
            r.delaySamplesLeft = c.count;
            r.rescaleRate (c.from, c.to);
            EXPECT_EQ (r.holdSamplesLeft, c.expected) << c.count << " from " << c.from << " to " << c.to;
            EXPECT_EQ (r.delaySamplesLeft, c.expected);
        }
    }

    TEST (Envelope, SweepRisesWithTheAttackAndFallsOverTheHooverDecay)
    {
        constexpr float fs = 1000.0f;

        // 60 s: the sweep never falls.
        auto steady = makeEnvelope ({ 0, 0.01f, 0.01f, 0.5f, 0.5f, 0 });
        steady.start (fs);
        EXPECT_NEAR (steady.sweepValue(), 0.0, 1e-12);
        for (int i = 0; i < 5; ++i)
            steady.tick (fs);
        // The attack lasts 10 ticks, so after 5 the sweep stands near half way.
        EXPECT_NEAR (steady.sweepValue(), 0.5, 0.11);
        for (int i = 0; i < 1000; ++i)
            steady.tick (fs);
        EXPECT_EQ (steady.sweepValue(), 1.0);

        // 0 s: drops to 0 at the first tick after the decay starts.
        auto instant = makeEnvelope ({ 0, 0, 0.01f, 0.5f, 0.5f, 0 });
        instant.hooverDecayTime = 0.0f;
        instant.start (fs);
        ticksWhile (instant, VoiceEnvelope::hold, fs);
        ASSERT_EQ (instant.state, VoiceEnvelope::decay);
        EXPECT_EQ (instant.sweepValue(), 1.0);
        instant.tick (fs);
        // With hooverDecayTime 0, the first tick of the decay drops the sweep from 1 to 0.
        EXPECT_EQ (instant.sweepValue(), 0.0);

        // 0.1 s: a linear fall from the start of the decay.
        auto falling = makeEnvelope ({ 0, 0, 0, 1.0f, 0.5f, 0 });
        falling.hooverDecayTime = 0.1f;
        falling.start (fs);
        for (int i = 0; i < 50; ++i)
            falling.tick (fs);
        // With no attack the decay starts at once; 0.1 s is 100 ticks, so 50 ticks leave 0.5, and
        // after 110 ticks the sweep rests at exactly 0 and goes no lower.
        EXPECT_NEAR (falling.sweepValue(), 0.5, 1e-6);
        for (int i = 0; i < 60; ++i)
            falling.tick (fs);
        EXPECT_EQ (falling.sweepValue(), 0.0);
    }

    TEST (Envelope, NoRateDoesNothing)
    {
        auto e = makeEnvelope ({ 0, 0.5f, 0.1f, 0.1f, 0.5f, 0.1f });
        // Rates of zero or below: start, tick and requestRelease must leave the level and steps
        // finite, and ticks must not move the state.
        e.start (0.0f);
        EXPECT_TRUE (std::isfinite (e.level));
        const auto before = e.state;
        e.tick (0.0f);
        e.tick (-48000.0f);
        EXPECT_EQ (e.state, before);
        e.requestRelease (0.0f);
        EXPECT_TRUE (std::isfinite (e.releaseStep));
        EXPECT_TRUE (std::isfinite (e.releasePositionStep));
    }
}

// A held sweep falling through a run of ticks lands where as many single ticks land,
// bit for bit: from far above the floor, near it, on it, with awkward steps.
TEST (VoiceEnvelopeSweep, RunOfHeldTicksIsTheSingleTicks)
{
    struct Case
    {
        double level, step;
        int count;
    };
    // The cases start far above zero, near it and on it, with steps that overshoot zero (0.3 by
    // 0.29999), steps of zero and below zero, and steps that are not exact fractions of the level.
    const Case cases[] = {
        { 1.0, 1.0 / 2400.0, 64 },     { 1.0, 0.1 / 2399.0, 512 },   { 0.013, 1.0 / 777.0, 64 },
        { 0.3, 0.29999, 7 },           { 1.0e-3, 1.0e-4, 33 },       { 0.0, 0.01, 64 },
        { 0.5, 0.5 / 4.0, 9 },         { 0.77, 3.0e-7, 1000 },       { 0.25, 0.0, 64 },
        { 0.9, -0.001, 20 },           { 1.0, 1.0 / 3.0, 5 },        { 0.6, 0.6 / 8.0000001, 16 },
    };

    for (const auto& c : cases)
    {
        VoiceEnvelope run, single;
        run.sweepLevel = single.sweepLevel = c.level;
        run.tickHeldSweep (c.step, c.count);
        for (int j = 0; j < c.count; ++j)
            single.tickHeldSweep (c.step);
        // Exact equality of the doubles: the run has to give each single tick's rounding, not just
        // land close to the same total.
        EXPECT_EQ (run.sweepLevel, single.sweepLevel) << c.level << " by " << c.step << " x" << c.count;
    }
}
