// The small records a voice is made of: its event ring, staggered start, tail
// rules, note-start hashes, LFOs and pitch envelope.

#include <gtest/gtest.h>

#include "engine/voice/NoteStartHash.h"
#include "engine/voice/StaggeredStart.h"
#include "engine/voice/VoiceEvent.h"
#include "engine/modulation/VoiceLfo.h"
#include "engine/voice/VoicePitch.h"
#include "engine/voice/VoiceTail.h"

#include <cmath>

namespace
{
// Only time and note are set; the type keeps its default, which the note-on search below counts as
// a note-on.
VoiceEvent eventAt (int64_t time, int note = 0)
{
    VoiceEvent e;
    e.time = time;
    e.note = note;
    return e;
}
} // namespace

TEST (VoiceEventQueue, KeepsOrderAndNeverLetsTimesDecrease)
{
    VoiceEventQueue q;
    q.append (eventAt (100, 1));
    q.append (eventAt (50, 2)); // raised to the last queued time
    q.append (eventAt (300, 3));
    ASSERT_EQ (q.count, 3);
    // The out-of-order 50 was raised to the 100 queued before it.
    EXPECT_EQ (q.at (1).time, 100);

    // A new note-on at 200 pulls later events forward to it.
    q.pullForwardTo (200);
    // Times above 200 come down to 200, while the earlier 100 is left as it was.
    EXPECT_EQ (q.at (2).time, 200);
    EXPECT_EQ (q.at (0).time, 100);

    // Pops follow append order, whatever the time edits did.
    EXPECT_EQ (q.popFront().note, 1);
    EXPECT_EQ (q.popFront().note, 2);
    EXPECT_EQ (q.front().note, 3);
}

TEST (VoiceEventQueue, WrapsAroundItsSixtyFourSlots)
{
    VoiceEventQueue q;
    for (int round = 0; round < 3; ++round)
    {
        // Filling every slot must report full, and draining must return notes in order. Three
        // rounds with the head moved each time cross the ring's wrap.
        for (int i = 0; i < VoiceEventQueue::capacity; ++i)
            q.append (eventAt (i, i));
        EXPECT_TRUE (q.full());
        for (int i = 0; i < VoiceEventQueue::capacity; ++i)
            ASSERT_EQ (q.popFront().note, i);
        EXPECT_TRUE (q.empty());
        q.append (eventAt (0, -1)); // shifts the head for the next round
        q.popFront();
    }
}

TEST (VoiceEventQueue, FindsQueuedNoteOns)
{
    VoiceEventQueue q;
    auto release = eventAt (10);
    // A release is not a note-on, so hasNoteOn stays false until a default-typed event is queued.
    release.type = VoiceEvent::release;
    q.append (release);
    EXPECT_FALSE (q.hasNoteOn());
    q.append (eventAt (20));
    EXPECT_TRUE (q.hasNoteOn());
}

TEST (StaggeredStart, GatesOpenOneAfterAnotherWithAThreeMillisecondRamp)
{
    StaggeredStart s;
    s.setup (100.0, false);
    // The step is forced to 0.25 so an opening gate reaches 1 in four ticks.
    s.step = 0.25f;
    EXPECT_TRUE (s.active);
    EXPECT_EQ (s.gain[0], 1.0f);
    EXPECT_EQ (s.gain[1], 0.0f);

    for (int i = 0; i < 100; ++i)
        s.tick();
    EXPECT_EQ (s.gain[1], 0.0f);
    s.tick();
    // Gates open 100 samples apart. After 100 ticks gate 1 is still shut, and tick 101 gives it
    // one step.
    EXPECT_EQ (s.gain[1], 0.25f) << "voice 1's gate opens at sample 100";
    EXPECT_EQ (s.gain[2], 0.0f);

    for (int i = 0; i < 800; ++i)
        s.tick();
    // After 901 ticks gate 8, which opens at 800, has finished its ramp, and nothing is left
    // active.
    EXPECT_EQ (s.gain[8], 1.0f);
    EXPECT_FALSE (s.active);

    // A voice that is still sounding keeps its gains and only moves the gates.
    s.setup (50.0, true);
    EXPECT_EQ (s.gain[5], 1.0f);
    EXPECT_TRUE (s.active);

    StaggeredStart none;
    // A spacing of zero opens nothing to stagger, so it is inactive at once.
    none.setup (0.0, false);
    EXPECT_FALSE (none.active);
}

TEST (StaggeredStart, RescalesWithTheRate)
{
    StaggeredStart s;
    s.setup (100.0, false);
    s.tick();
    // Rescaling by 2 doubles both the clock (1 after one tick) and each gate time, so gate 3 goes
    // from 300 to 600.
    s.rescale (2.0);
    EXPECT_EQ (s.clock, 2.0);
    EXPECT_EQ (s.time[3], 600.0);
}

