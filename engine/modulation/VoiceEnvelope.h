#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// The constants of one curve shape, prepared once per amount so that the per-sample
// curve needs a single exp.
struct CurveConstants
{
    double amount = 0.0;    // a
    double expNegA = 1.0;   // exp(-a)
    double inverseSpan = 0; // 1 / (1 - exp(-a)); meaningful only when a is not 0

    static CurveConstants make (double amount) noexcept;
};

// The falling curve shape of envelopes, the KICK pitch envelope and the hoover sweep:
// (exp(-a t) - exp(-a)) / (1 - exp(-a)), or 1 - t for a = 0. 1 at t = 0, 0 at t = 1;
// a positive amount falls fast at first, a negative one slowly.
// Inline: the pitch envelope asks it every sample while it runs.
inline double envelopeCurveValue (const CurveConstants& curve, double t) noexcept
{
    if (curve.amount == 0.0)
        return 1.0 - t;

    return (std::exp (-curve.amount * t) - curve.expNegA) * curve.inverseSpan;
}

// Delay-attack-hold-decay-sustain-release generator, ticked once per sample at the
// voice's rate. `output` is the amplitude; sweepValue() drives the hoover and KICK
// sweeps. The settings fields (delayTime .. sustainLevel, curves, kickMode) may be
// rewritten between ticks; the envelope picks changes up at its next tick.
struct VoiceEnvelope
{
    enum State : int32_t
    {
        idle = 0,
        delay = 1,
        attack = 2,
        hold = 3,
        decay = 4,
        sustain = 5,
        release = 6
    };

    // Times at or below this (compared in single precision) count as zero.
    static constexpr float timeThreshold = 1.0e-4f;
    // A hold this long or longer lasts until note-off (the top of the 0..5 s range).
    static constexpr float infiniteHoldTime = 4.995f;
    // A hoover decay this long or longer keeps the sweep from falling (top of 0..60 s).
    static constexpr float steadySweepTime = 59.95f;
    // A zero decay still takes this long, so that the drop to the sustain level does not click.
    static constexpr double minimumDecayTime = 0.003;
    static constexpr double curveGuard = 1.0e-12;

    int32_t state = idle;
    float output = 0.0f;
    double level = 0.0;
    double attackStep = 0.0;
    double releaseStep = 0.0;
    double attackCurve = 0.0;
    double releaseCurve = 0.0;
    double attackPosition = 0.0;
    double attackScale = 1.0;
    bool attackCurveReady = false;
    CurveConstants attackConstants;
    double releasePosition = 0.0;
    double releasePositionStep = 0.0;
    double releaseScale = 0.0;
    bool releaseCurveReady = false;
    CurveConstants releaseConstants;
    float delayTime = 0.0f;
    float attackTime = 0.0f;
    float holdTime = 0.0f;
    float decayTime = 0.0f;
    float hooverDecayTime = 60.0f;
    float sustainLevel = 1.0f;
    float releaseTime = 0.0f;
    int32_t holdSamplesLeft = 0;
    int32_t delaySamplesLeft = 0;
    bool kickMode = false;
    bool releasePending = false;
    bool releaseAfterDecay = false;
    bool sweepFalling = false;
    // A falling sweep lags pendingSweepTicks ticks of pendingSweepStep behind:
    // most patches never read it, so the ticks are only counted, and replayed
    // (the same subtractions) when something asks for the sweep.
    mutable double sweepLevel = 1.0;
    mutable int32_t pendingSweepTicks = 0;
    double pendingSweepStep = 0.0;
    static constexpr int32_t maxPendingSweepTicks = 1 << 30;

