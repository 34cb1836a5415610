/*
 * Runs the envelope's states one sample at a time, with the hoover sweep alongside them. start and
 * the note-off path set the state and its per-sample steps. tickAnyState then advances the current
 * state and passes to the next one through enterAttack, enterHold and startRelease. Curved attack
 * and release keep a position from 0 to 1 and a scale, and these are prepared again whenever the
 * curve setting changes between ticks.
 */
#include "engine/modulation/VoiceEnvelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

CurveConstants CurveConstants::make (double amount) noexcept
{
    CurveConstants c;
    c.amount = amount;

    // With amount 0 the defaults stay (exp(-a) of 1, span 0), and envelopeCurveValue takes its
    // linear case, so nothing divides by zero.
    if (amount != 0.0)
    {
        c.expNegA = std::exp (-amount);
        c.inverseSpan = 1.0 / (1.0 - c.expNegA);
    }

    return c;
}

namespace
{
    // Times are compared in single precision, as the settings hold them.
    bool isZeroTime (float seconds) noexcept { return ! (seconds > VoiceEnvelope::timeThreshold); }
}

int32_t VoiceEnvelope::samplesFor (float seconds, float sampleRate) noexcept
{
    const float product = seconds * sampleRate;

    if (! (product > 0.0f)) // NaN too
        return 0;

    if (product >= (float) std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();

    return (int32_t) product;
}

void VoiceEnvelope::start (float sampleRate) noexcept
{
    // A new note drops any remembered release and puts the sweep back at full, at rest, with no
    // ticks counted.
    releasePending = false;
    releaseAfterDecay = false;
    sweepFalling = false;
    sweepLevel = 1.0;
    pendingSweepTicks = 0;

    if (! isZeroTime (delayTime))
    {
        state = delay;
        output = 0.0f;
        level = 0.0;
        delaySamplesLeft = samplesFor (delayTime, sampleRate);
        return;
    }

    enterAttack (sampleRate);
}

void VoiceEnvelope::enterAttack (float sampleRate) noexcept
{
    state = attack;

    // A zero attack, or a zero, negative or NaN rate, jumps to full level and goes on to hold or
    // decay within this call.
    if (isZeroTime (attackTime) || ! (sampleRate > 0.0f))
    {
        output = 1.0f;
        level = 1.0;
        enterHold (sampleRate);
        return;
    }

    attackCurveReady = false;
    // Linear step per sample: 0.5 s at 44.1 kHz gives 1/22050.
    attackStep = 1.0 / ((double) attackTime * (double) sampleRate);

    if (attackCurve != 0.0)
        prepareAttackCurve();
}

void VoiceEnvelope::prepareAttackCurve() noexcept
{
    // Only the first preparation of an attack takes its position from the level; preparing again
    // after a curve change keeps the position already reached.
    if (! attackCurveReady)
        attackPosition = level;

    attackCurveReady = true;
    attackConstants = CurveConstants::make (attackCurve);
    const double r = envelopeCurveValue (attackConstants, attackPosition);
    // Chosen so that 1 - curve(position) * scale equals the current level and reaches 1 at
    // position 1. Where the curve value is at the guard or below, as near position 1, the scale is
    // 0 and the next tick reads full.
    attackScale = r > curveGuard ? (1.0 - level) / r : 0.0;
}

void VoiceEnvelope::startSweep() noexcept
{
    if (hooverDecayTime < steadySweepTime && ! sweepFalling)
        beginSweepFall (1.0);
}

void VoiceEnvelope::enterHold (float sampleRate) noexcept
{
    if (isZeroTime (holdTime))
    {
        state = decay;
        startSweep();
        return;
    }

    state = hold;
    holdSamplesLeft = samplesFor (holdTime, sampleRate);
}

void VoiceEnvelope::requestRelease (float sampleRate) noexcept
{
    // In KICK mode the note-off is only flagged, and tickAnyState acts on it once KICK mode is
    // off. Until then the envelope releases by itself when its decay ends.
    if (kickMode)
    {
        releasePending = true;
        return;
    }

    releasePending = false;
    noteOff (sampleRate);
}

void VoiceEnvelope::noteOff (float sampleRate) noexcept
{
    const bool infiniteHold = ! kickMode && holdTime >= infiniteHoldTime;

    // With an endless hold, a note-off during attack or hold above the sustain level decays first,
    // and releaseAfterDecay makes the end of the decay start the release.
    if (infiniteHold && (state == attack || state == hold) && level > (double) sustainLevel)
    {
        if (! sweepFalling)
            beginSweepFall (std::clamp (sweepValue(), 0.0, 1.0));

        state = decay;
        releaseAfterDecay = true;
        return;
    }

    startRelease (sampleRate);
}

void VoiceEnvelope::startRelease (float sampleRate) noexcept
{
    releaseAfterDecay = false;

    if (state == delay)
    {
        state = idle;
        output = 0.0f;
        level = 0.0;
        return;
    }

    if (state == idle)
        return;

    if (! sweepFalling)
        beginSweepFall (std::clamp (sweepValue(), 0.0, 1.0));

    state = release;
    const bool instant = isZeroTime (releaseTime) || ! (sampleRate > 0.0f);
    const double samples = (double) releaseTime * (double) sampleRate;
    // A linear release takes the level to 0 in releaseTime: from 0.8 over 0.1 s at 48 kHz, each
    // step is 0.8/4800. An instant release steps by the whole level and the position by 1, so the
    // next tick lands on 0.
    releaseStep = instant ? level : level / samples;
    releasePosition = 0.0;
    releaseCurveReady = false;
    releasePositionStep = instant ? 1.0 : 1.0 / samples;

    if (releaseCurve != 0.0)
        prepareReleaseCurve();
}

void VoiceEnvelope::prepareReleaseCurve() noexcept
{
    releaseCurveReady = true;
    releaseConstants = CurveConstants::make (releaseCurve);
    const double r = envelopeCurveValue (releaseConstants, releasePosition);
    // The curve is 1 at position 0, so this scale starts the release from the current level.
    releaseScale = r > curveGuard ? level / r : 0.0;
}

// deferHeldSweep's other case: the ticks counted so far go first.
void VoiceEnvelope::settleAndDeferSweep (double step, int count) noexcept
{
    settleSweep();
    pendingSweepStep = step;
    pendingSweepTicks += count;
}

double VoiceEnvelope::sweepValue() const noexcept
{
    if (sweepFalling)
    {
        settleSweep();
        return sweepLevel;
    }

    switch (state)
    {
        case idle:
        case delay:
            return 0.0;
        case attack:
            return attackCurveReady ? attackPosition : level;
        default:
            return 1.0;
    }
}

void VoiceEnvelope::tickAnyState (float sampleRate) noexcept
{
    if (! (sampleRate > 0.0f))
        return;

    stepSweep (sampleRate);

    if (! kickMode && releasePending && state != idle && state != release)
    {
        releasePending = false;
        noteOff (sampleRate);
    }

    switch (state)
    {
        case idle:
            level = 0.0;
            output = 0.0f;
            break;

        case delay:
            --delaySamplesLeft;
            level = 0.0;
            output = 0.0f;

            if (delaySamplesLeft <= 0)
                enterAttack (sampleRate);
            break;

        case attack:
        {
            // A curve not yet prepared counts as amount 0, so any change of the curve setting
            // between ticks, a change to 0 included, prepares the curve again here.
            const double preparedAmount = attackCurveReady ? attackConstants.amount : 0.0;

            if (preparedAmount != attackCurve)
                prepareAttackCurve();

            bool full;

            if (attackCurveReady)
            {
                attackPosition += attackStep;
                full = attackPosition >= 1.0;

                if (! full)
                    level = 1.0 - envelopeCurveValue (attackConstants, attackPosition) * attackScale;
            }
            else
            {
                level += attackStep;
                full = level >= 1.0;
            }

            if (full)
            {
                output = 1.0f;
                level = 1.0;
                enterHold (sampleRate);
            }
            else
            {
                output = (float) level;
            }
            break;
        }

        case hold:
            level = 1.0;
            output = 1.0f;

            // Counts down the hold. Entered with 2, the first tick leaves 1 and stays, and the
            // second reaches 0 and moves on; entered with 0, the first tick moves on.
            if (holdSamplesLeft > 0 && --holdSamplesLeft > 0)
                break;

            if (! kickMode && holdTime >= infiniteHoldTime)
                break;

            state = decay;
            startSweep();
            break;

        case decay:
        {
            const double d = isZeroTime (decayTime) ? minimumDecayTime : (double) decayTime;
            const double target = (double) sustainLevel;

            if (level > target)
            {
                // The slope covers the full drop from 1 to the sustain level in the decay time,
                // whatever level the decay starts from: sustain 0.5 over 0.1 s at 48 kHz steps by
                // 0.5/4800.
                level -= (1.0 - target) / ((double) sampleRate * d);

                if (level > target)
                {
                    output = (float) level;
                    break;
                }

                // Land on the sustain level rather than a step below it (below 0 at sustain 0).
                level = target;
            }

            // A level already at or below the target is kept for this tick, and the sustain state
            // sets it to the sustain level on the next tick.
            level = std::min (target, level);
            output = (float) level;

            if (kickMode || releaseAfterDecay)
                startRelease (sampleRate);
            else
                state = sustain;
            break;
        }

        case sustain:
            if (kickMode)
            {
                state = decay;
                break;
            }

            level = (double) sustainLevel;
            output = sustainLevel;
            break;

        case release:
        {
            const double preparedAmount = releaseCurveReady ? releaseConstants.amount : 0.0;

            if (preparedAmount != releaseCurve)
                prepareReleaseCurve();

            releasePosition += releasePositionStep;
            double v;

            if (releaseCurveReady)
                v = releasePosition >= 1.0 ? 0.0 : envelopeCurveValue (releaseConstants, releasePosition) * releaseScale;
            else
                v = level - releaseStep;

            // Reaching 0 or below ends the note.
            if (v <= 0.0)
            {
                level = 0.0;
                state = idle;
                output = 0.0f;
            }
            else
            {
                level = v;
                output = (float) v;
            }
            break;
        }

        default:
            state = idle;
            level = 0.0;
            output = 0.0f;
            break;
    }
}

void VoiceEnvelope::rescaleRate (double oldRate, double newRate) noexcept
{
    const float oldF = (float) oldRate;
    const float newF = (float) newRate;

    // Rates that are equal in single precision, or a rate that is not positive, change nothing.
    if (! (oldF > 0.0f) || ! (newF > 0.0f) || oldF == newF)
        return;

    // Per-sample steps shrink by old/new and sample counts grow by new/old. From 44.1 kHz to 88.2
    // kHz the attack step halves and a hold of 100 samples left becomes 200.
    const double toNew = oldRate / newRate;
    attackStep *= toNew;
    releaseStep *= toNew;
    releasePositionStep *= toNew;

    const auto rescaleCount = [ratio = newRate / oldRate] (int32_t count)
    {
        // Ties go to even, as the default rounding mode does.
        const double scaled = std::nearbyint ((double) count * ratio);
        return (int32_t) std::clamp (scaled, (double) std::numeric_limits<int32_t>::min(),
                                     (double) std::numeric_limits<int32_t>::max());
    };

    holdSamplesLeft = rescaleCount (holdSamplesLeft);
    delaySamplesLeft = rescaleCount (delaySamplesLeft);
}