TEST (VoiceTail, FmLastKeepsTheVoiceForTwiceTheDepthPlusEight)
{
    const auto timing = TailTiming::forRate (48000.0);
    VoiceTail t;
    // With a first argument of true, the first call only starts the count and returns false.
    EXPECT_FALSE (t.endOfSample (true, false, 960, 0.5f, 0.0f, timing));

    int samples = 0;
    while (! t.endOfSample (false, false, 960, 0.0f, 0.0f, timing))
        ++samples;
    // The loop counts the false calls, and the true one makes the + 1. That is 1928 calls, or 2 ·
    // 960 + 8.
    EXPECT_EQ (samples + 1, 1928);
}

TEST (VoiceTail, PostStagesRingUntilTenMillisecondsOfSilenceThenFadeFiveMilliseconds)
{
    const auto timing = TailTiming::forRate (48000.0);
    // At 48 kHz these are 3 s, 10 ms and 5 ms.
    ASSERT_EQ (timing.tailLength, 144000);
    ASSERT_EQ (timing.silenceHold, 480);
    ASSERT_EQ (timing.fadeLength, 240);

    VoiceTail t;
    EXPECT_FALSE (t.endOfSample (true, true, -1, 0.5f, 0.0f, timing));
    EXPECT_EQ (t.outputTail, timing.tailLength);

    // A loud, moving tail never fades early...
    for (int i = 0; i < 1000; ++i)
        ASSERT_FALSE (t.endOfSample (false, true, -1, (i % 2) ? 0.3f : -0.3f, 0.0f, timing));
    EXPECT_EQ (t.fadeSamplesLeft, 0);

    // ...a silent one fades after the hold and then frees the voice.
    int samples = 1;
    while (! t.endOfSample (false, true, -1, 0.0f, 0.0f, timing))
        ++samples;
    // samples starts at 1, so it counts the returning call too: 480 + 240 − 1 = 719 calls.
    EXPECT_EQ (samples, timing.silenceHold + timing.fadeLength - 1);
}

TEST (VoiceTail, LongTailsEndByAFadeAtThreeSeconds)
{
    const auto timing = TailTiming::forRate (1000.0); // 3000 samples, fade 5
    VoiceTail t;
    t.endOfSample (true, true, -1, 1.0f, 0.0f, timing);
    int samples = 1;
    while (! t.endOfSample (false, true, -1, (samples % 2) ? 1.0f : -1.0f, 0.0f, timing))
        ++samples;
    // A full-scale alternating tail is never silent, so only the 3000-sample limit ends it. The
    // 5-sample fade allows anything from 2995 to 3000 calls.
    EXPECT_LE (samples, 3000);
    EXPECT_GE (samples, 2995);
}

TEST (NoteStartHash, MatchesItsReferenceValues)
{
    // These are fixed reference outputs, so any change to the mixing breaks them.
    EXPECT_EQ (hashInt (0, 0, 0, 0), 4226964754u);
    EXPECT_EQ (hashInt (60, 0, 0, 1), 1098166482u);

    // The drift seed of note 60, oscillator 1, stack position 0 with "retrig".
    const uint32_t h = driftHash (0, 0, 60);
    EXPECT_EQ (h, 1771853605u);
    EXPECT_EQ (lcgNext (h), 1723145792u);
    EXPECT_NEAR (lcgValue (lcgNext (h)), -0.1976, 1.0e-4);

    EXPECT_EQ (frac (1.25), 0.25);
    // Negative inputs wrap up into [0, 1): −0.25 gives 0.75.
    EXPECT_EQ (frac (-0.25), 0.75);
    // In double, −1e-20 + 1 rounds to 1.0, so frac must keep the result below 1.
    EXPECT_LT (frac (-1.0e-20), 1.0);
}

TEST (VoiceLfo, SmoothingFollowsTheWaveAndRate)
{
    struct Case { int wave; float rate; double expectedTime; };
    const double fs = 48000.0;
    for (const auto c : { Case { 0, 10.0f, 0.001 },              // sine: always 1 ms
                          Case { 1, 10.0f, 1.0 / 2560.0 },       // saw at 10 Hz: 1 / (256 rate)
                          Case { 2, 1.0f, 0.001 },               // slow square: capped at 1 ms
                          Case { 1, 0.0f, 0.001 } })             // no rate: 1 ms
    {
        LfoParameters p;
        p.wave = c.wave;
        p.rate = c.rate;
        const auto span = LfoSpan::prepare (p, fs, 0.0, 1.0);
        // This is a one-pole coefficient. For 1 ms at 48 kHz it is 1 − exp(−1/48) ≈ 0.0206.
        EXPECT_NEAR (span.smoothing, 1.0 - std::exp (-1.0 / (c.expectedTime * fs)), 1.0e-12) << "wave " << c.wave;
    }
}

TEST (VoiceLfo, SyncNeedsATempoAndDisablesKeyTracking)
{
    LfoParameters p;
    p.rate = 3.0f;
    p.normalisedRate = 0.40625f; // "1/4"
    p.sync = true;
    p.keytrack = true;

    // With no tempo, sync is ignored and key tracking doubles the free 3 Hz to 6 Hz.
    EXPECT_DOUBLE_EQ (LfoSpan::prepare (p, 48000.0, 0.0, 2.0).effectiveRate, 6.0) << "no tempo: free rate, tracked";
    const auto synced = LfoSpan::prepare (p, 48000.0, 120.0, 2.0);
    // At 120 beats a minute a quarter is 2 Hz, and the tracking ratio of 1 shows that key tracking
    // is off.
    EXPECT_DOUBLE_EQ (synced.effectiveRate, 2.0);
    EXPECT_DOUBLE_EQ (synced.trackingRatio, 1.0);
}

