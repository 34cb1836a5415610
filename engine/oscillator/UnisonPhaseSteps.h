#pragma once

// The phase steps both halves of the unison bank take (OscillatorUnison.cpp advances the
// phases, OscillatorUnisonValues.cpp reads them): the same operations wherever they run.

#include "engine/oscillator/OscillatorUnison.h"
#include "engine/support/Simd.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    double frac (double x) noexcept
    {
        x -= std::floor (x);
        return x >= 1.0 ? 0.0 : x;
    }

    double wrapPhase (double phase) noexcept
    {
        if (phase >= 1.0)
        {
            phase -= 1.0;

            if (phase >= 1.0)
                phase = frac (phase);
        }
        else if (phase < 0.0)
        {
            phase = frac (phase);
        }

        return std::isfinite (phase) ? phase : 0.0;
    }

    // A phase moved by its current step. Phases inside the cycle after the step (nearly
    // every sample) need no wrap or repair.
    VANTREL_ALWAYS_INLINE double advancedPhase (double phase, double currentStep) noexcept
    {
        const double next = phase + currentStep;
        // 0 <= next < 1 in one comparison: read as unsigned, the bits of the phases inside
        // lie below those of 1, and those of a negative zero (which the wrap keeps as it
        // is), any other negative and NaN above.
        uint64_t bits;
        std::memcpy (&bits, &next, sizeof bits);
        return __builtin_expect (bits < 0x3ff0000000000000u, 1) ? next : wrapPhase (next);
    }

    VANTREL_ALWAYS_INLINE void advancePhasesBody (double* __restrict phase, const double* __restrict step,
                                                  double* __restrict currentStep, int n, double factor) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            currentStep[i] = factor * step[i];
            phase[i] = advancedPhase (phase[i], currentStep[i]);
        }
    }
}
