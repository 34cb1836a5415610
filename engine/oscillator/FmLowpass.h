#pragma once

#include <algorithm>
#include <cmath>

// The oscillator's "FM LP CUTOFF": a first-order low pass (bilinear, transposed
// direct form II). At 39999 Hz and above the signal passes unchanged.
struct FmLowpass
{
    static constexpr float bypassFrequency = 39999.0f;

    double b0 = 1.0;
    double b1 = 0.0;
    double a1 = 0.0;
    bool bypassed = true;

    struct State
    {
        double s1 = 0.0;
        // While the oscillator's analytic low-pass stands in for this filter it
        // leaves its output here, so that the filter picks up from it without a step.
        float analyticOutput = 0.0f;
        bool analyticRan = false;

        void clear() noexcept
        {
            s1 = 0.0;
            analyticOutput = 0.0f;
            analyticRan = false;
        }
    };

    // The analytic path made this sample's output y in the filter's place.
    static void standIn (float y, State& state) noexcept
    {
        state.analyticOutput = y;
        state.analyticRan = true;
    }

    void design (float cutoffHz, double fs) noexcept
    {
        bypassed = cutoffHz >= bypassFrequency || fs <= 0.0;
        if (fs <= 0.0)
            return;

        constexpr double pi = 3.141592653589793;
        const double f = std::clamp ((double) cutoffHz, 20.0, 0.49 * fs);
        const double g = std::tan (pi * f / fs);
        b0 = b1 = g / (1.0 + g);
        a1 = (g - 1.0) / (1.0 + g);
    }

    float process (float x, State& state) const noexcept
    {
        if (bypassed)
        {
            state.analyticRan = false;
            return x;
        }

        // First sample after the analytic path: settle the state at its last
        // output (as if input and output had rested there), so the output moves
        // on from it by this sample's own change only.
        if (state.analyticRan)
        {
            state.s1 = (b1 - a1) * (double) state.analyticOutput;
            state.analyticRan = false;
        }

        const double y = b0 * x + state.s1;
        state.s1 = b1 * x - a1 * y;
        return (float) y;
    }
};
