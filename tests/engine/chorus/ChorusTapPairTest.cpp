// The chorus works its two taps side by side; this checks every output and state
// against the taps worked out one at a time with the plain scalar forms.

#include "engine/chorus/ChorusUnit.h"
#include "engine/delay/VoiceDelayMemory.h"
#include "SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
    constexpr double fs = 48000.0;

    struct Section2
    {
        double band, low;
    };

    // One step of a two-state filter section, worked in doubles the way the scalar form works it.
    // It takes the band and low outputs from the input less s[1] and the coefficients a1 to a3. It
    // then sets each state to twice its new output minus its old value, so s changes in place for
    // the next sample.
    Section2 runSection (const ChorusSection& c, double x, double (&s)[2])
    {
        const double h = x - s[1];
        const double b = c.a1 * s[0] + c.a2 * h;
        const double l = s[1] + c.a2 * s[0] + c.a3 * h;
        s[0] = 2.0 * b - s[0];
        s[1] = 2.0 * l - s[1];
        return { b, l };
    }

    float triangle (double phase)
    {
        // Wrapping to [0, 1) first lets any phase be passed in, including the phase plus 0.5 used
        // for the second tap. Phase 0 maps to 1, 0.25 to 0, 0.5 to -1 and 0.75 to 0.
        phase -= std::floor (phase);
        return (float) (std::abs (phase - 0.5) * 4.0 - 1.0);
    }


    TEST (ChorusTapPair, EveryValueMatchesTheTapsOneAtATime)
    {
        ChorusUnit unit;
        VoiceDelayMemory memory;
        ChorusUnit* units[] = { &unit };
        ASSERT_TRUE (memory.prepare (fs, units, 1, nullptr, 0));
        unit.enabled = true;
        unit.lfoRate = 3.3f;
        unit.updateCoefficients (fs, 1.0, false, 0.0);

        std::mt19937 rng (5);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int i = 0; i < 20000; ++i)
        {
            switch (i)
            {
                // The settings change at fixed samples, so each change is checked while its own
                // glide or jump plays out.
                case 3000: unit.updateCoefficients (fs, 2.7, true, 0.0); break;           // the scale glides
                case 7000: unit.lfoPhase = 0.999; unit.tapLfo[1] = -0.8f; break;          // set from outside
                case 9000: unit.updateCoefficients (2.0 * fs, 0.5, true, 4.0); break;    // another ring size
                case 12000: unit.updateCoefficients (fs, 70.0, true, 0.0); break;        // reads beside the input
                // This brings back a plain state: the signal is cleared, the LFO stops and the
                // scale returns to 1 with no tracking.
                case 15000: unit.clearSignal(); unit.lfoRate = 0.0f; unit.updateCoefficients (fs, 1.0, false, 0.0); break;
                default: break;
            }

            // The state the sample starts from.
            double scale = unit.scale;
            float lfo[2] = { unit.tapLfo[0], unit.tapLfo[1] };
            ChorusUnit::TapState taps[2] = { unit.tapState (0), unit.tapState (1) };
            const int writeIndex = unit.writeIndex;
            const double phase = unit.lfoPhase;

            // Quiet stretches and huge values too.
            const float x = (i / 1000) % 4 == 3 ? 0.0f : (i % 997 == 0 ? 1.0e30f : noise (rng));
            float outL, outR;
            unit.process (x, outL, outR);

            // The glide moves scale a scaleSmoothing fraction toward its target and snaps to it
            // within 1e-9. The step is skipped while both are exactly 1, so an unscaled unit keeps
            // its values bit for bit.
            if (scale != 1.0 || unit.scaleTarget != 1.0)
            {
                scale += (unit.scaleTarget - scale) * unit.scaleSmoothing;
                if (std::abs (unit.scaleTarget - scale) < 1.0e-9)
                    scale = unit.scaleTarget;
            }

            double offset = unit.delayOffset, reach = unit.depth;
            // The offset and reach use the scale already advanced for this sample.
            if (scale != 1.0 || unit.scaleTarget != 1.0)
            {
                offset *= scale;
                reach *= scale;
            }

            float expected[2];
            for (int t = 0; t < 2; ++t)
            {
                // Tap 1 follows the triangle half a cycle later, and both taps read the starting
                // phase.
                lfo[t] += (triangle (phase + 0.5 * t) - lfo[t]) * unit.lfoSmoothing;
                const double read = unit.ring.readCubic (writeIndex, lfo[t] * reach + offset);
                const Section2 hp = runSection (unit.highPass, read, taps[t].highPass);
                // The high-pass output is the input less k times the band output and less the low
                // output.
                const double high = read - unit.highPass.k * hp.band - hp.low;
                const double low1 = runSection (unit.lowPass1, high, taps[t].lowPass1).low;
                expected[t] = (float) (runSection (unit.lowPass2, low1, taps[t].lowPass2).low * ChorusUnit::tapGain);

                ASSERT_TRUE (sameBits (unit.tapLfo[t], lfo[t])) << i << " tap " << t;
                const ChorusUnit::TapState state = unit.tapState (t);
                for (int k = 0; k < 2; ++k)
                {
                    ASSERT_TRUE (sameBits (state.highPass[k], taps[t].highPass[k])) << i << " tap " << t;
                    ASSERT_TRUE (sameBits (state.lowPass1[k], taps[t].lowPass1[k])) << i << " tap " << t;
                    ASSERT_TRUE (sameBits (state.lowPass2[k], taps[t].lowPass2[k])) << i << " tap " << t;
                }
            }

            // Tap 0 goes to the left output and tap 1 to the right.
            ASSERT_TRUE (sameBits (outL, expected[0])) << i << ": " << outL << " vs " << expected[0];
            ASSERT_TRUE (sameBits (outR, expected[1])) << i << ": " << outR << " vs " << expected[1];
        }
    }
}