TEST (VoiceLfo, DecayHoldsFromFiveSecondsAndOtherwiseFallsAfterTheAttack)
{
    const double fs = 1000.0;
    for (const float decay : { 5.0f, 1.0f })
    {
        LfoParameters p;
        p.attack = 0.5f;
        p.decay = decay;
        const auto span = LfoSpan::prepare (p, fs, 0.0, 1.0);
        LfoState lfo;
        VoiceLfo::restart (lfo, p, span, true);
        // A restart with true begins the attack from zero gain.
        EXPECT_EQ (lfo.gain, 0.0);

        // 500 ticks at 1000 Hz is the 0.5 s attack, which brings the attack level to 1.
        for (int i = 0; i < 500; ++i)
            VoiceLfo::tickValue (lfo, p, span, fs);
        EXPECT_DOUBLE_EQ (lfo.attackLevel, 1.0);

        for (int i = 0; i < 1000; ++i)
            VoiceLfo::tickValue (lfo, p, span, fs);
        // After a further second, a decay of 5 holds the gain at 1 and a decay of 1 has fallen to
        // 0.
        EXPECT_NEAR (lfo.gain, decay >= 5.0f ? 1.0 : 0.0, 1.0e-9) << "decay " << decay;
    }
}

TEST (VoiceLfo, NoiseKeepsItsPowerAtHighRates)
{
    // At 10 Hz the noise keeps its plain amplitude of 1.
    EXPECT_EQ (VoiceLfo::noiseAmplitude (10.0, 48000.0), 1.0f);
    // 1000 Hz: 256000 steps a second, of which 48000 reach a 48 kHz voice
    EXPECT_FLOAT_EQ (VoiceLfo::noiseAmplitude (1000.0, 48000.0), (float) std::sqrt (48000.0 / 44100.0));
}

TEST (VoiceLfo, StartsAtItsStartPhaseAndAdvancesByRate)
{
    LfoParameters p;
    p.rate = 1000.0f;
    p.start = 0.25;
    const auto span = LfoSpan::prepare (p, 48000.0, 0.0, 1.0);
    LfoState lfo;
    VoiceLfo::restart (lfo, p, span, true);
    EXPECT_NEAR (lfo.output, 1.0, 1.0e-6); // sine at a quarter cycle

    // At 1000 Hz each sample adds 1/48 of a cycle. 48 samples make one whole cycle, so the phase
    // returns to 0.25 and the cycle count goes up by one.
    for (int i = 0; i < 48; ++i)
        VoiceLfo::advancePhase (lfo, span, 48000.0);
    EXPECT_EQ (lfo.cycle, 1u);
    EXPECT_NEAR (lfo.phase, 0.25, 1.0e-9);

    p.wave = 1; // saw: the start moves just before the edge
    p.start = 0.0;
    VoiceLfo::restart (lfo, p, span, true);
    // For the saw, a start of 0 is placed 1e-6 before the wrap.
    EXPECT_NEAR (lfo.phase, 1.0 - 1.0e-6, 1.0e-12);
}

TEST (PitchEnvelope, LinearCurveFallsToTheNoteOverItsTime)
{
    PitchEnvelope env;
    env.start();
    const CurveConstants linear; // amount 0
    // With a step of 1/100, the envelope runs its course in 100 ticks.
    const double step = 1.0 / 100.0;

    env.tick (12.0, step, linear);
    // The first tick gives 2^(12/12) = 2.
    EXPECT_DOUBLE_EQ (env.ratio, 2.0) << "starts an octave up for 12 semitones";

    for (int i = 0; i < 49; ++i)
        env.tick (12.0, step, linear);
    // After 50 ticks the linear curve is halfway down.
    EXPECT_NEAR (env.level, 0.5, 1.0e-9);

    for (int i = 0; i < 50; ++i)
        env.tick (12.0, step, linear);
    EXPECT_EQ (env.level, 0.0);
    env.tick (12.0, step, linear);
    // Once the level has reached 0, the next tick leaves the ratio at exactly 1.
    EXPECT_EQ (env.ratio, 1.0);
}

TEST (OscillatorGlide, LandsExactlyOnItsTarget)
{
    OscillatorGlide g;
    g.ratio = std::exp2 (1.0 / 12.0);
    g.target = 2.0;
    g.counter = 12;
    // Each advance multiplies by a semitone. Eleven advances give 2^(11/12), and the twelfth sets
    // exactly the target rather than the rounded product.
    for (int i = 0; i < 11; ++i)
        g.advance();
    EXPECT_NEAR (g.factor, std::exp2 (11.0 / 12.0), 1.0e-12);
    g.advance();
    EXPECT_EQ (g.factor, 2.0);
    g.advance();
    // Once the counter has run out, later advances hold the target.
    EXPECT_EQ (g.factor, 2.0);
}
