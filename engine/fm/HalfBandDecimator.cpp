/*
 * Splits each input pair between two cascades of first-order all-pass sections, delays the second
 * cascade by one output and averages the two.
 */
#include "engine/fm/HalfBandDecimator.h"

#include <cstddef>

namespace
{
template <typename Coefficients, typename States>
double runBranch (double x, const Coefficients& a, States& s) noexcept
{
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const double y = x * a[i] + s[i];
        s[i] = x - y * a[i];
        x = y;
    }
    return x;
}
} // namespace

double HalfBandDecimator::process (double first, double second) noexcept
{
    const double a = runBranch (first, branchA, stateA);
    // Read before the update below, so branch B's output reaches the mean one pair later.
    const double b = delayB;
    delayB = runBranch (second, branchB, stateB);
    return (a + b) * 0.5;
}

void HalfBandDecimator::primeSteady (double x) noexcept
{
    // With s = x(1 - a), each section gives y = ax + s = x and keeps s unchanged.
    for (std::size_t i = 0; i < branchA.size(); ++i)
        stateA[i] = x * (1.0 - branchA[i]);
    for (std::size_t i = 0; i < branchB.size(); ++i)
        stateB[i] = x * (1.0 - branchB[i]);
    delayB = x;
}