    // Note-on. Without a delay the level is kept, so a restart attacks from where it is.
    void start (float sampleRate) noexcept;
    // Note-off from the voice; in KICK mode it is only remembered.
    void requestRelease (float sampleRate) noexcept;
    void tick (float sampleRate) noexcept
    {
        // The steady states inline: three envelopes tick every sample.
        const bool steady = state == idle || (state == sustain && ! kickMode && ! releasePending);
        if (! steady || ! (sampleRate > 0.0f))
        {
            tickAnyState (sampleRate);
            return;
        }

        stepSweep (sampleRate);
        level = state == idle ? 0.0 : (double) sustainLevel;
        output = state == idle ? 0.0f : sustainLevel;
    }
    // tick for an envelope that holdsAfterTick, given its heldSweepStep.
    void tickHolding (double step, float sampleRate) noexcept
    {
        if (step != 0.0)
            deferHeldSweep (step, 1);
        else
            stepSweep (sampleRate);
        level = state == idle ? 0.0 : (double) sustainLevel;
        output = state == idle ? 0.0f : sustainLevel;
    }
    double sweepValue() const noexcept;
    // Idle, or sustaining outside KICK mode: after one tick only the sweep moves
    // (tickSweep) until a setting or note event changes the envelope.
    bool holdsAfterTick (float sampleRate) const noexcept
    {
        return (state == idle || (state == sustain && ! kickMode && ! releasePending)) && sampleRate > 0.0f;
    }
    // What tick does to an envelope that holds, after its first tick: the
    // sweep falls by this step (0 when the sweep rests)...
    double heldSweepStep (float sampleRate) const noexcept
    {
        if (! sweepFalling || ! (hooverDecayTime < steadySweepTime) || ! (hooverDecayTime > timeThreshold))
            return 0.0;
        return 1.0 / ((double) hooverDecayTime * (double) sampleRate);
    }
    // ...each sample.
    void tickHeldSweep (double step) noexcept
    {
        if (sweepLevel > 0.0)
            sweepLevel = std::max (0.0, sweepLevel - step);
    }
    // count of those ticks; a sweep at rest stays there.
    void tickHeldSweep (double step, int count) noexcept { sweepLevel = sweepAfterTicks (sweepLevel, step, count); }
    // count of those ticks of a falling sweep, applied when the sweep is read.
    // A span defers a tick per sample: the settling stays out of that loop.
    void deferHeldSweep (double step, int count) noexcept
    {
        if (pendingSweepTicks > 0 && (step != pendingSweepStep || pendingSweepTicks > maxPendingSweepTicks - count))
        {
            settleAndDeferSweep (step, count);
            return;
        }
        pendingSweepStep = step;
        pendingSweepTicks += count;
    }
    static void deferHeldSweeps (VoiceEnvelope* const* envelopes, const double* steps, int numEnvelopes, int count) noexcept
    {
        for (int e = 0; e < numEnvelopes; ++e)
            envelopes[e]->deferHeldSweep (steps[e], count);
    }
    // Applies the counted ticks. Ticks counted before the sweep stopped falling
    // (a panic) belong to no sweep any more and are dropped.
    void settleSweep() const noexcept
    {
        if (pendingSweepTicks == 0)
            return;
        if (sweepFalling)
            sweepLevel = sweepAfterTicks (sweepLevel, pendingSweepStep, pendingSweepTicks);
        pendingSweepTicks = 0;
    }
    // The voice's rate changed between blocks: keep every time in seconds.
    void rescaleRate (double oldRate, double newRate) noexcept;

    bool isIdle() const noexcept { return state == idle; }

    // Sample count of a time at a rate: the single-precision product, truncated, so that
    // 0.01 s at 48 kHz is 480 samples. Non-finite or negative products give 0.
    static int32_t samplesFor (float seconds, float sampleRate) noexcept;

    void enterAttack (float sampleRate) noexcept;
    void enterHold (float sampleRate) noexcept;
    void startRelease (float sampleRate) noexcept;
    void noteOff (float sampleRate) noexcept;
    void prepareAttackCurve() noexcept;
    void prepareReleaseCurve() noexcept;

private:
    void tickAnyState (float sampleRate) noexcept;
    void settleAndDeferSweep (double step, int count) noexcept;

    static double sweepAfterTicks (double sweep, double step, int count) noexcept
    {
        int j = 0;
        // Far enough above the floor, four ticks cannot reach it: plain subtractions, and
        // for a long run whole binades at once, so that reading a sweep left unread for
        // a minute costs about as much as reading it after a block.
        if (step > 0.0)
            for (const double margin = 8.0 * step; j + 4 <= count && sweep > margin;)
            {
                if (count - j >= 64)
                {
                    const int ticks = ticksWithinBinade (sweep, step, count - j);
                    j += ticks;
                    if (ticks > 0)
                        continue;
                }
                sweep = (((sweep - step) - step) - step) - step;
                j += 4;
            }
        for (; j < count && sweep > 0.0; ++j)
            sweep = std::max (0.0, sweep - step);
        return sweep;
    }

    // Inside one binade every x - step rounds to x less the same whole number of the
    // binade's ulps (ties aside), so up to `limit` of those ticks are one multiply and
    // subtract, exact. Returns how many it took (0: none, step by step instead).
    static int ticksWithinBinade (double& sweep, double step, int limit) noexcept
    {
        int exponent = 0;
        std::frexp (sweep, &exponent);
        if (exponent < -900 || ! (step < sweep))
            return 0;

        const double ulp = std::ldexp (1.0, exponent - 53);
        const double units = step / ulp;                     // exact: a power of two apart
        if (units - std::floor (units) == 0.5)
            return 0;                                       // a tie: each tick rounds to even

        const double whole = sweep / ulp;                    // 2^52 .. 2^53, exact
        const double taken = std::nearbyint (units);
        const double binadeFloor = 4503599627370496.0;       // 2^52
        // Every tick's exact difference must stay at or above the binade's floor; the
        // extra unit covers the rounding of this sum.
        const double room = whole - units - binadeFloor - 1.0;
        if (! (room >= 0.0))
            return 0;
        const double fits = taken > 0.0 ? std::floor (room / taken) : (double) limit;
        if (! (fits >= 1.0))
            return 0;

        const int ticks = fits < (double) limit ? (int) fits : limit;
        sweep = (whole - (double) ticks * taken) * ulp;
        return ticks;
    }

    void stepSweep (float sampleRate) noexcept
    {
        if (! sweepFalling || ! (hooverDecayTime < steadySweepTime))
            return;

        if (hooverDecayTime > timeThreshold)
        {
            deferHeldSweep (1.0 / ((double) hooverDecayTime * (double) sampleRate), 1);
            return;
        }

        settleSweep();
        if (sweepLevel > 0.0)
            sweepLevel = 0.0;
    }

    void startSweep() noexcept;
    // The sweep starts falling from this level.
    void beginSweepFall (double from) noexcept
    {
        sweepLevel = from;
        sweepFalling = true;
        pendingSweepTicks = 0;
    }
};
