#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Span constants of the tail rules, all in samples of the voice's rate.
struct TailTiming
{
    int32_t tailLength = 1;       // how long post stages may ring: 3 s
    int32_t silenceHold = 1;      // near-silence that ends a tail early: 10 ms
    int32_t fadeLength = 1;       // fade that ends a tail: 5 ms
    float changeThreshold = 0.0f; // sum of absolute sample changes that counts as silent

    static TailTiming forRate (double fs) noexcept
    {
        constexpr double twoPi = 6.283185307179586;
        TailTiming t;
        t.tailLength = (int32_t) std::max (1L, std::lround (3.0 * fs));
        t.silenceHold = (int32_t) std::max (1L, std::lround (0.01 * fs));
        t.fadeLength = (int32_t) std::max (1L, std::lround (0.005 * fs));
        // the step a 20 Hz sine of amplitude 1e-5 makes per sample
        t.changeThreshold = fs > 0.0 ? (float) (twoPi * 20.0 / fs * 1.0e-5) : 0.0f;
        return t;
    }
};

// What keeps a voice alive after its envelopes ended: the ring-out of the
// "fm_last" delay lines and the ring-out of the post stages (post equaliser
// bands, "Drive"/"Magma", DC blocker), the latter cut short by a fade once
// the output has stayed near silent.
struct VoiceTail
{
    static constexpr float silenceLevel = 1.0e-5f;

    int32_t fmLastTail = 0;
    int32_t outputTail = 0;
    int32_t silentSamples = 0;
    int32_t fadeSamplesLeft = 0;
    int32_t fadeLength = 1;
    float lastMidOutput = 0.0f;
    float lastSideOutput = 0.0f;

    // Gain of the running fade for the sample about to be written.
    float fadeGain() const noexcept
    {
        return fadeSamplesLeft >= 1 ? (float) (fadeSamplesLeft - 1) / (float) std::max (fadeLength, 1) : 1.0f;
    }

    bool running() const noexcept { return fmLastTail > 0 || outputTail > 0; }

    // End of one sample. active: some envelope is not idle; fmLastDepth: the
    // "fm_last" delay depth while "fm_last" is on, else -1. mid and side are the
    // sample as written (after the gains). Returns true when the voice is done.
    bool endOfSample (bool active, bool tailNeeded, int32_t fmLastDepth,
                      float mid, float side, const TailTiming& timing) noexcept
    {
        if (active)
            fmLastTail = fmLastDepth >= 0 ? 2 * fmLastDepth + 8 : 0;
        else if (fmLastTail > 0)
            --fmLastTail;

        if (tailNeeded || outputTail > 0)
        {
            const float change = std::abs (mid - lastMidOutput) + std::abs (side - lastSideOutput);
            lastMidOutput = mid;
            lastSideOutput = side;

            if (active)
            {
                outputTail = tailNeeded ? timing.tailLength : 0;
                silentSamples = 0;
                fadeSamplesLeft = 0;
                return false;
            }

            if (outputTail > 0)
            {
                --outputTail;

                if (std::abs (mid) + std::abs (side) < silenceLevel || change < timing.changeThreshold)
                    ++silentSamples;
                else
                    silentSamples = 0;

                if (fadeSamplesLeft <= 0)
                {
                    if (fmLastTail > 0)
                        return false;

                    if (silentSamples >= timing.silenceHold || timing.fadeLength >= outputTail - 1)
                    {
                        fadeLength = timing.fadeLength;
                        fadeSamplesLeft = timing.fadeLength;
                    }
                }

                if (fadeSamplesLeft > 0)
                {
                    if (fadeSamplesLeft == 1)
                        outputTail = 0;
                    --fadeSamplesLeft;
                }
            }
        }

        if (! tailNeeded && outputTail <= 0 && active)
            return false;

        return fmLastTail < 1 && outputTail < 1;
    }

    void clear() noexcept
    {
        fmLastTail = 0;
        outputTail = 0;
        silentSamples = 0;
        fadeSamplesLeft = 0;
    }
};
