#pragma once

#include <array>

// The "909" shaper's bias per unit of tracked level. 0.309 is sin 18 degrees: the bias
// grows with the level, so a loud note's curve tends to a pulse that sits at +1 for
// 1/2 + asin (0.309) / pi = 60 % of each cycle, 40 % at -1. That lopsided drive (even
// harmonics) is the mode's sound; the table holds the mean it adds (+0.2 at the limit)
// so that it can be taken out again.
constexpr double nineOhNineBiasPerLevel = 0.309;

// The mean that a biased soft clipper adds to a sine, by the sine's level, so
// that the "909" shaper can take it away again. Entry i holds the level
// x / (1 - x) with x = i / 512; entry 512 is the limit for a very large level.
// Built once and shared read-only by every voice of every instance.
struct DcCompensationTable
{
    static constexpr int numEntries = 513;
    static constexpr int lastEntry = numEntries - 1;

    std::array<float, numEntries> entries {};

    // Averages shape (sin * level + bias) - shape (bias) over 2048 phases for
    // every level, with bias = biasPerLevel * level + staticBias; shape is
    // softClipPoly (polyShape) or tanh. Double precision throughout.
    static DcCompensationTable build (double staticBias, double biasPerLevel, bool polyShape);

    // The engine's table: no static bias, 0.309 per level, softClipPoly.
    // Built on first use behind the thread-safe static initialisation.
    static const DcCompensationTable& get();

    // Interpolated entry for a level; 0 at or below 0, the last entry for an
    // infinite level.
    float lookup (float level) const noexcept;
};
