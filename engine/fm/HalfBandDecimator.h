#pragma once

#include <array>

// A polyphase half-band decimator from two all-pass branches: two samples in at
// twice the rate, one out. Branch A takes the first sample of each pair, branch
// B the second and is delayed by one output sample; the output is their mean.
// Each branch is three first-order all-pass sections y = a x + s, s' = x - a y,
// whose coefficients put the pass band's ripple and the stop band's rejection
// where a two-times oversampled phase-modulation path needs them.
struct HalfBandDecimator
{
    static constexpr int sectionsPerBranch = 3;
    static constexpr std::array<double, sectionsPerBranch> branchA { 0.05421752575519079, 0.3830873272909491, 0.7487209444364263 };
    static constexpr std::array<double, sectionsPerBranch> branchB { 0.19679796981431272, 0.5731364111480911, 0.914293709685017 };

    std::array<double, sectionsPerBranch> stateA {};
    std::array<double, sectionsPerBranch> stateB {};
    double delayB = 0.0;

    // One output from the pair (first, second).
    double process (double first, double second) noexcept;

    // States as if a steady input x had run for ever: every section passes x
    // (state x (1 - a)) and the delay holds x, so starting here makes no step.
    void primeSteady (double x) noexcept;

    void clear() noexcept { primeSteady (0.0); }
};
