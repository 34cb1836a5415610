#pragma once

#include "engine/modulation/VoiceEnvelope.h"

#include <cmath>
#include <cstdint>

// The oscillators' share of a glide inside one span: their pitch factor moves
// from the span's start frequency to its end frequency by a fixed ratio per
// sample, then lands exactly on the target.
struct OscillatorGlide
{
    double factor = 1.0;
    double ratio = 1.0;
    double target = 1.0;
    int32_t counter = 0;

    void reset() noexcept { *this = {}; }

    void advance() noexcept
    {
        if (counter <= 0)
            return;

        factor = counter == 1 ? target : factor * ratio;
        --counter;
    }
};

// The KICK pitch envelope: a falling curve from "pitch_env_amount" semitones
// above the note down to the note over "pitch_env_time".
struct PitchEnvelope
{
    double level = 0.0;
    double position = 0.0;
    double ratio = 1.0;

    void start() noexcept
    {
        level = 1.0;
        position = 0.0;
    }

    // Ratio for this sample, then one step along the curve.
    void tick (double amount, double step, const CurveConstants& curve) noexcept
    {
        ratio = level > 0.0 && amount > 0.0 ? std::exp2 (level * amount / 12.0) : 1.0;

        if (level <= 0.0)
            return;

        position += step;
        if (position >= 1.0)
        {
            position = 1.0;
            level = 0.0;
        }
        else
        {
            level = envelopeCurveValue (curve, position);
        }
    }

    // count of those ticks. Without an amount the ratio stays 1 and only where the
    // curve ends up matters; every point of the straight curve before its end is
    // above 0, so there only the position steps, and the level is read at the end.
    void tick (double amount, double step, const CurveConstants& curve, int count) noexcept
    {
        if (! (amount > 0.0) && curve.amount == 0.0 && step > 0.0 && level > 0.0 && count > 0)
        {
            ratio = 1.0;
            double p = position;
            int j = 0;
            // The position only rises: if four steps stay below the end, so did each of them.
            for (; j + 4 <= count; j += 4)
            {
                const double q = (((p + step) + step) + step) + step;
                if (q >= 1.0)
                    break;
                p = q;
            }
            for (; j < count; ++j)
            {
                p += step;
                if (p >= 1.0)
                {
                    position = 1.0;
                    level = 0.0;
                    return;
                }
            }
            position = p;
            level = 1.0 - p;
            return;
        }

        for (int j = 0; j < count; ++j)
        {
            tick (amount, step, curve);
            // An ended envelope only sets the ratio to 1 at its next tick.
            if (! (level > 0.0))
            {
                if (j + 1 < count)
                    ratio = 1.0;
                return;
            }
        }
    }
};
