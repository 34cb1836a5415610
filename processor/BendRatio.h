#pragma once

#include <cmath>

// 2^(semitones / 12), worked out again only when the bend changes: the wheel rests
// in nearly every block, and the processor and the scope ask for the same bend.
struct BendRatio
{
    double semitones = 0.0;
    double ratio = 1.0; // 2^0

    double of (double newSemitones) noexcept
    {
        // A NaN never matches, so it is worked out (to NaN) each time.
        if (! (newSemitones == semitones))
        {
            semitones = newSemitones;
            ratio = std::pow (2.0, newSemitones / 12.0);
        }
        return ratio;
    }
};
