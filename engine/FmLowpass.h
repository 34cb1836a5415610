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
        void clear() noexcept { s1 = 0.0; }
    };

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
            return x;

        const double y = b0 * x + state.s1;
        state.s1 = b1 * x - a1 * y;
        return (float) y;
    }
};
